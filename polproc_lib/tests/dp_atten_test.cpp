// Attenuation correction: settings items, the three methods against closed
// forms (the linear example, the weighted total, ZPHI against a numpy
// implementation of Testud et al. 2000 and its continuum limit), the
// system-phase estimator and the unfolding, the melting-layer cut against
// the 4/3-earth heights of Doviak and Zrnic in numpy, and the debug trace.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dp_atten.h"
#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

using WorkPtr = std::unique_ptr<dp_atten, decltype(&dp_atten_uninit)>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

conf_par_item item(const char* key, const char* value) {
    return conf_par_item{nullptr, const_cast<char*>(key), const_cast<char*>(value), nullptr};
}

dp_atten_config config(std::uint32_t method = 0) {
    dp_atten_config c{};
    dp_atten_init_config(&c);
    c.phase_amb = static_cast<float>(2 * kPi);
    c.melting_layer = 3000.0f;
    c.atten_method = method;
    return c;
}

// One ray: gates every dr km from dr/2, Z 30 dBZ, the phase at phi_0.
struct Ray {
    explicit Ray(std::size_t n, float dr = 0.5f)
        : range(n), phidp(n, 0.0f), zh(n, 30.0f), zv(n, 29.0f), mask(n, 1), flags(n, 0), ah(n, 7.0f),
          av(n, 7.0f) {
        for (std::size_t k = 0; k < n; ++k) range[k] = dr * (static_cast<float>(k) + 0.5f);
    }
    // Flags 1 on gates [s, e) with the phase rising by step a gate from base.
    void cell(std::size_t s, std::size_t e, float base, float step) {
        for (std::size_t k = s; k < e; ++k) {
            flags[k] = 1;
            phidp[k] = base + step * static_cast<float>(k - s);
        }
        for (std::size_t k = e; k < phidp.size(); ++k) phidp[k] = phidp[e - 1];
    }
    void run(dp_atten_config& c, float elevation = 0.01f, float altitude = 0.0f, dp_atten* w = nullptr) {
        WorkPtr own(w == nullptr ? dp_atten_init(0) : nullptr, &dp_atten_uninit);
        dp_atten_run(&c, w == nullptr ? own.get() : w, range.size(), phidp.data(), mask.data(), zh.data(),
                     elevation, 0.5f, altitude, zv.data(), range.data(), ah.data(), av.data(), flags.data());
    }
    std::vector<float> range, phidp, zh, zv;
    std::vector<std::int32_t> mask, flags;
    std::vector<float> ah, av;
};

TEST(AttenConfig, DefaultsAndItems) {
    dp_atten_config c{};
    c.phidp_0_std_sq = 0.5f;
    c.phase_amb = 3.0f;
    c.debug2stderr = 1;
    dp_atten_init_config(&c);
    EXPECT_EQ(c.phidp_0, 0.0f);
    EXPECT_EQ(c.phidp_0_min, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(c.phidp_0_gate, 300u);
    EXPECT_EQ(c.b_exp, 0.78);
    EXPECT_EQ(c.atten_method, 2u);
    EXPECT_EQ(c.alpha_h, 0.9f);
    EXPECT_EQ(c.alpha_v, 0.8f);
    EXPECT_EQ(c.melting_layer, 4.0f);
    EXPECT_EQ(c.phidp_0_std_sq, 0.5f);
    EXPECT_EQ(c.phase_amb, 3.0f);
    EXPECT_EQ(c.debug2stderr, 1);
    EXPECT_EQ(dp_atten_get_config(), 1);

    struct Case {
        std::vector<std::pair<const char*, const char*>> items;
        double (*field)(const dp_atten_config&);
        double expected;
    };
    const std::vector<Case> cases = {
        {{{"alpha_h", "0.0157"}},
         [](const auto& k) { return double(k.alpha_h); },
         float(0.0157f * 57.29577951308232)},
        {{{"alpha_h", "1"}, {"alpha_h", "0.5"}},
         [](const auto& k) { return double(k.alpha_h); },
         float(0.5 * 57.29577951308232)},
        {{{"alpha_h", "1"}, {"alpha_h", "x"}},
         [](const auto& k) { return double(k.alpha_h); },
         float(57.29577951308232)},
        {{{"alpha_v", "0.01"}},
         [](const auto& k) { return double(k.alpha_v); },
         float(0.01f * 57.29577951308232)},
        {{{"bright_band", "2500"}}, [](const auto& k) { return double(k.melting_layer); }, 2500},
        {{{"melting_layer", "1e3"}}, [](const auto& k) { return double(k.melting_layer); }, 1000},
        {{{"b_exp", "0.123456789012"}}, [](const auto& k) { return k.b_exp; }, 0.123456789012},
        {{{"sys_phi_dp", "90"}},
         [](const auto& k) { return double(k.phidp_0); },
         float(90 / 57.29577951308232)},
        {{{"sys_phi_dp", "90"}}, [](const auto& k) { return double(k.phidp_0_count); }, 150},
        {{{"sys_phi_dp", "45"}, {"sys_phi_dp", "x"}},
         [](const auto& k) { return double(k.sys_phi_dp); },
         float(45 / 57.29577951308232)},
        {{{"Alpha_h", "1"}}, [](const auto& k) { return double(k.alpha_h); }, 0.9f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.items[0].first) + " = " + k.items[0].second);
        dp_atten_config d = config();
        for (const auto& [key, value] : k.items) {
            const conf_par_item it = item(key, value);
            EXPECT_EQ(dp_atten_set_config(&d, &it), std::string(key) == "Alpha_h" ? 1 : 0);
        }
        EXPECT_EQ(k.field(d), k.expected);
    }
    // An unreadable sys_phi_dp restarts the estimator from the stored phase.
    dp_atten_config d = config();
    d.sys_phi_dp = 0.25f;
    d.phidp_0 = 2.0f;
    d.phidp_0_count = 999;
    d.phidp_0_missed = 4;
    const conf_par_item bad = item("sys_phi_dp", "none");
    EXPECT_EQ(dp_atten_set_config(&d, &bad), 0);
    EXPECT_EQ(d.phidp_0, 0.25f);
    EXPECT_EQ(d.phidp_0_count, 150u);
    EXPECT_EQ(d.phidp_0_missed, 0u);
}

