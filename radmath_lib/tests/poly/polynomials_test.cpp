// Polynomial arithmetic on exact cases, real roots against numpy.roots,
// the graph length against the closed form, and the plane triangles
// against triangles of known shape.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "../support/radmath_test_support.hpp"

namespace {

// A polynomial from its coefficients, lowest first, usable where a record
// or a pointer to one is wanted.
struct Poly {
    // The pointer conversion refers to this object's own record. For a temporary P(...) in a call
    // it is valid until the full expression ends, so it must not be kept.
    poly8 v{};
    operator const poly8*() const { return &v; }
    operator poly8() const { return v; }
};

// The order comes from the length alone, and zero leading coefficients count: P({-1, 0}) has order
// 1. The list must fit into coef.
Poly P(std::initializer_list<double> c) {
    Poly p;
    p.v.order = static_cast<int>(c.size()) - 1;
    std::copy(c.begin(), c.end(), p.v.coef);
    return p;
}

// Coefficients above the order are not compared. A wrong order ends only this helper; the calling
// test goes on.
void expect_poly(const poly8& got, const poly8& want) {
    ASSERT_EQ(got.order, want.order);
    for (int k = 0; k <= want.order; ++k) EXPECT_NEAR(got.coef[k], want.coef[k], 1e-12) << "coef " << k;
}

TEST(Polynomials, SumsAndDifferencesKeepTheLargerOrder) {
    poly8 out{};
    poly_add(P({1, 2, 3}), P({1, 1, 1, 1, 1}), &out);
    expect_poly(out, P({2, 3, 4, 1, 1}));
    // Everything cancels, yet the result keeps order 1 with two zero coefficients. The order is
    // not trimmed.
    poly_add(P({1, 1}), P({-1, -1}), &out);
    expect_poly(out, P({0, 0}));
    poly_sub(P({1, 2}), P({0, 0, 5}), &out);
    expect_poly(out, P({1, 2, -5}));
}

TEST(Polynomials, ProductsAndTheirLimit) {
    zarn::test::Messages messages;
    poly8 a = P({1, 1});
    // The output is also both inputs, so the product must not overwrite coefficients it has yet to
    // read: (1 + x)^2 = 1 + 2x + x^2.
    poly_mpy(&a, &a, &a);
    expect_poly(a, P({1, 2, 1}));
    poly8 out{};
    poly_mpy(P({2, 0, 1}), P({-1, 3}), &out);
    expect_poly(out, P({-2, 6, -1, 3}));
    EXPECT_TRUE(messages.bare_codes().empty());
    // Seven coefficients make order 6, and the square would need order 12, above the limit of 11.
    // The result is the zero polynomial and one code is reported.
    const poly8 six = P({1, 1, 1, 1, 1, 1, 1});
    poly_mpy(&six, &six, &out);
    expect_poly(out, P({0}));
    EXPECT_EQ(messages.bare_codes(), std::vector<std::uint32_t>{rmtest::kBadPolyOrder});
}

TEST(Polynomials, Division) {
    zarn::test::Messages messages;
    poly8 q{}, r{};
    // (x^2 - 1) / (x - 1) = x + 1 exactly; the remainder is a zero of order 0.
    poly_div(P({-1, 0, 1}), P({-1, 1}), &q, &r);
    expect_poly(q, P({1, 1}));
    expect_poly(r, P({0}));
    // The dividend has a lower order than the divisor, so the quotient is 0 and the dividend
    // itself is the remainder.
    poly_div(P({3}), P({-1, 1}), &q, &r);
    expect_poly(q, P({0}));
    expect_poly(r, P({3}));
    // (x^3 + 2x + 5) / (x^2 + 1): quotient x, remainder x + 5.
    poly_div(P({5, 2, 0, 1}), P({1, 0, 1}), &q, &r);
    expect_poly(q, P({0, 1}));
    expect_poly(r, P({5, 1}));
    // A constant divisor: no remainder coefficients at all.
    poly_div(P({4, 6}), P({2}), &q, &r);
    expect_poly(q, P({2, 3}));
    // Order -1 stands for a polynomial without coefficients, and evaluating it must give 0.
    EXPECT_EQ(r.order, -1);
    EXPECT_EQ(fpoly_eval8(&r, 3.0), 0.0);
    EXPECT_TRUE(messages.bare_codes().empty());
    // The divisor has order 1 but a leading coefficient of 0, by which the division would have to
    // divide. Both results are cleared and one code is reported.
    poly_div(P({-1, 0, 1}), P({-1, 0}), &q, &r);
    expect_poly(q, P({0}));
    expect_poly(r, P({0}));
    EXPECT_EQ(messages.bare_codes(), std::vector<std::uint32_t>{rmtest::kZeroDivisor});
}

TEST(Polynomials, DerivativeEvaluationComposition) {
    zarn::test::Messages messages;
    poly8 d{};
    poly_deriv(P({7}), &d);
    expect_poly(d, P({0}));
    poly8 cube = P({0, 0, 0, 1});
    // Source and destination are the same record, so each coefficient must be read before it is
    // replaced.
    poly_deriv(&cube, &cube);
    expect_poly(cube, P({0, 0, 3}));
    const poly8 p = P({1, -2, 0, 0.5});
    EXPECT_DOUBLE_EQ(fpoly_eval8(&p, 2.0), 1 - 4 + 4);
    EXPECT_FLOAT_EQ(fpoly_eval(&p, -1.0f), 1 + 2 - 0.5f);
    poly8 out{};
    // The first argument is the outer polynomial: x^2 at 1 + x gives 1 + 2x + x^2.
    poly_at_poly(P({0, 0, 1}), P({1, 1}), &out);
    expect_poly(out, P({1, 2, 1}));
    poly_at_poly(P({1, 2, 3}), P({0, 2}), &out); // 1 + 4x + 12x^2
    expect_poly(out, P({1, 4, 12}));
    EXPECT_TRUE(messages.bare_codes().empty());
    // Orders multiply under composition: 4 * 3 = 12 is over the limit, so the result is zero and
    // the code is reported.
    poly_at_poly(P({1, 1, 1, 1, 1}), P({0, 0, 0, 1}), &out);
    expect_poly(out, P({0}));
    EXPECT_EQ(messages.bare_codes(), std::vector<std::uint32_t>{rmtest::kBadPolyOrder});
}

TEST(Polynomials, RealRootsLikeNumpy) {
    int count = -1;
    double roots[11];
    poly_zeros8(P({2, -3, 1}), &count, roots);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(roots[0], 1, 1e-9);
    EXPECT_NEAR(roots[1], 2, 1e-9);
    poly_zeros8(P({1, 0, 1}), &count, roots);
    EXPECT_EQ(count, 0);

    // (x - 1)(x + 2)(x - 3.5)(x + 0.25)(x - 7), expanded by numpy.
    const auto c = rmtest::python_numbers("for v in np.poly([1, -2, 3.5, -0.25, 7])[::-1]: print(repr(v))\n");
    // Five roots give six coefficients. numpy lists the highest power first, hence the reversal
    // before they are copied into the record.
    ASSERT_EQ(c.size(), 6u);
    poly8 p{};
    p.order = 5;
    std::copy(c.begin(), c.end(), p.coef);
    poly_zeros8(&p, &count, roots);
    ASSERT_EQ(count, 5);
    std::vector<double> got(roots, roots + 5);
    // Sorted so that the check does not depend on the order in which the roots are found.
    std::sort(got.begin(), got.end());
    const std::vector<double> want = {-2, -0.25, 1, 3.5, 7};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], 1e-8) << i;

    // Two real roots and a complex pair: the real ones are found, then the
    // search gives up on the quadratic that is left.
    poly8 mixed{};
    poly_mpy(P({-6, 1, 1}), P({1, 0, 1}), &mixed); // (x - 2)(x + 3)(x^2 + 1)
    poly_zeros8(&mixed, &count, roots);
    ASSERT_EQ(count, 2);
    std::sort(roots, roots + 2);
    EXPECT_NEAR(roots[0], -3, 1e-8);
    EXPECT_NEAR(roots[1], 2, 1e-8);
}

