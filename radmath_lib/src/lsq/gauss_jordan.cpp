// Gauss-Jordan elimination with full pivoting (after Numerical Recipes,
// indices from 0) and the spreading of a packed covariance matrix back to
// all parameters.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "radmath_lsq.h"

namespace {

int singular(const char* which) noexcept {
    std::fprintf(stderr, "gaussj: Singular Matrix-%s\n", which);
    return 1;
}

// Turns a into its inverse and the m columns of b into solutions, both in place. For a = {{0, 2},
// {4, 0}} the first pivot is the 4, the rows are swapped, and the last loop swaps the columns back
// to give {{0, 0.25}, {0.5, 0}}. Returns 0 on success; after a singular return a and b are left
// partly reduced.
int eliminate(double** a, int n, double** b, int m, int* indxc, int* indxr, int* ipiv) noexcept {
    for (int j = 0; j < n; ++j) ipiv[j] = 0;
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = -1;
        int icol = -1;
        for (int j = 0; j < n; ++j) {
            // A pivot row is moved to the index of its column, so one ipiv entry marks both the
            // row and the column as used.
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < n; ++k) {
                if (ipiv[k] == 0) {
                    // >=: the last of equal candidates wins.
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return singular("1");
                }
            }
        }
        // Only a matrix of NaNs leaves no candidate; it has no usable pivot.
        if (icol < 0) return singular("2");
        ++ipiv[icol];
        if (irow != icol) {
            for (int l = 0; l < n; ++l) std::swap(a[irow][l], a[icol][l]);
            for (int l = 0; l < m; ++l) std::swap(b[irow][l], b[icol][l]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        // When all remaining candidates are zero, >= still picks one, and the singular matrix is
        // caught here before the division.
        if (a[icol][icol] == 0.0) return singular("2");
        const double pivinv = 1.0 / a[icol][icol];
        // The inverse is built in the space of the eliminated columns: the pivot becomes 1 before
        // scaling and so ends as 1/pivot. The other rows likewise save their factor and set the
        // cell to 0 first.
        a[icol][icol] = 1.0;
        for (int l = 0; l < n; ++l) a[icol][l] *= pivinv;
        for (int l = 0; l < m; ++l) b[icol][l] *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol) continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 0; l < n; ++l) a[ll][l] -= a[icol][l] * dum;
            for (int l = 0; l < m; ++l) b[ll][l] -= b[icol][l] * dum;
        }
    }
    // Row swaps on a show up as column swaps in its inverse, so they are undone last to first. The
    // rows of b already stand in the order of the unknowns.
    for (int l = n - 1; l >= 0; --l) {
        if (indxr[l] != indxc[l]) {
            for (int k = 0; k < n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
        }
    }
    return 0;
}

} // namespace

// Returns 1 for bad arguments and failed allocation as well as for a singular matrix. With m of 0
// or less b is not touched and a is only inverted.
extern "C" int gaussj(double** a, int n, double** b, int m) noexcept {
    if (a == nullptr || n < 1) return 1;
    if (m > 0 && b == nullptr) return 1;
    if (m < 0) m = 0;
    std::unique_ptr<int[]> work(new (std::nothrow) int[3 * static_cast<std::size_t>(n)]);
    if (!work) return 1;
    return eliminate(a, n, b, m, work.get(), work.get() + n, work.get() + 2 * n);
}

// Expects the mfit x mfit covariance in the top left corner, with mfit equal to the number of
// nonzero flags. For flags {1, 0, 1} packed row and column 1 move to 2, leaving zeros at 1.
extern "C" void covsrt(double** covariance, int ma, const int* fit_flags, int mfit) noexcept {
    if (covariance == nullptr || fit_flags == nullptr || ma < 1) return;
    for (int i = mfit < 0 ? 0 : mfit; i < ma; ++i) {
        for (int j = 0; j <= i; ++j) covariance[i][j] = covariance[j][i] = 0.0;
    }
    int k = mfit - 1;
    // Going from the end, each packed index moves to an equal or higher one whose own packed data
    // has already been moved.
    for (int j = ma - 1; j >= 0 && k >= 0; --j) {
        if (fit_flags[j] == 0) continue;
        for (int i = 0; i < ma; ++i) std::swap(covariance[i][k], covariance[i][j]);
        for (int i = 0; i < ma; ++i) std::swap(covariance[k][i], covariance[j][i]);
        --k;
    }
}