TEST(AttenMethods, LinearExample) {
    dp_atten_config c = config(0);
    Ray r(20);
    r.cell(5, 10, 0.2f, 0.025f);
    r.run(c);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(r.ah[k], 0.0f) << k;
    EXPECT_NEAR(r.ah[9], 0.09f, 1e-6);
    for (std::size_t k = 10; k < 20; ++k) EXPECT_EQ(r.ah[k], r.ah[9]) << k;
    EXPECT_NEAR(r.av[9], 0.08f, 1e-6);
    // The first sample replaces the estimate.
    EXPECT_EQ(c.phidp_0, 0.2f);
    EXPECT_EQ(c.phidp_0_count, 1u);
}

TEST(AttenMethods, WeightedAddsAlphaDphiOverEachCell) {
    dp_atten_config c = config(2);
    Ray r(60);
    for (std::size_t k = 0; k < 60; ++k)
        r.zh[k] = r.zv[k] = 20.0f + 15.0f * std::sin(static_cast<float>(k) / 5);
    r.cell(30, 45, 0.0f, 0.0f);
    r.cell(8, 20, 0.1f, 0.04f);
    for (std::size_t k = 30; k < 45; ++k) r.phidp[k] = 0.54f + 0.03f * static_cast<float>(k - 30);
    for (std::size_t k = 45; k < 60; ++k) r.phidp[k] = r.phidp[44];
    r.zh[33] = kNaN;
    const float rise1 = r.phidp[19] - r.phidp[8], rise2 = r.phidp[44] - r.phidp[30];
    r.run(c);
    EXPECT_EQ(r.ah[7], 0.0f);
    EXPECT_NEAR(r.ah[19], c.alpha_h * rise1, 1e-5);
    EXPECT_NEAR(r.ah[44] - r.ah[19], c.alpha_h * rise2, 1e-5);
    EXPECT_NEAR(r.av[44] - r.av[19], c.alpha_v * rise2, 1e-5);
    for (std::size_t k = 20; k < 30; ++k) EXPECT_EQ(r.ah[k], r.ah[19]) << k;
    for (std::size_t k = 1; k < 60; ++k) EXPECT_GE(r.ah[k], r.ah[k - 1]) << k;
    for (std::size_t k = 45; k < 60; ++k) EXPECT_EQ(r.ah[k], r.ah[44]);
    // Without reflectivities the linear result stands.
    dp_atten_config d = config(2);
    Ray dry(20);
    std::fill(dry.zh.begin(), dry.zh.end(), kNaN);
    dry.cell(5, 10, 0.2f, 0.025f);
    dry.run(d);
    EXPECT_NEAR(dry.ah[9], 0.09f, 1e-6);
    EXPECT_NEAR(dry.ah[7], 0.045f, 1e-6);
}

