// Byte swaps and VAX data.
//
// VAX F_floating, bytes 0-3: byte 0 = exponent bit 0 (bit 7) and fraction
// bits 22-16; byte 1 = sign (bit 7) and exponent bits 7-1; bytes 2-3 =
// fraction bits 15-0, low byte first. Read as a little-endian word, bytes
// 0-1 hold sign (bit 15), exponent (bits 14-7) and the high fraction. The
// value is (0.5 + fraction / 2^24) * 2^(exponent - 128); exponent 0 is 0.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>

#include "string_bytes.h"

namespace {

// Works on a byte copy, so a float's swapped bit pattern is never handled as a float value, which
// could alter it. For four bytes the loop exchanges 0 with 3 and 1 with 2.
template <class T>
void swap_in_place(T* p) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
        unsigned char t = b[i];
        b[i] = b[sizeof(T) - 1 - i];
        b[sizeof(T) - 1 - i] = t;
    }
    std::memcpy(p, b, sizeof(T));
}

template <class T>
void swap_array(T* a, int count) {
    if (a == nullptr) return;
    for (int i = 0; i < count; ++i) swap_in_place(a + i);
}

const unsigned char* bytes_of(const void* p) {
    return static_cast<const unsigned char*>(p);
}

constexpr double kTwo24 = 16777216.0;
constexpr std::uint32_t kFractionMask = 0x7FFFFF;

} // namespace

extern "C" {

// Swaps the two low bytes and keeps the upper half as it was: 0x00011234 becomes 0x00013412. The
// result is not sign-extended from 16 bits.
int iSwapS2(int value) noexcept {
    const auto v = static_cast<unsigned>(value);
    return static_cast<int>((v & 0xFFFF0000u) | ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu));
}

void SwapU2(std::uint16_t* p) noexcept {
    if (p) swap_in_place(p);
}
void SwapS2(std::int16_t* p) noexcept {
    if (p) swap_in_place(p);
}
void SwapU4(std::uint32_t* p) noexcept {
    if (p) swap_in_place(p);
}
void SwapS4(std::int32_t* p) noexcept {
    if (p) swap_in_place(p);
}
void SwapF4(float* p) noexcept {
    if (p) swap_in_place(p);
}
void SwapU2Array(std::uint16_t* a, int count) noexcept {
    swap_array(a, count);
}
void SwapS2Array(std::int16_t* a, int count) noexcept {
    swap_array(a, count);
}
void SwapU4Array(std::uint32_t* a, int count) noexcept {
    swap_array(a, count);
}
void SwapS4Array(std::int32_t* a, int count) noexcept {
    swap_array(a, count);
}

// Each item is swapped in a local copy, so the source stays unchanged unless it is also the
// destination, which works too. Ranges that overlap with dst ahead of src would read items already
// overwritten.
void SwapS2cpy(std::int16_t* dst, const std::int16_t* src, int count) noexcept {
    if (dst == nullptr || src == nullptr) return;
    for (int i = 0; i < count; ++i) {
        std::int16_t v;
        std::memcpy(&v, src + i, sizeof v);
        swap_in_place(&v);
        std::memcpy(dst + i, &v, sizeof v);
    }
}

// Builds the value from single bytes, low byte first, so the host's byte order and the alignment
// do not matter: 0x34, 0x12 gives 0x1234. The pointer must not be null.
std::uint16_t GetVaxUint2(const void* bytes) noexcept {
    const unsigned char* b = bytes_of(bytes);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t GetVaxUint4(const void* bytes) noexcept {
    const unsigned char* b = bytes_of(bytes);
    // Each byte is widened to unsigned before the shift; as an int, a high byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Stores the value in host byte order, which on a little-endian host is the order GetVaxUint2
// reads.
void PutVaxUint2(void* dst, std::uint16_t value) noexcept {
    std::memcpy(dst, &value, sizeof value);
}
void PutVaxUint4(void* dst, std::uint32_t value) noexcept {
    std::memcpy(dst, &value, sizeof value);
}

// Bytes 0x80, 0x40, 0, 0 give high = 0x4080, so the exponent is 129 and the fraction 0: 0.5 * 2^1
// = 1.0. The added 0.5 is the leading fraction bit, which the format does not store.
float GetVaxFlt4(const void* bytes) noexcept {
    const std::uint32_t high = GetVaxUint2(bytes);
    const std::uint32_t low = GetVaxUint2(bytes_of(bytes) + 2);
    const int exponent = static_cast<int>((high >> 7) & 0xFF);
    if (exponent == 0) return 0.0f;
    const std::uint32_t fraction = ((high & 0x7F) << 16) | low;
    const double value = std::ldexp(0.5 + fraction / kTwo24, exponent - 128);
    return static_cast<float>((high & 0x8000) ? -value : value);
}

// Takes -2.5 as 0.625 * 2^2: exponent 130, fraction 0.125 * 2^24 = 0x200000, high word 0xC120, so
// the bytes are 0x20, 0xC1, 0, 0. GetVaxFlt4 turns them back into -2.5.
void PutVaxFlt4(void* dst, float value) noexcept {
    auto* b = static_cast<unsigned char*>(dst);
    // Clearing first means the early returns below leave a proper zero. NaN ends up as 0, and so
    // does negative zero, without its sign.
    std::memset(b, 0, 4);
    if (value == 0.0f || std::isnan(value)) return;
    const std::uint32_t sign = std::signbit(value) ? 0x8000 : 0;
    int binary_exponent = 0;
    // frexp() gives a mantissa from 0.5 up to but not including 1, the same normalisation the VAX
    // uses, so the exponent only needs 128 added.
    const double mantissa =
        std::isinf(value) ? 1.0 : std::frexp(std::fabs(static_cast<double>(value)), &binary_exponent);
    int exponent = binary_exponent + 128;
    // A float has 24 significant bits, so for finite values this product is a whole number and the
    // cast drops nothing.
    std::uint32_t fraction = static_cast<std::uint32_t>((mantissa - 0.5) * kTwo24) & kFractionMask;
    // The VAX range is narrower than the float's: below it the value is 0,
    // above it (and for infinities) the largest value of its sign.
    if (exponent <= 0) return;
    // Infinity needs its own test because it skipped frexp(), leaving the exponent at a
    // harmless-looking 128.
    if (exponent > 255 || std::isinf(value)) {
        exponent = 255;
        fraction = kFractionMask;
    }
    const std::uint32_t high = sign | (static_cast<std::uint32_t>(exponent) << 7) | (fraction >> 16);
    const std::uint32_t low = fraction & 0xFFFF;
    b[0] = static_cast<unsigned char>(high & 0xFF);
    b[1] = static_cast<unsigned char>(high >> 8);
    b[2] = static_cast<unsigned char>(low & 0xFF);
    b[3] = static_cast<unsigned char>(low >> 8);
}

} // extern "C"
