// Lines and numbers of the overlay text format.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/overlay_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "string_bytes.h"

namespace zarn::maps::detail {

bool LineReader::fill() noexcept {
    if (done_) return false;
    const std::size_t got = std::fread(block_, 1, sizeof block_, in_);
    // A short read is the end of the file or an error: no read after it.
    done_ = got < sizeof block_;
    at_ = 0;
    end_ = got;
    block_has_nul_ = std::memchr(block_, '\0', got) != nullptr;
    return got > 0;
}

void LineReader::skip_rest() noexcept {
    while (at_ < end_ || fill()) {
        const void* nl = std::memchr(block_ + at_, '\n', end_ - at_);
        if (nl != nullptr) {
            at_ = static_cast<std::size_t>(static_cast<const char*>(nl) - block_) + 1;
            return;
        }
        at_ = end_;
    }
}

int LineReader::next(char* buf, int limit) noexcept {
    std::size_t n = 0;
    const auto room = static_cast<std::size_t>(limit);
    bool ended = false;
    bool nul_possible = false;
    while (n < room && (at_ < end_ || fill())) {
        const char* from = block_ + at_;
        const std::size_t have = std::min(room - n, end_ - at_);
        const void* nl = std::memchr(from, '\n', have);
        const std::size_t take =
            nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - from) + 1 : have;
        std::memcpy(buf + n, from, take);
        nul_possible = nul_possible || block_has_nul_;
        n += take;
        at_ += take;
        if (nl != nullptr) {
            ended = true;
            break;
        }
    }
    if (n == 0) return -1;
    if (!ended) {
        // The rest of an over-long line is ignored.
        if (n == room) skip_rest();
        buf[n++] = '\n';
    }
    buf[n] = '\0';
    const void* nul = nul_possible ? std::memchr(buf, '\0', n) : nullptr;
    return static_cast<int>(nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - buf)
                                           : n);
}

namespace {

bool is_blank(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r'); // the blanks of qortok
}

} // namespace

int split_words(char* text, char* (&words)[kMaxWords]) noexcept {
    // Without quotes a word is a run of non-blanks, as qortok finds it; the
    // words are found first and ended only when none holds a quote.
    char* ends[kMaxWords];
    int count = 0;
    bool quoted = false;
    char* p = text;
    while (count < kMaxWords) {
        while (is_blank(*p)) ++p;
        if (*p == '\0') break;
        words[count] = p;
        while (*p != '\0' && !is_blank(*p)) {
            quoted = quoted || *p == '"';
            ++p;
        }
        ends[count++] = p;
        if (*p == '\0') break;
        ++p;
    }
    if (!quoted) {
        for (int i = 0; i < count; ++i) *ends[i] = '\0';
        return count;
    }
    // Quoted words: the base library's rules.
    count = 0;
    unsigned pos = 0;
    for (char* t = qortok(text, &pos); t != nullptr && count < kMaxWords; t = qortok(text, &pos))
        words[count++] = t;
    return count;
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
