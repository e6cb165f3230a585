// The task functions' own cases: the function of every type code, the
// memberships at their corners, rule strengths, assignments and the
// preference index, textures and offsets on synthetic rays, and the raw-code
// functions with their running window.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "polclass_engine.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One call of the function of a code on a gate vector whose value index
// 1 + i holds inputs[i].
struct Call {
    std::uint8_t code;
    std::vector<float> inputs;
    std::vector<double> D;
    std::vector<std::int32_t> I = {0};
    std::uint16_t st1 = 178;
    int n = -1; // st[4]; -1: the number of inputs

    float operator()() const {
        std::vector<float> v(POLCLASS_NR_SLOTS, 0.0f);
        std::uint16_t in[POLCLASS_TASK_INPUTS] = {};
        std::uint16_t st[POLCLASS_TASK_STEERINGS] = {};
        double d[POLCLASS_TASK_DPARAMS] = {};
        std::int32_t ip[POLCLASS_TASK_IPARAMS] = {};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            v[1 + i] = inputs[i];
            in[i] = static_cast<std::uint16_t>(1 + i);
        }
        std::copy(D.begin(), D.end(), d);
        std::copy(I.begin(), I.end(), ip);
        st[1] = st1;
        st[4] = static_cast<std::uint16_t>(n < 0 ? inputs.size() : n);
        std::uint8_t count = 0;
        return PVassignLibFunction(code, &count)(v.data(), in, st, ip, d);
    }
};

TEST(TaskFunctions, EveryCodeHasAFunctionAndAnInputCount) {
    std::uint8_t copy_count = 0;
    const pelv_task_function copy = PVassignLibFunction(0, &copy_count);
    EXPECT_EQ(copy_count, 1);
    const std::vector<int> own = {10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 30, 31, 32, 34, 41, 42};
    std::vector<pelv_task_function> seen;
    for (int code = 0; code <= 255; ++code) {
        std::uint8_t count = 0;
        const pelv_task_function f = PVassignLibFunction(static_cast<std::uint8_t>(code), &count);
        const bool has_own = std::find(own.begin(), own.end(), code) != own.end();
        EXPECT_EQ(f != copy, has_own) << code;
        const int expected = code == 14 ? 3 : code == 11 || code == 13 || code == 15 ? 2 : 1;
        EXPECT_EQ(count, expected) << code;
        if (has_own) {
            EXPECT_EQ(std::find(seen.begin(), seen.end(), f), seen.end()) << code << " shares a function";
            seen.push_back(f);
        }
    }
    // The copy: the first input, or 0 without one.
    float v[4] = {0, 2.5f, 0, 0};
    const std::uint16_t one[1] = {1}, none[1] = {0};
    std::uint16_t st[8] = {};
    EXPECT_EQ(copy(v, one, st, nullptr, nullptr), 2.5f);
    EXPECT_EQ(copy(v, none, st, nullptr, nullptr), 0.0f);
    EXPECT_EQ(copy(nullptr, one, st, nullptr, nullptr), 0.0f);
}

struct Case {
    const char* what;
    Call call;
    float expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const float got = c.call();
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_FLOAT_EQ(got, c.expected) << c.what;
    }
}