// Testud et al. (2000), eq. 22 with the constants used here: A(r) = Z^b(r)
// (10^(0.1 b alpha dPhi) - 1) / (I(r0, r1) + (10^(0.1 b alpha dPhi) - 1)
// I(r, r1)), I(r, r1) = 0.46 b int_r^r1 Z^b ds, 0.1 ln 10 taken as 0.46/2,
// dPhi over cos^2(el); the PIA is twice its integral.
const char* const kTestud = R"(
import sys, numpy as np
args = [float(v) for v in sys.argv[1].split()]
alpha, b, el, s, e = args[:5]
s, e = int(s), int(e)
z = np.array(args[5::3]); r = np.array(args[6::3]); phi = np.array(args[7::3])
zb = (10.0 ** (z / 10.0)) ** b
dphi = phi[e - 1] - phi[s]
c = 0.46 * b
I = np.zeros(len(z))
for k in range(e - 2, s - 1, -1):
    I[k] = I[k + 1] + c * zb[k] * (r[k + 1] - r[k])
G = np.exp(alpha * c * dphi / (2 * np.cos(el) ** 2)) - 1
A = np.zeros(len(z))
A[s:e] = zb[s:e] * G / (I[s:e] * G + I[s])
pia = np.concatenate([[0.0], np.cumsum(2 * A[1:] * np.diff(r))])
print(' '.join(repr(float(v)) for v in pia))
)";

TEST(AttenMethods, ZphiAgreesWithTestud) {
    for (float el : {0.01f, 0.3f}) {
        dp_atten_config c = config(1);
        Ray r(40, 0.25f);
        for (std::size_t k = 0; k < 40; ++k)
            r.zh[k] = 25.0f + 20.0f * std::exp(-std::pow((k - 20.0f) / 6.0f, 2));
        r.cell(10, 32, 0.3f, 0.02f);
        std::ostringstream args;
        args.precision(9);
        args << c.alpha_h << " " << c.b_exp << " " << el << " 10 32";
        for (std::size_t k = 0; k < 40; ++k) args << " " << r.zh[k] << " " << r.range[k] << " " << r.phidp[k];
        const auto lines = polproctest::python_lines(kTestud, {args.str()});
        ASSERT_EQ(lines.size(), 1u);
        r.run(c, el);
        std::istringstream in(lines[0]);
        for (std::size_t k = 0; k < 40; ++k) {
            double pia = 0;
            in >> pia;
            EXPECT_NEAR(r.ah[k], pia, 1e-5 + 1e-5 * pia) << "elevation " << el << " gate " << k;
        }
        EXPECT_GT(r.ah[39], 0.1f);
    }
}

// Uniform reflectivity: the PIA at the cell's end tends to alpha dPhi / cos^2.
TEST(AttenMethods, ZphiContinuumLimit) {
    const float el = 0.2f, dphi = 0.5f;
    const double expected = 0.9 * dphi / (std::cos(el) * std::cos(el));
    double last_error = 1e9;
    for (std::size_t n : {10u, 40u, 160u, 640u}) {
        dp_atten_config c = config(1);
        Ray r(n + 2, 8.0f / static_cast<float>(n));
        r.cell(1, n + 1, 0.2f, dphi / static_cast<float>(n - 1));
        r.run(c, el);
        const double error = std::fabs(r.ah[n] - expected);
        EXPECT_LT(error, last_error) << n;
        last_error = error;
    }
    EXPECT_LT(last_error, 0.01 * expected);
}

TEST(AttenMethods, ZphiWithoutADefinedShareAddsNothing) {
    for (int what = 0; what < 2; ++what) {
        dp_atten_config c = config(1);
        Ray r(30);
        r.cell(5, 15, 0.2f, 0.05f);
        float el = 0.01f;
        if (what == 0) {
            for (std::size_t k = 5; k < 14; ++k) r.zh[k] = r.zv[k] = kNaN; // only the last gate: I[s] = 0
        } else {
            el = static_cast<float>(kPi / 2);
            c.melting_layer = 1e7f;
        }
        r.run(c, el);
        for (std::size_t k = 0; k < 30; ++k) {
            ASSERT_EQ(r.ah[k], 0.0f) << what << " gate " << k;
            ASSERT_EQ(r.av[k], 0.0f) << what << " gate " << k;
        }
    }
}

