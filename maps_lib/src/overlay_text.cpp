// Lines and numbers of the overlay text format.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/overlay_text.hpp"

#include <charconv>
#include <cstring>

namespace zarn::maps::detail {

int read_line(std::FILE* in, char* buf, int limit) {
    int n = 0;
    int c = 0;
    int nul = -1; // the first NUL read, which ends the text
    while (n < limit && (c = getc_unlocked(in)) != EOF) {
        if (c == '\0' && nul < 0) nul = n;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == 0 && c == EOF) return -1;
    if (buf[n - 1] != '\n') {
        if (n == limit) {
            // The rest of an over-long line is ignored.
            while ((c = getc_unlocked(in)) != EOF && c != '\n') {}
        }
        buf[n++] = '\n';
    }
    buf[n] = '\0';
    return nul < 0 ? n : nul;
}

namespace {

// Where the number of the token starts, past one sign; null when it does
// not begin with a digit or a point and a digit.
const char* number_start(const char* token, bool& negative) noexcept {
    if (token == nullptr) return nullptr;
    negative = false;
    const char* p = token;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const bool digit = *p >= '0' && *p <= '9';
    const bool point = *p == '.' && p[1] >= '0' && p[1] <= '9';
    return digit || point ? p : nullptr;
}

} // namespace

std::optional<double> leading_double(const char* token) noexcept {
    return token == nullptr ? std::nullopt : leading_double(token, token + std::strlen(token));
}

std::optional<double> leading_double(const char* token, const char* limit) noexcept {
    bool negative = false;
    const char* p = number_start(token, negative);
    if (p == nullptr) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(p, limit, v, std::chars_format::general);
    if (ec != std::errc{} || end == p) return std::nullopt;
    return negative ? -v : v;
}

std::optional<long long> leading_integer(const char* token) noexcept {
    bool negative = false;
    const char* p = number_start(token, negative);
    if (p == nullptr) return std::nullopt;
    if (*p == '.') return 0LL; // ".5": no digits before the point
    unsigned long long v = 0;
    const auto [end, ec] = std::from_chars(p, p + std::strlen(p), v);
    if (ec != std::errc{} || v > 0x7FFFFFFFFFFFFFFFull) return std::nullopt;
    const auto s = static_cast<long long>(v);
    return negative ? -s : s;
}

void upper_copy(char* dst, const char* src, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + 1 < size && src[i] != '\0'; ++i) {
        const char c = src[i];
        dst[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    dst[i] = '\0';
}

} // namespace zarn::maps::detail