TEST(TaskFunctions, MembershipCorners) {
    const std::vector<double> trap = {0, 10, 20, 30};
    // Zdr corners from Zh: D[s] + D[6+4s] + D[7+4s] z + D[8+4s] z^2, clamped z in [D4, D5].
    std::vector<double> trap2d = {0,   1, 2,  3, 10,  40, 0,  0.1, 0,   99, 0,
                                  0.1, 0, 99, 0, 0.1, 0,  99, 0,   0.1, 0,  99};
    std::vector<double> trap2d_other_d9 = trap2d;
    trap2d_other_d9[9] = -5;
    std::vector<double> beta2d(23, 0.0);
    beta2d[0] = 1, beta2d[1] = 0.5, beta2d[2] = 2, beta2d[3] = 30, beta2d[4] = 20;
    beta2d[5] = 0.1;                  // the centre moves 0.1 a dB of Zh
    beta2d[9] = -10, beta2d[10] = 10; // its limits
    beta2d[15] = 0, beta2d[16] = 10;  // the width's
    beta2d[21] = 0, beta2d[22] = 10;  // the slope's
    std::vector<double> beta2d_crossed = beta2d;
    beta2d_crossed[9] = 3, beta2d_crossed[10] = 2; // the upper limit wins
    std::vector<double> beta2d_no_width = beta2d;
    beta2d_no_width[1] = 0;
    const std::vector<double> ml = {1, 0.5, 1, -0.5, 0.2, 1};
    const std::vector<double> product = {0, 10, 20, 30, 0, 1, 2, 3};
    expect_cases({
        {"trapezoid at a", {10, {0}, trap}, 0},
        {"trapezoid at d", {10, {30}, trap}, 0},
        {"trapezoid at b", {10, {10}, trap}, 1},
        {"trapezoid at c", {10, {20}, trap}, 1},
        {"trapezoid rising", {10, {5}, trap}, 0.5f},
        {"trapezoid falling", {10, {25}, trap}, 0.5f},
        {"trapezoid NaN", {10, {kNaN}, trap}, 0},
        {"trapezoid a = b at b", {10, {10}, {10, 10, 20, 30}}, 1},
        {"trapezoid c = d beyond c", {10, {20.5f}, {0, 10, 20, 20}}, 0},
        {"2-D trapezoid, z = 20", {11, {4, 20}, trap2d}, 1},            // corners 2, 3, 4, 5
        {"2-D trapezoid, z below D4", {11, {1.5f, -50}, trap2d}, 0.5f}, // z = 10: corners 1, 2, 3, 4
        {"2-D trapezoid, D9 does not enter", {11, {1.5f, -50}, trap2d_other_d9}, 0.5f},
        {"2-D trapezoid, z above D5", {11, {4.5f, 99}, trap2d}, 0.5f}, // z = 40: corners 4, 5, 6, 7
        {"2-D trapezoid, NaN z", {11, {4, kNaN}, trap2d}, 0},
        {"beta centre", {12, {10}, {10, 5, 1}}, 1},
        {"beta one width above", {12, {15}, {10, 5, 1}}, 0.5f},
        {"beta one width below", {12, {5}, {10, 5, 1}}, 0.5f},
        {"beta zero width at the centre", {12, {10}, {10, 0, 1}}, 1},
        {"beta zero width away", {12, {10.5f}, {10, 0, 1}}, 0},
        {"2-D beta at the shifted centre", {13, {2, 40}, beta2d}, 1},
        {"2-D beta one width off", {13, {2.5f, 40}, beta2d}, 0.5f},
        {"2-D beta h clamped to D4", {13, {3, 90}, beta2d}, 1},
        {"2-D beta crossed limits: the upper wins", {13, {2, 30}, beta2d_crossed}, 1},
        {"2-D beta zero width at the centre", {13, {1, 30}, beta2d_no_width}, 1},
        {"2-D beta zero width away", {13, {1.5f, 30}, beta2d_no_width}, 0},
        {"melting-layer beta, winter, mode 2", {14, {1, -1, 0}, ml, {2}}, -1},
        {"melting-layer beta, winter, mode 2, index 54", {14, {1, -1, 0}, ml, {2}, 54}, 1},
        {"melting-layer beta, winter, mode 0 uses D3..D5", {14, {-0.3f, -1, 0}, ml, {0}}, -0.5f},
        {"melting-layer beta, winter, mode 0, z widens", {14, {0.5f, -1, 1}, ml, {0}}, -0.5f},
        {"melting-layer beta, summer, mode 1 moves the centre", {14, {3, 2, 0}, ml, {1}}, 1},
        {"melting-layer beta, summer, mode 0 widens by y", {14, {3.5f, 2, 0}, ml, {0}}, 0.5f},
        {"melting-layer beta, summer, mode 2 narrows by y", {14, {1.25f, 0.25f, 0}, ml, {2}}, 0.5f},
        {"melting-layer beta, summer, mode 4 keeps D0, D1", {14, {1.5f, 3, 0}, ml, {4}}, 0.5f},
        {"melting-layer beta, NaN height counts as summer", {14, {1, kNaN, 0}, ml, {4}}, 1},
        {"melting-layer beta, zero width at the centre", {14, {1, 0, 0}, {1, 0, 1, 0, 0, 1}, {4}}, 1},
        {"product inside both", {15, {15, 2}, product, {1}}, 1},
        {"product, y on the rising edge", {15, {15, 0.5f}, product, {1}}, 0.5f},
        {"product, x on an edge, y falling", {15, {5, 2.5f}, product, {1}}, 0.25f},
        {"product, class 0 takes the complement", {15, {5, 2.5f}, product, {0}}, 0.75f},
        {"product, y outside", {15, {15, 3}, product, {1}}, 0},
    });
}

