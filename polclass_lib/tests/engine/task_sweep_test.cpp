// The task functions over whole grids against the numpy formulas of
// task_reference.py: every stored value of an input's data type (every
// tenth for the 2-D memberships, against reflectivity in 1 dB steps over
// the clamped range and 10 dB beyond), fine grids for the derived inputs,
// with the kernels' defaults of both bands and random parameter sets; rule
// strengths, assignments and the preference index on random vectors.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_convert.h"
#include "polclass_conf.h"
#include "polclass_engine.h"
#include "zarn/test/support.hpp"

namespace {

// Sweeps compare the library's task functions with a numpy reference at a great many points. A
// test fills Sweep records with a code, parameters and input grids, and hands each to a callback;
// write_sweep evaluates it through the library and appends inputs and results to one binary file.
// After the last record check_against_numpy closes the file, runs the reference script on it and
// requires zero disagreeing points. Codes below 20 take x, y and z as axes of a grid, where the
// single 0 in y and z stands for an unused axis; codes from 20 take x as rows of n values.
struct Sweep {
    std::uint8_t code = 0;
    std::uint16_t st1 = 178;
    int n = 1; // inputs of a vector function
    double D[POLCLASS_TASK_DPARAMS] = {};
    std::int32_t I[POLCLASS_TASK_IPARAMS] = {};
    std::vector<float> x, y{0.0f}, z{0.0f};
};

// Evaluates the sweep through the library and appends it to the file.
void write_sweep(std::FILE* f, const Sweep& s) {
    std::uint8_t count = 0;
    const pelv_task_function fn = PVassignLibFunction(s.code, &count);
    // Slot 0 stays 0 and the inputs start at slot 1, so the indices written to in are 1, 2, 3 and
    // so on.
    std::vector<float> v(POLCLASS_NR_SLOTS, 0.0f);
    std::uint16_t in[POLCLASS_TASK_INPUTS] = {};
    std::uint16_t st[POLCLASS_TASK_STEERINGS] = {};
    st[1] = s.st1;
    std::vector<float> out;
    const bool vector = s.code >= 20;
    if (vector) {
        st[4] = static_cast<std::uint16_t>(s.n);
        for (int i = 0; i < s.n; ++i) in[i] = static_cast<std::uint16_t>(1 + i);
        // One result a row: with n = 3, row 2 reads x[6] to x[8]. The size of x has to be a
        // multiple of n, or the last row would read past its end.
        for (std::size_t row = 0; row * s.n < s.x.size(); ++row) {
            for (int i = 0; i < s.n; ++i) v[1 + i] = s.x[row * s.n + i];
            out.push_back(fn(v.data(), in, st, s.I, s.D));
        }
    } else {
        st[4] = count;
        // All three indices are set whatever the function's input count is. x runs fastest and z
        // slowest, so the result of (ix, iy, iz) is out[ix + nx * (iy + ny * iz)]; an empty y or z
        // would give no results at all.
        in[0] = 1, in[1] = 2, in[2] = 3;
        for (float zv : s.z)
            for (float yv : s.y)
                for (float xv : s.x) {
                    v[1] = xv, v[2] = yv, v[3] = zv;
                    out.push_back(fn(v.data(), in, st, s.I, s.D));
                }
    }
    // The record has no field for the number of results: it follows as nx * ny * nz for a grid and
    // as nx / n for a vector function. Fields are written raw in native byte order, so a change of
    // order or type here has to be made in the reader too.
    const std::int32_t head[7] = {s.code,
                                  s.I[0],
                                  s.st1,
                                  s.n,
                                  static_cast<std::int32_t>(s.x.size()),
                                  vector ? 1 : static_cast<std::int32_t>(s.y.size()),
                                  vector ? 1 : static_cast<std::int32_t>(s.z.size())};
    std::fwrite(head, sizeof head, 1, f);
    std::fwrite(s.D, sizeof s.D, 1, f);
    std::fwrite(s.I, sizeof s.I, 1, f);
    std::fwrite(s.x.data(), sizeof(float), s.x.size(), f);
    const float zero = 0.0f;
    // The header gives y and z the length 1 for vector functions, so one zero is written for each
    // to keep the results at the place the lengths imply.
    if (vector) {
        std::fwrite(&zero, sizeof zero, 1, f);
        std::fwrite(&zero, sizeof zero, 1, f);
    } else {
        std::fwrite(s.y.data(), sizeof(float), s.y.size(), f);
        std::fwrite(s.z.data(), sizeof(float), s.z.size(), f);
    }
    std::fwrite(out.data(), sizeof(float), out.size(), f);
}

// Writes the sweeps that make() hands over, runs the reference on them and
// expects agreement at every point.
void check_against_numpy(const std::function<void(const std::function<void(const Sweep&)>&)>& make) {
    zarn::test::TempDir dir("polclass-sweep");
    const std::string path = dir.path("sweeps.bin");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::size_t cases = 0;
    make([&](const Sweep& s) {
        write_sweep(f, s);
        ++cases;
    });
    // Closing flushes the buffered records; the reference runs as another program and would
    // otherwise find a truncated file.
    std::fclose(f);
    // Without a single sweep the comparison would have nothing to disagree on, so an empty run
    // counts as a failure.
    ASSERT_GT(cases, 0u);
    const auto r = zarn::test::run_program({POLCLASS_PYTHON3, POLCLASS_TEST_DIR "/task_reference.py", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the last "cases " in the output is parsed, so anything printed before the summary does
    // no harm.
    const std::string summary = r.out.substr(r.out.rfind("cases "));
    long c = 0, points = 0, bad = -1;
    ASSERT_EQ(std::sscanf(summary.c_str(), "cases %ld points %ld bad %ld", &c, &points, &bad), 3) << r.out;
    // Equal counts show that the reference went through every record written, not just the first
    // ones.
    EXPECT_EQ(c, static_cast<long>(cases));
    EXPECT_GT(points, 0);
    EXPECT_EQ(bad, 0) << r.out;
}

data_convert conversion() {
    data_convert conv;
    FillDataConvert(&conv, 1000, 0, 530, 3, 0);
    return conv;
}

// Every step-th stored value of a data type, as a physical value.
std::vector<float> stored_values(int type, int step = 1) {
    const data_convert conv = conversion();
    std::vector<float> x;
    // The counter is an int because a 16-bit one would wrap before passing 0xFFFF and never end
    // the loop. Step 1 gives 65536 values, step 10 gives 6554, the last of them 65530.
    for (int s = 0; s <= 0xFFFF; s += step)
        x.push_back(static_cast<float>(fdata_to_user(static_cast<std::uint16_t>(s), type, &conv)));
    return x;
}

// Both ends are included: grid(-5, 5, 0.25) has 41 points. Each point is computed from its index,
// so rounding errors do not add up along the grid. If hi - lo is no multiple of step, the last
// point can miss hi by up to half a step; hi well below lo gives an empty grid.
std::vector<float> grid(double lo, double hi, double step) {
    std::vector<float> x;
    const long n = std::lround((hi - lo) / step);
    for (long i = 0; i <= n; ++i) x.push_back(static_cast<float>(lo + i * step));
    return x;
}

// The first input's grid: stored values of its type, or a fine grid for
// the derived inputs (textures, heights, signal-to-noise ratio).
std::vector<float> first_input(const mbf_input_setup& m, int step) {
    // The step thins the stored values and the grid of indices 121 and 123, which has 12501 points
    // at step 1 and 1251 otherwise. The other fine grids ignore it.
    switch (m.uiInputIndex) {
    case 98:
        return grid(-5, 120, 0.01);
    case 113:
        return grid(-10, 400, 0.02);
    case 155:
        return grid(-30, 80, 0.01);
    case 121:
    case 123:
        return grid(-5, 20, step == 1 ? 0.002 : 0.02);
    default:
        return stored_values(m.uiInputType, step);
    }
}

// The static is loaded anew on every call and returned by value, so a caller's copy keeps its band
// when the next call loads another.
polclass_setup defaults(std::uint32_t band) {
    static polclass_setup setup;
    polclass_command_line cmd{0, 0, 1, 0, 0, band};
    EXPECT_EQ(LoadPolclassSetup(&setup, &cmd), 1);
    return setup;
}

// The membership parameters of one class as the task preparation lays them
// out: dMBF rows, then the polynomial sides one after another.
void class_params(const mbf_input_setup& m, int c, double* D) {
    // Order o of side s lands in D[usNrMBFparams + s * uiNrOrders + o]: with 6 parameters and 4
    // orders, side 1 order 2 is D[12]. The class is the second index of dMBF but the first of dP.
    // The total has to fit POLCLASS_TASK_DPARAMS.
    int k = 0;
    for (int p = 0; p < m.usNrMBFparams; ++p) D[k++] = m.dMBF[p][c];
    for (int s = 0; s < m.uiNrSides; ++s)
        for (int o = 0; o < m.uiNrOrders; ++o) D[k++] = m.dP[c][s][o];
}

// The second (and third) input's grid of a default membership.
void other_inputs(Sweep& s, const mbf_input_setup& m) {
    // The ranges come from s.D, so class_params has to run first. For code 13, D[3] = 30 and D[4]
    // = 20 span 10 to 50, which the margin widens to 0 to 60. The heights of code 14 run to both
    // sides of 0 because their sign selects the winter or summer branch.
    switch (s.code) {
    case 11:
        s.y = grid(std::floor(s.D[4]) - 10, std::ceil(s.D[5]) + 10, 1);
        break;
    case 13:
        s.y = grid(std::floor(s.D[3] - s.D[4]) - 10, std::ceil(s.D[3] + s.D[4]) + 10, 1);
        break;
    case 14:
        s.y = grid(-5, 5, 0.25);
        s.z = {0.0f, 0.5f, 2.0f};
        break;
    case 15:
        if (m.uiMoreInputs[0] == 9)
            s.y = grid(std::floor(s.D[4]) - 10, std::ceil(s.D[7]) + 10, 1);
        else
            s.y = grid(-5, 20, 0.25);
        break;
    default:
        break;
    }
}

void default_sweeps(std::uint32_t band, std::initializer_list<int> codes, const char* only_block,
                    const std::function<void(const Sweep&)>& out) {
    static polclass_setup setup;
    // A separate assignment, since the initializer of a static runs only once and a second band
    // would then get the setup of the first. The block pointers below refer into this object.
    setup = defaults(band);
    const std::pair<const char*, const fuzzy_method_setup*> blocks[] = {{"Pre", &setup.Preclassifier},
                                                                        {"Meteo", &setup.MeteoClassifiers},
                                                                        {"Precip", &setup.PrecipClassifier},
                                                                        {"Cell", &setup.CellClassifier},
                                                                        {"Melt", &setup.MeltClassifier}};
    for (const auto& [name, b] : blocks) {
        if (only_block != nullptr && std::strcmp(name, only_block) != 0) continue;
        // A failure here leaves only this function; the sweeps already handed out are still
        // written and compared.
        ASSERT_GT(b->usNrMBFinputs, 0) << name;
        for (int i = 0; i < b->usNrMBFinputs; ++i) {
            const mbf_input_setup& m = b->MBFinputs[i];
            if (std::find(codes.begin(), codes.end(), m.usFunction) == codes.end()) continue;
            // These functions combine x with a whole y grid, so their x is thinned tenfold to
            // limit the number of points.
            const bool two_d = m.usFunction == 11 || m.usFunction == 13 || m.usFunction == 15;
            const std::vector<float> x = first_input(m, two_d ? 10 : 1);
            for (int c = 0; c < b->usNrClasses; ++c) {
                Sweep s;
                s.code = m.usFunction;
                // Codes 14 and 15 read I[0]: the first chooses its mode by it, the second takes
                // the complement of the product for class 0.
                s.I[0] = c;
                class_params(m, c, s.D);
                s.x = x;
                other_inputs(s, m);
                out(s);
            }
        }
    }
}

TEST(MbfSweep1D, DefaultsOfBothBands) {
    for (std::uint32_t band : {0u, 1u})
        check_against_numpy([&](auto out) { default_sweeps(band, {10, 12}, nullptr, out); });
}

TEST(MbfSweepTrapezoid2D, DefaultsOfBothBands) {
    for (std::uint32_t band : {0u, 1u})
        check_against_numpy([&](auto out) { default_sweeps(band, {11}, nullptr, out); });
}

// One suite a band and block: each sweeps millions of points.
TEST(MbfSweepBeta2DMeteoC, Defaults) {
    // A block name limits the run to that block. Should it hold no input with the given code, no
    // sweep is written and the check fails instead of passing unnoticed.
    check_against_numpy([&](auto out) { default_sweeps(0, {13}, "Meteo", out); });
}
TEST(MbfSweepBeta2DMeteoS, Defaults) {
    check_against_numpy([&](auto out) { default_sweeps(1, {13}, "Meteo", out); });
}
TEST(MbfSweepBeta2DMeltC, Defaults) {
    check_against_numpy([&](auto out) { default_sweeps(0, {13}, "Melt", out); });
}
TEST(MbfSweepBeta2DMeltS, Defaults) {
    check_against_numpy([&](auto out) { default_sweeps(1, {13}, "Melt", out); });
}

TEST(MbfSweepHeightProductC, Defaults) {
    check_against_numpy([&](auto out) { default_sweeps(0, {14, 15}, nullptr, out); });
}
TEST(MbfSweepHeightProductS, Defaults) {
    check_against_numpy([&](auto out) { default_sweeps(1, {14, 15}, nullptr, out); });
}

// Random shapes, degenerate ones among them: equal corners, zero widths,
// lower limits above upper ones, both signs of the melting-layer height.
TEST(MbfSweepRandom, RandomParameterSets) {
    // The fixed seed repeats the same parameter sets on every run with one standard library. All
    // draws share the generator, so a draw added or removed changes every set after it.
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Four sorted corners within lo to lo + span, so -40 and 120 give -40 to 80. About one time in
    // five the rising edge collapses to a step, and independently the falling one; the order of
    // the corners is kept.
    auto corners = [&](double* D, double lo, double span) {
        double c[4];
        for (double& v : c) v = lo + span * (0.5 + 0.5 * u(rng));
        std::sort(c, c + 4);
        if (u(rng) > 0.6) c[1] = c[0];
        if (u(rng) > 0.6) c[3] = c[2];
        std::copy(c, c + 4, D);
    };
    check_against_numpy([&](auto out) {
        const std::vector<float> zh = stored_values(9, 7);
        const std::vector<float> zh10 = stored_values(9, 10);
        const std::vector<float> zdr = stored_values(12, 10);
        for (int k = 0; k < 12; ++k) {
            Sweep s;
            s.code = 10;
            corners(s.D, -40, 120);
            s.x = zh;
            out(s);

            // Starting afresh puts unset parameters back to 0 and y and z back to one point, so
            // nothing of the previous function leaks into the next sweep.
            s = Sweep{};
            s.code = 12;
            s.D[0] = 60 * u(rng);
            s.D[1] = k % 4 == 0 ? 0.0 : 20 * std::fabs(u(rng));
            s.D[2] = k % 3 == 0 ? 0.5 : 1 + 10 * std::fabs(u(rng));
            s.x = zh;
            if (k % 4 == 0) s.x.push_back(static_cast<float>(s.D[0])); // the centre itself
            out(s);

            s = Sweep{};
            s.code = 11;
            corners(s.D, -2, 6);
            s.D[4] = -10 + 20 * u(rng);
            s.D[5] = s.D[4] + 40 * std::fabs(u(rng));
            // D[8], D[12], D[16] and D[20] multiply z squared and are drawn a hundred times
            // smaller: at z = 50 they add at most 2.5, the linear terms at most 5.
            for (int p = 6; p < 22; ++p) s.D[p] = (p % 4 == 0 ? 0.001 : 0.1) * u(rng);
            s.x = zdr;
            s.y = grid(std::floor(s.D[4]) - 10, std::ceil(s.D[5]) + 10, 1);
            out(s);

            s = Sweep{};
            s.code = 13;
            s.D[0] = 2 * u(rng), s.D[1] = k % 4 == 0 ? 0.0 : 0.2 + std::fabs(u(rng)),
            s.D[2] = 1 + 5 * std::fabs(u(rng));
            s.D[3] = 30 + 10 * u(rng), s.D[4] = 10 + 20 * std::fabs(u(rng));
            for (int p = 5; p < 21; ++p) s.D[p] = (p % 6 == 0 ? 1e-4 : 0.01) * u(rng);
            // These limits lie inside the range the loop above fills, so they have to be set after
            // it. In rounds 0, 5 and 10 the lower limit -3 exceeds the upper one, -4.
            s.D[9] = -3, s.D[10] = k % 5 == 0 ? -4 : 6; // a lower limit above the upper one
            s.D[15] = 0, s.D[16] = 5, s.D[21] = 0.5, s.D[22] = 10;
            s.x = zdr;
            s.y = grid(std::floor(s.D[3] - s.D[4]) - 10, std::ceil(s.D[3] + s.D[4]) + 10, 1);
            out(s);

            s = Sweep{};
            s.code = 14;
            s.I[0] = k % 7; // every mode and one beyond
            // The parity of k alternates while the mode repeats every 7 rounds, so modes 0 to 4
            // occur with both indices: mode 0 with 54 at k = 0 and with 200 at k = 7.
            s.st1 = k % 2 == 0 ? 54 : 200;
            s.D[0] = 3 * u(rng), s.D[1] = k % 6 == 0 ? 0.0 : std::fabs(u(rng)),
            s.D[2] = 1 + 4 * std::fabs(u(rng));
            s.D[3] = u(rng), s.D[4] = std::fabs(u(rng)), s.D[5] = 1 + 4 * std::fabs(u(rng));
            s.x = grid(-5, 15, 0.02);
            s.y = grid(-4, 4, 0.5);
            s.z = {0.0f, 0.3f, 1.5f};
            out(s);

            s = Sweep{};
            s.code = 15;
            s.I[0] = k % 2;
            corners(s.D, -10, 80);
            // The trapezoid of y follows that of x in D[4] to D[7]. Its corners lie between -2 and
            // 8, inside the y grid, so both flat outsides are reached.
            corners(s.D + 4, -2, 10);
            s.x = zh10;
            s.y = grid(-4, 12, 0.25);
            out(s);
        }
    });
}

// Vectors of rule strengths or memberships, with exact ties, zeros,
// negatives (the winter sign) and NaN among them.
TEST(RuleSweepRandom, RandomVectors) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    check_against_numpy([&](auto out) {
        for (int code : {20, 21, 22, 23, 30, 31, 32, 34}) {
            for (int n : {1, 2, 3, 5, 6, 8}) {
                if (code == 21 && n < 2) continue; // the hybrid reads two
                for (int set = 0; set < 3; ++set) {
                    Sweep s;
                    s.code = static_cast<std::uint8_t>(code);
                    s.n = n;
                    // Weights of set 2 are negative for code 22, which makes their sum negative.
                    // Thresholds of the codes from 30 stay below 0.5, so that strengths up to 1
                    // often exceed them.
                    for (int i = 0; i < 2 * n + 2; ++i)
                        s.D[i] = set == 2 && code == 22 ? -u(rng) : code >= 30 ? 0.5 * u(rng) : u(rng);
                    // The output codes are all different, so a result tells which class won: I[0]
                    // = 10 is the default and class 8 of 8 gives 18.
                    for (int i = 0; i < 9; ++i) s.I[i] = 10 + i;
                    // I[0] is the preferred position and I[1] chooses score (1) or ratio (0).
                    // Short vectors also cover a position outside the list, such as 2 with n = 1.
                    if (code == 32) s.I[0] = set, s.I[1] = set == 1 ? 0 : 1;
                    for (int row = 0; row < 4000; ++row) {
                        for (int i = 0; i < n; ++i) {
                            float r = u(rng);
                            const float pick = u(rng);
                            if (pick < 0.1f) r = 0.0f;
                            // Only from the second input on is the last element of x the neighbour
                            // in the same row; for the first it would belong to the row before, or
                            // not exist.
                            if (pick > 0.9f && i > 0) r = s.x.back(); // a tie with the class before
                            if (code == 21 && i == 1 && pick > 0.5f) r = -r;
                            // NaN comes last so that it overrides the tie and the sign change,
                            // whose ranges of pick include this one.
                            if (pick > 0.995f) r = std::nanf("");
                            s.x.push_back(r);
                        }
                    }
                    out(s);
                }
            }
        }
    });
}

} // namespace
