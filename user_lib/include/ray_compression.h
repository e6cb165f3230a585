/* The run-length word format of rays in RAW products and ingest files, and
   the expansion of 4-bit and 8-bit level numbers through a table.

   A compressed ray is a sequence of 16-bit words (host order) in groups,
   each starting with a control word c:
     0x8001 to 0xFFFF  c & 0x7FFF literal words follow;
     3 to 0x7FFF       c zero words;
     1                 the end of the ray.
   The writer never produces 0, 2 or 0x8000 and keeps runs of one or two
   zeros inside a literal group; the readers skip a control word of 0 or
   0x8000 and read 2 as a group of two literal words.
   Examples: [] -> [1]; [5] -> [0x8001, 5, 1]; [0, 0, 0, 5] -> [3, 0x8001,
   5, 1]; [7, 0, 0, 9] -> [0x8004, 7, 0, 0, 9, 1]; [7, 0, 0, 0, 0] ->
   [0x8001, 7, 4, 1].
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_RAY_COMPRESSION_H
#define USER_LIB_RAY_COMPRESSION_H

#include <stdint.h>

#include "message_codes.h"
#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* The most words one compressed ray can hold (a group counts at most
   32767 words). */
#define RAY_MAX_WORDS 32767

/* Compresses count words of in into out, which must hold count + 2 words,
   and stores the length written (end word included) in *out_len. 1; for
   count above RAY_MAX_WORDS USER_LIB_MSG_MODIFIER_ONLY with a modifier, and
   out holds the empty ray [1] (*out_len = 1). count <= 0 gives [1]. */
USER_LIB_API message_code compress_words(const uint16_t* in, int count, uint16_t* out,
                                         int* out_len) USER_LIB_NOEXCEPT;

/* Expands a compressed ray of at most in_count words into at most
   capacity words. 1 with *used the words read (end word included) and
   *produced the words written; USER_LIB_MSG_RAY_OVERREAD "Invalid RAY
   detected during uncompression (overread)" when the input ends before the
   end word or a literal group runs past in_count (also for in_count <= 0);
   USER_LIB_MSG_RAY_OVERWRITE "... (overwrite)" when the output would pass
   capacity. On a failure *produced tells what was written; *used is the
   failing control word's position + 2, or in_count + 1 when the input ran
   out (1 for in_count <= 0). Never reads past in_count nor writes past capacity. The codes are
   returned, not raised. used and produced may be NULL; out may be NULL
   with nothing to hold (capacity 0). */
USER_LIB_API message_code uncompress_words(const uint16_t* in, int in_count, int* used, uint16_t* out,
                                           int capacity, int* produced) USER_LIB_NOEXCEPT;
/* As uncompress_words without writing: *expands the words the ray
   expands to. 1 or USER_LIB_MSG_RAY_OVERREAD. */
USER_LIB_API message_code uncompress_words_skip(const uint16_t* in, int in_count, int* used,
                                                int* expands) USER_LIB_NOEXCEPT;

/* Delivers the next bytes of a compressed stream into dst; the result is
   not looked at. */
typedef int (*ray_read_fn)(void* dst, int bytes);

/* As uncompress_words, the words pulled through read: one call a control
   word (2 bytes), one call a literal group straight into out. */
USER_LIB_API message_code uncompress_cowords(ray_read_fn read, int in_count, int* used, uint16_t* out,
                                             int capacity, int* produced) USER_LIB_NOEXCEPT;
/* As uncompress_words_skip through read; literal groups are read and
   dropped in pieces of at most 500 words. */
USER_LIB_API message_code uncompress_cowords_skip(ray_read_fn read, int in_count, int* used,
                                                  int* expands) USER_LIB_NOEXCEPT;

/* Level expansion --------------------------------------------------------- */

/* Expands n 4-bit levels (two a byte, the low half first) into n values of
   size bits (8, 16 or 32) in out: table[level] from a table of 16 entries
   of the output's width, or the level itself when table is NULL. Another
   size writes nothing and raises USER_LIB_MSG_BAD_LEVELIZE_SIZE with the
   size. */
USER_LIB_API void unlevelize_4bit(const uint8_t* in, int n, const void* table, int size,
                                  void* out) USER_LIB_NOEXCEPT;
/* Expands n 8-bit levels into table[level] (256 entries) cut to size bits
   (8, 16 or 32); another size as above. */
USER_LIB_API void unlevelize_8bit(const uint8_t* in, unsigned n, const int32_t* table, int size,
                                  void* out) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_RAY_COMPRESSION_H */
