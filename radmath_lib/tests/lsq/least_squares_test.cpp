// Least squares and matrices on problems with known solutions (exact
// polynomial data, a Numerical Recipes style straight line and exponential
// decay) and against numpy's solvers on noisy data.
#include <cmath>
#include <string>
#include <vector>

#include "../support/radmath_test_support.hpp"

namespace {

// Row pointers over a contiguous n x m matrix.
struct Matrix {
    // Each row pointer aims into data, so data must keep its buffer while rows is in use. A copied
    // Matrix would carry pointers into the original's storage. Entries start at zero.
    Matrix(int n, int m) : data(static_cast<std::size_t>(n) * m), rows(n) {
        for (int i = 0; i < n; ++i) rows[i] = data.data() + static_cast<std::size_t>(i) * m;
    }
    std::vector<double> data;
    std::vector<double*> rows;
    double** p() { return rows.data(); }
};

// Builds numpy source text rather than an array. The -1 lets numpy work out the column count, so
// the length of v must be a multiple of n: 8 values with n = 4 become 4 x 2.
std::string np_matrix(const std::vector<double>& v, int n) {
    return "np.array(" + rmtest::py_list(v) + ").reshape(" + std::to_string(n) + ", -1)";
}

// gaussj works in place: afterwards A holds the inverse and B the solutions, one column per
// right-hand side. The numbers are checked against numpy, then the two flat-array inverters
// against the same values.
TEST(GaussJordan, SolvesAndInvertsLikeNumpy) {
    const int n = 4;
    const std::vector<double> a = {4, -2, 1, 3, 3, 6, -4, 2, 2, 1, 8, -5, 1, 3, -2, 7};
    const std::vector<double> b = {1, 2, 3, 4, 5, 6, 7, 8};
    Matrix A(n, n), B(n, 2);
    A.data = a;
    B.data = b;
    // Assigning a vector may replace its buffer, so the row pointers are set again after the
    // copies: four columns a row in A, two in B.
    for (int i = 0; i < n; ++i) A.rows[i] = A.data.data() + 4 * i, B.rows[i] = B.data.data() + 2 * i;
    ASSERT_EQ(gaussj(A.p(), n, B.p(), 2), 0);
    const auto want = rmtest::python_numbers("a = " + np_matrix(a, 4) + "\nb = " + np_matrix(b, 4) +
                                             "\nfor v in np.linalg.inv(a).ravel(): print(repr(v))\n"
                                             "for v in np.linalg.solve(a, b).ravel(): print(repr(v))\n");
    // 16 inverse entries followed by 8 solution entries. The indices below rely on this layout,
    // hence an assertion that ends the test.
    ASSERT_EQ(want.size(), 24u);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(A.data[i], want[i], 1e-13) << i;
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(B.data[i], want[16 + i], 1e-13) << i;

    // A was overwritten by its inverse, so the inverters get a fresh copy of a. They report
    // success with 1, where gaussj uses 0.
    std::vector<double> c = a, inv(16), single_inv(16);
    ASSERT_EQ(idouble_matrix_invert(c.data(), inv.data(), n), 1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(inv[i], want[i], 1e-13) << i;
    std::vector<float> f(a.begin(), a.end()), finv(16);
    ASSERT_EQ(isingle_matrix_invert(f.data(), finv.data(), n), 1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(finv[i], want[i], 1e-5) << i;
}

TEST(GaussJordan, SingularMatrices) {
    // The child process lets the test read what gaussj writes to the error stream. The exit code
    // carries the verdict: 0 only if gaussj returned 1.
    const auto r = zarn::test::run_in_child([] {
        // Equal rows: subtracting the first from the second leaves 0 0, so the second column has
        // no pivot. With no right-hand sides, b is null and its count 0.
        double row0[2] = {1, 1}, row1[2] = {1, 1};
        double* a[2] = {row0, row1};
        std::_Exit(gaussj(a, 2, nullptr, 0) == 1 ? 0 : 1);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "gaussj: Singular Matrix-2\n");
    // A matrix of NaNs offers no pivot: singular, not a read outside it.
    const auto nan = zarn::test::run_in_child([] {
        // Ordered comparisons with NaN are false, so a search for the largest element selects
        // nothing.
        double row0[2] = {NAN, NAN}, row1[2] = {NAN, NAN};
        double* a[2] = {row0, row1};
        std::_Exit(gaussj(a, 2, nullptr, 0) == 1 ? 0 : 1);
    });
    EXPECT_EQ(nan.status, 0);
    EXPECT_EQ(nan.err, "gaussj: Singular Matrix-2\n");

    // The first column is all zero, so the matrix has no inverse. Here 0 is the failure code.
    std::vector<double> zero_col = {0, 1, 0, 2}, inv(4);
    EXPECT_EQ(idouble_matrix_invert(zero_col.data(), inv.data(), 2), 0);
    std::vector<float> fz = {0, 1, 0, 2}, finv(4);
    EXPECT_EQ(isingle_matrix_invert(fz.data(), finv.data(), 2), 0);
    const double x[2] = {1, 2};
    // An empty product is 0; over both elements it is 1*1 + 2*2 = 5.
    EXPECT_EQ(double_dot_product(x, x, 0), 0);
    EXPECT_EQ(double_dot_product(x, x, 2), 5);
}

// The points (0, 1), (1, 3), (2, 5) lie on y = 1 + 2x. After the good fit come the refusals: an
// order above that of the sums, a negative order, a single point and a total weight of zero.
TEST(LsqSums, StraightLineAndOrders) {
    lsq_sums s;
    EXPECT_EQ(lsq_init(&s, 12), rmtest::kLsqBadOrder);
    // 11 is the highest order accepted. The next call initialises the same record again, this time
    // for the line.
    EXPECT_EQ(lsq_init(&s, 11), MESSAGE_SUCCESS);
    ASSERT_EQ(lsq_init(&s, 1), MESSAGE_SUCCESS);
    EXPECT_EQ(ilsq_accum(&s, 0, 1, 1), 1);
    EXPECT_EQ(ilsq_accum(&s, 1, 3, 1), 2);
    EXPECT_EQ(ilsq_accum(&s, 2, 5, 1), 3);
    poly8 p{};
    // An impossible rms, so that the check below shows the fit stored one.
    double rms = -1;
    ASSERT_EQ(polyfit_stats8(&s, &p, &rms, 1), MESSAGE_SUCCESS);
    EXPECT_EQ(p.order, 1);
    EXPECT_NEAR(p.coef[0], 1, 1e-12);
    EXPECT_NEAR(p.coef[1], 2, 1e-12);
    EXPECT_NEAR(rms, 0, 1e-6);
    // A stale order that the refused fit must clear. The sums were gathered for order 1 and lack
    // the higher powers a quadratic needs.
    p.order = 5;
    EXPECT_EQ(polyfit_stats8(&s, &p, &rms, 2), rmtest::kLsqBadOrder);
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(p.coef[0], 0);
    EXPECT_EQ(polyfit_stats8(&s, &p, &rms, -1), rmtest::kLsqBadOrder);
    double mx = 0, my = 0;
    // Returns the number of points and stores the means: (0 + 1 + 2) / 3 = 1 and (1 + 3 + 5) / 3 =
    // 3.
    EXPECT_EQ(ilsq_stats8(&s, &mx, &my), 3);
    EXPECT_DOUBLE_EQ(mx, 1);
    EXPECT_DOUBLE_EQ(my, 3);

    lsq_sums one;
    lsq_init(&one, 1);
    // One point leaves the slope of a line open, so the single-precision variant must report no
    // fit and clear both the polynomial and the rms.
    ilsq_accum(&one, 2, 3, 1);
    p.order = 3;
    float frms = -1;
    EXPECT_EQ(polyfit_stats(&one, &p, &frms, 1), rmtest::kNoFit);
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(frms, 0);

    lsq_sums weightless;
    lsq_init(&weightless, 2);
    // A point of weight 0 still counts as a point, but the weights sum to 0. The means must come
    // out as 0 instead of 0/0.
    ilsq_accum(&weightless, 2, 3, 0);
    mx = my = 9;
    EXPECT_EQ(ilsq_stats8(&weightless, &mx, &my), 1);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 0);
    EXPECT_EQ(polyfit_stats8(&weightless, &p, &rms, 1), rmtest::kNoFit);
}

// For each order, 2 * order + 3 evenly spaced points run from -1 to 1, more than the order + 1
// coefficients need. Order 2 gives 7 points, a third apart.
TEST(LsqSums, ExactPolynomialDataIsRecovered) {
    const double coef[] = {0.5, -1.25, 2.0, 0.75, -0.5, 0.125, 1.5};
    for (int order = 0; order <= 6; ++order) {
        SCOPED_TRACE(order);
        lsq_sums s;
        ASSERT_EQ(lsq_init(&s, static_cast<unsigned>(order)), MESSAGE_SUCCESS);
        for (int i = 0; i < 2 * order + 3; ++i) {
            const double x = -1 + 2.0 * i / (2 * order + 2);
            double y = 0;
            // Horner's scheme from the highest coefficient down. For order 2 at x = 1: 2, then 2 -
            // 1.25 = 0.75, then 0.75 + 0.5 = 1.25.
            for (int k = order; k >= 0; --k) y = y * x + coef[k];
            ilsq_accum(&s, x, y, 1 + i % 3); // the weights do not matter for exact data
        }
        poly8 p{};
        double rms = 1;
        ASSERT_EQ(polyfit_stats8(&s, &p, &rms, order), MESSAGE_SUCCESS);
        EXPECT_EQ(p.order, order);
        for (int k = 0; k <= order; ++k) EXPECT_NEAR(p.coef[k], coef[k], 1e-9) << k;
        EXPECT_NEAR(rms, 0, 1e-6);
    }
}

// One set of sums gathered for order 3 serves the fits of order 1, 2 and 3. Each is compared with
// numpy's weighted polyfit, and then merging of sums is checked.
TEST(LsqSums, WeightedPolynomialsLikeNumpyPolyfit) {
    rmtest::Random r(11);
    std::vector<double> x, y, w;
    for (int i = 0; i < 40; ++i) {
        const double xi = r.uniform(-2, 3);
        x.push_back(xi);
        y.push_back(0.5 - 1.5 * xi + 0.25 * xi * xi * xi + r.uniform(-0.1, 0.1));
        w.push_back(r.uniform(0.5, 2));
    }
    lsq_sums s;
    ASSERT_EQ(lsq_init(&s, 3), MESSAGE_SUCCESS);
    for (std::size_t i = 0; i < x.size(); ++i) ilsq_accum(&s, x[i], y[i], w[i]);
    // numpy weighs the residual, not its square: w = sqrt(weight).
    const auto want = rmtest::python_numbers("x = np.array(" + rmtest::py_list(x) + "); y = np.array(" +
                                             rmtest::py_list(y) + "); w = np.array(" + rmtest::py_list(w) +
                                             ")\n"
                                             "for order in (1, 2, 3):\n"
                                             "    c = np.polyfit(x, y, order, w=np.sqrt(w))\n"
                                             "    res = y - np.polyval(c, x)\n"
                                             "    for v in c[::-1]: print(repr(v))\n"
                                             "    print(repr(np.sqrt(np.sum(w * res * res) / np.sum(w))))\n");
    // k walks through numpy's output: for each order its coefficients, lowest first, then the
    // weighted rms. That is 3, 4 and 5 values for orders 1, 2 and 3.
    std::size_t k = 0;
    for (int order = 1; order <= 3; ++order) {
        poly8 p{};
        double rms = 0;
        ASSERT_EQ(polyfit_stats8(&s, &p, &rms, order), MESSAGE_SUCCESS);
        for (int i = 0; i <= order; ++i) EXPECT_NEAR(p.coef[i], want[k++], 1e-9) << order << " " << i;
        EXPECT_NEAR(rms, want[k++], 1e-7) << order;
    }

    // Two halves merged are the whole; a source of lower order lowers the
    // destination's.
    lsq_sums a, b;
    lsq_init(&a, 3);
    lsq_init(&b, 3);
    // The first 15 points go to a and the other 25 to b, so the merge must return 40. The merged
    // fit is compared within a tolerance because the additions happen in another order.
    for (std::size_t i = 0; i < x.size(); ++i) ilsq_accum(i < 15 ? &a : &b, x[i], y[i], w[i]);
    EXPECT_EQ(ilsq_merge(&a, &b), 40);
    poly8 merged{}, whole{};
    polyfit_stats8(&a, &merged, nullptr, 3);
    polyfit_stats8(&s, &whole, nullptr, 3);
    for (int i = 0; i <= 3; ++i) EXPECT_NEAR(merged.coef[i], whole.coef[i], 1e-10);
    lsq_sums low;
    lsq_init(&low, 1);
    ilsq_accum(&low, 1, 1, 1);
    // The count still grows, to 41, but low has sums only for a line. The merged record can then
    // support no more than order 1, and the cubic fit that worked before is refused.
    EXPECT_EQ(ilsq_merge(&a, &low), 41);
    EXPECT_EQ(a.order, 1);
    EXPECT_EQ(polyfit_stats8(&a, &merged, nullptr, 3), rmtest::kLsqBadOrder);
}

// The line is described by its angle and a signed offset, mean x * sin(angle) - mean y *
// cos(angle). For the vertical line x = 2 at angle -pi/2 that is 2 * -1 = -2; for y = 3 at angle 0
// it is -3.
TEST(LsqSums, OrthogonalLine) {
    struct Case {
        std::vector<std::pair<double, double>> points;
        double angle, offset, across;
    };
    const double half_pi = 1.570796326794895;
    for (const Case& c :
         {Case{{{0, 0}, {1, 1}}, 0.7853981633974483, 0, 0}, Case{{{2, 0}, {2, 1}}, -half_pi, -2, 0},
          Case{{{0, 3}, {1, 3}, {5, 3}}, 0, -3, 0}}) {
        lsq_sums s;
        lsq_init(&s, 1);
        for (const auto& [x, y] : c.points) ilsq_accum(&s, x, y, 1);
        // Starting values that match none of the expected ones, so an output left unwritten fails
        // the checks.
        double angle = 9, offset = 9, across = 9, along = 9;
        normfit_stats(&s, &angle, &offset, &across, &along);
        EXPECT_NEAR(angle, c.angle, 1e-9);
        EXPECT_NEAR(offset, c.offset, 1e-9);
        EXPECT_NEAR(across, c.across, 1e-7);
        EXPECT_GT(along, 0);
    }
    // A scatter: the direction of numpy's principal axis, the spread across
    // it from the smaller eigenvalue.
    rmtest::Random r(4);
    std::vector<double> x, y;
    lsq_sums s;
    lsq_init(&s, 1);
    for (int i = 0; i < 50; ++i) {
        // Points spread along direction 0.4 rad through (1, 2), with much smaller noise in both
        // coordinates, so the long axis is well defined.
        const double t = r.uniform(-5, 5);
        x.push_back(1 + t * std::cos(0.4) + r.uniform(-0.3, 0.3));
        y.push_back(2 + t * std::sin(0.4) + r.uniform(-0.3, 0.3));
        ilsq_accum(&s, x.back(), y.back(), 1);
    }
    double angle = 0, offset = 0, across = 0, along = 0;
    normfit_stats(&s, &angle, &offset, &across, &along);
    const auto want = rmtest::python_numbers("x = np.array(" + rmtest::py_list(x) + "); y = np.array(" +
                                             rmtest::py_list(y) +
                                             ")\n"
                                             "w, v = np.linalg.eigh(np.cov(np.vstack([x, y]), bias=True))\n"
                                             "d = v[:, 1]\n"
                                             "print(repr(np.arctan2(d[1], d[0]) % np.pi)); "
                                             "print(repr(np.sqrt(w[0]))); print(repr(np.sqrt(w[1])))\n");
    // eigh sorts eigenvalues in ascending order: the first belongs to the spread across the line,
    // the second to the one along it. bias=True divides by n, which makes their roots comparable
    // with the rms distances.
    ASSERT_EQ(want.size(), 3u);
    // A line has no sense of direction, so angle and angle + pi are the same line. numpy's angle
    // was reduced to 0..pi, and a negative one is shifted to match.
    double dir = angle < 0 ? angle + 3.14159265358979 : angle;
    EXPECT_NEAR(dir, want[0], 1e-9);
    EXPECT_NEAR(across, want[1], 1e-9);
    EXPECT_NEAR(along, want[2], 1e-9);
    // Element 1 of sum_wx is the sum of x and element 0 of sum_wyx the sum of y. With 50 unit
    // weights, dividing by 50 gives the means.
    EXPECT_NEAR(offset, (s.sum_wx[1] * std::sin(angle) - s.sum_wyx[0] * std::cos(angle)) / 50, 1e-12);
}

// y = a0 + a1 x + a2 x^2 at x_i, fitted by lfit: the model returns the data
// less the fixed parameters' part, so that the fitted ones start at 0.
struct Quadratic {
    std::vector<double> x, y;
};

// Fills the basis 1, x, x^2 and returns y minus the part the current parameters explain. With all
// at 0 that is y itself; with a0 = 1 and the rest 0 it is y - 1.
double quadratic_basis(void* ctx, int i, const double* params, double* basis, int ma) {
    const auto& q = *static_cast<const Quadratic*>(ctx);
    basis[0] = 1;
    basis[1] = q.x[i];
    basis[2] = q.x[i] * q.x[i];
    double v = q.y[i];
    for (int j = 0; j < ma; ++j) v -= params[j] * basis[j];
    return v;
}

TEST(ModelFits, LinearLeastSquaresLikeNumpy) {
    Quadratic q;
    rmtest::Random r(8);
    std::vector<double> sigma;
    for (int i = 0; i < 30; ++i) {
        q.x.push_back(r.uniform(-1, 2));
        q.y.push_back(1 + 2 * q.x.back() - 3 * q.x.back() * q.x.back() + r.uniform(-0.05, 0.05));
        sigma.push_back(r.uniform(0.5, 1.5));
    }
    double params[3] = {0, 0, 0};
    // A flag of 1 marks a parameter to be fitted; 0 keeps it at the value passed in.
    const int flags[3] = {1, 1, 1};
    Matrix cov(3, 3);
    double chisq = 0;
    ASSERT_EQ(lfit(&q, sigma.data(), 30, params, flags, 3, cov.p(), &chisq, quadratic_basis), 0);
    const auto want =
        rmtest::python_numbers("x = np.array(" + rmtest::py_list(q.x) + "); y = np.array(" +
                               rmtest::py_list(q.y) + "); s = np.array(" + rmtest::py_list(sigma) +
                               ")\n"
                               "A = np.vstack([np.ones_like(x), x, x * x]).T / s[:, None]\n"
                               "c = np.linalg.lstsq(A, y / s, rcond=None)[0]\n"
                               "for v in c: print(repr(v))\n"
                               "print(repr(np.sum(((y / s) - A @ c) ** 2)))\n"
                               "for v in np.linalg.inv(A.T @ A).ravel(): print(repr(v))\n"
                               "A2 = A[:, 1:]\n"
                               "c2 = np.linalg.lstsq(A2, (y - 1.0) / s, rcond=None)[0]\n"
                               "for v in c2: print(repr(v))\n");
    // Layout of want: 0 to 2 the coefficients, 3 the chi-square, 4 to 12 the covariance by rows,
    // 13 and 14 the fit with a0 held at 1. Dividing the rows by sigma makes inv(A^T A) the
    // covariance.
    ASSERT_EQ(want.size(), 3u + 1 + 9 + 2);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(params[j], want[j], 1e-10) << j;
    EXPECT_NEAR(chisq, want[3], 1e-10);
    for (int j = 0; j < 9; ++j) EXPECT_NEAR(cov.data[j], want[4 + j], 1e-10) << j;

    // a0 held at 1: the other two fitted, the covariance of a0 zero.
    double held[3] = {1, 0, 0};
    // With a0 held, x and x^2 are fitted to y - 1, which is the problem numpy solved with A2. The
    // held value must come back unchanged.
    const int some[3] = {0, 1, 1};
    ASSERT_EQ(lfit(&q, sigma.data(), 30, held, some, 3, cov.p(), &chisq, quadratic_basis), 0);
    EXPECT_EQ(held[0], 1);
    EXPECT_NEAR(held[1], want[13], 1e-10);
    EXPECT_NEAR(held[2], want[14], 1e-10);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(cov.rows[0][j], 0) << j;
    EXPECT_GT(cov.rows[1][1], 0);

    const int none[3] = {0, 0, 0};
    // The child's exit code is lfit's own return value, so the status of 1 below is its error
    // code.
    const auto r2 = zarn::test::run_in_child([&] {
        Matrix c(3, 3);
        double p[3] = {0, 0, 0};
        double chi = 0;
        std::_Exit(lfit(&q, sigma.data(), 30, p, none, 3, c.p(), &chi, quadratic_basis));
    });
    EXPECT_EQ(r2.status, 1);
    EXPECT_EQ(r2.err, "lfit: no parameters to be fitted\n");
}

// y = A exp(-x / tau) + c: the residual and its derivatives.
struct Decay {
    std::vector<double> x, y;
};

// The derivatives are those of the curve, not of the returned residual, whose slopes have the
// opposite sign. For tau the chain rule gives A exp(-x / tau) * x / tau^2.
double decay_model(void* ctx, int i, const double* a, double* d, int) {
    const auto& m = *static_cast<const Decay*>(ctx);
    const double e = std::exp(-m.x[i] / a[1]);
    d[0] = e;
    d[1] = a[0] * e * m.x[i] / (a[1] * a[1]);
    d[2] = 1;
    return m.y[i] - (a[0] * e + a[2]);
}

// Owns the arrays that mrq_state only points to. The pointers are taken once, in the constructor,
// so the vectors must not be resized and the object must not be copied while st is in use.
struct MrqWork {
    explicit MrqWork(int ma)
        : params(ma), trial(ma), gradient(ma), step(ma), deriv(ma), flags(ma, 1), cov(ma, ma), curv(ma, ma),
          rhs(ma, 1) {
        st.param_count = static_cast<std::uint64_t>(ma);
        st.params = params.data();
        st.fit_flags = flags.data();
        st.covariance = cov.p();
        st.curvature = curv.p();
        st.trial_params = trial.data();
        st.gradient = gradient.data();
        st.step = step.data();
        st.step_matrix = rhs.p();
        st.derivatives = deriv.data();
    }
    std::vector<double> params, trial, gradient, step, deriv;
    std::vector<int> flags;
    Matrix cov, curv, rhs;
    mrq_state st{};
};

// mrqmin is driven through lambda: a negative value starts the fit, further calls improve it, and
// a last call with 0 delivers the covariance. The data are free of noise, so chi-square can fall
// almost to zero.
TEST(ModelFits, LevenbergMarquardtFindsTheDecay) {
    Decay m;
    for (int i = 0; i < 25; ++i) {
        m.x.push_back(0.2 * i);
        m.y.push_back(3.0 * std::exp(-m.x.back() / 1.5) + 0.5);
    }
    std::vector<double> sigma(25, 0.1);
    MrqWork w(3);
    // Three values fit the existing buffer, so st.params stays valid. A longer list could move the
    // storage.
    w.params = {1.0, 0.7, 0.0};
    double chisq = 0, lambda = -1;
    mrqmin(&m, sigma.data(), 25, &w.st, &chisq, decay_model, &lambda);
    // Ends once chi-square is negligible; the limit of 100 calls keeps a failing fit from looping
    // forever.
    for (int it = 0; it < 100 && chisq > 1e-20; ++it)
        mrqmin(&m, sigma.data(), 25, &w.st, &chisq, decay_model, &lambda);
    EXPECT_NEAR(w.params[0], 3.0, 1e-8);
    EXPECT_NEAR(w.params[1], 1.5, 1e-8);
    EXPECT_NEAR(w.params[2], 0.5, 1e-8);
    lambda = 0;
    mrqmin(&m, sigma.data(), 25, &w.st, &chisq, decay_model, &lambda);
    // The covariance at the solution is the inverse of J^T J / sigma^2.
    std::vector<double> jac;
    // Collects one row of three derivatives per point at the fitted parameters. Dividing by sigma
    // = 0.1 in the numpy text turns J^T J into the weighted curvature matrix.
    for (int i = 0; i < 25; ++i) {
        double d[3];
        decay_model(&m, i, w.params.data(), d, 3);
        jac.insert(jac.end(), d, d + 3);
    }
    const auto want = rmtest::python_numbers(
        "J = " + np_matrix(jac, 25) + " / 0.1\nfor v in np.linalg.inv(J.T @ J).ravel(): print(repr(v))\n");
    ASSERT_EQ(want.size(), 9u);
    // The tolerance is absolute for small entries and relative for large ones.
    for (int j = 0; j < 9; ++j) EXPECT_NEAR(w.cov.data[j], want[j], 1e-9 * (1 + std::fabs(want[j]))) << j;
}

double flat_model(void*, int, const double*, double* d, int) {
    d[0] = 1; // claims a slope the residual never shows
    return 1;
}

// No step can change the residual of 1, so chi-square stays at 4 points * 1^2 = 4. A step that
// only equals the old value must be rejected: the parameter stays at 2 and lambda grows tenfold,
// from 0.01 to 0.1, between the calls.
TEST(ModelFits, EqualChiSquareRaisesLambda) {
    MrqWork w(1);
    w.params = {2.0};
    std::vector<double> sigma(4, 1.0);
    double chisq = 0, lambda = -1;
    mrqmin(nullptr, sigma.data(), 4, &w.st, &chisq, flat_model, &lambda);
    EXPECT_DOUBLE_EQ(lambda, 0.01);
    EXPECT_EQ(chisq, 4);
    EXPECT_EQ(w.params[0], 2.0);
    mrqmin(nullptr, sigma.data(), 4, &w.st, &chisq, flat_model, &lambda);
    EXPECT_DOUBLE_EQ(lambda, 0.1);
}

} // namespace
