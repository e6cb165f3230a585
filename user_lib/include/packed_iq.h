/* PackIQ: the 16-bit floating form of time-series I and Q samples
   (magnitude below 4) that the signal processor exchanges, in two
   formats, optionally byte-swapped.

   flags bit 0 set, the 12-bit format: bits 12-15 exponent e, bits 0-11 a
   two's-complement mantissa; e = 0 is the mantissa * 2^20 /
   1.759218603e13, e > 0 is M * 2^e * 2^-25 with M = 2048 + bits 0-10
   (bit 11 clear) or bits 0-10 - 4096 (bit 11 set). 0xF7FF is 3.9990234375,
   0xF800 is -4.
   flags bit 0 clear, the 11-bit format: bits 11-15 exponent e, bit 10
   sign, bits 0-9 mantissa m; word 0 is 0, otherwise M * 2^e /
   1.099511627e12 with M = 1024 + m (sign clear) or m - 2048 (sign set).
   0xFBFF is about 3.998046877, 0xFC00 is -4.
   flags bit 1 swaps the two bytes of every word, coding and decoding.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_PACKED_IQ_H
#define USER_LIB_PACKED_IQ_H

#include <stdint.h>

#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

#define PACKIQ_12BIT 0x1
#define PACKIQ_SWAP  0x2

/* The word of x, rounded half away from zero; values of 4 or more (also
   after rounding) give the largest word, -4 or less the most negative.
   Not a number gives 0. */
USER_LIB_API uint16_t iPackIQFromFloatIQ_(int flags, float x) USER_LIB_NOEXCEPT;
USER_LIB_API void vecPackIQFromFloatIQ_(uint16_t* out, const float* in, int count,
                                        int flags) USER_LIB_NOEXCEPT;

USER_LIB_API float fFloatIQFromPackIQ_(uint16_t word, int flags) USER_LIB_NOEXCEPT;
/* Decodes by computing each value. */
USER_LIB_API void vecFloatIQFromPackIQ_comp(float* out, const uint16_t* in, int count,
                                            int flags) USER_LIB_NOEXCEPT;
/* Decodes through a table of the 65536 words per flag combination (256 KB),
   made on first use and kept for the life of the process; computes when
   the table cannot be allocated. Safe to call from several threads. */
USER_LIB_API void vecFloatIQFromPackIQ_(float* out, const uint16_t* in, int count,
                                        int flags) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_PACKED_IQ_H */
