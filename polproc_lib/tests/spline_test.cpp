// The internal numerics of the phase processing, reached through the test
// probe, against SciPy: the standard smoothing spline against
// make_smoothing_spline, the adaptive one against make_smoothing_spline with
// data weights and, with varying penalty weights, against a dense penalised
// least-squares solve over C1 piecewise cubics; I0 against scipy.special.i0;
// the fit spread at its acceptance bound; the ray walk's tabled fits bit for
// bit against fit_trials.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

// The probe's answer to the commands in input.
zarn::test::ProcessResult probe(const std::string& input) {
    const zarn::test::TempDir dir("polproc-probe");
    const std::string path = dir.path("input");
    zarn::test::write_file(path, input);
    zarn::test::RunOptions options;
    options.stdin_path = path;
    return zarn::test::run_program({POLPROC_SPLINE_PROBE}, options);
}

// Runs the probe on random cases and prints one line a case:
// "<what> <largest relative error of g> <of g'>".
const char* const kSplines = R"(
import sys, subprocess, numpy as np
from scipy.interpolate import make_smoothing_spline
probe = sys.argv[1]
rng = np.random.default_rng(20261217)

def run(command, *arrays):
    text = command + ' ' + ' '.join(' '.join(repr(float(v)) for v in a) for a in arrays)
    out = subprocess.run([probe], input=text, capture_output=True, text=True, check=True).stdout.split()
    v = np.array([float(x) for x in out]).reshape(-1, 2)
    return v[:, 0], v[:, 1]

def knots(n):
    return np.cumsum(rng.uniform(0.05, 1.0, n)).astype(np.float32).astype(np.float64)

def rel(a, b):
    return float(np.max(np.abs(a - b)) / max(1.0, float(np.max(np.abs(b)))))

def dense_adaptive(t, y, U, w, a):
    # Hermite unknowns (g_i, g'_i); interval i weighs int g''^2 by w[i+1]/a.
    n = len(t)
    K = np.zeros((2 * n, 2 * n))
    for i in range(n - 1):
        h = t[i + 1] - t[i]
        k = np.array([[12, 6 * h, -12, 6 * h], [6 * h, 4 * h * h, -6 * h, 2 * h * h],
                      [-12, -6 * h, 12, -6 * h], [6 * h, 2 * h * h, -6 * h, 4 * h * h]]) / h ** 3
        ix = [2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 3]
        K[np.ix_(ix, ix)] += w[i + 1] / a * k
    D = np.zeros((2 * n, 2 * n))
    D[0::2, 0::2] = np.diag(U)
    rhs = np.zeros(2 * n)
    rhs[0::2] = U * y
    x = np.linalg.solve(D + K, rhs)
    return x[0::2], x[1::2]

for n in (3, 4, 7, 50, 400):
    for lam in (0.1, 1.0, 30.0, 1e4):
        t = knots(n)
        y = np.sin(t) + rng.normal(0, 0.3, n)
        g, d = run('std %d %r' % (n, lam), t, y)
        if n < 5:  # too few knots for SciPy
            rg, rd = dense_adaptive(t, y, np.ones(n), np.ones(n), lam)
        else:
            s = make_smoothing_spline(t, y, lam=1.0 / lam)
            rg, rd = s(t), s.derivative()(t)
        print('std-%d-%g' % (n, lam), rel(g, rg), rel(d, rd))

for n in (4, 9, 60, 300):
    t = knots(n)
    y = np.cos(2 * t) + rng.normal(0, 0.2, n)
    U = rng.uniform(1.0, 50.0, n)
    for c in (1.0, 7.5):
        a = float(rng.uniform(0.05, 3.0))
        w = np.full(n, c)
        w[0] = a
        g, d = run('adp %d' % n, t, y, w, U)
        if n < 5:
            rg, rd = dense_adaptive(t, y, U, w, a)
        else:
            s = make_smoothing_spline(t, y, w=U, lam=c / a)
            rg, rd = s(t), s.derivative()(t)
        print('adp-equal-%d-%g' % (n, c), rel(g, rg), rel(d, rd))
    a = float(rng.uniform(0.05, 3.0))
    w = rng.uniform(0.01, 80.0, n)
    w[0] = a
    g, d = run('adp %d' % n, t, y, w, U)
    # The knot slopes take sigma_i / w_i from the interval on the left
    # (exact only for equal weights): the values are compared here.
    print('adp-varying-%d' % n, rel(g, dense_adaptive(t, y, U, w, a)[0]), 0.0)
)";

TEST(Splines, SolvesAgreeWithScipy) {
    const auto lines = polproctest::python_lines(kSplines, {POLPROC_SPLINE_PROBE});
    ASSERT_EQ(lines.size(), 5u * 4u + 4u * 3u);
    for (const std::string& line : lines) {
        char what[64] = {};
        double g = 1, d = 1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%63s %lf %lf", what, &g, &d), 3) << line;
        EXPECT_LT(g, 1e-9) << what;
        EXPECT_LT(d, 1e-9) << what;
    }
}