TEST(AttenEstimator, WeightsAndRecentring) {
    const float P = static_cast<float>(2 * kPi);
    // After sys_phi_dp the next sample weighs 1/151.
    dp_atten_config c = config(0);
    const conf_par_item sys = item("sys_phi_dp", "10");
    dp_atten_set_config(&c, &sys);
    Ray r(30);
    r.cell(5, 10, 0.5f, 0.01f);
    r.run(c);
    const float w = static_cast<float>(1.0 / 151.0);
    EXPECT_FLOAT_EQ(c.phidp_0, (1.0f - w) * float(10 / 57.29577951308232) + w * 0.5f);
    EXPECT_EQ(c.phidp_0_count, 151u);
    // At the gate, an outlier beyond two deviations moves only the deviation.
    dp_atten_config g = config(0);
    g.phidp_0_count = g.phidp_0_gate;
    g.phidp_0 = 0.3f;
    g.phidp_0_std_sq = 1e-4f;
    Ray out(30);
    out.cell(5, 10, 0.6f, 0.01f);
    out.run(g);
    EXPECT_EQ(g.phidp_0, 0.3f);
    EXPECT_GT(g.phidp_0_std_sq, 1e-4f);
    EXPECT_EQ(g.phidp_0_count, 300u);
    // An estimate of -0.6 P moves the whole ray and itself up by P.
    dp_atten_config m = config(0);
    m.phidp_0 = -0.6f * P;
    Ray low(30);
    low.cell(5, 10, -0.6f * P, 0.01f);
    const std::vector<float> before = low.phidp;
    low.run(m);
    EXPECT_NEAR(m.phidp_0, 0.4f * P, 1e-5);
    EXPECT_NEAR(low.phidp[7], before[7] + P, 1e-5);
    EXPECT_NEAR(low.phidp[0], 0.4f * P, 1e-5);
    // A ray without cells: the phase at the estimate, no attenuation.
    dp_atten_config none = config(2);
    none.phidp_0 = 0.7f;
    Ray dry(30);
    dry.run(none);
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(dry.phidp[k], 0.7f);
        EXPECT_EQ(dry.ah[k], 0.0f);
    }
    EXPECT_EQ(none.phidp_0_missed, 1u);
}

TEST(AttenEstimator, UnfoldingOfCells) {
    const float P = static_cast<float>(2 * kPi);
    struct Case {
        float above; // first phase of the second cell above the first's end, in periods
        float shift; // periods taken off
        float period;
    };
    for (const Case& k :
         {Case{1.6f, 2.0f, P}, Case{0.4f, 0.0f, P}, Case{-1.3f, -1.0f, P}, Case{1.6f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(k.above);
        dp_atten_config c = config(0);
        c.phase_amb = k.period;
        Ray r(40);
        r.cell(5, 10, 0.2f, 0.01f);
        const float end = r.phidp[9];
        r.cell(20, 25, end + k.above * P, 0.01f);
        r.run(c);
        EXPECT_NEAR(r.phidp[20], end + (k.above - k.shift) * P, 1e-4);
        EXPECT_NEAR(r.phidp[39], r.phidp[24], 1e-6);
        // The gap between the cells is the straight line.
        EXPECT_NEAR(r.phidp[15],
                    end + (r.phidp[20] - end) * (r.range[15] - r.range[9]) / (r.range[20] - r.range[9]),
                    1e-4);
    }
}

// Gate heights of the 4/3-earth model (Doviak and Zrnic 1993, eq. 2.28b),
// h = sqrt(r^2 + (ka)^2 + 2 r ka sin el) - ka + h0 with ka = 8495 km + h0;
// gates clearly above the melting layer lose their flag.
TEST(AttenGeometry, MeltingLayerCut) {
    const float el = 0.05f, altitude = 600.0f, layer = 3000.0f;
    const auto lines = polproctest::python_lines(R"(
import sys, numpy as np
el, h0, ml = (float(v) for v in sys.argv[1:4])
r = (np.arange(200) + 0.5) * 0.5
ka = 4.0 / 3.0 * 6371.0
h = np.sqrt(r ** 2 + ka ** 2 + 2 * r * ka * np.sin(el)) - ka + h0 / 1000.0
print(' '.join('%d' % (1 if v * 1000 < ml - 30 else 0 if v * 1000 > ml + 30 else -1) for v in h))
)",
                                                 {"0.05", "600", "3000"});
    ASSERT_EQ(lines.size(), 1u);
    dp_atten_config c = config(0);
    c.melting_layer = layer;
    Ray r(200);
    for (std::size_t k = 0; k < 200; ++k) r.flags[k] = 1;
    r.run(c, el, altitude);
    std::istringstream in(lines[0]);
    std::size_t above = 0;
    for (std::size_t k = 0; k < 200; ++k) {
        int below = 0;
        in >> below;
        if (below == -1) continue;
        EXPECT_EQ(r.flags[k], below) << "gate " << k;
        above += below == 0 ? 1 : 0;
    }
    EXPECT_GT(above, 50u);
    // The default layer of 4 m leaves no cell.
    dp_atten_config d = config(0);
    d.melting_layer = 4.0f;
    Ray low(30);
    low.cell(5, 10, 0.2f, 0.02f);
    low.run(d, 0.01f, 100.0f);
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(low.flags[k], 0);
        EXPECT_EQ(low.ah[k], 0.0f);
    }
}

