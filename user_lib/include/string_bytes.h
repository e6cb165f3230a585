/* Small helpers over caller buffers: byte and word moves, fills, bit arrays,
   keyword lookup, fixed-width text fields, word FIFOs in shared memory,
   printable escapes, a tokenizer, byte swaps and VAX data. None of them
   allocates or reports. Counts of 0 or less do nothing.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_STRING_BYTES_H
#define USER_LIB_STRING_BYTES_H

#include <stdint.h>

#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Moves (source, destination, count of items) --------------------------- */

USER_LIB_API void movb_2_to_1(const void* src, void* dst,
                              int count) USER_LIB_NOEXCEPT; /* low byte of each 2-byte item */
USER_LIB_API void movb_4_to_1(const void* src, void* dst,
                              int count) USER_LIB_NOEXCEPT; /* first byte of each 4-byte item */
USER_LIB_API void movb_4_to_2(const void* src, void* dst,
                              int count) USER_LIB_NOEXCEPT; /* first 16-bit half of each 4-byte item */
USER_LIB_API void mneg_2_to_1(const void* src, void* dst,
                              int count) USER_LIB_NOEXCEPT; /* negated first byte */
USER_LIB_API void mneg_4_to_1(const void* src, void* dst, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void move_neg_words(const void* src, void* dst,
                                 int count) USER_LIB_NOEXCEPT; /* negated 16-bit words */

/* Fills (array, value, count) ------------------------------------------- */

USER_LIB_API void memset_f4(float* a, float value, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void memset_f8(double* a, double value, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void memset_s4(int32_t* a, int32_t value, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void memset_u4(uint32_t* a, uint32_t value, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void memset_s2(int16_t* a, int16_t value, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void memset_u2(uint16_t* a, uint16_t value, int count) USER_LIB_NOEXCEPT;

/* Sum of weight_i * byte_i modulo 2^32, weight_0 = 12345 and
   weight_(i+1) = (weight_i + 10007) & 0xFFFFFF; 0 for length <= 0. */
USER_LIB_API uint32_t iunique_sum(const void* bytes, int length) USER_LIB_NOEXCEPT;

/* Bit arrays: bit n is bit (n & 7) of byte n >> 3 (_1), bit (n & 15) of
   16-bit word n >> 4 (_2), bit (n & 31) of 32-bit word n >> 5 (_4). Each
   returns the bit's state before the call, 0 or 1. */
USER_LIB_API int bbput_1(void* a, int bit, unsigned char value) USER_LIB_NOEXCEPT;
USER_LIB_API int bbset_1(void* a, int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int bbclr_1(void* a, int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int bbtst_1(const void* a, int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int bbput_2(void* a, int bit, unsigned char value) USER_LIB_NOEXCEPT;
USER_LIB_API int bbset_2(void* a, int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int bbclr_2(void* a, int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int bbtst_2(const void* a, int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int bbput_4(void* a, int bit, unsigned char value) USER_LIB_NOEXCEPT;
USER_LIB_API int bbset_4(void* a, int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int bbclr_4(void* a, int bit) USER_LIB_NOEXCEPT;
USER_LIB_API int bbtst_4(const void* a, int bit) USER_LIB_NOEXCEPT;

/* 1-based index of the keyword that word selects (an abbreviation, or a
   word that begins with the whole keyword; the last exact match wins, else
   the first match), 0 when none. *ambiguous = 1 when several match and none
   exactly. An empty word gives 1, ambiguous unless count is 1. */
USER_LIB_API int c_cmd_lookup(const char* word, const char* const* keywords, int count,
                              int16_t* ambiguous) USER_LIB_NOEXCEPT;

/* Fixed-width text fields ------------------------------------------------- */

/* Copies the printable non-blank ASCII characters except "." and "/", then
   a NUL; dst holds strlen(src) + 1. Returns dst. */
USER_LIB_API char* strcpy_filesafe(char* dst, const char* src) USER_LIB_NOEXCEPT;
/* Copies min(length, n) characters, those outside 32-126 and 160-254 as
   "."; a NUL follows only when the source is shorter than n. Returns dst. */
USER_LIB_API char* strncpy_filter(char* dst, const char* src, int n) USER_LIB_NOEXCEPT;
/* strncpy_filter, blank-padded to n-1 characters and NUL-terminated. */
USER_LIB_API char* strncpy_safe(char* dst, const char* src, int n) USER_LIB_NOEXCEPT;
/* The field cut at width n (0-80) without trailing blanks, in a static
   81-character buffer overwritten by the next call. */
USER_LIB_API char* nullify(const char* field, int n) USER_LIB_NOEXCEPT;
/* n characters of the field, a NUL at n, trailing blanks removed; dst holds
   n + 1 characters. Returns dst. */
USER_LIB_API char* nullify_ncpy(char* dst, const char* src, int n) USER_LIB_NOEXCEPT;
/* The text in an n-character field padded with blanks; no NUL. Returns dst. */
USER_LIB_API char* spacify_ncpy(char* dst, const char* src, int n) USER_LIB_NOEXCEPT;
/* Length of the first n characters without trailing blanks. */
USER_LIB_API int itrimlen(const char* text, int n) USER_LIB_NOEXCEPT;
/* Number of UTF-8 characters (bytes that are not 10xxxxxx). */
USER_LIB_API int strlen_utf8(const char* text) USER_LIB_NOEXCEPT;
/* Appends copies of pad until dst holds at least n UTF-8 characters, the
   last copy cut to whole characters still missing. An empty pad appends
   nothing. Returns dst. */
USER_LIB_API char* strnpad(char* dst, const char* pad, int n) USER_LIB_NOEXCEPT;

/* Word FIFO in a caller buffer (may be shared memory): three 16-bit words
   (capacity, write index, read index) and capacity 16-bit slots; one slot
   always stays free. Callers that share one serialise their calls. ---- */

USER_LIB_API void bfifo_init(void* fifo, int size) USER_LIB_NOEXCEPT;      /* capacity (size - 6) / 2 */
USER_LIB_API int bfifo_write(void* fifo, uint16_t word) USER_LIB_NOEXCEPT; /* 1, -1 when full */
USER_LIB_API int bfifo_read(void* fifo) USER_LIB_NOEXCEPT;                 /* 0-65535, -1 when empty */
USER_LIB_API int bfifo_used(const void* fifo) USER_LIB_NOEXCEPT;
USER_LIB_API int bfifo_free(const void* fifo) USER_LIB_NOEXCEPT;
/* Stores n bytes as words; n, or -1 when fewer than n slots are free. */
USER_LIB_API int bfifo_write_array(void* fifo, const unsigned char* bytes, int n) USER_LIB_NOEXCEPT;
/* Takes up to n words as bytes; the number taken, or -1 when empty. */
USER_LIB_API int bfifo_read_array(void* fifo, unsigned char* dst, int n) USER_LIB_NOEXCEPT;

/* Printable escapes: \\ \" \b \t \n \v \f \r and \ooo for other bytes.
   PrintFromString writes at most size - 1 characters, never half an
   escape, always NUL-terminated. StringFromPrint writes at most size - 1
   bytes and no terminator (decode into a zeroed field); a backslash with one
   to three octal digits gives that byte, with another character a 0 byte. */
USER_LIB_API char* PrintFromString(char* dst, const char* src, int size) USER_LIB_NOEXCEPT;
USER_LIB_API char* StringFromPrint(char* dst, const char* src, int size) USER_LIB_NOEXCEPT;

/* Next token of text from *pos: blanks separate outside double quotes; a
   token enclosed in double quotes loses them; the token is terminated in
   place and *pos moved past it. NULL when only blanks remain. */
USER_LIB_API char* qortok(char* text, unsigned int* pos) USER_LIB_NOEXCEPT;

/* Byte swapping ----------------------------------------------------------- */

USER_LIB_API int iSwapS2(int value) USER_LIB_NOEXCEPT; /* low two bytes exchanged */
USER_LIB_API void SwapU2(uint16_t* p) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapS2(int16_t* p) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapU4(uint32_t* p) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapS4(int32_t* p) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapF4(float* p) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapU2Array(uint16_t* a, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapS2Array(int16_t* a, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapU4Array(uint32_t* a, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapS4Array(int32_t* a, int count) USER_LIB_NOEXCEPT;
USER_LIB_API void SwapS2cpy(int16_t* dst, const int16_t* src, int count) USER_LIB_NOEXCEPT;

/* VAX data (any alignment) ------------------------------------------------ */

USER_LIB_API uint16_t GetVaxUint2(const void* bytes) USER_LIB_NOEXCEPT;
USER_LIB_API uint32_t GetVaxUint4(const void* bytes) USER_LIB_NOEXCEPT;
USER_LIB_API void PutVaxUint2(void* dst, uint16_t value) USER_LIB_NOEXCEPT;
USER_LIB_API void PutVaxUint4(void* dst, uint32_t value) USER_LIB_NOEXCEPT;
/* F_floating: (0.5 + fraction / 2^24) * 2^(exponent - 128). */
USER_LIB_API float GetVaxFlt4(const void* bytes) USER_LIB_NOEXCEPT;
/* Zero, values below the VAX range and NaN as four zero bytes; values
   above it and infinities as the largest VAX value of their sign. */
USER_LIB_API void PutVaxFlt4(void* dst, float value) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_STRING_BYTES_H */
