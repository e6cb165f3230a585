// Number text of the observation and bulletin trees, always in the "C"
// notation: integers in decimal, doubles with 17 significant digits, and
// typed reads that take a value only when the whole text converts.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tzk::zarn::obz::detail {

std::string double_text(double value);       // 5.14444 -> "5.1444400000000003", -0.0 -> "-0"
std::string short_double_text(double value); // 6 significant digits, as a fresh stream writes
std::string integer_text(std::int64_t value);

// Whole-text reads; white space around the number is allowed.
std::optional<double> read_double(std::string_view text) noexcept;
std::optional<std::int64_t> read_integer(std::string_view text) noexcept;
std::optional<std::uint64_t> read_unsigned(std::string_view text) noexcept;

bool is_space(char c) noexcept;
bool is_digit(char c) noexcept;

} // namespace tzk::zarn::obz::detail