TEST(Polynomials, GraphLength) {
    const double unit[2] = {0, 1};
    const double backwards[2] = {1, 0};
    EXPECT_NEAR(fpoly_length8(P({0, 1}), unit), std::sqrt(2.0), 1e-12);
    // An interval whose end lies before its start has length 0, not a negative one.
    EXPECT_EQ(fpoly_length8(P({0, 1}), backwards), 0);
    // x^2 over 0..1: (2 sqrt 5 + asinh 2)/4, the polyline a little shorter.
    const double exact = (2 * std::sqrt(5.0) + std::asinh(2.0)) / 4;
    const double got = fpoly_length8(P({0, 0, 1}), unit);
    // The length is summed over straight chords, which cannot exceed the curve they span, so the
    // result must fall just below the exact value.
    EXPECT_LT(got, exact);
    EXPECT_NEAR(got, exact, 1e-5);
}

TEST(Triangles, SideSideAngle) {
    const double deg = 3.14159265358979 / 180;
    double c = 9, B = 9, C = 9;
    // sin B = 2 * sin 30 / 1 = 1, so B is a right angle, C is 60 degrees and c is sqrt 3. Near a
    // sine of 1 a tiny rounding error moves the angle a lot, hence the loose 1e-6.
    ASSERT_EQ(triangle_ssa(&c, &B, &C, 1, 2, 30 * deg), 1);
    EXPECT_NEAR(B, 90 * deg, 1e-6);
    EXPECT_NEAR(C, 60 * deg, 1e-6);
    EXPECT_NEAR(c, std::sqrt(3.0), 1e-6);
    // sin B would be 3 * 0.5 / 1 = 1.5, so no such triangle exists; 0 is returned and c is
    // cleared.
    EXPECT_EQ(triangle_ssa(&c, &B, &C, 1, 3, 30 * deg), 0);
    EXPECT_EQ(c, 0);
    // An obtuse angle has to face the longest side, but here 1 faces it and the other side is 2.
    EXPECT_EQ(triangle_ssa(&c, &B, &C, 1, 2, 120 * deg), 0);
    EXPECT_EQ(triangle_ssa(&c, &B, &C, -1, 2, 0.5), 0);
    // A triangle of known shape: sides 5, 4 and the angle opposite 5.
    const double a = 5, b = 4, cc = 6;
    const double A = std::acos((b * b + cc * cc - a * a) / (2 * b * cc));
    // The side opposite the given angle is the longer of the two, 5 against 4, so only one
    // triangle fits and c must come back as 6.
    ASSERT_EQ(triangle_ssa(&c, &B, &C, a, b, A), 1);
    EXPECT_NEAR(c, cc, 1e-12);
    EXPECT_NEAR(B, std::acos((a * a + cc * cc - b * b) / (2 * a * cc)), 1e-12);
    EXPECT_NEAR(A + B + C, 3.14159265358979, 1e-12);
    // A zero angle: a flat triangle.
    ASSERT_EQ(triangle_ssa(&c, &B, &C, 2, 1, 0), 1);
    // With A = 0 the sides lie on one line: c = 2 + 1 = 3, and C takes the whole half turn.
    EXPECT_EQ(c, 3);
    EXPECT_EQ(C, 3.14159265358979);
}

