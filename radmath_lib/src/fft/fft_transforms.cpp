// The FFT entries over the shared workspace: complex data, the dispatcher to
// the direct DFT, real input (n real samples as n/2 complex values through a
// half-length transform, then split into the n/2 + 1 coefficients) and real
// output (the reverse).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>

#include "detail/fft_core.hpp"
#include "numeric_helpers.h"
#include "radmath_fft.h"

namespace zarn::radmath::detail {

namespace {

message_code invalid(const char* where) noexcept {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

} // namespace

// Works in place and on interleaved data (im = re + 1, stride 2), because the core gathers its
// input into the workspace and the outputs are written only after the last stage.
message_code fft_complex(Kernel kernel, const float* re_in, const float* im_in, int in_stride, float* re_out,
                         float* im_out, int out_stride, int order, unsigned flags) noexcept {
    if (re_in == nullptr || im_in == nullptr || re_out == nullptr || im_out == nullptr || order < 0) {
        return invalid("fft_complex()");
    }
    // Must come before the core runs: it builds the sine table and may replace the block, which
    // moves every workspace pointer.
    const message_code rc = fft_initmem(order);
    if (rc != MESSAGE_SUCCESS) return rc;
    // One point is its own transform, and the scale factor 1/n is 1, so the flags have no effect
    // here.
    if (order == 0) {
        re_out[0] = re_in[0];
        im_out[0] = im_in[0];
        return MESSAGE_SUCCESS;
    }
    const float* z = fft_core(kernel, re_in, in_stride, im_in, in_stride, order, flags);
    // z points into the shared workspace and holds only until the next transform, so the result is
    // copied out at once.
    deinterleave(kernel, z, 1L << order, re_out, im_out, out_stride);
    return MESSAGE_SUCCESS;
}

// Writes the n/2 + 1 coefficients from 0 to n/2; those above follow from conjugate symmetry. With
// FFT_SCALE the factor is 2/n, not 1/n, because the core scales by its own length n/2.
message_code fft_real_input(Kernel kernel, const float* x, int stride, float* re_out, float* im_out,
                            int out_stride, int order, unsigned flags) noexcept {
    if (x == nullptr || re_out == nullptr || im_out == nullptr || order < 0)
        return invalid("fft_real_input()");
    if (order == 0) {
        re_out[0] = x[0];
        im_out[0] = 0.0f;
        return MESSAGE_SUCCESS;
    }
    const message_code rc = fft_initmem(order);
    if (rc != MESSAGE_SUCCESS) return rc;

    const auto& ws = fft_workspace();
    const long n = 1L << order;
    const long half = n / 2;
    const long s = stride;
    float* z = ws.a;
    // For two samples the half-length transform has one point, which is the pair itself. With x =
    // {3, 1} the split below gives the real parts 4 and 2, the sum and the difference.
    if (order == 1) {
        z[0] = x[0];
        z[1] = x[s];
    } else {
        // Even samples become the real parts and odd samples the imaginary parts, hence two bases
        // one sample apart and a doubled stride.
        z = fft_core(kernel, x, 2 * s, x + s, 2 * s, order - 1, flags);
    }
    // The half-length spectrum repeats after half values. Storing value 0 again at index half lets
    // the split read half - k at k = 0 without a modulo; each buffer has two floats to spare for
    // it.
    z[2 * half] = z[0];
    z[2 * half + 1] = z[1];

    const float sigma = (flags & FFT_FORWARD) ? -1.0f : 1.0f;
    // The workspace may have been built for a longer transform, so the table is walked in steps of
    // size/n.
    const long step = ws.size / n;
    // A quarter period further on, the sine table reads as a cosine. At k = half the index reaches
    // 3/4 of the size, the last entry of the table.
    const float* cosine = ws.sine + ws.size / 4;
    const long os = out_stride;
    // With Z at k and W at half - k, Z + conj(W) holds the transform of the even samples and Z -
    // conj(W) that of the odd ones times i. The odd part is turned by the twiddle c + i sn and
    // added; the factor 0.5 completes both separations.
    for (long k = 0; k <= half; ++k) {
        const float zr = z[2 * k];
        const float zi = z[2 * k + 1];
        const float wr = z[2 * (half - k)];
        const float wi = z[2 * (half - k) + 1];
        const float c = cosine[k * step];
        const float sn = sigma * ws.sine[k * step];
        re_out[k * os] = 0.5f * ((zr + wr) + c * (zi + wi) + sn * (zr - wr));
        im_out[k * os] = 0.5f * ((zi - wi) - c * (zr - wr) + sn * (zi + wi));
    }
    return MESSAGE_SUCCESS;
}

// Undoes fft_real_input when the kernel sign is opposite and exactly one of the two calls has
// FFT_SCALE. It reads n/2 + 1 coefficients; the imaginary parts of the first and the last should
// be zero, since m = 0 mixes them into the first value.
message_code fft_real_output(Kernel kernel, const float* re_in, const float* im_in, int in_stride,
                             float* x_out, int out_stride, int order, unsigned flags) noexcept {
    if (re_in == nullptr || im_in == nullptr || x_out == nullptr || order < 0)
        return invalid("fft_real_output()");
    if (order == 0) {
        x_out[0] = re_in[0];
        return MESSAGE_SUCCESS;
    }
    const message_code rc = fft_initmem(order);
    if (rc != MESSAGE_SUCCESS) return rc;

    const auto& ws = fft_workspace();
    const long n = 1L << order;
    const long half = n / 2;
    const long is = in_stride;
    // The sign is opposite to sigma in fft_real_input because the odd part is multiplied by i
    // times the twiddle, and i * i sn gives -sn.
    const float rho = (flags & FFT_FORWARD) ? 1.0f : -1.0f;
    const long step = ws.size / n;
    const float* cosine = ws.sine + ws.size / 4;
    float* B = ws.b;
    for (long m = 0; m < half; ++m) {
        const float xr = re_in[m * is];
        const float xi = im_in[m * is];
        // The coefficient at m + half is the conjugate of the one at half - m, so the upper half
        // of the spectrum need not be supplied.
        const float yr = re_in[(half - m) * is];
        const float yi = im_in[(half - m) * is];
        const float c = cosine[m * step];
        const float sn = rho * ws.sine[m * step];
        B[2 * m] = 0.5f * ((xr + yr) - c * (xi + yi) + sn * (xr - yr));
        B[2 * m + 1] = 0.5f * ((xi - yi) + c * (xr - yr) + sn * (xi + yi));
    }
    // B can serve as the core's input because the first stage reads it and writes only to A. For
    // order 1 the one-point transform is B itself.
    const float* y = order == 1 ? B : fft_core(kernel, B, 2, B + 1, 2, order - 1, flags);
    const long os = out_stride;
    // Real and imaginary parts alternate in y just as even and odd samples do in x, so a plain
    // copy puts the samples in order.
    for (long j = 0; j < n; ++j) x_out[j * os] = y[j];
    return MESSAGE_SUCCESS;
}

} // namespace zarn::radmath::detail

namespace detail = zarn::radmath::detail;

extern "C" message_code fft_complex(const float* re_in, const float* im_in, int in_stride, float* re_out,
                                    float* im_out, int out_stride, int order, unsigned flags) noexcept {
    return detail::fft_complex(detail::best_kernel(), re_in, im_in, in_stride, re_out, im_out, out_stride,
                               order, flags);
}

extern "C" message_code dft_or_fft_complex(const float* re_in, const float* im_in, int in_stride,
                                           float* re_out, float* im_out, int out_stride, int n,
                                           unsigned flags) noexcept {
    // A power of two has a single bit set, and its trailing zeros are the order: 8 & 7 is 0 and
    // gives order 3, while 6 & 5 is 4 and goes on to the direct sum.
    if (n > 0 && (n & (n - 1)) == 0) {
        return fft_complex(re_in, im_in, in_stride, re_out, im_out, out_stride, __builtin_ctz(n), flags);
    }
    // Bad arguments go to dft_complex for its own verdict, before n is used as an allocation size
    // or a pointer is read.
    if (n < 1 || re_in == nullptr || im_in == nullptr || re_out == nullptr || im_out == nullptr) {
        return dft_complex(re_in, im_in, in_stride, re_out, im_out, out_stride, n, static_cast<int>(flags));
    }
    // Interleaved data transformed in place has re_out equal to re_in and so takes the copy below.
    if (re_out != re_in && im_out != im_in && re_out != im_in && im_out != re_in) {
        return dft_complex(re_in, im_in, in_stride, re_out, im_out, out_stride, n, static_cast<int>(flags));
    }
    // The direct sum must not overwrite what it still reads: transform a copy.
    const auto count = static_cast<std::size_t>(n);
    std::unique_ptr<float[]> copy(new (std::nothrow) float[2 * count]);
    if (!copy) return errno_to_message_va(ENOMEM, 1, "%s", "dft_or_fft_complex()");
    const long is = in_stride;
    // The copy is packed, n real parts and then n imaginary parts, which is why the call below
    // passes stride 1.
    for (std::size_t j = 0; j < count; ++j) {
        copy[j] = re_in[static_cast<long>(j) * is];
        copy[count + j] = im_in[static_cast<long>(j) * is];
    }
    return dft_complex(copy.get(), copy.get() + count, 1, re_out, im_out, out_stride, n,
                       static_cast<int>(flags));
}

extern "C" message_code fft_real_input(const float* x, int stride, float* re_out, float* im_out,
                                       int out_stride, int order, unsigned flags) noexcept {
    return detail::fft_real_input(detail::best_kernel(), x, stride, re_out, im_out, out_stride, order, flags);
}

extern "C" message_code fft_real_output(const float* re_in, const float* im_in, int in_stride, float* x_out,
                                        int out_stride, int order, unsigned flags) noexcept {
    return detail::fft_real_output(detail::best_kernel(), re_in, im_in, in_stride, x_out, out_stride, order,
                                   flags);
}
