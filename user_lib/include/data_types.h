/* Radar data-type codes 0 to 88 and their attributes: names, units, value
   ranges, storage width, 8/16-bit partner, largest stored value, and the
   maps to task data-mask bits, signal-processor data bits, data indices
   and display (GUI) indices; the placement of the classifier's enumerated
   classes in a stored value (enum_convert lists) and their display
   mergers; the names of task scan types. A code outside 0 to 88 never
   fails: every function has a fixed answer for it. All functions are pure
   except that sDataName4 and sDataSpanClass12 return a static buffer that
   the next call overwrites.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_DATA_TYPES_H
#define USER_LIB_DATA_TYPES_H

#include <stdint.h>

#include "message_codes.h"
#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Data-type codes ------------------------------------------------------- */

enum {
    DB_XHDR = 0,
    DB_DBT = 1,
    DB_DBZ = 2,
    DB_V = 3,
    DB_W = 4,
    DB_ZDR = 5,
    DB_ORAIN = 6,
    DB_DBZC = 7,
    DB_DBT2 = 8,
    DB_DBZ2 = 9,
    DB_V2 = 10,
    DB_W2 = 11,
    DB_ZDR2 = 12,
    DB_R = 13,
    DB_KDP = 14,
    DB_KDP2 = 15,
    DB_PHIDP = 16,
    DB_VC = 17,
    DB_SQI = 18,
    DB_RHOHV = 19,
    DB_RHOHV2 = 20,
    DB_DBZC2 = 21,
    DB_VC2 = 22,
    DB_SQI2 = 23,
    DB_PHIDP2 = 24,
    DB_LDRH = 25,
    DB_LDRH2 = 26,
    DB_LDRV = 27,
    DB_LDRV2 = 28,
    DB_FLAGS = 29,
    DB_FLAGS2 = 30,
    DB_FLOAT = 31,
    DB_HEIGHT = 32,
    DB_VIL = 33,
    DB_NULL = 34,
    DB_SHEAR = 35,
    DB_DIVERG = 36,
    DB_RAIN = 37,
    DB_USER = 38,
    DB_OTHER = 39,
    DB_DEFORM = 40,
    DB_VERT_V = 41,
    DB_SPEED = 42,
    DB_DIRECT = 43,
    DB_AXIS = 44,
    DB_TIME = 45,
    DB_RHOH = 46,
    DB_RHOH2 = 47,
    DB_RHOV = 48,
    DB_RHOV2 = 49,
    DB_PHIH = 50,
    DB_PHIH2 = 51,
    DB_PHIV = 52,
    DB_PHIV2 = 53,
    DB_USER2 = 54,
    DB_PELV = 55,
    DB_PELV2 = 56,
    DB_ZDRC = 57,
    DB_ZDRC2 = 58,
    DB_TEMP = 59,
    DB_VIR = 60,
    DB_DBTV = 61,
    DB_DBTV2 = 62,
    DB_DBZV = 63,
    DB_DBZV2 = 64,
    DB_SNR = 65,
    DB_SNR2 = 66,
    DB_ALBEDO = 67,
    DB_ALB2 = 68,
    DB_VILDEN = 69,
    DB_TURB = 70,
    DB_DBTE = 71,
    DB_DBTE2 = 72,
    DB_DBZE = 73,
    DB_DBZE2 = 74,
    DB_PMI = 75,
    DB_PMI2 = 76,
    DB_LOG = 77,
    DB_LOG2 = 78,
    DB_CSR = 79,
    DB_CSR2 = 80,
    DB_XCOR = 81,
    DB_XCOR2 = 82,
    DB_AH = 83,
    DB_AH2 = 84,
    DB_AV = 85,
    DB_AV2 = 86,
    DB_AZDR = 87,
    DB_AZDR2 = 88
};

#define DB_LAST_CODE 88

/* Unit flags of a conversion: rain in inches (codes 13 and 37), heights in
   thousands of feet (codes 32 and 60). No other bit is examined. */
#define DATA_UNITS_INCHES 0x1000
#define DATA_UNITS_KFEET  0x2000

/* Names, units and ranges -------------------------------------------------- */

/* The 15-character name ("Reflectivity"; "Unknown data" beyond 88). */
USER_LIB_API const char* sdata_name15(int code) USER_LIB_NOEXCEPT;
/* The same translated in the text domain "ostrane-wr-common-". */
USER_LIB_API const char* sdata_name15_nls(int code) USER_LIB_NOEXCEPT;
/* The 6-character name ("dBZ2"; "XXXXXX" beyond 88), at most 7 bytes. */
USER_LIB_API const char* sdata_name6(int code) USER_LIB_NOEXCEPT;
/* The 6-character name of the 8-bit partner of a 16-bit code that has one,
   else the code's own. */
