// Polynomial surfaces: the term counts, exact surfaces recovered by the
// fitter (with terms left out), a noisy fit against numpy's least squares
// over the same terms, and the area fit of a sampled function in both
// modes.
#include <cmath>
#include <string>
#include <vector>

#include "../support/radmath_test_support.hpp"

namespace {

TEST(Surfaces, TermCounts) {
    struct Case {
        int order, terms;
    };
    // An order n has (n + 1)(n + 2) / 2 terms, so order 4 has 15. Orders outside 0..4 are clamped:
    // -3 counts as 0 and 9 as 4.
    for (const Case& c : {Case{-3, 1}, Case{0, 1}, Case{1, 3}, Case{2, 6}, Case{4, 15}, Case{9, 15}}) {
        EXPECT_EQ(ixypolyNumTerms(c.order), c.terms) << c.order;
    }
    // The upper triangle of a symmetric matrix over n terms, diagonal included: 15 * 16 / 2 = 120
    // and 3 * 4 / 2 = 6.
    EXPECT_EQ(ixypolyNumUDiag(4), 120);
    EXPECT_EQ(ixypolyNumUDiag(1), 6);
    xypoly_terms t{};
    t.order = 3;
    xypolyMakeXYTerms(&t, 2, 3);
    // Terms are grouped by degree, and within a degree run from pure x to pure y. At (2, 3) the
    // cubic ones are 8, 12, 18 and 27.
    const double want[] = {1, 2, 3, 4, 6, 9, 8, 12, 18, 27};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(t.term[k], want[k]) << k;
}

TEST(Surfaces, PlaneOnAGridDropsToOrderOne) {
    xypoly_lsq lsq;
    xypolyLSQInit(&lsq, 2);
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) xypolyLSQAccum(&lsq, i, j, 2 + 3 * i);
    }
    EXPECT_EQ(lsq.count, 9);
    xypoly_surface s{};
    // A quadratic is requested, but the data are the plane 2 + 3x. The fitter must lower the order
    // to 1 and leave the quadratic coefficients at 0.
    const double rms = fxypolyLSQFitter(&lsq, &s, 2, 0);
    EXPECT_NEAR(rms, 0, 1e-6);
    EXPECT_EQ(s.order, 1);
    EXPECT_NEAR(s.coef[0], 2, 1e-12);
    EXPECT_NEAR(s.coef[1], 3, 1e-12);
    for (int k = 2; k < 6; ++k) EXPECT_EQ(s.coef[k], 0) << k;
    // Leaving the x term out: the best plane without it.
    fxypolyLSQFitter(&lsq, &s, 2, 0x2);
    // Bit 1 of the mask removes term 1, which is x. The grid is symmetric about 0, so 3x averages
    // to 0 and the constant 2 is all that remains.
    EXPECT_EQ(s.coef[1], 0);
    EXPECT_NEAR(s.coef[0], 2, 1e-12);
    EXPECT_NEAR(fxypolyEval(&s, 5, 5), 2, 1e-12);
}

TEST(Surfaces, NoisyCubicLikeNumpyLstsq) {
    rmtest::Random r(21);
    std::vector<double> x, y, z;
    xypoly_lsq lsq;
    xypolyLSQInit(&lsq, 4);
    for (int i = 0; i < 80; ++i) {
        x.push_back(r.uniform(-2, 2));
        y.push_back(r.uniform(-1, 3));
        const double X = x.back(), Y = y.back();
        z.push_back(1 - X + 0.5 * Y + 0.25 * X * Y - 0.1 * Y * Y * Y + r.uniform(-0.02, 0.02));
        xypolyLSQAccum(&lsq, X, Y, z.back());
    }
    xypoly_surface s{};
    const double rms = fxypolyLSQFitter(&lsq, &s, 3, 0); // lower than the accumulator's order
    const auto want = rmtest::python_numbers(
        "x = np.array(" + rmtest::py_list(x) + "); y = np.array(" + rmtest::py_list(y) + "); z = np.array(" +
        rmtest::py_list(z) +
        ")\n"
        "T = np.vstack([x**(d - m) * y**m for d in range(4) for m in range(d + 1)]).T\n"
        "c = np.linalg.lstsq(T, z, rcond=None)[0]\n"
        "for v in c: print(repr(v))\n"
        "print(repr(np.sqrt(np.sum((z - T @ c) ** 2) / len(z))))\n");
    // Ten cubic coefficients, then the rms. The numpy columns follow the library's term order, so
    // the coefficients compare index by index.
    ASSERT_EQ(want.size(), 11u);
    EXPECT_EQ(s.order, 3);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(s.coef[k], want[k], 1e-9) << k;
    EXPECT_NEAR(rms, want[10], 1e-8);
}

