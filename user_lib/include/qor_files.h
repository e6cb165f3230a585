/* Operating-system wrappers: the registry of private memory, the directory
   scan, file copies and deletion, file lists, device streams, the host and
   user identity, and running commands. Failures are message codes
   (message_codes.h), mostly the errno code with the path as modifier.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_QOR_FILES_H
#define USER_LIB_QOR_FILES_H

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/utsname.h>

#include "message_codes.h"
#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Private memory: at most 230 blocks outstanding ------------------------- */

/* 1 and the block in *out; USER_LIB_MSG_PRIVATE_MALLOC_FAILED when all 230
   slots are taken (nothing allocated, *out untouched); the errno code with
   the modifier "qor_malloc(<size>)" when the system has no memory
   (*out = NULL). */
USER_LIB_API message_code qor_malloc(uint32_t size, void** out) USER_LIB_NOEXCEPT;
/* 1; USER_LIB_MSG_PRIVATE_FREE_FAILED for a pointer the registry does not
   hold (nothing freed). */
USER_LIB_API message_code qor_free(void* block) USER_LIB_NOEXCEPT;

/* Directory scan: one at a time in a process ---------------------------- */

/* 1; USER_LIB_MSG_DIRECTORY_SCAN_OPEN when a scan is open; the errno code
   with the path when the directory cannot be opened, or ENAMETOOLONG when the
   path (with the "/" added) exceeds 119 characters or the pattern 79. */
USER_LIB_API message_code qor_opendir(const char* dir, const char* pattern) USER_LIB_NOEXCEPT;
/* The next entry matching the pattern ("." and ".." skipped): buf receives
   the directory path with its "/" and the name, NUL-terminated;
   *name_offset is the path length; *found = 1. At the end *found = 0 and
   the result is 1. *found = 0 and the errno code with the modifier
   "qor_readdir()" when reading fails or no scan is open; ENAMETOOLONG with
   the entry's path as modifier when path and name do not fit buf (buf is
   then empty; the next call goes on with the next entry). */
USER_LIB_API message_code qor_readdir(char* buf, int size, int* name_offset,
                                      uint16_t* found) USER_LIB_NOEXCEPT;
/* 1; USER_LIB_MSG_NO_DIRECTORY_SCAN when no scan is open; the errno code with
   the modifier "qor_closedir()" when closing fails (the scan counts as
   closed). */
USER_LIB_API message_code qor_closedir(void) USER_LIB_NOEXCEPT;

/* 1 when the whole name matches: "*" any run, "?" any one character, other
   characters themselves (case-sensitive); else 0. */
USER_LIB_API int qor_fnmatch(const char* pattern, const char* name) USER_LIB_NOEXCEPT;

/* Files -------------------------------------------------------------------- */

/* Removes the file or empty directory; 1 or the errno code with the path. */
USER_LIB_API message_code qor_delete_file(const char* path) USER_LIB_NOEXCEPT;
/* Deletes every file of dir that matches pattern; 1 or the first failure. */
USER_LIB_API message_code qor_delete_file_wild(const char* dir, const char* pattern) USER_LIB_NOEXCEPT;

/* Called between the blocks of a copy; a nonzero result cancels it. */
typedef int16_t (*qor_copy_progress)(void);

/* Copies src to dst. The destination appears whole or not at all: the data
   go to a temporary file in dst's directory, renamed into place at the end
   (a link to a file replaces that file; a destination that is no regular
   file, such as a device, is written in place). Without overwrite an
   existing destination gives EEXIST with dst. A cancelled copy gives
   ECANCELED with dst and leaves the destination as it was; failures give
   the errno code with the path concerned. An empty source gives an empty
   destination and 1. */
USER_LIB_API message_code qor_copy_file(const char* dst, const char* src, uint16_t overwrite,
                                        qor_copy_progress progress) USER_LIB_NOEXCEPT;
/* The same for the first count bytes of src (fewer when src is shorter);
   1 at once for count 0. */
USER_LIB_API message_code qor_copy_partial_file(const char* dst, const char* src, uint16_t overwrite,
                                                uint32_t count) USER_LIB_NOEXCEPT;

/* The base names (cut at the first ".") of the matching files that have a
   ".", sorted (byte order, ascending unless 0), each after one blank: " a b c".
   Empty when the directory cannot be scanned. The caller frees it with
   free(); NULL when memory runs out (reported). */
USER_LIB_API char* sfilelist(const char* dir, const char* pattern, uint16_t ascending) USER_LIB_NOEXCEPT;

/* Opens path unbuffered for writing ("w") or reading ("r"); 1 or the errno
   code with the path. */
USER_LIB_API message_code qor_init_serial(const char* path, FILE** out, uint16_t write) USER_LIB_NOEXCEPT;

/* Host ------------------------------------------------------------------- */

/* 1 and a copy of the cached host identity when out is given; the errno
   code with the modifier "uname()" when the system call fails. */
USER_LIB_API message_code qor_uname(struct utsname* out) USER_LIB_NOEXCEPT;
USER_LIB_API int qor_rand(void) USER_LIB_NOEXCEPT;        /* 0-32767 */
USER_LIB_API int qor_os_byteswap(void) USER_LIB_NOEXCEPT; /* 0: stored data never need swapping here */

/* Commands ------------------------------------------------------------------ */

/* Called in a second child with the command's process id while the command
   runs; that child is killed when the command ends. */
typedef void (*qor_watcher)(pid_t pid);

/* Runs the command text with "/bin/sh -c" (SIGINT and SIGQUIT ignored and
   SIGCHLD blocked meanwhile) and returns its wait status; 1 for a NULL
   command, -1 when it cannot be started. The text goes to the shell
   unchanged: never put outside text into it, use qor_spawn_argv. */
USER_LIB_API int qor_system_int(const char* command, qor_watcher watcher) USER_LIB_NOEXCEPT;

/* As qor_system_int without a shell: runs argv[0] (looked up in PATH when
   it has no "/") with the NULL-terminated argv, each element passed to the
   program unchanged. 127 as exit status when the program cannot be run; -1
   (errno EINVAL) for a NULL or empty argv. */
USER_LIB_API int qor_spawn_argv(const char* const* argv, qor_watcher watcher) USER_LIB_NOEXCEPT;

/* User identity ------------------------------------------------------------ */

/* The login name of the real user id (at most 19 characters), found once
   and cached; NULL when it cannot be found or is longer (reported as the
   errno code with the modifier "qor_username()"). */
USER_LIB_API const char* qor_username(void) USER_LIB_NOEXCEPT;
/* Nonzero when qor_username() is "root"; 0 when it cannot be found. */
USER_LIB_API int16_t lqor_user_is_root(void) USER_LIB_NOEXCEPT;
/* Nonzero when the name equals (case-sensitive) one of the space-separated
   words of ZARN_OPERATORS, or ZARN_OBSERVERS. */
USER_LIB_API int16_t lzarn_operator(const char* user) USER_LIB_NOEXCEPT;
USER_LIB_API int16_t lzarn_observer(const char* user) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_QOR_FILES_H */
