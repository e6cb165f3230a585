// The process-wide FFT workspace and the transform core that the FFT
// entries share. The workspace is one qor_malloc block of 4N + 3N/4 + 5
// floats: buffers A and B of 2N + 2 floats (interleaved complex values),
// then the sine table, sin(2 pi i/N) for i = 0 to 3N/4, read from N/4 on
// as the cosine table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "radmath_fft.h"

namespace zarn::radmath::detail {

struct FftWorkspace {
    int size = 0;          // N, a power of two, 8 to 65536; 0 when absent
    float* a = nullptr;    // 2N + 2 floats
    float* b = nullptr;    // 2N + 2 floats
    float* sine = nullptr; // 3N/4 + 1 floats
    void* block = nullptr;
};

// The workspace as it stands (valid after a successful fft_initmem); only
// fft_initmem changes it.
extern FftWorkspace g_fft_workspace;

inline const FftWorkspace& fft_workspace() noexcept {
    return g_fft_workspace;
}

// Complex FFT of 2^k points (k >= 1) read from re[j*re_stride] and
// im[j*im_stride] (which may lie in buffer B); returns the buffer (A or B)
// that holds the result, interleaved and in natural order. The workspace
// must fit 2^k points.
float* fft_core(const float* re, long re_stride, const float* im, long im_stride, int k,
                unsigned flags) noexcept;

// The n interleaved complex values of z to re[j*stride] and im[j*stride].
void deinterleave(const float* z, long n, float* re, float* im, long stride) noexcept;

} // namespace zarn::radmath::detail
