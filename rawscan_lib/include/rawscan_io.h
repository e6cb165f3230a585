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
   would pass max; that code has been read, and its words and the rest of
   the ray stay in the stream. */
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

/* Scans from ingest data ------------------------------------------------------ */

/* The ray configuration a task's ingest header describes, without moments:
   PRF, radio frequency, Nyquist velocity, unambiguous range and pulse width
   (NaN where the header gives no PRF or wavelength), radar and calibration
   constants, gas attenuation, pulses per ray, transmit polarization. NULL
   when memory runs out. */
RAWSCAN_API rayconf* rayconf_new_from_ingest_header(const void* ingest_hdr) RAWSCAN_NOEXCEPT;
/* The range bins of a task configuration (2612 bytes): first range and
   step in metres, bin count. mask; NULL, nothing written, for a NULL task. */
RAWSCAN_API rmoment_range_mask* get_range_mask(rmoment_range_mask* mask,
                                               const void* task_config) RAWSCAN_NOEXCEPT;

/* Files and callbacks ----------------------------------------------------------

   Readers and writers open no file: they ask the caller's callback for an
   open stream and close every stream they get. */

/* A text for the caller (one line, newline included); may be NULL. */
typedef void (*message_fn)(const char* text);
/* The next RAW product file, open for reading at its start; NULL when none
   is left. */
typedef FILE* (*raw_input_fn)(void* context);
/* Type 0: the ingest header file of task number task; type 1 to 31 with
   bytes 1 (8-bit) or 2 (16-bit): the data file of sweep index sweep (from
   0). NULL when the file is not there. */
typedef FILE* (*ingest_input_fn)(void* context, int type, int bytes, int sweep, int task);
/* A stream to write a RAW product to (seekable), for group letter index
   letter (-1 for none), per-sweep flag and sweep number. */
typedef FILE* (*raw_output_fn)(void* context, int letter, int per_sweep, int number);

/* The file-name suffix of raw type -1 to 31: its short name for bytes 1,
   its 16-bit name for bytes 2; NULL otherwise. Constant text. */
RAWSCAN_API const char* raw_data_suffix(int type, int bytes) RAWSCAN_NOEXCEPT;

typedef struct default_ingest_io default_ingest_io;
/* Ingest files of one task ("base." the header file, "base.NNsuffix" a data
   file of sweep NN - 1), or of the n tasks of a hybrid task in the given
   order; a base gets a final "." when it has none. NULL when memory runs
   out. */
RAWSCAN_API default_ingest_io* default_ingest_io_new(const char* base) RAWSCAN_NOEXCEPT;
RAWSCAN_API default_ingest_io* default_ingest_io_new_hybrid(const char* const* bases, int n) RAWSCAN_NOEXCEPT;
RAWSCAN_API void default_ingest_io_delete(default_ingest_io* io) RAWSCAN_NOEXCEPT;
/* An ingest_input_fn over a default_ingest_io (a negative task counts as
   0); the output form opens the same names for writing. */
RAWSCAN_API FILE* default_ingest_input(void* io, int type, int bytes, int sweep, int task) RAWSCAN_NOEXCEPT;
RAWSCAN_API FILE* default_ingest_output(void* io, int type, int bytes, int sweep, int task) RAWSCAN_NOEXCEPT;

typedef struct default_raw_io default_raw_io;
/* RAW product files: one input path that is also the output base, or n
   input paths and no output base. NULL when memory runs out. */
RAWSCAN_API default_raw_io* default_raw_io_new(const char* path) RAWSCAN_NOEXCEPT;
RAWSCAN_API default_raw_io* default_raw_io_new_hybrid(const char* const* paths, int n) RAWSCAN_NOEXCEPT;
RAWSCAN_API void default_raw_io_delete(default_raw_io* io) RAWSCAN_NOEXCEPT;
/* A raw_input_fn: the next input path opened for reading. */
RAWSCAN_API FILE* default_raw_input(void* io) RAWSCAN_NOEXCEPT;
/* A raw_output_fn: the base, "_A" to "_Z" for letter 0 to 25, "_NN" for a
   per-sweep number; the name is recorded. The stream writes to a temporary
   file beside the name, which takes the name when the stream is closed
   after every write and seek succeeded (fclose reports the failure
   otherwise, and the name is left as it was). From the second name on,
   lines "sPathName[i] = name" are appended to "base.meta": both names' at
   the second, then the new name's; lines of earlier runs stay.
   nometa_raw_output writes no side file. */
