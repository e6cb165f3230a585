// The AVX2 kernel of the RAW walk (raw_convert_kernels.hpp): the bytes of
// 16-bit words reversed sixteen at a time, for processors with AVX2.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstdint>

#include <immintrin.h>

#include "raw_convert_kernels.hpp"

namespace zarn::misc::vcv::raw {

// Sixteen words at a time; the rest is left to the caller.
[[gnu::target("avx2")]] int swap_words_avx2(std::uint16_t* words, int n) noexcept {
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2,
                                           5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        auto* p = reinterpret_cast<__m256i*>(words + i);
        _mm256_storeu_si256(p, _mm256_shuffle_epi8(_mm256_loadu_si256(p), order));
    }
    return i;
}

} // namespace zarn::misc::vcv::raw

#endif // ZARN_X86_KERNELS