TEST(Triangles, SideAngleSide) {
    const double deg = 3.14159265358979 / 180;
    double c = 0, A = 0, B = 0;
    ASSERT_EQ(triangle_sas(&c, &A, &B, 1, 1, 60 * deg), 1);
    EXPECT_NEAR(c, 1, 1e-12);
    EXPECT_NEAR(A, 60 * deg, 1e-9);
    EXPECT_NEAR(B, 60 * deg, 1e-9);
    for (const auto& [a, b, cc] :
         {std::tuple{3.0, 4.0, 5.0}, std::tuple{4.0, 3.0, 5.0}, std::tuple{7.0, 2.0, 6.0}}) {
        // The law of cosines gives C from three known sides, and the function must recover the
        // rest. In 7, 2, 6 the angle A is obtuse, as 4 + 36 < 49, so an arcsine alone would give
        // the wrong angle.
        const double C = std::acos((a * a + b * b - cc * cc) / (2 * a * b));
        ASSERT_EQ(triangle_sas(&c, &A, &B, a, b, C), 1);
        EXPECT_NEAR(c, cc, 1e-12);
        EXPECT_NEAR(A, std::acos((b * b + cc * cc - a * a) / (2 * b * cc)), 1e-7);
        EXPECT_NEAR(B, std::acos((a * a + cc * cc - b * b) / (2 * a * cc)), 1e-7);
    }
    // Equal sides with no angle between them collapse the third side to 0, and the base angles
    // take the limit of pi/2.
    ASSERT_EQ(triangle_sas(&c, &A, &B, 2, 2, 0), 1);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(A, 1.570796326794895);
    // A side of 0 is refused, and so is an angle of 4, which is beyond pi.
    EXPECT_EQ(triangle_sas(&c, &A, &B, 1, 0, 1), 0);
    EXPECT_EQ(triangle_sas(&c, &A, &B, 1, 1, 4), 0);
}

} // namespace
