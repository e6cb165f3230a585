// Direct convolution of a complex sequence with real coefficients, and the
// recursive filter built from it: y[i] = feedback over y[.. i - 1] plus
// feed-forward over x[.. i]. Sums in single precision.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "radmath_fft.h"

extern "C" complex_pair cfconvolute(const complex_pair* x, int i, int n, const float* h, int m,
                                    int e) noexcept {
    complex_pair sum{0.0f, 0.0f};
    if (x == nullptr || h == nullptr) return sum;
    const long first = std::max(0L, static_cast<long>(m) - 1 - i);
    const long last = static_cast<long>(m) - 1 + e;
    for (long j = first; j <= last; ++j) {
        const long s = static_cast<long>(i) - m + 1 + j;
        if (s >= n) break;
        sum.re += h[j] * x[s].re;
        sum.im += h[j] * x[s].im;
    }
    return sum;
}

extern "C" void cffilter(complex_pair* y, const complex_pair* x, int n, const float* b, int nb,
                         const float* a, int na) noexcept {
    if (y == nullptr || x == nullptr || n < 1) return;
    // Filtering in place would feed outputs back in as earlier inputs: keep
    // a copy of the input. Without memory the in-place sum is all there is.
    std::unique_ptr<complex_pair[]> copy;
    if (y == x && na > 1) {
        copy.reset(new (std::nothrow) complex_pair[static_cast<std::size_t>(n)]);
        if (copy) std::copy(x, x + n, copy.get());
    }
    const complex_pair* in = copy ? copy.get() : x;
    for (int i = 0; i < n; ++i) {
        const complex_pair fb =
            nb > 0 && b != nullptr ? cfconvolute(y, i - 1, n, b, nb, 0) : complex_pair{0, 0};
        const complex_pair ff = na > 0 && a != nullptr ? cfconvolute(in, i, n, a, na, 0) : complex_pair{0, 0};
        y[i].re = fb.re + ff.re;
        y[i].im = fb.im + ff.im;
    }
}