TEST(TaskFunctions, RuleStrengthsAssignmentsAndPreference) {
    const std::vector<std::int32_t> codes = {9, 1, 2, 3, 4, 5, 6};
    expect_cases({
        {"mean", {20, {0.2f, 0.4f, 0.9f}, {}}, 0.5f},
        {"mean of none", {20, {}, {}}, 0},
        {"hybrid summer", {21, {0.5f, 0.8f, 1, 0.5f}, {9, 9, 2, 4, 9, 9, 9, 9}}, 0.5f * 0.8f * (2 + 2)},
        {"hybrid winter", {21, {0.5f, -0.5f, 1, 0.5f}, {9, 9, 9, 9, 9, 3, 2, 4}}, 0.5f * (0.5f * 3 + 2 + 2)},
        {"hybrid winter of two", {21, {0.5f, -0.5f}, {9, 9, 9, 3}}, 0.5f * 0.5f * 3},
        {"hybrid summer of two", {21, {0.5f, 0.5f}, {9, 9, 9, 3}}, 0},
        {"weighted mean", {22, {1, 0.5f}, {1, 3}}, 2.5f / 4},
        {"weighted mean of zero weights", {22, {1, 0.5f}, {0, 0}}, 0},
        {"weighted mean of weights summing to -1", {22, {1, 0.5f}, {1, -2}}, 0},
        {"weighted mean, negative sum kept unnormalised", {22, {1, 0.25f}, {1, -2}}, 0.5f},
        {"product", {23, {0.5f, 0.5f, 0.4f}, {}}, 0.1f},
        {"product of none", {23, {}, {}}, 1},
        {"max: a tie goes to the lower class", {30, {0.4f, 0.4f, 0.1f}, {0, 0, 0}, codes}, 1},
        {"max: equal to the threshold does not qualify", {30, {0.3f, 0.2f}, {0.3, 0}, codes}, 2},
        {"max: all 0 gives the default", {30, {0, 0, 0}, {0, 0, 0}, codes}, 9},
        {"max: NaN never wins", {30, {kNaN, 0.1f}, {0, 0}, codes}, 2},
        {"max: negatives never win", {30, {-0.5f, -0.1f}, {-1, -1}, codes}, 9},
        {"merged: winner 5 gives I[5]", {31, {0, 0, 0, 0, 0.1f, 0.9f}, {0, 0, 0, 0, 0.5, 0}, codes}, 5},
        {"merged: class 5 takes threshold D[4]",
         {31, {0, 0, 0, 0, 0.1f, 0.4f}, {0, 0, 0, 0, 0.5, 0}, codes},
         9},
        {"melt: winner 3 gives I[1]", {34, {0.1f, 0.2f, 0.3f, 0.9f}, {0, 0}, codes}, 1},
        {"melt: winner 1 gives I[2]", {34, {0.1f, 0.9f, 0.3f}, {0, 0}, codes}, 2},
        {"melt: others take threshold D[1]", {34, {0.1f, 0.4f, 0.45f}, {0, 0.5}, codes}, 1},
        {"preference: only the preferred, score", {32, {0, 0, 0.7f}, {}, {2, 1}}, 1},
        {"preference: only the preferred, ratio", {32, {0, 0, 0.7f}, {}, {2, 0}}, 1},
        {"preference: all 0", {32, {0, 0, 0}, {}, {2, 1}}, 0},
        {"preference: score", {32, {0.2f, 0.4f, 0.4f}, {}, {2, 1}}, 0.5f},
        {"preference: ratio", {32, {0.2f, 0.4f, 0.4f}, {}, {1, 0}}, 0.4f},
        {"preference: position not in the list", {32, {0.2f, 0.4f}, {}, {5, 0}}, 0},
        {"preference: NaN does not replace the maximum", {32, {kNaN, 0.4f}, {}, {1, 1}}, 0},
        {"preference: none", {32, {}, {}, {0, 1}}, 0},
    });
}

