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

// The forms of the transform's vectorised stages, chosen when it is called:
// the public entries take the widest the processor runs, the tests each one
// in turn, so that a processor without AVX runs stages that ran. Both give
// the same bits.
enum class Kernel { kSse, kAvx };

inline constexpr Kernel kFftKernels[] = {Kernel::kSse, Kernel::kAvx};

// Null where this processor runs kernel, else why not.
const char* why_not(Kernel kernel) noexcept;

// The widest form that runs here, found once.
Kernel best_kernel() noexcept;

// Complex FFT of 2^k points (k >= 1) read from re[j*re_stride] and
// im[j*im_stride] (which may lie in buffer B); returns the buffer (A or B)
// that holds the result, interleaved and in natural order. The workspace
// must fit 2^k points; kernel must run here (AVX serves from 32 points on).
float* fft_core(Kernel kernel, const float* re, long re_stride, const float* im, long im_stride, int k,
                unsigned flags) noexcept;

// The n interleaved complex values of z to re[j*stride] and im[j*stride]
// (AVX serves unit strides from 32 values on).
void deinterleave(Kernel kernel, const float* z, long n, float* re, float* im, long stride) noexcept;

// The entries of radmath_fft.h with the stages of kernel, which must run
// here; the public ones call these with best_kernel().
message_code fft_complex(Kernel kernel, const float* re_in, const float* im_in, int in_stride, float* re_out,
                         float* im_out, int out_stride, int order, unsigned flags) noexcept;
message_code fft_real_input(Kernel kernel, const float* x, int stride, float* re_out, float* im_out,
                            int out_stride, int order, unsigned flags) noexcept;
message_code fft_real_output(Kernel kernel, const float* re_in, const float* im_in, int in_stride,
                             float* x_out, int out_stride, int order, unsigned flags) noexcept;
message_code fft_real_2d_xcor(Kernel kernel, const float* a, const float* b, int nx, int ny, float* out,
                              int out_nx, int out_ny, int x_offset, int y_offset) noexcept;

} // namespace zarn::radmath::detail
