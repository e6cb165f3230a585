// The SSE2 form of the blend of VscreenCopyAreaMerge1's rows.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "area_copies_kernels.hpp"

namespace zarn::vscreen::detail {

// Blends four pixels at a time into out and returns the index of the first pixel not done, leaving
// a tail of at most three to the caller. Each pixel is mixed, then masks put back the
// destination's class byte and the pixels that must not change. p is a percentage and has to be 0
// to 100, or 100 - p wraps.
std::size_t blend_bytes_sse2(const std::uint32_t* in, std::uint32_t* out, std::size_t k, std::size_t n,
                             std::uint32_t p) {
    const __m128i vp = _mm_set1_epi16(static_cast<short>(p));
    const __m128i vq = _mm_set1_epi16(static_cast<short>(100u - p));
    const __m128i by100 = _mm_set1_epi16(kBy100);
    const __m128i zero = _mm_setzero_si128();
    const __m128i class_byte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i first_open = _mm_set1_epi32(12);
    const __m128i clear_class = _mm_set1_epi32(254);
    // The high half drops 16 bits and the shift 6 more: with p = 30, a = 200 and b = 100, x is
    // 13000, the high half 8320 and the result 130.
    const auto mix = [&](__m128i a, __m128i b) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(b, vq), _mm_mullo_epi16(a, vp));
        return _mm_srli_epi16(_mm_mulhi_epu16(x, by100), 6);
    };
    for (; k + 4 <= n; k += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k));
        const __m128i mixed = _mm_packus_epi16(mix(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                               mix(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
        const __m128i blended =
            _mm_or_si128(_mm_and_si128(b, class_byte), _mm_andnot_si128(class_byte, mixed));
        // Shifted down, classes are 0 to 255, so the signed compare orders them correctly.
        const __m128i keep = _mm_or_si128(_mm_cmplt_epi32(_mm_srli_epi32(b, 24), first_open),
                                          _mm_cmpeq_epi32(_mm_srli_epi32(a, 24), clear_class));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_or_si128(_mm_and_si128(keep, b), _mm_andnot_si128(keep, blended)));
    }
    return k;
}

} // namespace zarn::vscreen::detail

#endif // ZARN_X86_KERNELS
