// The child-name builders. Each keeps its result in a static buffer of its
// own, so that the result of one may be the prefix of the other; a name that
// would not fit is cut, never written past the buffer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>

#include "xqor.h"

namespace {

char cat_buffer[80];
char idx_buffer[96];

// Copies up to room characters of text into out; the count copied.
std::size_t copy_cut(char* out, const char* text, std::size_t room) {
    const std::size_t n = strnlen(text, room);
    std::memcpy(out, text, n);
    return n;
}

} // namespace

extern "C" char* pstrcat(const char* prefix, const char* suffix) noexcept {
    // Built aside first: prefix or suffix may be this very buffer.
    char name[sizeof cat_buffer];
    std::size_t n = copy_cut(name, prefix, sizeof name - 1);
    n += copy_cut(name + n, suffix, sizeof name - 1 - n);
    name[n] = '\0';
    std::memcpy(cat_buffer, name, n + 1);
    return cat_buffer;
}

extern "C" char* pstridx(const char* prefix, int index) noexcept {
    char digits[3] = {};
    std::size_t nd = 0;
    if (index >= 0 && index <= 9) {
        digits[nd++] = static_cast<char>('0' + index);
    } else if (index >= 10 && index <= 99) {
        digits[nd++] = static_cast<char>('0' + index / 10);
        digits[nd++] = static_cast<char>('0' + index % 10);
    }
    char name[sizeof idx_buffer];
    // A long prefix gives way to the digits, so that the names of a series
    // stay distinct.
    std::size_t n = copy_cut(name, prefix, sizeof name - 1 - nd);
    std::memcpy(name + n, digits, nd);
    n += nd;
    name[n] = '\0';
    std::memcpy(idx_buffer, name, n + 1);
    return idx_buffer;
}
