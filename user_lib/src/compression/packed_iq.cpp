// PackIQ samples: encoding from the float's own exponent and fraction
// bits, decoding by the formulas of the two formats or through one table
// of the 65536 words per flag combination.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "packed_iq.h"

namespace {

// Converts floats to 16-bit words holding an exponent on top, then a sign bit and a mantissa, and
// back again. The single-value and array entries share the same encoders and decoders, and the
// flags choose the mantissa width and whether the word's bytes are swapped. Encoding swaps last
// and decoding swaps first, so the bit work in between sees unswapped words. Array decoding
// normally reads a table filled by the direct decoder, so both routes give equal results.
constexpr int kWords = 65536;

std::uint16_t swapped(std::uint16_t w) {
    return static_cast<std::uint16_t>((w << 8) | (w >> 8));
}

std::uint16_t maybe_swapped(std::uint16_t w, int flags) {
    return (flags & PACKIQ_SWAP) ? swapped(w) : w;
}

struct FloatParts {
    bool negative;
    int exponent;       // biased
    std::uint32_t frac; // 23 bits
};

FloatParts parts_of(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return {(bits >> 31) != 0, static_cast<int>((bits >> 23) & 0xFF), bits & 0x7FFFFFu};
}

// Rounds to 11 fraction bits, halves away from zero, and saturates just below 4 or at -4. For
// example 1.0 has biased exponent 127, so e is 14 and the word 0xE000, which decodes as 2048 *
// 2^-11.
std::uint16_t pack12(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 4.0f) return 0xF7FF;
    if (x <= -4.0f) return 0xF800;
    if (x > -0.0001221299 && x < 0.0001220703) {
        // Below the smallest exponent: a plain 12-bit mantissa of 2^-24 steps.
        const double t = std::floor(static_cast<double>(x) * 16777216.0 + 0.5);
        // Rounding at the edges of this range can reach -2049 or 2048, which 12 signed bits cannot
        // hold.
        if (t < -2048) return 0x0800;
        if (t > 2047) return 0x07FF;
        return static_cast<std::uint16_t>(static_cast<int>(t) & 0xFFF);
    }
    const FloatParts p = parts_of(x);
    int magnitude = 2048 + static_cast<int>(p.frac >> 12) + static_cast<int>((p.frac >> 11) & 1u);
    int e = p.exponent - 113;
    // Rounding up to 4096 overflows a positive mantissa, so it becomes 2048 one exponent higher. A
    // negative one keeps 4096, since -4096 is a valid mantissa.
    if (!p.negative && magnitude == 4096) {
        magnitude = 2048;
        ++e;
    }
    int mantissa = p.negative ? -magnitude : magnitude;
    // Negative mantissas run from -4096 to -2049, so -2048 is written as -4096 one exponent lower:
    // -1.0 gives e 13 and the word 0xD800.
    if (p.negative && magnitude == 2048) {
        mantissa = -4096;
        --e;
    }
    if (!p.negative && e > 15) return 0xF7FF;
    return static_cast<std::uint16_t>((e << 12) | (mantissa & 0x7FF) | (p.negative ? 0x800 : 0));
}

std::uint16_t pack11(float x) {
    if (x == 0.0f || std::isnan(x)) return 0;
    if (x >= 4.0f) return 0xFBFF;
    if (x <= -4.0f) return 0xFC00;
    const FloatParts p = parts_of(x);
    int magnitude = 1024 + static_cast<int>(p.frac >> 13) + static_cast<int>((p.frac >> 12) & 1u);
    int e = p.exponent - 97;
    if (!p.negative && magnitude == 2048) {
        magnitude = 1024;
        ++e;
    }
    int mantissa = p.negative ? -magnitude : magnitude;
    if (p.negative && magnitude == 1024) {
        mantissa = -2048;
        --e;
    }
    // Tested after the exponent adjustments: -2^-30 starts at e 0, drops to -1 and becomes zero.
    if (e < 0) return 0;
    if (!p.negative && e > 31) return 0xFBFF;
    return static_cast<std::uint16_t>((e << 11) | (mantissa & 0x3FF) | (p.negative ? 0x400 : 0));
}

float unpack12(std::uint16_t w) {
    const int e = w >> 12;
    if (e == 0) {
        const int m = (w & 0x800) ? static_cast<int>(w & 0xFFF) - 4096 : static_cast<int>(w & 0xFFF);
        return static_cast<float>(m * 1048576.0 / 1.759218603e13);
    }
    const int m = (w & 0x800) ? static_cast<int>(w & 0x7FF) - 4096 : 2048 + static_cast<int>(w & 0x7FF);
    return std::ldexp(static_cast<float>(m), e - 25);
}

float unpack11(std::uint16_t w) {
    // Word 0 is reserved for zero; the formula below would give 2^-30, so an input of exactly
    // 2^-30 also comes back as zero.
    if (w == 0) return 0.0f;
    const int e = w >> 11;
    const int m = (w & 0x400) ? static_cast<int>(w & 0x3FF) - 2048 : 1024 + static_cast<int>(w & 0x3FF);
    const float scaled = std::ldexp(static_cast<float>(m), e);
    return static_cast<float>(static_cast<double>(scaled) / 1.099511627e12);
}

float unpack(std::uint16_t stored, int flags) {
    const std::uint16_t w = maybe_swapped(stored, flags);
    return (flags & PACKIQ_12BIT) ? unpack12(w) : unpack11(w);
}

// One table per combination of the format and swap bits; made once,
// published with a compare-and-swap so that concurrent first calls agree.
std::atomic<float*> g_tables[4];

// Indexed by the word as stored, so a table includes the byte swap. Returns null when memory runs
// out.
const float* table_for(int flags) {
    std::atomic<float*>& slot = g_tables[flags & 3];
    float* table = slot.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    float* fresh = new (std::nothrow) float[kWords];
    if (fresh == nullptr) return nullptr;
    for (int w = 0; w < kWords; ++w) fresh[w] = unpack(static_cast<std::uint16_t>(w), flags);
    // A thread that loses the race finds the winner's pointer in table, and frees its own copy.
    if (slot.compare_exchange_strong(table, fresh, std::memory_order_acq_rel)) return fresh;
    delete[] fresh;
    return table;
}

} // namespace

extern "C" {

std::uint16_t iPackIQFromFloatIQ_(int flags, float x) noexcept {
    return maybe_swapped((flags & PACKIQ_12BIT) ? pack12(x) : pack11(x), flags);
}

void vecPackIQFromFloatIQ_(std::uint16_t* out, const float* in, int count, int flags) noexcept {
    if (out == nullptr || in == nullptr) return;
    for (int i = 0; i < count; ++i) out[i] = iPackIQFromFloatIQ_(flags, in[i]);
}

float fFloatIQFromPackIQ_(std::uint16_t word, int flags) noexcept {
    return unpack(word, flags);
}

void vecFloatIQFromPackIQ_comp(float* out, const std::uint16_t* in, int count, int flags) noexcept {
    if (out == nullptr || in == nullptr) return;
    for (int i = 0; i < count; ++i) out[i] = unpack(in[i], flags);
}

void vecFloatIQFromPackIQ_(float* out, const std::uint16_t* in, int count, int flags) noexcept {
    if (out == nullptr || in == nullptr || count <= 0) return;
    const float* table = table_for(flags);
    // Without memory for the table, decoding still succeeds word by word.
    if (table == nullptr) {
        vecFloatIQFromPackIQ_comp(out, in, count, flags);
        return;
    }
    for (int i = 0; i < count; ++i) out[i] = table[in[i]];
}

} // extern "C"