// A derived-input function along a ray: v the ray, the mask all valid
// unless given, st[4] the gate, st[7] the ray length.
float along(std::uint8_t code, const std::vector<float>& ray, int gate, std::int32_t w, double d0,
            std::uint16_t type = 9, std::vector<std::uint16_t> mask = {}) {
    if (mask.empty()) mask.assign(ray.size(), 1);
    std::uint16_t st[POLCLASS_TASK_STEERINGS] = {
        type, 98, type, 0, static_cast<std::uint16_t>(gate), 1, 1, static_cast<std::uint16_t>(ray.size())};
    const std::int32_t I[POLCLASS_TASK_IPARAMS] = {w};
    const double D[POLCLASS_TASK_DPARAMS] = {d0};
    std::uint8_t n = 0;
    return PVassignLibFunction(code, &n)(ray.data(), mask.data(), st, I, D);
}

TEST(TaskFunctions, TexturesAndOffsetsAlongARay) {
    const double T = -327.67 + 0.004;
    const std::vector<float> ray = {10, 12, 20, 30, 40, 42};
    // Gate 0, w 2: gates 0..2 only, mean 14.
    EXPECT_FLOAT_EQ(along(41, ray, 0, 2, T), 4);
    // Last gate: gates 3..5, mean 112/3.
    EXPECT_FLOAT_EQ(along(41, ray, 5, 2, T), 42 - 112.0f / 3);
    // Invalid gates and values at or below the threshold do not contribute.
    EXPECT_FLOAT_EQ(along(41, ray, 2, 2, 12, 9, {1, 1, 1, 0, 0, 1}), 0); // 20 alone
    // Nothing contributes: |-T - c|.
    EXPECT_FLOAT_EQ(along(41, ray, 2, 1, 50), 70);
    // A window whose contributing values average to exactly 0 gives |-T - c|
    // as an empty one does; a mean just off 0 is a texture.
    EXPECT_FLOAT_EQ(along(41, {0, 0, 0, 0, 0}, 2, 2, T), static_cast<float>(-T));
    EXPECT_FLOAT_EQ(along(41, {-1, 1, 0, 1, -1}, 2, 2, T), static_cast<float>(-T));
    EXPECT_FLOAT_EQ(along(41, {-1, 1, 2, -2, 5}, 1, 2, T), static_cast<float>(-T - 1));
    EXPECT_FLOAT_EQ(along(41, {-1, 1, 3, 1, -1}, 2, 2, T), 3 - 0.6f);
    // -5 is at or below T = -4 and does not contribute: the others average 0.
    EXPECT_FLOAT_EQ(along(41, {-2, 0, 2, -5, 0}, 2, 2, -4), 2);
    // The differential phase wraps at 360 around the centre.
    const double P = -0.0055 + 0.006;
    EXPECT_NEAR(along(41, {359, 1, 358}, 1, 1, P, 24), 1 - (359 - 360 + 1 + 358 - 360) / 3.0, 1e-4);
    EXPECT_NEAR(along(41, {1, 359, 2}, 1, 1, P, 24), (361 + 359 + 362) / 3.0 - 359, 1e-4);
    // The same values as another type do not wrap.
    EXPECT_NEAR(along(41, {359, 1, 358}, 1, 1, P, 9), (359 + 1 + 358) / 3.0 - 1, 1e-3);
    // Offset: the current gate plus D[0].
    EXPECT_FLOAT_EQ(along(42, {1, 2, 3}, 2, 0, 0.25), 3.25f);
    EXPECT_FLOAT_EQ(along(42, {1, 2, 3}, 0, 0, -1.5), -0.5f);
}