TEST(Splines, FewerThanThreeBinsFailWithoutASolve) {
    const auto r = probe("std 2 1.0 0 1 5 6 adp 2 0 1 5 6 1 1 1 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "failed -1\nfailed -1\n");
}

TEST(Splines, BesselI0OfAbramowitzAndStegun) {
    const auto lines = polproctest::python_lines(R"(
import sys, subprocess, numpy as np, scipy.special
xs = [0.0, 0.3, 1.0, 1.5064, 2.5, 3.7499, 3.75, 6.0, 20.0]
out = subprocess.run([sys.argv[1]], input=' '.join('i0 %r' % x for x in xs), capture_output=True,
                     text=True, check=True).stdout.split()
for x, v in zip(xs, out):
    print(x, abs(float(v) / scipy.special.i0(x) - 1.0))
print(repr(float(np.float32(float(out[3])))))
)",
                                                 {POLPROC_SPLINE_PROBE});
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        double x = 0, err = 1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf", &x, &err), 2);
        EXPECT_LT(err, 2e-7) << "x = " << x;
    }
    // The window's normalisation, I0(1.5064) in single precision.
    EXPECT_EQ(lines.back(), "1.6530262231826782");
}

// Codes 2^31 +- K about a flat line, weights 1 1 12 1 1: the spread is
// K/2 exactly, 715827882.5 for K = 0x55555555, one sixth of the period.
TEST(Splines, FitSpreadOfASixthIsRejected) {
    const auto fit = [](std::uint32_t K) {
        const std::uint32_t c = 0x80000000u;
        const std::string codes = std::to_string(c + K) + " " + std::to_string(c - K) + " " +
                                  std::to_string(c) + " " + std::to_string(c - K) + " " +
                                  std::to_string(c + K);
        const auto r = probe("fit 2 5 2 1 1 12 1 1 " + codes + " 1 1 1 1 1");
        EXPECT_EQ(r.status, 0) << r.err;
        double a = 0, b = 1, spread = 0;
        int accepted = -1;
        EXPECT_EQ(std::sscanf(r.out.c_str(), "%lf %lf %lf %d", &a, &b, &spread, &accepted), 4) << r.out;
        EXPECT_EQ(a, 2147483648.0);
        EXPECT_EQ(b, 0.0);
        return std::make_pair(spread, accepted);
    };
    EXPECT_EQ(fit(0x55555555u), std::make_pair(715827882.5, 0));
    EXPECT_EQ(fit(0x55555554u), std::make_pair(715827882.0, 1));
    // One valid bin: no line, an infinite spread.
    const auto r = probe("fit 1 3 1 1 1 1 5 6 7 0 1 0");
    EXPECT_EQ(r.out, "0 0 inf 0\n");
}

// Random phase codes along folding lines, under masks that keep every bin,
// most, runs of them or few: the tabled fits of the ray walk give the bits
// of fit_trials at every bin, full windows and the ray's ends included.
TEST(Splines, TabledFitsAreFitTrialsBitForBit) {
    struct Case {
        std::size_t half, n;
        int mask_kind; // 0 all, 1 nine in ten, 2 runs of 37, 3 one in three
    };
    std::mt19937 gen(20261217);
    for (const Case& c : {Case{10, 400, 0}, Case{10, 400, 1}, Case{10, 400, 2}, Case{10, 400, 3},
                          Case{1, 50, 1}, Case{3, 9, 0}, Case{127, 600, 0}, Case{127, 600, 1}}) {
        SCOPED_TRACE("half " + std::to_string(c.half) + " mask " + std::to_string(c.mask_kind));
        std::uniform_real_distribution<float> tap(0.001f, 0.2f);
        std::string input = "window " + std::to_string(c.half) + " " + std::to_string(c.n);
        for (std::size_t i = 0; i < 2 * c.half + 1; ++i) input += " " + std::to_string(tap(gen));
        std::uint32_t code = static_cast<std::uint32_t>(gen());
        const auto step = static_cast<std::uint32_t>(gen() % 40000000u);
        for (std::size_t i = 0; i < c.n; ++i) {
            code += step + static_cast<std::uint32_t>(gen() % 200000000u);
            input += " " + std::to_string(code);
        }
        for (std::size_t i = 0; i < c.n; ++i) {
            const bool keep = c.mask_kind == 0   ? true
                              : c.mask_kind == 1 ? gen() % 10 != 0
                              : c.mask_kind == 2 ? (i / 37) % 3 != 1
                                                 : gen() % 3 == 0;
            input += keep ? " 1" : " 0";
        }
        const auto r = probe(input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "0\n");
    }
}

} // namespace