RAWSCAN_API FILE* default_raw_output(void* io, int letter, int per_sweep, int number) RAWSCAN_NOEXCEPT;
RAWSCAN_API FILE* nometa_raw_output(void* io, int letter, int per_sweep, int number) RAWSCAN_NOEXCEPT;
RAWSCAN_API int default_raw_output_count(const default_raw_io* io) RAWSCAN_NOEXCEPT;
RAWSCAN_API const char* default_raw_output_name(const default_raw_io* io, int i) RAWSCAN_NOEXCEPT;
RAWSCAN_API const char* default_raw_output_base(const default_raw_io* io) RAWSCAN_NOEXCEPT;

/* Readers ------------------------------------------------------------------------

   A RAW product file or a set of ingest files, or those of the tasks of one
   hybrid task in ascending minor-id order, become one scan (release with
   rawscan_delete). A malformed file is refused with a message; every
   stream received is closed. */
RAWSCAN_API rawscan* rawscan_new_from_ingest(void* context, ingest_input_fn input,
                                             message_fn report) RAWSCAN_NOEXCEPT;
/* The library writes no ingest files: -1. */
RAWSCAN_API int rawscan_save_ingest(void) RAWSCAN_NOEXCEPT;
/* to_16bit non-zero widens 8-bit moments to their 16-bit partner types. */
RAWSCAN_API rawscan* rawscan_new_from_raw2(void* context, raw_input_fn input, message_fn report,
                                           int to_16bit) RAWSCAN_NOEXCEPT;
RAWSCAN_API rawscan* rawscan_new_from_raw(void* context, raw_input_fn input,
                                          message_fn report) RAWSCAN_NOEXCEPT;
/* librawscan also walks the files for their headers alone
   (ingest_header_new_from_raw, product_header_new_from_raw: rawscan_build.h). */

/* Writer ------------------------------------------------------------------------ */

/* rawscan_save_raw (declared by each build's rawscan_build.h, librawscan's
   with a schedule) writes the scan as RAW products: its sweeps in
   start-time order, one group per run of sweeps on one configuration
   (letters A to Y), mode 0 one file per group, mode 1 one file per sweep
   (the sweep number passed to output), bin_format BITS_8 or BITS_16. 0; 1
   when a stream could not be had, a write, seek or close failed, a sweep
   could not be added, or the scan gives more than 25 groups (those after Y
   are not written). Any other mode writes nothing: 0. */
/* The number of groups the writer forms; 0 for NULL or no sweeps. */
RAWSCAN_API int rawscan_get_zarn_hybrid_count(const rawscan* scan) RAWSCAN_NOEXCEPT;

/* Archive II (legacy NEXRAD level II) writer ------------------------------------- */

/* A site of the volume header: its id, and a name pattern ("*", "?";
   NUL-terminated) matched against the scan's site name. */
typedef struct archive2_site {
    char icao[4];
    char pattern[20];
} archive2_site;

/* What the caller wants of the file (archive2_config_init gives the
   defaults). A byte-order code of 1234 writes its fields least significant
   byte first, any other value most significant byte first. */
typedef struct archive2_config {
    uint8_t verbose;          /* report each sweep's start time */
    uint8_t sweep_time;       /* radials carry the sweep's time */
    uint8_t no_volume_header; /* the file starts with the first frame */
    double refl_threshold;    /* dBZ; below it code 0 (-1000) */
    double doppler_gate_size; /* metres (250) */
    double refl_gate_size;    /* metres (1000) */
    int32_t volume_number;
    char tape_name[10]; /* "ARCHIVE2." */
    int32_t site_count;
    int32_t order_message;   /* 4321 */
    int32_t order_gate_size; /* 4321 */
    int32_t order_date;      /* 4321 */
    int32_t order_vcp;       /* 4321 */
    archive2_site* sites;    /* site_count entries, the caller's */
} archive2_config;

RAWSCAN_API void archive2_config_init(archive2_config* config) RAWSCAN_NOEXCEPT;
/* The first site whose pattern matches name; NULL when none does. */
RAWSCAN_API archive2_site* archive2_find_site(const char* name,
                                              const archive2_config* config) RAWSCAN_NOEXCEPT;
/* Writes the scan's PPI sweeps (reflectivity, velocity and width) to path,
   which takes the file only when every write succeeded. 0 when a sweep was
   written; 1 when every sweep was skipped, the scan has none, the file
   cannot be made or a write failed. The message sequence number goes on
   across calls; calls must not overlap. */
RAWSCAN_API int rawscan_to_archive2(rawscan* scan, const char* path, message_fn report,
                                    const archive2_config* config) RAWSCAN_NOEXCEPT;

RAWSCAN_END_DECLS

#endif /* RAWSCAN_IO_H */
