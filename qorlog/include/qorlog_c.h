/* Plain-function logging: one process-wide spdlog logger, which is also
   spdlog's default logger.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef QORLOG_C_H
#define QORLOG_C_H

#include <stdint.h>

#include "qorlog_levels.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the process locale from the environment, binds the message domain
   "ostrane-wr-common-" to "/usr/share/nls", and builds, registers and
   installs the logger. name: the part behind the last '/' names the logger
   (NULL keeps the stored name, "talvik" at first). log_file: NULL for the
   console alone, else a rotating file (5 MiB, 3 older files; processes
   may share it) before the console. pattern: NULL for
   "[%B %d %Y %H:%M:%S:%e] [%n] %^[%l]%$ %v".
   A log file that cannot be opened is told on the standard error stream
   and leaves the logger (and the stored name) as they were: unset at first.
   Nothing is thrown. A second call replaces the logger of the same name. */
QORLOG_API void qorlog_init(const char* name, const char* log_file, const char* pattern) QORLOG_NOEXCEPT;

/* Formats like printf (at most 2047 characters are kept) and logs the text
   at level, a log_level value; any other value logs nothing. Does nothing
   when no logger is installed. */
QORLOG_API void qorlog_print(uint32_t level, const char* format, ...) QORLOG_NOEXCEPT
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Removes the logger of the stored name from spdlog's registry. */
QORLOG_API void qorlog_uninit(void) QORLOG_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* QORLOG_C_H */