USER_LIB_API const char* sdata_name6_ns(int code) USER_LIB_NOEXCEPT;
/* The first code whose 6-character name equals name exactly, else -1. */
USER_LIB_API int iDataFromName6(const char* name) USER_LIB_NOEXCEPT;
/* The 4-character name ("XXX" beyond 88) in a static 5-byte buffer. */
USER_LIB_API const char* sDataName4(int code) USER_LIB_NOEXCEPT;
/* The units ("mm/h", "in/h" with DATA_UNITS_INCHES; "???" beyond 88). */
USER_LIB_API const char* sdata_units8(int code, int unit_flags) USER_LIB_NOEXCEPT;
/* The same translated; the empty text stays empty. */
USER_LIB_API const char* sdata_units8_nls(int code, int unit_flags) USER_LIB_NOEXCEPT;
/* The range text of the legends ("-32 to 96"; for codes 55 and 56 the
   classifier name of class_type) in a static 13-byte buffer. */
USER_LIB_API const char* sDataSpanClass12(uint16_t code, int unit_flags, int class_type) USER_LIB_NOEXCEPT;
/* sDataSpanClass12 with class type 0. */
USER_LIB_API const char* sDataSpan12(int code, int unit_flags) USER_LIB_NOEXCEPT;

/* Storage ------------------------------------------------------------------ */

/* 8 or 16 (8 beyond 88). */
USER_LIB_API int idata_resolution(int code) USER_LIB_NOEXCEPT;
/* The partner code of the other width, -1 if none. */
USER_LIB_API int idata_alt_type(int code) USER_LIB_NOEXCEPT;
/* 65534 for a 16-bit type, 253 for DB_HEIGHT, else 254. */
USER_LIB_API uint16_t idata_max_value(int code) USER_LIB_NOEXCEPT;
/* 1 for the classifier codes 55 and 56, else 0. */
USER_LIB_API int is_data_enum(int code) USER_LIB_NOEXCEPT;

/* Outside numberings ------------------------------------------------------- */

/* The 8-bit code of a task data-mask bit (low 8 bits of bit; 0 to 32);
   -1 beyond. */
USER_LIB_API int iDataFromTaskIndex(int bit) USER_LIB_NOEXCEPT;
/* The 8-bit or 16-bit code of a signal-processor data bit (low 8 bits;
   0 to 28); -1 beyond. The two are partners except at bits 17 to 19,
   where the 16-bit codes are 66, 64 and 62 for 63, 61 and 65. */
