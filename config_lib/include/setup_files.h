/* Whole setup records to and from setup files and in-memory text, the
   item-by-item comparison of two records, and the modification time of a
   file in the configuration directory. Each function takes the record's
   structure name and the limits function of its kernel (setup_limits for
   the system setups).

   A directory argument is taken literally when it is empty or starts with
   "." or "/", and otherwise names an environment variable that holds the
   directory ("ZARN_CONFIG"). File names joined to a directory must not
   contain "/" or ".." (EINVAL); a directory of more than 159 characters or
   a path of more than 375 is refused (ENAMETOOLONG), never cut.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_SETUP_FILES_H
#define CONFIG_LIB_SETUP_FILES_H

#include <stdio.h>

#include "config_lib_export.h"
#include "setup_engine.h"

CONFIG_LIB_BEGIN_DECLS

/* Stores the defaults (op 2), then reads the file leniently (op 8). A file
   that cannot be opened gives its errno code with the path as modifier and
   leaves the defaults; a failing read gives its code with the path as
   modifier and leaves the items read before it. */
CONFIG_LIB_API message_code lim_loadPath(const char* path, const char* structName, void* record,
                                         lim_limits_fn limits) CONFIG_LIB_NOEXCEPT;

/* lim_loadPath in the directory argument dir. An unset variable gives
   USER_LIB_MSG_SOME_VARIABLE_NOT_DEFINED (modifier the variable's name) after
   the defaults were stored; an empty literal directory takes the file name as
   the whole path. */
CONFIG_LIB_API message_code lim_loadFileDir(const char* dir, const char* file, const char* structName,
                                            void* record, lim_limits_fn limits) CONFIG_LIB_NOEXCEPT;

/* lim_loadFileDir in "ZARN_CONFIG". */
CONFIG_LIB_API message_code lim_loadFile(const char* file, const char* structName, void* record,
                                         lim_limits_fn limits) CONFIG_LIB_NOEXCEPT;

/* Stores the defaults, then reads the text leniently (op 11); the buffer is
   advanced to the end of what was read. A failure gets structName as
   modifier. */
CONFIG_LIB_API message_code lim_loadMemory(lim_text_buffer* buffer, const char* structName, void* record,
                                           lim_limits_fn limits) CONFIG_LIB_NOEXCEPT;

/* Writes the record (op 6) to a temporary file beside path, mode 0640 less
   the umask (0600 when a hidden item was written: the file holds a
   password), and renames it into place once complete (a link to a file
   keeps the link and replaces the file). On any failure the file at path is
   left as it was; the result carries the path as modifier. */
CONFIG_LIB_API message_code lim_savePath(const char* path, const char* structName, void* record,
                                         lim_limits_fn limits) CONFIG_LIB_NOEXCEPT;

/* lim_savePath in the directory argument dir; an unset variable gives
   USER_LIB_MSG_SOME_VARIABLE_NOT_DEFINED and writes nothing. */
CONFIG_LIB_API message_code lim_saveFileDir(const char* dir, const char* file, const char* structName,
                                            void* record, lim_limits_fn limits) CONFIG_LIB_NOEXCEPT;

/* lim_saveFileDir in "ZARN_CONFIG". */
CONFIG_LIB_API message_code lim_saveFile(const char* file, const char* structName, void* record,
                                         lim_limits_fn limits) CONFIG_LIB_NOEXCEPT;

/* Writes both records as full text (op 7) and prints, for each line that
   differs, format with three texts: the item name, the value text of a and
   that of b (strings keep their quotes). Hidden values print as "(hidden)".
   A failing op 7 is signalled and returned. The records are not changed by
   the kernels of this library. */
CONFIG_LIB_API message_code lim_diffStructs(const void* a, const void* b, const char* structName,
                                            lim_limits_fn limits, const char* format,
                                            FILE* out) CONFIG_LIB_NOEXCEPT;

/* The modification time (seconds since 1970) of the file whose path is the
   value of ZARN_CONFIG directly followed by file (the value ends in "/" by
   convention), or -1 when the variable is unset or longer than 340
   characters, the name is refused or the file cannot be examined. */
CONFIG_LIB_API int mtimeZarnConfigFile(const char* file) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_SETUP_FILES_H */
