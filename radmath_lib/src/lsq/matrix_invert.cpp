// Inversion of contiguous n x n matrices by Gauss-Jordan with partial
// pivoting (the first of equally large pivots stays), in double and single
// precision, and the dot product.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstddef>
#include <utility>

#include "radmath_lsq.h"

namespace {

// Applies to inv, started as the identity, the same row operations that reduce a to the identity.
// a is overwritten, and the two must not share storage. Returns 1 on success and 0 on bad
// arguments or a zero pivot, where inv may be left half done.
template <class T>
int invert(T* a, T* inv, int n) noexcept {
    if (a == nullptr || inv == nullptr || n < 1) return 0;
    const std::size_t N = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < N * N; ++i) inv[i] = T(0);
    for (std::size_t i = 0; i < N; ++i) inv[i * N + i] = T(1);
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t p = i;
        for (std::size_t k = i + 1; k < N; ++k) {
            if (std::fabs(a[k * N + i]) > std::fabs(a[p * N + i])) p = k;
        }
        if (p != i) {
            // Left of column i both rows of a are already zero, so the swap starts at i; inv needs
            // its full width.
            for (std::size_t c = i; c < N; ++c) std::swap(a[p * N + c], a[i * N + c]);
            for (std::size_t c = 0; c < N; ++c) std::swap(inv[p * N + c], inv[i * N + c]);
        }
        // Held in a local because the division overwrites the cell itself; f below is copied for
        // the same reason.
        const T pivot = a[i * N + i];
        if (pivot == T(0)) return 0;
        for (std::size_t c = i; c < N; ++c) a[i * N + c] /= pivot;
        for (std::size_t c = 0; c < N; ++c) inv[i * N + c] /= pivot;
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed.
        for (std::size_t r = 0; r < N; ++r) {
            if (r == i) continue;
            const T f = a[r * N + i];
            if (f == T(0)) continue;
            for (std::size_t c = i; c < N; ++c) a[r * N + c] -= f * a[i * N + c];
            for (std::size_t c = 0; c < N; ++c) inv[r * N + c] -= f * inv[i * N + c];
        }
    }
    return 1;
}

} // namespace

extern "C" int idouble_matrix_invert(double* a, double* inverse, int n) noexcept {
    return invert(a, inverse, n);
}

extern "C" int isingle_matrix_invert(float* a, float* inverse, int n) noexcept {
    return invert(a, inverse, n);
}

// A null vector or a length below 1 gives 0.
extern "C" double double_dot_product(const double* x, const double* y, int n) noexcept {
    double sum = 0.0;
    if (x == nullptr || y == nullptr) return sum;
    for (int i = 0; i < n; ++i) sum += x[i] * y[i];
    return sum;
}