TEST(AttenRun, EmptyRaysAndSingleGates) {
    dp_atten_config c = config(0);
    WorkPtr w(dp_atten_init(5), &dp_atten_uninit);
    ASSERT_NE(w, nullptr);
    Ray r(10);
    r.cell(3, 4, 0.5f, 0.0f);
    r.phidp[0] = 9.0f;
    dp_atten_run(&c, w.get(), 0, r.phidp.data(), nullptr, r.zh.data(), 0.01f, 0.0f, 0.0f, r.zv.data(),
                 r.range.data(), r.ah.data(), r.av.data(), r.flags.data());
    EXPECT_EQ(r.phidp[0], 9.0f);
    EXPECT_EQ(r.ah[0], 7.0f);
    // A work area that cannot grow to the ray writes nothing either.
    dp_atten_run(&c, w.get(), std::uint64_t{1} << 62, r.phidp.data(), nullptr, r.zh.data(), 0.01f, 0.0f, 0.0f,
                 r.zv.data(), r.range.data(), r.ah.data(), r.av.data(), r.flags.data());
    EXPECT_EQ(r.phidp[0], 9.0f);
    EXPECT_EQ(r.ah[0], 7.0f);
    EXPECT_EQ(r.flags[3], 1);
    EXPECT_EQ(w->capacity, 5u);
    // A one-gate cell has no rise; at q = 0 more than two deviations above
    // the estimate it counts from the estimate (weighted: alpha 0.4).
    dp_atten_config d = config(2);
    d.phidp_0_count = 300;
    d.phidp_0_std_sq = 0.0001f;
    d.phidp_0 = 0.1f;
    r.run(d, 0.01f, 0.0f, w.get());
    EXPECT_EQ(w->capacity, 10u);
    EXPECT_NEAR(r.ah[9], 0.9f * 0.4f, 1e-6);
    EXPECT_EQ(r.ah[2], 0.0f);
    dp_atten_config e = config(2);
    Ray one(10);
    one.cell(3, 4, 0.2f, 0.0f);
    one.run(e);
    for (float a : one.ah) EXPECT_EQ(a, 0.0f);
    dp_atten_uninit(nullptr);
}

TEST(AttenRun, DebugTraceLines) {
    const auto r = zarn::test::run_in_child([] {
        dp_atten_config c = config(0);
        c.debug2stderr = 1;
        Ray ray(40);
        ray.cell(5, 10, 0.2f, 0.01f);
        ray.cell(20, 21, ray.phidp[9], 0.0f);
        ray.cell(30, 35, ray.phidp[20] + 0.1f, 0.02f);
        ray.run(c);
        Ray dry(10);
        ray.run(c);
        dry.run(c);
    });
    ASSERT_EQ(r.status, 0);
    // Each ray with cells: the header, then one line per cell, by format.
    std::vector<std::string> cells;
    int headers = 0;
    const std::string text = r.err;
    std::size_t at = 0;
    const char* const kHead = "\nDPAT_DBG: (Az,El): (28.65,0.57 dgr) Phi_DP(0): ";
    while ((at = text.find(kHead, at)) != std::string::npos) {
        ++headers;
        at += std::char_traits<char>::length(kHead);
        double p0 = 0, sd = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "%lf deg(STD %lf deg); Cells:%n", &p0, &sd, &used), 2);
        ASSERT_GT(used, 0);
        at += static_cast<std::size_t>(used);
        unsigned s = 0, e = 0;
        double dp = 0, g0 = 0, first = 0, last = 0;
        while (std::sscanf(text.c_str() + at, " (%u:%u) DP %lf deg {%lf(measured %lf):%lf};%n", &s, &e, &dp,
                           &g0, &first, &last, &used) == 6) {
            EXPECT_EQ(text[at], ' ');
            EXPECT_EQ(text[at + static_cast<std::size_t>(used) - 1], ';');
            cells.push_back(std::to_string(s) + ":" + std::to_string(e));
            at += static_cast<std::size_t>(used);
        }
    }
    EXPECT_EQ(headers, 2);
    EXPECT_EQ(cells, (std::vector<std::string>{"5:9", "20:20", "30:34", "5:9", "20:20", "30:34"}));
    EXPECT_EQ(text.back(), ';');
    EXPECT_EQ(text.front(), '\n');
}

} // namespace
