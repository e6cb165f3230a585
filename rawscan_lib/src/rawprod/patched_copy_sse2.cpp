// The SSE2 kernel of the patched copies (SSE2 is part of every x86-64
// processor): 16 bytes of codes a step, each compared with the few changed
// codes and flipped to its table's code where it is one.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "rawprod/patched_copy_kernels.hpp"

namespace zarn::rawscan::detail {

namespace {

template <class Code>
int patched_copy(const Code* in, unsigned char* out, int count, const CodeTable& t) noexcept {
    int i = 0;
    constexpr int kStep = 16 / sizeof(Code);
    __m128i from[kFewChanges], flip[kFewChanges];
    const std::size_t k = t.changed.size();
    for (std::size_t e = 0; e < k; ++e) {
        const std::uint16_t c = t.changed[e], v = t.out[c];
        if constexpr (sizeof(Code) == 1) {
            from[e] = _mm_set1_epi8(static_cast<char>(c));
            flip[e] = _mm_set1_epi8(static_cast<char>(c ^ v));
        } else {
            from[e] = _mm_set1_epi16(static_cast<short>(c));
            flip[e] = _mm_set1_epi16(static_cast<short>(c ^ v));
        }
    }
    for (; i + kStep <= count; i += kStep) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i d = _mm_setzero_si128();
        for (std::size_t e = 0; e < k; ++e) {
            const __m128i hit = sizeof(Code) == 1 ? _mm_cmpeq_epi8(x, from[e]) : _mm_cmpeq_epi16(x, from[e]);
            d = _mm_or_si128(d, _mm_and_si128(hit, flip[e]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + sizeof(Code) * i), _mm_xor_si128(x, d));
    }
    return i;
}

} // namespace

int patched_copy_sse2(const std::uint8_t* in, unsigned char* out, int count, const CodeTable& t) noexcept {
    return patched_copy(in, out, count, t);
}

int patched_copy_sse2(const std::uint16_t* in, unsigned char* out, int count, const CodeTable& t) noexcept {
    return patched_copy(in, out, count, t);
}

} // namespace zarn::rawscan::detail

#endif // ZARN_X86_KERNELS
