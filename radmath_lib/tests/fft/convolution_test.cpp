// Convolution and the recursive filter against scipy.signal.lfilter, whose
// feed-forward coefficients run the other way and whose feedback carries
// the opposite sign.
#include <vector>

#include "../support/radmath_test_support.hpp"

namespace {

TEST(Convolution, WindowAtTheEdgesAndWithAnExtension) {
    const std::vector<complex_pair> x = {{1, 10}, {2, 20}, {3, 30}, {4, 40}};
    const float h[] = {100, 10, 1, 0.5f};
    // At index 0 only h[2] meets x[0].
    complex_pair v = cfconvolute(x.data(), 0, 4, h, 3, 0);
    EXPECT_FLOAT_EQ(v.re, 1);
    EXPECT_FLOAT_EQ(v.im, 10);
    v = cfconvolute(x.data(), 2, 4, h, 3, 0); // 100 x0 + 10 x1 + 1 x2
    EXPECT_FLOAT_EQ(v.re, 123);
    EXPECT_FLOAT_EQ(v.im, 1230);
    v = cfconvolute(x.data(), 2, 4, h, 3, 1); // and h[3] x3
    EXPECT_FLOAT_EQ(v.re, 125);
    v = cfconvolute(x.data(), 3, 4, h, 3, 1); // x4 would lie beyond n
    EXPECT_FLOAT_EQ(v.re, 234);
    v = cfconvolute(x.data(), -1, 4, h, 3, 0); // an empty window
    EXPECT_EQ(v.re, 0);
    EXPECT_EQ(v.im, 0);
}

TEST(Convolution, FilterMatchesScipyLfilter) {
    const int n = 40;
    rmtest::Random r(5);
    std::vector<complex_pair> x(n);
    std::vector<double> xr(n), xi(n);
    for (int i = 0; i < n; ++i) {
        x[i] = {static_cast<float>(r.uniform(-1, 1)), static_cast<float>(r.uniform(-1, 1))};
        xr[i] = x[i].re;
        xi[i] = x[i].im;
    }
    const std::vector<float> a = {0.25f, -0.5f, 1.0f}; // a[na - 1] meets x[i]
    const std::vector<float> b = {-0.2f, 0.5f};        // b[nb - 1] meets y[i - 1]
    std::vector<complex_pair> y(n);
    cffilter(y.data(), x.data(), n, b.data(), 2, a.data(), 3);

    const auto want = rmtest::python_numbers(
        "x = np.array(" + rmtest::py_list(xr) + ") + 1j * np.array(" + rmtest::py_list(xi) +
        ")\n"
        "y = scipy.signal.lfilter([1.0, -0.5, 0.25], [1.0, -0.5, 0.2], x)\n"
        "for v in y: print(repr(v.real)); print(repr(v.imag))\n");
    ASSERT_EQ(want.size(), 2u * n);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(y[i].re, want[2 * i], 1e-5) << i;
        EXPECT_NEAR(y[i].im, want[2 * i + 1], 1e-5) << i;
    }

    // In place gives the same: the feed-forward sum reads the inputs, not
    // the outputs that replace them.
    std::vector<complex_pair> z = x;
    cffilter(z.data(), z.data(), n, b.data(), 2, a.data(), 3);
    for (int i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(z[i].re, y[i].re) << i;
        EXPECT_FLOAT_EQ(z[i].im, y[i].im) << i;
    }
}

TEST(Convolution, NoFeedForwardGivesZeros) {
    std::vector<complex_pair> x = {{1, 1}, {2, 2}, {3, 3}};
    std::vector<complex_pair> y(3, {7, 7});
    const float b[] = {0.5f};
    cffilter(y.data(), x.data(), 3, b, 1, nullptr, 0);
    for (const auto& v : y) {
        EXPECT_EQ(v.re, 0);
        EXPECT_EQ(v.im, 0);
    }
}

} // namespace
