// The direct complex DFT: out[k] = c sum_j x[j] exp(s 2 pi i k j / n), a
// plain O(n^2) sum in double over cosine and sine tables of n single-
// precision values (with c folded into them); (k j) mod n indexes them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "detail/messages.hpp"
#include "numeric_helpers.h"

namespace {

constexpr double kTwoPi = 6.28318530717958;

} // namespace

extern "C" message_code dft_complex(const float* re_in, const float* im_in, int in_stride, float* re_out,
                                    float* im_out, int out_stride, int n, int flags) noexcept {
    if (n < 1) return iMessageMod_va(zarn::user::msg::kFileEmpty, 1, "%s", "dft_complex()");
    const auto count = static_cast<std::size_t>(n);
    std::unique_ptr<float[]> tables(new (std::nothrow) float[2 * count]);
    if (!tables) return errno_to_message_va(ENOMEM, 1, "%s", "dft_complex()");
    float* cos_table = tables.get();
    float* sin_table = tables.get() + count;
    const double sign = (flags & DFT_NEGATIVE_EXPONENT) ? -1.0 : 1.0;
    const double scale = (flags & DFT_DIVIDE_BY_N) ? 1.0 / n : 1.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double angle = kTwoPi * static_cast<double>(k) / n;
        cos_table[k] = static_cast<float>(scale * std::cos(angle));
        sin_table[k] = static_cast<float>(sign * scale * std::sin(angle));
    }
    const std::ptrdiff_t is = in_stride;
    const std::ptrdiff_t os = out_stride;
    for (std::size_t k = 0; k < count; ++k) {
        double re = 0;
        double im = 0;
        std::size_t m = 0; // (k j) mod n, stepped by k
        for (std::size_t j = 0; j < count; ++j) {
            const double xr = re_in[static_cast<std::ptrdiff_t>(j) * is];
            const double xi = im_in[static_cast<std::ptrdiff_t>(j) * is];
            re += xr * cos_table[m] - xi * sin_table[m];
            im += xr * sin_table[m] + xi * cos_table[m];
            m += k;
            if (m >= count) m -= count;
        }
        re_out[static_cast<std::ptrdiff_t>(k) * os] = static_cast<float>(re);
        im_out[static_cast<std::ptrdiff_t>(k) * os] = static_cast<float>(im);
    }
    return MESSAGE_SUCCESS;
}
