// Text packed into 32-bit words, first character in the lowest byte. On a
// little-endian host a packed word is the characters in memory order.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "misc_lib.h"

namespace {

// Converts text to packed words and back, either by copying with shifts, which works alike on any
// host, or in place by reversing the bytes of each word. Reversing twice restores the word, so
// both in-place functions share this one. It rounds n up to whole words, so the buffer must extend
// that far.
void swap_words(void* buffer, int n) {
    if constexpr (std::endian::native == std::endian::big) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (int k = 0; k < (n + 3) / 4; ++k) {
            unsigned char* w = bytes + 4 * k;
            std::swap(w[0], w[3]);
            std::swap(w[1], w[2]);
        }
    } else {
        (void)buffer;
        (void)n;
    }
}

} // namespace

extern "C" void pack_ncpy(uint32_t* words, const char* text, int n) noexcept {
    if (n <= 0) return;
    // Includes the terminating NUL if it fits in n. Words after it are not written: "abc" with n =
    // 8 fills one word.
    const int m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), strnlen(text, n) + 1));
    int k = 0;
    for (; k + 4 <= m; k += 4) {
        words[k / 4] = static_cast<uint32_t>(static_cast<unsigned char>(text[k])) |
                       static_cast<uint32_t>(static_cast<unsigned char>(text[k + 1])) << 8 |
                       static_cast<uint32_t>(static_cast<unsigned char>(text[k + 2])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(text[k + 3])) << 24;
    }
    if (k < m) {
        // The unused high bytes of a partial last word become zero.
        uint32_t w = 0;
        for (int j = 0; k + j < m; ++j)
            w |= static_cast<uint32_t>(static_cast<unsigned char>(text[k + j])) << (8 * j);
        words[k / 4] = w;
    }
}

extern "C" void pack_inplace(void* buffer, int n) noexcept {
    swap_words(buffer, n);
}

extern "C" void unpack_ncpy(char* text, const uint32_t* words, int n) noexcept {
    // Only whole words are unpacked, so n = 7 yields 4 characters, and no NUL is added.
    for (int k = 0; k < n / 4; ++k) {
        for (int j = 0; j < 4; ++j) text[4 * k + j] = static_cast<char>(words[k] >> (8 * j) & 0xFF);
    }
}

extern "C" void unpack_inplace(void* buffer, int n) noexcept {
    swap_words(buffer, n);
}
