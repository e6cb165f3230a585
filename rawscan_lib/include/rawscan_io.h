/* The RAW product format as the raw-scan library moves it: the word record
   stream over 6144-byte records, the widening of 8-bit ingest data and the
   moment scales of the raw types, and the mapping between a scan and the
   suite's ingest header (4884 bytes) and product header (640 bytes). The
   headers are passed as byte blocks of those sizes, in the host's byte
   order.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_IO_H
#define RAWSCAN_IO_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

#include "rawscan.h"
#include "rawscan_export.h"

RAWSCAN_BEGIN_DECLS

struct ymds_time;    /* the base library's 12-byte time stamp */
struct data_convert; /* the base library's conversion record */

/* Word record stream --------------------------------------------------------

   Record layout, 3072 16-bit words in the host's byte order:
     word 0      record number (first record number + place in the stream,
                 low 16 bits)
     words 1-5   words 1-5 of the block header last set before the record
                 was started
     words 6-    3066 data words; the stream's words run on from record to
                 record
   Packed ray: 0x8000 + n and n literal words, n (3 to 32767) zero words, 1
   ends the ray. */

#define I16_RECORD_WORDS 3072
#define I16_HEADER_WORDS 6
#define PKCODE_END       1
#define PKCODE_NOOP      2
#define PKCODE_NZBIT     0x8000

/* The block header of RAW product records. */
typedef struct raw_prod_bhdr {
    int16_t record;    /* record number, from 2 in a file */
    int16_t sweep;     /* sweep number */
    int16_t first_ray; /* byte offset of the first ray starting here, 0 for none */
    int16_t ray_index; /* that ray's index */
    int16_t reserved[2];
} raw_prod_bhdr;

typedef struct i16stream i16stream; /* see i16stream_new_frecord() */

/* A stream over an open file (the caller's: never opened, moved or closed
   here) or over a caller's buffer of words (its whole records; used in
   place). NULL when memory runs out. Release with i16stream_delete(). */
RAWSCAN_API i16stream* i16stream_new_frecord(FILE* file, int first_record) RAWSCAN_NOEXCEPT;
RAWSCAN_API i16stream* i16stream_new_bufrecord(int16_t* words, size_t size,
                                               int first_record) RAWSCAN_NOEXCEPT;
/* Releases the stream; an unfinished record is not written. NULL does
   nothing. */
RAWSCAN_API void i16stream_delete(i16stream* s) RAWSCAN_NOEXCEPT;
/* Stores the header for the records started from now on; NULL is ignored. */
RAWSCAN_API void i16stream_set_bhdr(i16stream* s, const raw_prod_bhdr* bhdr) RAWSCAN_NOEXCEPT;
/* The number of words taken (short when a record write fails or the buffer
   is full). */
RAWSCAN_API int i16stream_write(i16stream* s, const int16_t* words, int count) RAWSCAN_NOEXCEPT;
/* The number of words delivered: short at the end of the data, after a
   failed read, or at a record whose number (compared in 16 bits) is not the
   next one. */
RAWSCAN_API int i16stream_read(i16stream* s, int16_t* words, int count) RAWSCAN_NOEXCEPT;
/* Ends the record in use: the words padded with zeros (file) or skipped
   (buffer, or a file being read); 0 when no record was in use; -1 when the
   record could not be written (the stream stays as it was). */
RAWSCAN_API int i16stream_next_record(i16stream* s) RAWSCAN_NOEXCEPT;
RAWSCAN_API int i16stream_finish_record(i16stream* s) RAWSCAN_NOEXCEPT;
/* The number the next new record would get. */
RAWSCAN_API int i16stream_getpos(const i16stream* s) RAWSCAN_NOEXCEPT;
/* File: nonzero at the file's end of file; buffer: 1 when every record has
   been used. */
RAWSCAN_API int i16stream_is_empty(const i16stream* s) RAWSCAN_NOEXCEPT;
/* Writes count words as one packed ray (words may be NULL for 0): count,
   or -1 when the stream took fewer words than offered. */
RAWSCAN_API int i16stream_pack(i16stream* s, const int16_t* words, int count) RAWSCAN_NOEXCEPT;
/* Reads one packed ray and expands it into out: the number of words
   produced. A ray longer than max gives the words before the code that
   would pass max, and the rest of the ray up to its end code is read and
   dropped, so the next call reads the next ray. */
