// Number text of the observation and bulletin trees, always in the "C"
// notation: integers in decimal, doubles with 17 significant digits, and
// typed reads that take a value only when the whole text converts
// (zarn::common::read_number).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <string>

#include "zarn/common/c_numbers.hpp"

namespace tzk::zarn::obz::detail {

using ::zarn::common::read_number;

// 5.14444 -> "5.1444400000000003", -0.0 -> "-0"
inline std::string double_text(double value) {
    return ::zarn::common::number_text(value);
}
// 6 significant digits, as a fresh stream writes
inline std::string short_double_text(double value) {
    return ::zarn::common::number_text(value, 6);
}
std::string integer_text(std::int64_t value);

bool is_space(char c) noexcept;
bool is_digit(char c) noexcept;

} // namespace tzk::zarn::obz::detail
