/* Log levels shared by the stream logger and the plain-function logger.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef QORLOG_LEVELS_H
#define QORLOG_LEVELS_H

#include "qorlog_export.h"

/* One bit value per level; values are never combined, and a line whose
   level is not exactly one of these is discarded. */
#ifdef __cplusplus
#include <cstdint>
enum log_level : std::int32_t {
#else
enum log_level {
#endif
    QORLOG_ERROR = 1,
    QORLOG_WARN = 2,
    QORLOG_TRACE = 4,
    QORLOG_INFO = 8,
    QORLOG_DEBUG = 16,
    QORLOG_CRIT = 32
};

#ifndef __cplusplus
typedef enum log_level log_level;
#endif

#endif /* QORLOG_LEVELS_H */
