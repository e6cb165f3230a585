// Whole-text number reads and the 17-digit number text, over
// std::from_chars and std::to_chars, which never look at the locale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/c_numbers.hpp"

#include <charconv>
#include <cstdint>
#include <type_traits>

namespace zarn::common {

namespace {

// The second test covers the adjacent codes of \t, \n, \v, \f and \r; unlike std::isspace, it does
// not depend on the locale.
bool is_blank(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

} // namespace

// Trims the blanks and takes the sign off itself, since from_chars skips no blanks and refuses a
// leading '+'.
template <class T>
std::optional<T> read_number(std::string_view text) noexcept {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars alone would take "inf", "nan" and a second sign.
    constexpr bool floating = std::is_floating_point_v<T>;
    // "+-1" ends here, as a '-' is still in front once the '+' is gone; a lone "." passes for
    // floating types and is refused by from_chars.
    if (text.empty() || !(is_digit(text.front()) || (floating && text.front() == '.'))) return std::nullopt;
    // This refuses "-0" for unsigned types too.
    if (negative && std::is_unsigned_v<T>) return std::nullopt;

    T value{};
    const char* const end = text.data() + text.size();
    std::from_chars_result res{};
    if constexpr (floating) {
        res = std::from_chars(text.data(), end, value, std::chars_format::general);
        // Negating afterwards turns "-0" into -0.0, so the sign of zero is kept.
        if (negative) value = -value;
    } else if (negative) {
        // Read with the sign, so that the most negative value fits.
        res = std::from_chars(text.data() - 1, end, value);
    } else {
        res = std::from_chars(text.data(), end, value);
    }
    // For "12abc" the read succeeds but stops at 'a', short of end; 2147483648 read as int sets an
    // out-of-range error instead.
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return value;
}

// The template's body is visible only in this source, so a type used elsewhere needs its line here
// to link.
template std::optional<float> read_number<float>(std::string_view) noexcept;
template std::optional<double> read_number<double>(std::string_view) noexcept;
template std::optional<short> read_number<short>(std::string_view) noexcept;
template std::optional<int> read_number<int>(std::string_view) noexcept;
template std::optional<long> read_number<long>(std::string_view) noexcept;
template std::optional<long long> read_number<long long>(std::string_view) noexcept;
template std::optional<unsigned short> read_number<unsigned short>(std::string_view) noexcept;
template std::optional<unsigned> read_number<unsigned>(std::string_view) noexcept;
template std::optional<unsigned long> read_number<unsigned long>(std::string_view) noexcept;
template std::optional<unsigned long long> read_number<unsigned long long>(std::string_view) noexcept;

std::string number_text(double value, int digits) {
    // 17 digits take at most 24 characters: sign, digits, point and an exponent such as e-308.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    return std::string(buf, res.ptr);
}

// Says nothing of range: "99999999999" passes, yet read_number<int> refuses it.
bool all_digits(std::string_view text) noexcept {
    for (const char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// Uses the blanks read_number trims, so a text that passes here holds no number for it.
bool all_blank(std::string_view text) noexcept {
    for (const char c : text) {
        if (!is_blank(c)) return false;
    }
    return true;
}

} // namespace zarn::common