USER_LIB_API int iDataFromDspIndex(int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int iData2FromDspIndex(int bit) USER_LIB_NOEXCEPT;
/* The data index (0 to 26) or display index (0 to 27) of a code. */
USER_LIB_API int index_from_datatype(int code) USER_LIB_NOEXCEPT;
USER_LIB_API int gui_index_from_datatype(int code) USER_LIB_NOEXCEPT;
/* The code of a data index (0 beyond 24) or display index (0 beyond 27). */
USER_LIB_API int idatatype_from_index(int index) USER_LIB_NOEXCEPT;
USER_LIB_API int idatatype_from_gui_index(int index) USER_LIB_NOEXCEPT;
/* Writes the index's name and its terminator (at most 7 bytes) into buf;
   nothing beyond index 24 (27). */
USER_LIB_API void sdata_name6_from_index(int index, char* buf) USER_LIB_NOEXCEPT;
USER_LIB_API void sdata_name6_from_gui_index(int index, char* buf) USER_LIB_NOEXCEPT;

/* Display flags: 1 for codes 0, 2, 3, 8, 9, 11, 12, 14, 15 and 16. */
USER_LIB_API int16_t brtdisp_valid_datatype(int code) USER_LIB_NOEXCEPT;
/* 2, 0 or 3 by code (see the table of the types). */
USER_LIB_API int iflag_from_datatype(int code) USER_LIB_NOEXCEPT;
/* -1 to 2 by code. */
USER_LIB_API int iRtFlagFromDatatype(int code) USER_LIB_NOEXCEPT;

/* Classifier classes ------------------------------------------------------- */

/* Class types. */
#define CLASS_METEO  0
#define CLASS_PRECIP 1
#define CLASS_CELL   2
#define CLASS_MELT   3
#define CLASS_ALL    254
#define CLASS_EMPTY  255 /* marks an unused entry; the first ends a list */

#define CLASS_LIST_ENTRIES 6

/* The placement of one enumerated field inside a stored value of code 55
   or 56. A class list is CLASS_LIST_ENTRIES of them. */
typedef struct enum_convert {
    uint8_t class_type;
    uint8_t first_bit;
    uint8_t bit_count;
    uint8_t spare; /* not examined */
} enum_convert;

/* "MeteoClass", "PrecipClass", "CellClass", "MeltClass", "AllClass",
   else "Unknown": clears len bytes of buf and copies at most len - 1
   characters; returns buf. */
USER_LIB_API char* sClassifierName12(int class_type, char* buf, int len) USER_LIB_NOEXCEPT;
/* Display mergers 0 "Meteo", 1 "Precip", 2 "Cell", 3 "Melt",
   4 "Meteo+Precip", 5 "Meteo+Cell", as sClassifierName12; beyond 5 the
   buffer is only cleared. */
USER_LIB_API char* sClassifierMergerName12(int merger, char* buf, int len) USER_LIB_NOEXCEPT;

/* The stored value of six class values by the list (entries of class type
   255 skipped): the OR of each value's low bit_count bits shifted to
   first_bit; for code 55 held to 1..254, for 56 to 1..65534 (0 gives 1);
   1 for any other code. */
USER_LIB_API uint16_t ienums_to_data(const uint16_t values[CLASS_LIST_ENTRIES], int code,
                                     const enum_convert list[CLASS_LIST_ENTRIES]) USER_LIB_NOEXCEPT;
/* Unpacks one value per entry up to the first of class type 255 (later
   slots untouched); returns the number written. */
USER_LIB_API int data_to_enums(uint16_t stored, uint16_t values[CLASS_LIST_ENTRIES],
                               const enum_convert list[CLASS_LIST_ENTRIES]) USER_LIB_NOEXCEPT;
/* 1, or USER_LIB_MSG_PELVANE_CORRUPT "DB_PELV is corrupt" with the modifier
   "Empty list", "Zero length", "Bits overflow" (beyond bit 15) or "Duplicate
   bits". */
USER_LIB_API message_code verify_class_list(const enum_convert list[CLASS_LIST_ENTRIES]) USER_LIB_NOEXCEPT;
/* Copies count entries of src when src is given and its first entry's
   bit count is not 0; otherwise writes the default list: entry 0 {class 0,
   bit 0, 8 bits} (its spare byte untouched), class type 255 in entries 1
   to count - 1. */
USER_LIB_API void enum_convert_copy(enum_convert* dst, const enum_convert* src, int count) USER_LIB_NOEXCEPT;
/* The entry positions a display merger needs (255 where not found) in
   out[0] and out[1], the other bytes cleared. 1;
   USER_LIB_MSG_PELVANE_TYPE_MISSING "A required Pelvane type was not found";
   USER_LIB_MSG_PELVANE_MERGER_INVALID for a merger beyond 5. */
USER_LIB_API message_code find_required_pelvanes(uint8_t out[CLASS_LIST_ENTRIES], int merger,
                                                 const enum_convert list[CLASS_LIST_ENTRIES])
    USER_LIB_NOEXCEPT;
/* The display class 0 to 17 of the class values at the positions given
   (1-6 meteo classes, 7-13 precip classes 1-7, 14-15 cell classes 1-2,
   16-17 melt classes 2-3). A position beyond 5 reads as class 0. */
USER_LIB_API int merge_enums_indices(const uint16_t values[CLASS_LIST_ENTRIES], int merger,
                                     const uint8_t positions[2]) USER_LIB_NOEXCEPT;
/* find_required_pelvanes then merge_enums_indices; a failure is raised
   with qor_signal and gives 0. */
USER_LIB_API int merge_enums(const uint16_t values[CLASS_LIST_ENTRIES], int merger,
                             const enum_convert list[CLASS_LIST_ENTRIES]) USER_LIB_NOEXCEPT;

/* Task scan types: 1 "PPI Sector" "PPIS", 2 "RHI Sector" "RHI", 3 "Manual"
   "MAN", 4 "PPI Full" "PPIF", 5 "File" "FILE", 6 "Exec" "EXEC",
   7 "RHI Full" "RHIF"; else "None" "????" --------------------------------- */

/* The 10-character name padded with zero bytes to 11 bytes; returns buf. */
USER_LIB_API char* sTaskScanName10_r(uint16_t type, char* buf) USER_LIB_NOEXCEPT;
/* The 4-character name and its terminator (5 bytes); returns buf. */
USER_LIB_API char* sTaskScanName4_r(uint16_t type, char* buf) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_DATA_TYPES_H */
