// Fixed-width text fields of binary records (blank-padded, no terminator),
// UTF-8 lengths and padding, and the keyword lookup of operator commands.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "string_bytes.h"

namespace {

constexpr int kNullifyMax = 80;

std::size_t bounded_len(const char* s, int n) {
    // A negative n must not reach the cast, where it would become a huge bound.
    return n <= 0 ? 0 : strnlen(s, static_cast<std::size_t>(n));
}

bool is_filtered_out(unsigned char c) {
    // Bytes 0 to 31, 127 to 159 and 255 are the ones filtered out.
    return !((c >= 32 && c <= 126) || (c >= 160 && c <= 254));
}

// Overwrites the trailing blanks of the first len characters with NULs;
// returns the length left.
std::size_t trim_blanks(char* s, std::size_t len) {
    while (len > 0 && s[len - 1] == ' ') s[--len] = '\0';
    return len;
}

std::size_t trimmed_len(const char* s, std::size_t len) {
    while (len > 0 && s[len - 1] == ' ') --len;
    return len;
}

bool is_utf8_start(unsigned char c) {
    return (c & 0xC0) != 0x80;
}

} // namespace

extern "C" {

// Blanks, control characters, dots, slashes and bytes from 0x7F up are dropped, not replaced:
// "../a b.txt" becomes "abtxt". The result is never longer than the source.
char* strcpy_filesafe(char* dst, const char* src) noexcept {
    if (dst == nullptr) return dst;
    char* out = dst;
    for (const char* p = src ? src : ""; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c > 0x20 && c < 0x7F && c != '.' && c != '/') *out++ = static_cast<char>(c);
    }
    *out = '\0';
    return dst;
}

char* strncpy_filter(char* dst, const char* src, int n) noexcept {
    if (dst == nullptr || src == nullptr || n <= 0) return dst;
    const std::size_t len = bounded_len(src, n);
    for (std::size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(src[i]);
        dst[i] = is_filtered_out(c) ? '.' : static_cast<char>(c);
    }
    // A source that fills all n characters leaves dst without a terminator; "abcd" with n = 4 is
    // such a case.
    if (len < static_cast<std::size_t>(n)) dst[len] = '\0';
    return dst;
}

char* strncpy_safe(char* dst, const char* src, int n) noexcept {
    if (dst == nullptr || src == nullptr || n <= 0) return dst;
    strncpy_filter(dst, src, n);
    const std::size_t len = bounded_len(src, n);
    const auto last = static_cast<std::size_t>(n - 1);
    // The blanks also cover the NUL that strncpy_filter put at dst[len]. With n = 5, "ab" becomes
    // "ab", two blanks and a NUL; a source of n or more characters loses its nth to the
    // terminator.
    for (std::size_t i = len; i < last; ++i) dst[i] = ' ';
    dst[last] = '\0';
    return dst;
}

char* nullify(const char* field, int n) noexcept {
    // The result lives in this one buffer, so the next call overwrites it. Fields longer than 80
    // characters are cut.
    static char text[kNullifyMax + 1];
    if (n < 0) n = 0;
    if (n > kNullifyMax) n = kNullifyMax;
    const std::size_t len = field ? bounded_len(field, n) : 0;
    std::memcpy(text, field ? field : "", len);
    // trim_blanks writes NULs only over blanks, so a field without trailing blanks still needs
    // this terminator.
    text[trim_blanks(text, len)] = '\0';
    return text;
}

char* nullify_ncpy(char* dst, const char* src, int n) noexcept {
    if (dst == nullptr) return dst;
    if (n < 0) n = 0;
    const std::size_t len = src ? bounded_len(src, n) : 0;
    std::memcpy(dst, src ? src : "", len);
    // The fill runs through dst[n], so dst must hold n + 1 bytes.
    std::memset(dst + len, 0, static_cast<std::size_t>(n) - len + 1);
    dst[trim_blanks(dst, len)] = '\0';
    return dst;
}

char* spacify_ncpy(char* dst, const char* src, int n) noexcept {
    if (dst == nullptr || n <= 0) return dst;
    const std::size_t len = src ? bounded_len(src, n) : 0;
    std::memcpy(dst, src ? src : "", len);
    // Exactly n bytes are written and no terminator; a null src gives a field of blanks.
    std::memset(dst + len, ' ', static_cast<std::size_t>(n) - len);
    return dst;
}

int itrimlen(const char* text, int n) noexcept {
    if (text == nullptr) return 0;
    return static_cast<int>(trimmed_len(text, bounded_len(text, n)));
}

int strlen_utf8(const char* text) noexcept {
    if (text == nullptr) return 0;
    int count = 0;
    // Continuation bytes (binary 10xxxxxx) are not counted, so a two-byte character adds 1.
    for (const char* p = text; *p != '\0'; ++p) count += is_utf8_start(static_cast<unsigned char>(*p));
    return count;
}

char* strnpad(char* dst, const char* pad, int n) noexcept {
    if (dst == nullptr || pad == nullptr) return dst;
    const int pad_chars = strlen_utf8(pad);
    // An empty pad would add nothing per round, and the loop below would never end.
    if (pad_chars == 0) return dst;
    int have = strlen_utf8(dst);
    char* end = dst + std::strlen(dst);
    while (have < n) {
        const int missing = n - have;
        // With 1 character present, n = 6 and a pad of "ab", the rounds take 2, 2 and 1
        // characters. dst needs room for the bytes of the padding, which can exceed n.
        const int take = missing < pad_chars ? missing : pad_chars;
        // Bytes of the first take characters of pad.
        std::size_t bytes = 0;
        int chars = 0;
        while (pad[bytes] != '\0') {
            // The copy stops at the first byte of character take + 1, so a multi-byte character is
            // not split. When the whole pad is taken, its NUL ends the loop instead.
            if (is_utf8_start(static_cast<unsigned char>(pad[bytes])) && chars++ == take) break;
            ++bytes;
        }
        std::memcpy(end, pad, bytes);
        end += bytes;
        have += take;
    }
    *end = '\0';
    return dst;
}

// Returns the 1-based position of the keyword, or 0 when none matches. An empty word selects the
// first entry and is ambiguous unless the list has just one.
int c_cmd_lookup(const char* word, const char* const* keywords, int count, std::int16_t* ambiguous) noexcept {
    std::int16_t amb = 0;
    int result = 0;
    if (count > 0 && keywords != nullptr) {
        const std::size_t wlen = word ? strnlen(word, kNullifyMax) : 0;
        if (wlen == 0) {
            result = 1;
            amb = count != 1;
        } else {
            int first = 0;
            int exact = 0;
            int matches = 0;
            for (int i = 0; i < count; ++i) {
                const char* kw = keywords[i];
                if (kw == nullptr) continue;
                const std::size_t klen = std::strlen(kw);
                // Comparing over the shorter length lets either string be a prefix of the other:
                // both "ST" and "STOPPED" match "STOP".
                if (std::strncmp(word, kw, wlen < klen ? wlen : klen) != 0) continue;
                ++matches;
                if (first == 0) first = i + 1;
                if (std::strncmp(word, kw, kNullifyMax) == 0) exact = i + 1;
            }
            // An exact match beats earlier prefix matches and clears the ambiguity: with "SET" and
            // "SETUP", the word "SETUP" matches both but gives 2, while "SE" gives 1 and is
            // ambiguous.
            result = exact != 0 ? exact : first;
            amb = exact == 0 && matches > 1;
        }
    }
    if (ambiguous != nullptr) *ambiguous = amb;
    return result;
}

} // extern "C"
