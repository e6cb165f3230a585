// Group text to numbers. Reading stops at the first character that cannot
// belong to the number, as a stream extraction of the classic format does.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/conversion.hpp"

#include <charconv>

#include "detail/number_text.hpp"

namespace tzk::zarn {

using obz::detail::is_digit;
using obz::detail::is_space;

BadConversion::BadConversion(std::string_view text)
    : std::runtime_error("convert(\"" + std::string(text) + "\")") {}

namespace {

// The text after leading white space and an optional '+'.
std::string_view number_start(std::string_view text, bool& negative) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    return text;
}

} // namespace

template <>
unsigned int str2val<unsigned int>(std::string_view text) {
    bool negative = false;
    std::string_view rest = number_start(text, negative);
    unsigned int value = 0;
    // A negative count is no count: refused rather than wrapped around.
    if (negative || rest.empty() || !is_digit(rest.front())) throw BadConversion(text);
    auto res = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (res.ec != std::errc()) throw BadConversion(text);
    return value;
}

template <>
double str2val<double>(std::string_view text) {
    bool negative = false;
    std::string_view rest = number_start(text, negative);
    if (rest.empty() || !(is_digit(rest.front()) || rest.front() == '.')) throw BadConversion(text);
    double value = 0;
    auto res = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (res.ec != std::errc()) throw BadConversion(text);
    return negative ? -value : value;
}

} // namespace tzk::zarn
