// The AVX2 form of the blend of VscreenCopyAreaMerge1's rows.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "area_copies_kernels.hpp"

namespace zarn::vscreen::detail {

// Eight pixels at a time; the destination and source bytes interleaved, so
// that one multiply-add of unsigned by signed bytes gives q * b + p * a.
__attribute__((target("avx2"))) std::size_t blend_bytes_avx2(const std::uint32_t* in, std::uint32_t* out,
                                                             std::size_t n, std::uint32_t p) {
    const __m256i weights = _mm256_set1_epi16(static_cast<short>(p << 8 | (100u - p)));
    const __m256i by100 = _mm256_set1_epi16(kBy100);
    const __m256i class_byte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i last_protected = _mm256_set1_epi32(11);
    const __m256i clear_class = _mm256_set1_epi32(254);
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + k));
        const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(b, a), weights);
        const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(b, a), weights);
        const __m256i mixed = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(lo, by100), 6),
                                                  _mm256_srli_epi16(_mm256_mulhi_epu16(hi, by100), 6));
        const __m256i blended = _mm256_blendv_epi8(mixed, b, class_byte);
        // The pixels that change: class above 11 under a source not of class 254.
        const __m256i blends =
            _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(a, 24), clear_class),
                                _mm256_cmpgt_epi32(_mm256_srli_epi32(b, 24), last_protected));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_blendv_epi8(b, blended, blends));
    }
    return k;
}

} // namespace zarn::vscreen::detail

#endif // ZARN_X86_KERNELS
