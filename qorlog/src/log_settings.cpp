// Level selection shared by both loggers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "log_settings.hpp"

#include <cstdlib>
#include <string_view>

#include "qorlog_levels.h"

namespace qorlog::detail {

// Turns two outside forms of a level into spdlog's own: the text of ZARN_LOG_LEVEL, read each time
// a logger is built to set its threshold, and the number given with a single message, checked just
// before that message is logged.
spdlog::level::level_enum level_from_environment() {
    const char* env = std::getenv("ZARN_LOG_LEVEL");
    if (env == nullptr) return spdlog::level::trace;
    const std::string_view v(env);
    if (v == "DEBUG") return spdlog::level::debug;
    if (v == "INFO") return spdlog::level::info;
    if (v == "WARN") return spdlog::level::warn;
    if (v == "ERROR") return spdlog::level::err;
    if (v == "CRIT") return spdlog::level::critical;
    if (v == "OFF") return spdlog::level::off;
    return spdlog::level::trace;
}

// The values are matched whole, not bit by bit: 3, which joins two level bits, gives false just as
// 0 does. out is written only when the result is true.
bool spdlog_level_of(long value, spdlog::level::level_enum& out) {
    switch (value) {
    case QORLOG_ERROR:
        out = spdlog::level::err;
        return true;
    case QORLOG_WARN:
        out = spdlog::level::warn;
        return true;
    case QORLOG_TRACE:
        out = spdlog::level::trace;
        return true;
    case QORLOG_INFO:
        out = spdlog::level::info;
        return true;
    case QORLOG_DEBUG:
        out = spdlog::level::debug;
        return true;
    case QORLOG_CRIT:
        out = spdlog::level::critical;
        return true;
    default:
        return false;
    }
}

} // namespace qorlog::detail