RAWSCAN_API int i16stream_unpack(i16stream* s, int16_t* out, int max) RAWSCAN_NOEXCEPT;

/* Moments in the ingest layout --------------------------------------------

   Ingest data of one moment of one sweep: the 76-byte ingest_data_header
   (ibytes at 4 the total length, irtotl at 30, rays written at 32, bits per
   bin at 36, data-type code at 38), irtotl int32 ray offsets (1-based in the
   ray area, 0 for no ray), then the rays (12-byte header with the bin count
   at 8, then the bins). */

/* The 16-bit partner of 8-bit ingest data: data itself when it holds 16-bit
   data or extended headers (code 0); else a new buffer of the widened data
   (release with free()), whose task data mask bit in the ingest header
   (offset 628) moves from the 8-bit code to its partner. NULL when either
   pointer is NULL, the bits per bin are neither 8 nor 16, the code has no
   raw type (34 included), a ray offset or bin count does not fit ibytes, or
   memory runs out; the ingest header then stays as it was. */
RAWSCAN_API void* ingest_to_16bit(const void* data, void* ingest_hdr) RAWSCAN_NOEXCEPT;
/* Fills scale for raw type -1 to 31 (another type is a programming error)
   in format BITS_8 or BITS_16 (other formats read as BITS_8), from the
   base library's scale of the type's code under convert (may be NULL).
   Returns scale; NULL for NULL. */
RAWSCAN_API rmoment_scale* get_descriptor(rmoment_scale* scale, int type, int bin_format,
                                          const struct data_convert* convert) RAWSCAN_NOEXCEPT;

/* Header mapping ------------------------------------------------------------ */

/* Fixed fields and strings. fstr2cstr: dst holds len + 1 bytes; at most len
   characters are copied, then trailing blanks are removed ("AB  " -> "AB").
   cstr2fstr: at most len characters, the rest of the len bytes blanks, no
   NUL. Both return dst and do nothing when dst or src is NULL. */
RAWSCAN_API char* fstr2cstr(char* dst, const char* src, int len) RAWSCAN_NOEXCEPT;
RAWSCAN_API char* cstr2fstr(char* dst, const char* src, int len) RAWSCAN_NOEXCEPT;

/* A time stamp as seconds since 1970: the fields read as UTC, one hour less
   when the daylight-saving flag 0x400 is set, plus minutes_west minutes
   when the UTC flag 0x800 is clear; the same on every host. 0. */
RAWSCAN_API int ymds_to_timeval(struct timeval* out, const struct ymds_time* t,
                                int minutes_west) RAWSCAN_NOEXCEPT;
/* The UTC time stamp (flag 0x800) of seconds and microseconds (below one
   million). 0. */
RAWSCAN_API int timeval_to_ymds(struct ymds_time* out, time_t seconds, long microseconds) RAWSCAN_NOEXCEPT;

/* A new scan from a task's ingest header (structure id 23; another is a
   programming error): a fixed position (latitude and longitude, antenna
   height, altitude; where the altitude field disagrees with ground height
   plus antenna height, their sum), task name, description, site name and
   the volume time. NULL when memory runs out. */
RAWSCAN_API rawscan* rawscan_new_from_ingest_header(const void* ingest_hdr) RAWSCAN_NOEXCEPT;
/* Writes the scan's radar location into a product header: grid location
   0, latitude and longitude of a fixed position (0 for a moving one, as
   they were without a position), the projection fields cleared. */
RAWSCAN_API void rawscan_fill_prod_radpos(void* product_hdr, const rawscan* scan) RAWSCAN_NOEXCEPT;
/* Fills a product header from the scan: identity, task and site names, the
   16 bytes at name, heights (the radar's height above height_reference
   metres), and the processor values of the scan's first ray
   configuration; fields without a source stay as they were. */
RAWSCAN_API void rawscan_fill_prod_header(void* product_hdr, const rawscan* scan, const char* name,
                                          int height_reference) RAWSCAN_NOEXCEPT;

RAWSCAN_END_DECLS

#endif /* RAWSCAN_IO_H */
