/* The process's registry of whole files handed out as an address, a size
   and a descriptor: mapped into memory, or read into a private block
   (qor_malloc) when mapping is off. Closed read-only copies may stay in a
   cache until its byte limit forces the oldest out. At most 160 files at a
   time. Failures are message codes (message_codes.h); the errno code
   carries the path as modifier.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_MAPPED_FILES_H
#define USER_LIB_MAPPED_FILES_H

#include <stdint.h>

#include "message_codes.h"
#include "user_lib_export.h"
#include "ymds_time.h"

USER_LIB_BEGIN_DECLS

/* Later opens map files (nonzero) or read them into private blocks (0, the
   start). Returns the new setting, 0 or 1. */
USER_LIB_API int mapmmap(uint16_t on) USER_LIB_NOEXCEPT;

/* Sets the byte limit of the cache of closed read-only copies (0 at the
   start: no cache) and frees the oldest copies until the cache fits it. */
USER_LIB_API void mapcache(uint32_t limit) USER_LIB_NOEXCEPT;

/* imapopen_short with the whole file (requested size -1). */
USER_LIB_API message_code imapopen(const char* path, uint16_t write, void** data, int32_t* size,
                                   int* fd) USER_LIB_NOEXCEPT;

/* Opens the file for reading, or reading and writing when write is
   nonzero, and hands out its first min(length, requested) bytes (-1: the
   whole file); give it back with imapclose(data, size, fd). A cached copy
   of the same path, opened for reading with the same requested size, is
   handed out again when the file's size and modification time are
   unchanged. 1; USER_LIB_MSG_FILE_EMPTY for an empty file;
   USER_LIB_MSG_MAP_TABLE_FULL when 160 files are open;
   USER_LIB_MSG_SPECIAL_FILE_NEEDS_SHORT / USER_LIB_MSG_SPECIAL_FILE_NEEDS_OS
   for a special file without a requested size / with mapping off; otherwise
   the errno code with the path. Nothing is taken after a failure, and *data,
   *size and *fd are then NULL, 0, -1. */
USER_LIB_API message_code imapopen_short(const char* path, uint16_t write, void** data, int32_t* size,
                                         int* fd, int requested) USER_LIB_NOEXCEPT;

/* Creates the file (which must not exist, mode 0666 less the umask) with
   size bytes of zeros, writable, and hands it out as imapopen does. */
USER_LIB_API message_code imapcreate(const char* path, int size, void** data, int32_t* size_out,
                                     int* fd) USER_LIB_NOEXCEPT;

/* Gives a file back. A writable private copy is written back to the file
   first; a read-only one enters the cache. 1;
   USER_LIB_MSG_MAP_ADDRESS_UNKNOWN for an address the registry did not hand
   out (or already took back); USER_LIB_MSG_MAP_SIZE_MISMATCH /
   USER_LIB_MSG_MAP_CHANNEL_MISMATCH for another size / descriptor (the file
   stays open); the errno code with the modifier "imapclose()" when unmapping
   or writing back fails. */
USER_LIB_API message_code imapclose(void* data, int size, int fd) USER_LIB_NOEXCEPT;

/* The modification time (milliseconds 0; in UTC when utc is nonzero) of the
   file whose status the registry read last: an open from disk or a create.
   All zero before the first. */
USER_LIB_API void MapGetYmds(ymds_time* out, int16_t utc) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_MAPPED_FILES_H */