TEST(Surfaces, SingularOrEmptyGivesNoFit) {
    zarn::test::Messages messages;
    xypoly_lsq lsq;
    xypolyLSQInit(&lsq, 1);
    // With y = 2x the columns for x and y are proportional, and the data cannot tell their
    // coefficients apart.
    for (int i = 0; i < 5; ++i) xypolyLSQAccum(&lsq, i, 2 * i, i); // all on one line
    xypoly_surface s{};
    // A stale coefficient that the failed fit must clear. Failure is signalled by an rms of 1e10
    // and one reported code for each attempt.
    s.coef[0] = 7;
    EXPECT_EQ(fxypolyLSQFitter(&lsq, &s, 1, 0), 1e10);
    EXPECT_EQ(s.coef[0], 0);
    xypoly_lsq empty;
    xypolyLSQInit(&empty, 1);
    EXPECT_EQ(fxypolyLSQFitter(&empty, &s, 1, 0), 1e10);
    EXPECT_EQ(messages.bare_codes(), (std::vector<std::uint32_t>{rmtest::kNoFit, rmtest::kNoFit}));
}

float ten_plus_x(float x, float) {
    return 10 + x;
}

// Over the sampled area, x in 0..3 and y in 0..1, the value under the root runs from 1 to 6, so
// the root is real.
float root_of_plane(float x, float y) {
    return std::sqrt(1 + x + 2 * y);
}

TEST(Surfaces, AreaFitOfASampledFunction) {
    xypoly_surface s{};
    xypolyAreaFit(&s, ten_plus_x, 1, 0, 0, 2, 0, 2, 0);
    EXPECT_EQ(s.x_min, 0);
    EXPECT_EQ(s.x_max, 2);
    // The offset is the mean of 10 + x over 0..2. The polynomial fits what is left with x taken
    // from the middle of the area: 10 + x = 11 + (x - 1), hence coefficients 0 and 1.
    EXPECT_FLOAT_EQ(s.z_offset, 11);
    EXPECT_NEAR(s.rms, 0, 1e-5);
    EXPECT_EQ(s.order, 1);
    EXPECT_NEAR(s.coef[0], 0, 1e-6);
    EXPECT_NEAR(s.coef[1], 1, 1e-6);
    for (float x : {0.0f, 0.5f, 1.7f}) EXPECT_NEAR(fxypolyAreaEval(&s, x, 1.3f), 10 + x, 1e-5);

    // In square-root mode z|z| is fitted: a plane under the root is exact.
    xypolyAreaFit(&s, root_of_plane, 1, 0, XYPOLY_SQRT_MODE, 0, 3, 0, 1);
    // No offset is removed in this mode, since z|z| = 1 + x + 2y is fitted directly. At (2.5,
    // 0.25) the plane gives 4, and the evaluation returns its root, 2.
    EXPECT_EQ(s.z_offset, 0);
    EXPECT_EQ(s.flags, XYPOLY_SQRT_MODE);
    EXPECT_NEAR(s.rms, 0, 1e-2);
    EXPECT_NEAR(fxypolyAreaEval(&s, 2.5f, 0.25f), std::sqrt(4.0f), 1e-5);
}

} // namespace
