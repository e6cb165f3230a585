// Settings shared by both loggers: the level taken from ZARN_LOG_LEVEL and
// the default line pattern.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <spdlog/common.h>

namespace qorlog::detail {

inline constexpr const char* kDefaultPattern = "[%B %d %Y %H:%M:%S:%e] [%n] %^[%l]%$ %v";
inline constexpr std::size_t kMaxFileSize = 5242880; // 5 MiB

// Exact, case-sensitive names; unset or anything else logs everything.
spdlog::level::level_enum level_from_environment();

// The spdlog level of a log_level bit value; false for any other value.
bool spdlog_level_of(long value, spdlog::level::level_enum& out);

} // namespace qorlog::detail