std::uint16_t raw(std::uint8_t flag, const std::vector<std::uint16_t>& codes, int gate, std::int32_t w,
                  std::uint16_t type, std::uint16_t out = 98) {
    const std::uint16_t in[1] = {static_cast<std::uint16_t>(gate)};
    const std::uint16_t st[POLCLASS_TASK_STEERINGS] = {
        type, out, 0, 0, 0, 0, 0, static_cast<std::uint16_t>(codes.size())};
    const std::int32_t I[POLCLASS_TASK_IPARAMS] = {w};
    std::uint8_t n = 0;
    const pelv_raw_function f = PVassignLibUinction(flag, &n);
    EXPECT_EQ(n, 1);
    return f(codes.data(), in, st, I);
}

TEST(TaskFunctions, RawCodesOffsetAndRunningTexture) {
    EXPECT_EQ(raw(0, {0, 5000}, 1, 1234, 9), 6234);
    EXPECT_EQ(raw(2, {0, 5000}, 1, 1234, 9, 88), 62);
    EXPECT_NE(PVassignLibUinction(1, nullptr), PVassignLibUinction(0, nullptr));

    // A walk over a ray, gate by gate, against a recount at every gate.
    const std::vector<std::uint16_t> codes = {33000, 33100, 0,     33500, 33400, 33300,
                                              33200, 33800, 33000, 32900, 33100};
    const int w = 2;
    for (int j = 0; j < static_cast<int>(codes.size()); ++j) {
        long sum = 0, count = 0;
        for (int g = std::max(0, j - w); g < std::min<int>(codes.size(), j + w + 1); ++g)
            if (codes[g] != 0) sum += codes[g], ++count;
        const long m = count == 0 ? 0 : sum / count;
        EXPECT_EQ(raw(1, codes, j, w, 9), static_cast<std::uint16_t>(std::labs(m - codes[j]) + 32768)) << j;
    }
    // A complete window slides: the full ray without zeros.
    const std::vector<std::uint16_t> full = {100, 200, 300, 400, 500, 600, 700};
    std::vector<std::uint16_t> walked;
    for (int j = 0; j < 7; ++j) walked.push_back(raw(1, full, j, 1, 12));
    EXPECT_EQ(walked, (std::vector<std::uint16_t>{50, 0, 0, 0, 0, 0, 50}));
    // The phase codes wrap at 65536 around the running mean.
    const std::vector<std::uint16_t> phase = {65500, 10, 65530, 20, 65520};
    EXPECT_EQ(raw(1, phase, 0, 1, 24), (65500 + 65546) / 2 - 65500);
    // A stale complete window from a long ray does not make gate w of a
    // short ray read before its start.
    for (int j = 0; j < 5; ++j) raw(1, full, j, 1, 12);
    EXPECT_EQ(raw(1, {7, 7, 7}, 1, 1, 12), 0);
}

} // namespace
