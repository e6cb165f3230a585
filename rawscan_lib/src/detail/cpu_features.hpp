// Why this processor cannot run kernels built for wider instructions, or
// null when it can: the kernels' why_not answers come from here.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::rawscan::detail {

inline const char* why_no_avx2() noexcept {
#if defined(__SSE2__)
    return __builtin_cpu_supports("avx2") != 0 ? nullptr : "the processor has no AVX2";
#else
    return "built for another processor than x86-64";
#endif
}

inline const char* why_no_avx512bw() noexcept {
#if defined(__SSE2__)
    return __builtin_cpu_supports("avx512bw") != 0 ? nullptr : "the processor has no AVX-512 BW";
#else
    return "built for another processor than x86-64";
#endif
}

inline const char* why_no_avx512vbmi() noexcept {
#if defined(__SSE2__)
    return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0
               ? nullptr
               : "the processor has no AVX-512 VBMI";
#else
    return "built for another processor than x86-64";
#endif
}

} // namespace zarn::rawscan::detail
