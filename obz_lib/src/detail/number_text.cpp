// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/number_text.hpp"

#include <charconv>

namespace tzk::zarn::obz::detail {

// Tests characters and formats integers by fixed ASCII rules, independent of the locale.
bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

std::string integer_text(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

} // namespace tzk::zarn::obz::detail
