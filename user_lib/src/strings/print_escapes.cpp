// Printable escapes of arbitrary bytes and the in-place tokenizer.
//   PrintFromString("a\tb\x81") -> "a\\tb\\201"
//   qortok on  one "two words" three  -> "one", "two words", "three", NULL
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "string_bytes.h"

namespace {

// Letter of the two-character escape of a byte, or 0.
char escape_letter(unsigned char c) {
    switch (c) {
    case '\b':
        return 'b';
    case '\t':
        return 't';
    case '\n':
        return 'n';
    case '\v':
        return 'v';
    case '\f':
        return 'f';
    case '\r':
        return 'r';
    case '\\':
        return '\\';
    case '"':
        return '"';
    default:
        return 0;
    }
}

// Byte of a two-character escape letter, or -1.
int unescape_letter(char c) {
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    default:
        return -1;
    }
}

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\r' || c == '\n' || c == '\f';
}

} // namespace

extern "C" {

char* PrintFromString(char* dst, const char* src, int size) noexcept {
    if (dst == nullptr || size <= 0) return dst;
    int p = 0;
    for (const char* s = src ? src : ""; *s != '\0'; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        // One byte is kept for the terminator, so a size of 1 yields an empty string.
        if (p + 1 >= size) break;
        if (const char letter = escape_letter(c)) {
            // An escape is written whole or not at all: a lone tab needs a size of 3, and with 2
            // the result is empty.
            if (p + 2 >= size) break;
            dst[p++] = '\\';
            dst[p++] = letter;
        } else if (std::isprint(c)) {
            dst[p++] = static_cast<char>(c);
        } else {
            // The escape has a fixed three digits, so a digit that follows in the text cannot be
            // read as part of it. 0x81 is 129 = 2*64 + 0*8 + 1, hence 201.
            if (p + 4 >= size) break;
            // The count of 5 includes the NUL of snprintf, which the next character or the final
            // terminator overwrites.
            std::snprintf(dst + p, 5, "\\%03o", static_cast<unsigned>(c));
            p += 4;
        }
    }
    dst[p] = '\0';
    return dst;
}

char* StringFromPrint(char* dst, const char* src, int size) noexcept {
    if (dst == nullptr || src == nullptr || src[0] == '\0' || size <= 1) return dst;
    int p = 0;
    const char* s = src;
    while (*s != '\0' && p < size - 1) {
        if (*s != '\\') {
            dst[p++] = *s++;
            continue;
        }
        ++s;
        if (const int byte = unescape_letter(*s); byte >= 0) {
            dst[p++] = static_cast<char>(byte);
            ++s;
        } else if (is_octal(*s)) {
            unsigned value = 0;
            // At most three digits are taken: \1014 gives 'A' (octal 101 is 65) and then a plain
            // '4'.
            for (int digits = 0; digits < 3 && is_octal(*s); ++digits, ++s)
                value = value * 8 + static_cast<unsigned>(*s - '0');
            dst[p++] = static_cast<char>(value & 0xFF);
        } else {
            // Decoding goes on with the character after the backslash.
            dst[p++] = '\0';
        }
    }
    return dst;
}

char* qortok(char* text, unsigned int* pos) noexcept {
    if (text == nullptr || pos == nullptr) return nullptr;
    std::size_t p = *pos;
    while (text[p] != '\0' && is_blank(text[p])) ++p;
    // *pos stays as it was, so further calls return NULL again.
    if (text[p] == '\0') return nullptr;
    const std::size_t start = p;
    unsigned quotes = 0;
    // A blank ends the token only after an even number of quotes: a"b c"d is one token, and an
    // unclosed quote runs to the end of the text.
    while (text[p] != '\0') {
        if (text[p] == '"')
            ++quotes;
        else if (is_blank(text[p]) && quotes % 2 == 0)
            break;
        ++p;
    }
    const std::size_t end = p;
    char* token = text + start;
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (end - start > 1 && text[start] == '"' && text[end - 1] == '"') {
        text[end - 1] = '\0';
        ++token;
    }
    // The blank after the token becomes its terminator and the next call starts behind it. At the
    // end of the text *pos stays on the NUL, so the next call cannot run past it. In the header's
    // example *pos goes 0, 4, 16, 21.
    if (text[end] != '\0') {
        text[end] = '\0';
        *pos = static_cast<unsigned int>(end + 1);
    } else {
        *pos = static_cast<unsigned int>(end);
    }
    return token;
}

} // extern "C"
