/* Conversion between stored values (8- or 16-bit, always passed as
   unsigned 16 bits) and physical values (doubles, in the units of
   sdata_units8) for every data-type code, with each type's rounding
   (floor(v + 0.5)), clamping and special stored values; each type's linear
   scale; whole arrays between the 8-bit and 16-bit member of a pair; the
   16-bit floating count of rain rates, rain totals and the float type; and
   the limits of colour-scale starts and steps. Every conversion takes a
   record that may be NULL: it then reads as Nyquist velocity, width and
   wavelength 0 and no unit flags. Codes 0, 6, 34 and beyond 88 convert to
   0 and from anything to 1. A physical value that is not a number stores
   as the low end of the type's clamp (the correlation types 18, 19, 46,
   48, 75 and 81 as 254, code 14 as 128). Reentrant; long rays of most
   types go through tables made once per process.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_DATA_CONVERT_H
#define USER_LIB_DATA_CONVERT_H

#include <stdint.h>

#include "data_types.h"
#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* What value conversion needs besides the code. Fill it only through
   FillDataConvert or FillDataConvertClasses. */
typedef struct data_convert {
    double nyquist_velocity; /* m/s */
    double nyquist_width;    /* m/s */
    double wavelength;       /* cm */
    int32_t unit_flags;      /* DATA_UNITS_INCHES, DATA_UNITS_KFEET */
    enum_convert classes[CLASS_LIST_ENTRIES];
} data_convert;

/* Clears the record, then: Nyquist velocity fNyquistVelocity(prf,
   dual_case, wavelength, mode), Nyquist width fNyquistWidth(prf,
   wavelength, mode), wavelength / 100 cm, the unit flags, and the class
   list enum_convert_copy(classes, 6) (the default list when classes is
   NULL or its first entry has no bits). reserved is not read. */
USER_LIB_API void FillDataConvertClasses(data_convert* rec, int prf, uint16_t dual_case, int wavelength,
                                         uint16_t mode, int unit_flags, int reserved,
                                         const enum_convert* classes) USER_LIB_NOEXCEPT;
/* FillDataConvertClasses with the default class list. */
USER_LIB_API void FillDataConvert(data_convert* rec, int prf, uint16_t dual_case, int wavelength,
                                  uint16_t mode, int unit_flags) USER_LIB_NOEXCEPT;

/* The physical value of a stored value. */
USER_LIB_API double fdata_to_user(uint16_t stored, int code, const data_convert* rec) USER_LIB_NOEXCEPT;
/* The stored value of a physical value, clamped to the type's range. */
USER_LIB_API uint16_t iuser_to_data(int code, const data_convert* rec, double value) USER_LIB_NOEXCEPT;
/* Physical units per stored step, and the physical value at stored 0 of
   the type's linear form. */
USER_LIB_API double fDataScalePerBit(int code, const data_convert* rec) USER_LIB_NOEXCEPT;
USER_LIB_API double fDataStartValue(int code, const data_convert* rec) USER_LIB_NOEXCEPT;
/* 1 when the type has a physical conversion (codes 1 to 88 but 6 and 34). */
USER_LIB_API int bDataCanConvert(int code) USER_LIB_NOEXCEPT;
/* fdata_to_user of idata_max_value. */
USER_LIB_API double fuser_max_value(int code, const data_convert* rec) USER_LIB_NOEXCEPT;

/* 16-bit floating counts: bits 12-15 an exponent e, bits 0-11 a mantissa
   m; e = 0 is m, e > 0 is (0x1000 + m) << (e - 1); 0xFFFF is 0xFFFFFFFF.
   Counts are cut, not rounded, to the word below them; counts from
   0x7FF8000 to 0xFFFFFFFE give 0xFFFE (0x7FF8000), never 0xFFFF. */
USER_LIB_API void rain_long_to_file(const uint32_t* counts, int n, uint16_t* words) USER_LIB_NOEXCEPT;
USER_LIB_API uint32_t rain_file_to_long(uint16_t word) USER_LIB_NOEXCEPT;

/* n stored values of an 8-bit type (code) into values of its 16-bit
   partner, and back; stored 0 stays 0. The 16-bit to 8-bit direction holds
   velocities and widths to the 8-bit range (1 to 254) and writes exactly n
   bytes. A code without a partner gives 1. */
USER_LIB_API void ConvertDataFrom8(int code, int n, const uint8_t* in, uint16_t* out,
                                   const data_convert* rec) USER_LIB_NOEXCEPT;
USER_LIB_API void ConvertDataFrom16(int code, int n, const uint16_t* in, uint8_t* out,
                                    const data_convert* rec) USER_LIB_NOEXCEPT;
/* ConvertDataFrom16 when the code is a 16-bit type, else ConvertDataFrom8. */
USER_LIB_API void convert_alt_data(int code, int n, const void* in, void* out,
                                   const data_convert* rec) USER_LIB_NOEXCEPT;

/* A colour scale's start or step held to the type's limits (not a number
   gives the upper limit); codes without limits return it unchanged. */
USER_LIB_API double fDataScaleStartLimit(uint16_t code, double start) USER_LIB_NOEXCEPT;
USER_LIB_API double fDataScaleStepLimit(uint16_t code, double step) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_DATA_CONVERT_H */
