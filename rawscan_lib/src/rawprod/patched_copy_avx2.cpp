// The AVX2 kernel of the patched copies: 32 bytes of codes a step, each
// compared with the few changed codes and flipped to its table's code where
// it is one.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "rawprod/patched_copy_kernels.hpp"

namespace zarn::rawscan::detail {

namespace {

// Copies codes in 32-byte steps and replaces the changed ones without a branch per code. For a
// changed code c with table value v, a match selects the mask c ^ v, and the final XOR turns c
// into v; other codes are XORed with 0 and stay as they are. The return value is the number of
// codes done, and the caller handles the rest: of 100 8-bit codes 96 are done, of 50 16-bit codes
// 48. The processor must support AVX2.
template <class Code>
__attribute__((target("avx2"))) int patched_copy(const Code* in, unsigned char* out, int count,
                                                 const CodeTable& t) noexcept {
    constexpr int kStep = 32 / sizeof(Code);
    __m256i from[kFewChanges], flip[kFewChanges];
    const std::size_t k = t.changed.size();
    // t.changed must hold at most kFewChanges codes, the size of both arrays.
    for (std::size_t e = 0; e < k; ++e) {
        const std::uint16_t c = t.changed[e], v = t.out[c];
        if constexpr (sizeof(Code) == 1) {
            from[e] = _mm256_set1_epi8(static_cast<char>(c));
            flip[e] = _mm256_set1_epi8(static_cast<char>(c ^ v));
        } else {
            from[e] = _mm256_set1_epi16(static_cast<short>(c));
            flip[e] = _mm256_set1_epi16(static_cast<short>(c ^ v));
        }
    }
    int i = 0;
    for (; i + kStep <= count; i += kStep) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i d = _mm256_setzero_si256();
        for (std::size_t e = 0; e < k; ++e) {
            const __m256i hit =
                sizeof(Code) == 1 ? _mm256_cmpeq_epi8(x, from[e]) : _mm256_cmpeq_epi16(x, from[e]);
            d = _mm256_or_si256(d, _mm256_and_si256(hit, flip[e]));
        }
        // Unaligned loads and stores let in and out start at any address.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + sizeof(Code) * i), _mm256_xor_si256(x, d));
    }
    return i;
}

} // namespace

int patched_copy_avx2(const std::uint8_t* in, unsigned char* out, int count, const CodeTable& t) noexcept {
    return patched_copy(in, out, count, t);
}

int patched_copy_avx2(const std::uint16_t* in, unsigned char* out, int count, const CodeTable& t) noexcept {
    return patched_copy(in, out, count, t);
}

} // namespace zarn::rawscan::detail

#endif // ZARN_X86_KERNELS
