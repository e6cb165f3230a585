// Reaches the library's internal numerics for the tests, through the
// library's internal twin. Reads whitespace-separated commands on standard
// input and prints results with 17 digits:
//   std n lambda  t[n] y[n]            n lines "g g'"
//   adp n         t[n] y[n] w[n] U[n]  n lines "g g'" (w[0] the factor a)
//   i0 x                               I0(x)
//   fit half n l  taps[2 half + 1] codes[n] mask[n]
//                                      "a b spread accepted" (reference 0)
//   window half n taps[2 half + 1] codes[n] mask[n]
//                                      "fits differing" (the tabled fits
//                                      against fit_trials at every bin)
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "detail/cs_spline.hpp"
#include "detail/wlsq.hpp"
#include "dp_phi_proc.h"

namespace {

namespace pd = zarn::polproc::detail;

template <class T>
std::vector<T> read(std::size_t n) {
    std::vector<T> v(n);
    for (T& x : v) std::cin >> x;
    return v;
}

int splines(const std::string& kind) {
    std::size_t n = 0;
    std::cin >> n;
    double lambda = 0;
    if (kind == "std") std::cin >> lambda;
    const auto t = read<float>(n);
    const auto y = read<double>(n);
    dp_phi_proc_config c{};
    dp_phi_proc_init_config(&c);
    dp_phi_proc* s = dp_phi_proc_init(&c, n);
    if (s == nullptr) return 2;
    std::vector<double> g(n), gd(n);
    pre_cs_spline(s, static_cast<int>(n), t.data());
    int rc = 0;
    if (kind == "std") {
        set_stdcs_spline(s, static_cast<int>(n), t.data(), lambda);
        rc = pd::std_cs_spline(s, static_cast<int>(n), y.data(), g.data(), gd.data(), lambda);
    } else {
        const auto w = read<double>(n);
        const auto U = read<double>(n);
        pd::set_adpcs_spline(s, static_cast<int>(n), w.data(), U.data());
        rc =
            pd::slope_adpcs_spline(s, static_cast<int>(n), y.data(), w.data(), U.data(), g.data(), gd.data());
    }
    dp_phi_proc_uninit(s);
    if (rc != 0) {
        std::printf("failed %d\n", rc);
        return 0;
    }
    for (std::size_t i = 0; i < n; ++i) std::printf("%.17g %.17g\n", g[i], gd[i]);
    return 0;
}

int fit() {
    std::size_t half = 0, n = 0, l = 0;
    std::cin >> half >> n >> l;
    const auto taps = read<float>(2 * half + 1);
    const auto codes = read<std::uint32_t>(n);
    const auto mask = read<std::int32_t>(n);
    const std::size_t lo = l > half ? l - half : 0;
    const std::size_t hi = l + half + 1 < n ? l + half + 1 : n;
    const std::uint32_t refs[pd::kTrials] = {};
    pd::LineFit fits[pd::kTrials];
    pd::fit_trials(taps.data(), half, codes.data(), mask.data(), lo, hi, l, refs, fits);
    const pd::LineFit& f = fits[0];
    std::printf("%.17g %.17g %.17g %d\n", f.a, f.b, f.spread, f.spread < pd::kMaxSpread ? 1 : 0);
    return 0;
}

// The fits of every bin through the window table against fit_trials, three
// references as the ray walk has them; the bins where any value differs in
// a bit.
int window() {
    std::size_t half = 0, n = 0;
    std::cin >> half >> n;
    const auto taps = read<float>(2 * half + 1);
    const auto codes = read<std::uint32_t>(n);
    const auto mask = read<std::int32_t>(n);
    if (2 * half >= pd::kTableBins) return 2;
    pd::WindowTable table;
    pd::make_table(taps.data(), 2 * half, table);
    const std::uint32_t refs[pd::kTrials] = {0x80000000u, 0xd5555555u, 0x2aaaaaabu};
    std::size_t differ = 0;
    for (std::size_t l = 0; l < n; ++l) {
        const std::size_t lo = l > half ? l - half : 0;
        const std::size_t hi = l + half + 1 < n ? l + half + 1 : n;
        std::size_t used = 0;
        for (std::size_t m = lo; m < hi; ++m) used += mask[m] != 0 ? 1 : 0;
        pd::LineFit want[pd::kTrials], got[pd::kTrials];
        pd::fit_trials(taps.data(), half, codes.data(), mask.data(), lo, hi, l, refs, want);
        pd::fit_window(table, half, codes.data(), mask.data(), lo, hi, l, used == 2 * half + 1, refs, got);
        differ += std::memcmp(want, got, sizeof want) != 0 ? 1 : 0;
    }
    std::printf("%zu\n", differ);
    return 0;
}

} // namespace

int main() {
    std::string command;
    while (std::cin >> command) {
        int rc = 0;
        if (command == "std" || command == "adp") {
            rc = splines(command);
        } else if (command == "i0") {
            double x = 0;
            std::cin >> x;
            std::printf("%.17g\n", pd::bessel_i0(x));
        } else if (command == "fit") {
            rc = fit();
        } else if (command == "window") {
            rc = window();
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 1;
        }
        if (rc != 0) return rc;
        std::fflush(stdout);
    }
    return 0;
}
