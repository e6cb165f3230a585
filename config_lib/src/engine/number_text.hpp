// Numbers of setup text in the "C" locale whatever the process locale is:
// printf's "%.*G" through std::to_chars, and strtod's reading through a C
// locale object.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <locale.h>

namespace zarn::config::detail {

// Longest text format_g writes (sign, 17 digits, point, exponent).
inline constexpr std::size_t kNumberChars = 32;

// The "C" locale object, or null when it could not be made.
locale_t c_locale() noexcept;

// Makes this thread format and read numbers in the "C" locale for the life
// of the object (for kernels of other libraries that print numbers
// themselves), leaving the process locale alone.
class CNumericScope {
public:
    CNumericScope() noexcept : old_(c_locale() != nullptr ? ::uselocale(c_locale()) : nullptr) {}
    ~CNumericScope() {
        if (old_ != nullptr) ::uselocale(old_);
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t old_;
};

// Writes value as printf's "%.<precision>G" in the "C" locale would
// ("0.1000000015", "6.993E-06", "INF", "-NAN") without a terminator;
// returns the count of characters. out holds kNumberChars.
std::size_t format_g(char* out, double value, int precision) noexcept;

// strtod in the "C" locale: the longest prefix of text that is a number.
// Returns false when none is; *end (may be null) gets the first unread
// character.
bool parse_number(const char* text, double* value, const char** end) noexcept;

} // namespace zarn::config::detail
