// Cross-correlation of two real images through the FFTs: both are padded to
// Lx x Ly (powers of two that hold the image and the lags), transformed
// along rows (real input) and columns (complex), multiplied cell by cell
// with opposite kernel signs, and transformed back; the lags are read out
// of the circular result.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/fft_core.hpp"
#include "detail/messages.hpp"
#include "numeric_helpers.h"
#include "qor_files.h"
#include "radmath_fft.h"

namespace zarn::radmath::detail {

namespace {

constexpr const char* kWhere = "fft_real_2d_xcor";

// The smallest power of two not below v (v >= 1).
long padded(long v) noexcept {
    // Doubling repairs a power that falls short: for v = 100 a result of 64 becomes 128, while for
    // v = 128 a result of 128 stays.
    long p = ipower_of_two(static_cast<std::uint32_t>(v));
    return p < v ? 2 * p : p;
}

// Counting trailing zeros gives the logarithm only for a power of two, which padded() provides.
int log2_of(long p) noexcept {
    return __builtin_ctzl(static_cast<unsigned long>(p));
}

// Rows then columns of one image's spectrum (bins x Ly complex, row by row).
message_code spectrum(Kernel kernel, const float* image, long nx, long ny, long lx, long ly, float* row,
                      float* out_spectrum, unsigned flags) noexcept {
    const long bins = lx / 2 + 1;
    for (long y = 0; y < ny; ++y) {
        // Only the first nx cells are replaced. The zeros that correlate() put behind them stay,
        // since fft_real_input does not write to its input, and they pad each row to lx.
        std::memcpy(row, image + y * nx, static_cast<std::size_t>(nx) * sizeof(float));
        float* out = out_spectrum + 2 * y * bins;
        const message_code rc = fft_real_input(kernel, row, 1, out, out + 1, 2, log2_of(lx), flags);
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    // The padding rows are all zero and so are their transforms, so they are cleared without
    // running a row transform.
    std::memset(out_spectrum + 2 * ny * bins, 0,
                static_cast<std::size_t>(2 * (ly - ny) * bins) * sizeof(float));
    // One step down a column is a whole row of bins complex values, 2 * bins floats. Each column
    // is transformed in place.
    for (long c = 0; c < bins; ++c) {
        float* col = out_spectrum + 2 * c;
        const message_code rc = fft_complex(kernel, col, col + 1, static_cast<int>(2 * bins), col, col + 1,
                                            static_cast<int>(2 * bins), log2_of(ly), flags);
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    return MESSAGE_SUCCESS;
}

// The work area holds one row of lx floats and then two spectra of 2 * bins * ly floats each, and
// must match the size computed in fft_real_2d_xcor. Cell (i, c) of the output is the sum over b's
// pixels of b times the pixel of a shifted by (i - y_offset, c - x_offset), so a copy of b moved
// by d along x peaks at c = x_offset + d.
message_code correlate(Kernel kernel, const float* a, const float* b, long nx, long ny, float* out,
                       long out_nx, long out_ny, long x_offset, long y_offset, long lx, long ly,
                       float* work) noexcept {
    const long bins = lx / 2 + 1;
    float* row = work;
    float* sa = work + lx;
    float* sb = sa + 2 * bins * ly;
    std::memset(row, 0, static_cast<std::size_t>(lx) * sizeof(float));
    // The opposite kernel sign gives the conjugate of a's usual spectrum. The plain complex
    // product below therefore yields a correlation and not a convolution.
    message_code rc = spectrum(kernel, a, nx, ny, lx, ly, row, sa, 0);
    if (rc == MESSAGE_SUCCESS) rc = spectrum(kernel, b, nx, ny, lx, ly, row, sb, FFT_FORWARD);
    if (rc != MESSAGE_SUCCESS) return rc;

    for (long i = 0; i < bins * ly; ++i) {
        const float ar = sa[2 * i], ai = sa[2 * i + 1];
        const float br = sb[2 * i], bi = sb[2 * i + 1];
        sa[2 * i] = ar * br - ai * bi;
        sa[2 * i + 1] = ar * bi + ai * br;
    }
    // Columns go back before rows, the reverse of spectrum(), since the real-output step needs
    // whole rows of bins. The scales 1/ly here and 2/lx in the rows leave plain sums of products.
    for (long c = 0; c < bins; ++c) {
        float* col = sa + 2 * c;
        rc = fft_complex(kernel, col, col + 1, static_cast<int>(2 * bins), col, col + 1,
                         static_cast<int>(2 * bins), log2_of(ly), FFT_FORWARD | FFT_SCALE);
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    // Only the wanted rows are transformed back. Negative lags lie at the end of the circular
    // result: with ly = 8 and y_offset = 2, i = 0 reads row 6 (lag -2) and i = 2 reads row 0.
    for (long i = 0; i < out_ny; ++i) {
        const float* srow = sa + 2 * ((ly - y_offset + i) % ly) * bins;
        rc = fft_real_output(kernel, srow, srow + 1, 2, row, 1, log2_of(lx), FFT_FORWARD | FFT_SCALE);
        if (rc != MESSAGE_SUCCESS) return rc;
        for (long c = 0; c < out_nx; ++c) out[i * out_nx + c] = row[(lx - x_offset + c) % lx];
    }
    return MESSAGE_SUCCESS;
}

} // namespace

message_code fft_real_2d_xcor(Kernel kernel, const float* a, const float* b, int nx, int ny, float* out,
                              int out_nx, int out_ny, int x_offset, int y_offset) noexcept {
    if (a == nullptr || b == nullptr || out == nullptr || nx < 1 || ny < 1 || out_nx < 1 || out_ny < 1) {
        return errno_to_message_va(EINVAL, 1, "%s", kWhere);
    }
    // Room for the image plus the lags keeps opposite edges from wrapping onto each other, as long
    // as each offset is below its output size. For example nx = 100 and out_nx = 29 need exactly
    // 128.
    const long lx = padded(static_cast<long>(nx) + out_nx - 1);
    const long ly = padded(static_cast<long>(ny) + out_ny - 1);
    if (lx > (1L << FFT_MAX_ORDER) || ly > (1L << FFT_MAX_ORDER)) return msg::kFftBadSize;
    // Offsets outside the padded lengths would index outside the buffers.
    if (x_offset < 0 || x_offset > lx || y_offset < 0 || y_offset > ly) {
        return errno_to_message_va(EINVAL, 1, "%s", kWhere);
    }
    const long bins = lx / 2 + 1;
    // Counted in 64 bits because qor_malloc takes a 32-bit size. For 1024 x 1024 there are 513
    // bins, and the block is 8409088 bytes.
    const auto bytes = static_cast<std::uint64_t>(lx + 4 * bins * ly) * sizeof(float);
    if (bytes > UINT32_MAX) return errno_to_message_va(ENOMEM, 1, "%s", kWhere);
    void* block = nullptr;
    const message_code got = qor_malloc(static_cast<std::uint32_t>(bytes), &block);
    if (got != MESSAGE_SUCCESS) return iMessageMod_va(got, 1, "%s", kWhere);

    const message_code rc = correlate(kernel, a, b, nx, ny, out, out_nx, out_ny, x_offset, y_offset, lx, ly,
                                      static_cast<float*>(block));
    // The block is released whether or not the correlation succeeded. A failed release is
    // signalled but does not replace the result code.
    const message_code freed = qor_free(block);
    if (freed != MESSAGE_SUCCESS) qor_signal(iMessageMod_va(freed, 1, "%s", kWhere));
    return rc;
}

} // namespace zarn::radmath::detail

extern "C" message_code fft_real_2d_xcor(const float* a, const float* b, int nx, int ny, float* out,
                                         int out_nx, int out_ny, int x_offset, int y_offset) noexcept {
    namespace detail = zarn::radmath::detail;
    return detail::fft_real_2d_xcor(detail::best_kernel(), a, b, nx, ny, out, out_nx, out_ny, x_offset,
                                    y_offset);
}
