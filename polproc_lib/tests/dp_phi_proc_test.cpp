// Differential phase and KDP: settings, the state and its filter (against
// scipy.signal.firwin), WLSQ on folded ramps and against numpy.polyfit, the
// spline algorithm on synthetic rays made for its good-run scan, unwrapping
// and gap filling, and both algorithms on the real rays of a C-band sweep.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dp_phi_proc.h"
#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

using StatePtr = std::unique_ptr<dp_phi_proc, decltype(&dp_phi_proc_uninit)>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// The struct is zeroed first because dp_phi_proc_init_config leaves disp_phidp and debug2stderr as
// they are; here both end up 0.
dp_phi_proc_config defaults() {
    dp_phi_proc_config c{};
    dp_phi_proc_init_config(&c);
    return c;
}

// The item only borrows the two strings, and the casts merely fit the char* fields: the keys and
// values are literals, so nothing may write through them.
conf_par_item item(const char* key, const char* value) {
    return conf_par_item{nullptr, const_cast<char*>(key), const_cast<char*>(value), nullptr};
}

// Brings x into the period centred on 0, from -period/2 up to period/2. For x = 3.5 and a period
// of 2 pi, 3.5 / 6.283 + 0.5 is 1.06, its floor is 1, and the result is 3.5 - 6.283 = -2.783.
float fold(double x, double period) {
    return static_cast<float>(x - period * std::floor(x / period + 0.5));
}

// One ray's inputs and the outputs of a run, primed with a marker.
struct Ray {
    // The marker 7 in the outputs lets a test tell a run that wrote nothing from one that wrote
    // zeros. SNR 30 and RhoHV 0.98 lie above the default limits of 15 and 0.75, so a bin is strong
    // unless a test weakens it; the phase starts at 0 and is filled in by each test.
    explicit Ray(std::size_t n, float dr = 0.15f)
        : t(n), snr(n, 30.0f), rhohv(n, 0.98f), phi(n), mask(n, 1), phi_s(n, 7.0f), phi_u(n, 7.0f),
          kdp(n, 7.0f), kdp_mask(n, 7) {
        // Ranges are bin centres: at 0.15 km spacing bin 0 lies at 0.075 km and bin 20 at 3.075
        // km.
        for (std::size_t i = 0; i < n; ++i) t[i] = dr * static_cast<float>(i) + dr / 2;
    }
    // Here n = 0 stands for the whole ray, so a run of zero bins has to call dp_phi_proc_run
    // directly, as ShortRaysAndBadPeriods does. With masked false the mask is passed as null, and
    // every bin then counts as valid.
    void run(const dp_phi_proc_config& c, dp_phi_proc* s, float period = 2 * kPi, float phi_0 = 0.0f,
             bool masked = true, std::size_t n = 0) {
        dp_phi_proc_run(&c, s, n == 0 ? t.size() : n, t.data(), masked ? mask.data() : nullptr, snr.data(),
                        period, phi_0, rhohv.data(), phi.data(), phi_s.data(), phi_u.data(), kdp.data(),
                        kdp_mask.data());
    }
    std::vector<float> t, snr, rhohv, phi;
    std::vector<std::int32_t> mask;
    std::vector<float> phi_s, phi_u, kdp;
    std::vector<std::int32_t> kdp_mask;
};

// With n = 0 the state is made without buffers or filter, and its first run sizes it. A refused
// configuration gives a null pointer, for which unique_ptr does not call the deleter.
StatePtr state(const dp_phi_proc_config& c, std::uint64_t n = 0) {
    return StatePtr(dp_phi_proc_init(&c, n), &dp_phi_proc_uninit);
}

// The limit disp_phidp has to be set by hand, since the defaults do not supply one.
dp_phi_proc_config splines() {
    dp_phi_proc_config c = defaults();
    c.phidp_alg = 1;
    c.disp_phidp = 0.8f;
    return c;
}

TEST(PhiConfig, DefaultsAndItems) {
    dp_phi_proc_config c{};
    // These two fields are set beforehand to show that the defaults do not overwrite them.
    c.disp_phidp = 0.4f;
    c.debug2stderr = 1;
    dp_phi_proc_init_config(&c);
    EXPECT_EQ(c.phidp_alg, 0);
    EXPECT_EQ(c.standard_smoothing_factor, 0.1f);
    EXPECT_EQ(c.adaptive_smoothing_factor, 1.1f);
    EXPECT_EQ(c.fir_width, 3.0f);
    EXPECT_EQ(c.bin_space, 0.15f);
    EXPECT_EQ(c.start_range_phidp, 3.0f);
    EXPECT_EQ(c.snr_phidp, 15.0f);
    EXPECT_EQ(c.rhohv_phidp, 0.75f);
    EXPECT_EQ(c.mgood_phidp, 8);
    EXPECT_EQ(c.mbad_phidp, 10);
    EXPECT_EQ(c.disp_phidp, 0.4f);
    EXPECT_EQ(c.debug2stderr, 1);
    EXPECT_EQ(dp_phi_proc_get_config(), 1);

    // The field readers are plain function pointers, which works because the lambdas capture
    // nothing. Expected values such as 0.9f are float literals widened to double, so the exact
    // comparison below holds.
    struct Case {
        const char* key;
        const char* value;
        std::int32_t result;
        double (*field)(const dp_phi_proc_config&);
        double expected;
    };
    // Numbers are read from the front of the text: "2.0km" gives 2, "3.7" gives 3 for an integer
    // field, while "x" and the overflowing 99999999999 leave the default. The algorithm name has
    // to match whole, in all lower or all upper case, or 0 is set. Result 1 marks a key that is
    // not known; keys are case-sensitive.
    const std::vector<Case> cases = {
        {"phidp_alg", "splines", 0, [](const auto& k) { return double(k.phidp_alg); }, 1},
        {"phidp_alg", "SPLINES", 0, [](const auto& k) { return double(k.phidp_alg); }, 1},
        {"phidp_alg", "Splines", 0, [](const auto& k) { return double(k.phidp_alg); }, 0},
        {"phidp_alg", "splines ", 0, [](const auto& k) { return double(k.phidp_alg); }, 0},
        {"disp_phidp", "0.9", 0, [](const auto& k) { return double(k.disp_phidp); }, 0.9f},
        {"fir_width", "2.0km", 0, [](const auto& k) { return double(k.fir_width); }, 2.0f},
        {"bin_space", "x", 0, [](const auto& k) { return double(k.bin_space); }, 0.15f},
        {"mgood_phidp", " 12", 0, [](const auto& k) { return double(k.mgood_phidp); }, 12},
        {"mbad_phidp", "3.7", 0, [](const auto& k) { return double(k.mbad_phidp); }, 3},
        {"mbad_phidp", "99999999999", 0, [](const auto& k) { return double(k.mbad_phidp); }, 10},
        {"standard_smoothing_factor", "-1e3", 0,
         [](const auto& k) { return double(k.standard_smoothing_factor); }, -1000},
        {"Fir_width", "2.0", 1, [](const auto& k) { return double(k.fir_width); }, 3.0f},
        {"phase_amb", "1", 1, [](const auto& k) { return double(k.phidp_alg); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + " = " + k.value);
        dp_phi_proc_config d = defaults();
        // The algorithm starts at 1 for its own key, so that a 0 after "Splines" proves the value
        // was written and not just left; for the other keys it goes back to the default 0.
        d.phidp_alg = 1;
        if (std::string(k.key) != "phidp_alg") d.phidp_alg = 0;
        const conf_par_item it = item(k.key, k.value);
        EXPECT_EQ(dp_phi_proc_set_config(&d, &it), k.result);
        EXPECT_EQ(k.field(d), k.expected);
    }
}

TEST(PhiState, FilterMatchesFirwin) {
    // scipy designs the reference taps. The order is the number of whole spacings in the width,
    // raised to an even number so that the window has a middle tap: 3.0 / 0.15 gives 20, and 2.0 /
    // 0.15 gives 13, raised to 14.
    const auto lines = polproctest::python_lines(R"(
import numpy as np, scipy.signal
for W in (3.0, 2.0):
    D = float(np.float32(0.15))
    W = float(np.float32(W))
    N = int(np.float32(W) / np.float32(D))
    N += N % 2
    wc = 2 * np.pi * D / (W * 0.1 / 0.068)
    print(N, ' '.join(repr(float(v)) for v in scipy.signal.firwin(N + 1, wc / np.pi, window=('kaiser', 1.5064))))
)",
                                                 {});
    ASSERT_EQ(lines.size(), 2u);
    const float widths[] = {3.0f, 2.0f};
    for (std::size_t k = 0; k < 2; ++k) {
        std::istringstream in(lines[k]);
        std::uint64_t order = 0;
        in >> order;
        dp_phi_proc_config c = defaults();
        c.fir_width = widths[k];
        // Given a size, init designs the filter at once, so the taps can be examined without a
        // run.
        const StatePtr s = state(c, 100);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->filter_count, 1u);
        // The order is held against a fixed number as well as against the script, so an error
        // shared by both sides would still show.
        EXPECT_EQ(s->filters[0].order, k == 0 ? 20u : 14u);
        ASSERT_EQ(s->filters[0].order, order);
        double sum = 0;
        // A filter of order N has N + 1 taps, hence the inclusive bound.
        for (std::uint64_t j = 0; j <= order; ++j) {
            double tap = 0;
            in >> tap;
            EXPECT_NEAR(s->filters[0].taps[j], tap, 1e-7) << "tap " << j;
            sum += s->filters[0].taps[j];
        }
        // Taps that sum to 1 leave a constant phase at its level.
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
}

TEST(PhiState, GrowthAndTheFilterDesignedOnce) {
    dp_phi_proc_config c = defaults();
    // A sized init has to design the filter, and no order can be derived from a width of zero, a
    // negative one or NaN, so it returns null; a spacing of 0 is refused likewise.
    for (float w : {0.0f, -1.0f, kNaN}) {
        c.fir_width = w;
        EXPECT_EQ(dp_phi_proc_init(&c, 10), nullptr) << w;
    }
    c.fir_width = 3.0f;
    c.bin_space = 0.0f;
    EXPECT_EQ(dp_phi_proc_init(&c, 10), nullptr);
    // Unsized, the state is made; the first run cannot grow it and writes nothing.
    const StatePtr bad = state(c);
    ASSERT_NE(bad, nullptr);
    Ray r(40);
    r.run(c, bad.get());
    // The markers are still there, at the first bin and at the last: the failed growth returned
    // before any output was touched.
    EXPECT_EQ(r.phi_s[0], 7.0f);
    EXPECT_EQ(r.kdp_mask[39], 7);
    EXPECT_EQ(bad->capacity, 0u);

    c = defaults();
    const StatePtr s = state(c);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->capacity, 0u);
    EXPECT_EQ(s->filter_count, 0u);
    r.run(c, s.get());
    // The first run sized the state to its ray and designed the filter from the configuration it
    // was given.
    EXPECT_EQ(s->capacity, 40u);
    EXPECT_EQ(s->filters[0].order, 20u);
    // Later widths do not reach the filter; the capacity only grows.
    c.fir_width = 1.0f;
    Ray longer(90);
    longer.run(c, s.get());
    r.run(c, s.get());
    // The 40-bin ray run after the 90-bin one does not shrink the buffers.
    EXPECT_EQ(s->capacity, 90u);
    // A width of 1.0 would give a new state order 6 (1.0 / 0.15 is 6.67); this one keeps 20, so a
    // changed width needs a new state.
    EXPECT_EQ(s->filters[0].order, 20u);
    // Below one spacing the order is 0: no window holds a fit.
    c.fir_width = 0.1f;
    const StatePtr zero = state(c, 30);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->filters[0].order, 0u);
    EXPECT_EQ(zero->filters[0].taps[0], 1.0f);
    Ray z(30);
    // The ramp makes the check tell something: a fit through it would give a KDP other than 0.
    for (std::size_t i = 0; i < 30; ++i) z.phi[i] = 0.01f * static_cast<float>(i);
    z.run(c, zero.get(), 2 * kPi, 0.25f);
    for (std::size_t i = 0; i < 30; ++i) {
        // Without a single fit the smoothed phase stays at the phi_0 passed in.
        EXPECT_EQ(z.phi_s[i], 0.25f);
        EXPECT_EQ(z.kdp[i], 0.0f);
        EXPECT_EQ(z.kdp_mask[i], 0);
    }
    // Releasing a null state is allowed.
    dp_phi_proc_uninit(nullptr);
}

TEST(PhiRun, ShortRaysAndBadPeriods) {
    for (int alg : {0, 1}) {
        SCOPED_TRACE(alg);
        dp_phi_proc_config c = splines();
        c.phidp_alg = alg;
        // With the start range at 0 no bin is left out for its distance, so the outcome depends
        // only on the length and the period.
        c.start_range_phidp = 0.0f;
        const StatePtr s = state(c, 10);
        Ray r(60);
        for (std::size_t i = 0; i < 60; ++i) r.phi[i] = 0.02f * static_cast<float>(i);
        // Fewer than two bins leave the outputs untouched. This part has to come before the bad
        // periods, while the arrays still hold the marker 7.
        for (std::uint64_t n : {0u, 1u}) {
            dp_phi_proc_run(&c, s.get(), n, r.t.data(), r.mask.data(), r.snr.data(), 2 * kPi, 0.0f,
                            r.rhohv.data(), r.phi.data(), r.phi_s.data(), r.phi_u.data(), r.kdp.data(),
                            r.kdp_mask.data());
            EXPECT_EQ(r.phi_s[0], 7.0f);
            EXPECT_EQ(r.phi_u[0], 7.0f);
            EXPECT_EQ(r.kdp[0], 7.0f);
            EXPECT_EQ(r.kdp_mask[0], 7);
        }
        // A period that is not finite and positive is handled otherwise than a short ray: the
        // outputs are written in full, with NaN phases, KDP 0 and mask 0, so nothing from an
        // earlier ray stays in them.
        for (float period : {0.0f, -6.0f, kNaN, std::numeric_limits<float>::infinity()}) {
            r.run(c, s.get(), period);
            for (std::size_t i = 0; i < 60; ++i) {
                ASSERT_TRUE(std::isnan(r.phi_s[i]) && std::isnan(r.phi_u[i])) << period << " bin " << i;
                ASSERT_EQ(r.kdp[i], 0.0f);
                ASSERT_EQ(r.kdp_mask[i], 0);
            }
        }
    }
}

// 0.03 a bin through the fold: unfolded keeps rising, KDP 0.03 / (2 dr).
TEST(Wlsq, FoldedRampUnfolds) {
    const dp_phi_proc_config c = defaults();
    const StatePtr s = state(c);
    Ray r(300);
    for (std::size_t i = 0; i < 300; ++i) r.phi[i] = fold(0.03 * static_cast<double>(i), 2 * kPi);
    // The mask is passed as null here, so the run also covers the case without one.
    r.run(c, s.get(), 2 * kPi, 0.0f, false);
    // Bin 0 takes the phase of the next fit, as the first fit after it.
    EXPECT_EQ(r.phi_s[0], r.phi_s[1]);
    for (std::size_t i = 1; i < 300; ++i) {
        EXPECT_NEAR(r.phi_u[i] - r.phi_u[i - 1], 0.03, 1e-4) << "bin " << i;
        // The step from bin 0 to bin 1 is 0, because bin 0 copies its neighbour's phase, so the
        // smoothed slope is checked from bin 2 on.
        if (i > 1) {
            EXPECT_NEAR(r.phi_s[i] - r.phi_s[i - 1], 0.03, 1e-4) << "bin " << i;
        }
        EXPECT_NEAR(r.kdp[i], 0.1, 1e-5) << "bin " << i;
        EXPECT_EQ(r.kdp_mask[i], 1);
    }
    // The last phase is 8.97 rad, beyond the fold at pi, so the turn has really been added.
    EXPECT_NEAR(r.phi_u[299], 0.03 * 299, 1e-3);
}

TEST(Wlsq, WindowFillAndGaps) {
    const dp_phi_proc_config c = defaults();
    const StatePtr s = state(c);
    // At bin 0 the window is bins 0 .. 10: 9 valid bins fit, 8 do not.
    for (std::size_t valid : {9u, 8u}) {
        // The default order is 20, and a fit needs more than 0.4 of that in valid bins: 9 / 20 =
        // 0.45 is enough, 8 / 20 = 0.4 is not. The count is set against the full order even at the
        // ray's start, where the window is cut to 11 bins.
        Ray r(40);
        for (std::size_t i = 0; i < 40; ++i) {
            r.phi[i] = 0.5f + 0.01f * static_cast<float>(i);
            r.mask[i] = i < valid ? 1 : 0;
        }
        r.run(c, s.get(), 2 * kPi, 0.5f);
        EXPECT_EQ(r.kdp_mask[0], valid == 9 ? 1 : 0) << valid;
    }
    // The first fit after bin 0 gives bins 0 .. l-1 its phase with KDP 0;
    // bins after the last fit keep its phase.
    Ray r(60);
    for (std::size_t i = 0; i < 60; ++i) {
        r.phi[i] = 1.0f + 0.02f * static_cast<float>(i);
        // Valid bins are 12 to 44. Bin 10 is the first whose window (0 to 20) holds nine of them,
        // and bin 46 the last (36 to 56), which is why the bounds below are 20 and 50.
        r.mask[i] = i >= 12 && i < 45 ? 1 : 0;
    }
    r.run(c, s.get(), 2 * kPi, 1.0f);
    std::size_t first = 0;
    while (first < 60 && r.kdp_mask[first] == 0) ++first;
    ASSERT_GT(first, 0u);
    ASSERT_LT(first, 20u);
    for (std::size_t i = 0; i < first; ++i) {
        EXPECT_EQ(r.phi_s[i], r.phi_s[first]) << i;
        EXPECT_EQ(r.kdp[i], 0.0f) << i;
    }
    std::size_t last = 59;
    while (r.kdp_mask[last] == 0) --last;
    EXPECT_LT(last, 50u);
    for (std::size_t i = last + 1; i < 60; ++i) {
        EXPECT_EQ(r.phi_s[i], r.phi_s[last]);
        EXPECT_EQ(r.kdp[i], 0.0f);
    }
    // Bin 30 lies amid the valid bins, so the fit returns the ramp itself: 1.0 + 30 * 0.02 = 1.6,
    // and a KDP of 0.02 / (2 * 0.15).
    EXPECT_NEAR(r.phi_s[30], 1.6f, 1e-4);
    EXPECT_NEAR(r.kdp[30], 0.02 / 0.3, 1e-4);
    // Bin 5 is masked out, yet its phase is unfolded: the mask decides which bins enter the fits,
    // not which are unfolded. Only a phase that is itself NaN stays NaN.
    EXPECT_TRUE(std::isnan(r.phi_u[5]) == false);
    r.phi[5] = kNaN;
    r.run(c, s.get(), 2 * kPi, 1.0f);
    EXPECT_TRUE(std::isnan(r.phi_u[5]));
}

// The numpy side of the WLSQ comparisons: the KDP of every bin whose valid
// window bins lie within an eighth of a period of their circular mean, by
// numpy.polyfit with weights sqrt(tap) through the phases unfolded about
// that mean; nan elsewhere. Rays come in as float32 arrays in a file.
const char* const kWlsqReference = R"(
import sys, numpy as np
taps = np.array([float(v) for v in sys.argv[2].split(',')])
rays, n = (int(v) for v in sys.argv[3:5])
dr, A = float(sys.argv[5]), float(sys.argv[6])
d = np.fromfile(sys.argv[1], dtype=np.float32).reshape(2, rays, n)
H = (len(taps) - 1) // 2
out = np.full((rays, n), np.nan)
for k in range(rays):
    phi, valid = d[0, k].astype(np.float64), d[1, k] != 0
    for l in range(n):
        lo, hi = max(0, l - H), min(n, l + H + 1)
        m = np.arange(lo, hi)[valid[lo:hi]]
        if len(m) / (2 * H) <= 0.4:
            continue
        z = np.exp(2j * np.pi * phi[m] / A)
        mean = np.angle(z.mean()) * A / (2 * np.pi)
        dev = (phi[m] - mean + A / 2) % A - A / 2
        if np.abs(dev).max() > A / 8:
            continue
        p = np.polyfit(m - l, mean + dev, 1, w=np.sqrt(taps[m - l + H]))
        out[k, l] = p[0] / (2 * dr)
out.astype(np.float32).tofile(sys.argv[7])
print('ok')
)";

// KDP of accepted bins against numpy; the number of bins compared.
std::size_t compare_with_polyfit(const zarn::test::Sandbox& box, const dp_phi_proc* s,
                                 const std::vector<float>& phi, const std::vector<std::int32_t>& valid,
                                 const std::vector<float>& kdp, const std::vector<std::int32_t>& fitted,
                                 std::size_t rays, std::size_t n, float dr, double A) {
    // The file holds all phases and then all validity flags as float32, the layout that the
    // script's reshape(2, rays, n) expects.
    std::vector<float> in(phi);
    for (std::int32_t v : valid) in.push_back(static_cast<float>(v));
    const std::string data = box.path("wlsq_in.bin"), out = box.path("wlsq_out.bin");
    {
        // The inner scope closes the stream, which flushes the data before Python opens the file.
        std::ofstream f(data, std::ios::binary);
        f.write(reinterpret_cast<const char*>(in.data()),
                static_cast<std::streamsize>(in.size() * sizeof(float)));
    }
    std::string taps;
    for (std::uint64_t j = 0; j <= s->filters[0].order; ++j) {
        char buf[32];
        // Nine significant digits bring a float back exactly, and the 17 used for the period below
        // do the same for a double, so both sides work with the same numbers.
        std::snprintf(buf, sizeof buf, "%s%.9g", j == 0 ? "" : ",", s->filters[0].taps[j]);
        taps += buf;
    }
    char drs[32], As[32];
    std::snprintf(drs, sizeof drs, "%.9g", dr);
    std::snprintf(As, sizeof As, "%.17g", A);
    const auto lines = polproctest::python_lines(
        kWlsqReference, {data, taps, std::to_string(rays), std::to_string(n), drs, As, out});
    EXPECT_EQ(lines, std::vector<std::string>{"ok"});
    std::vector<float> ref(rays * n);
    std::ifstream f(out, std::ios::binary);
    f.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size() * sizeof(float)));
    std::size_t compared = 0;
    for (std::size_t i = 0; i < rays * n; ++i) {
        // Only bins with a result on both sides are compared; the script leaves nan where the
        // window is too empty or its phases spread too far to be unfolded about their mean.
        if (fitted[i] == 0 || std::isnan(ref[i])) continue;
        // The relative part of the tolerance takes over once KDP exceeds 1, where float rounding
        // grows with the value.
        EXPECT_NEAR(kdp[i], ref[i], 1e-5 + 1e-5 * std::fabs(ref[i])) << "ray " << i / n << " bin " << i % n;
        ++compared;
    }
    // Callers have to check this count, as a comparison that skipped every bin would otherwise
    // pass.
    return compared;
}

// The sandbox is needed only for the files exchanged with Python.
class WlsqReference : public zarn::test::SandboxTest {};

TEST_F(WlsqReference, NoisyRaysAgreeWithPolyfit) {
    const dp_phi_proc_config c = defaults();
    // One state serves all the rays, so data left over from the ray before would show up as a
    // difference from numpy.
    const StatePtr s = state(c);
    const std::size_t rays = 6, n = 400;
    std::vector<float> phi, kdp, u;
    std::vector<std::int32_t> valid, fitted;
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::uniform_real_distribution<double> pick(0.0, 1.0);
    for (std::size_t k = 0; k < rays; ++k) {
        Ray r(n);
        double x = 0.4 * static_cast<double>(k);
        for (std::size_t i = 0; i < n; ++i) {
            // The step lies between 0.001 and 0.081 rad a bin, so the noiseless phase only rises,
            // with a KDP of up to about 0.27. The term 37 * k shifts the sine so that the rays
            // differ.
            x += 0.001 + 0.04 * (1 + std::sin(static_cast<double>(i + 37 * k) / 30.0));
            r.phi[i] = fold(x + noise(gen), 2 * kPi);
            // About 85 in 100 bins are valid, some 18 of a full window of 21, so gaps occur
            // everywhere but most windows still fit.
            r.mask[i] = pick(gen) < 0.85 ? 1 : 0;
        }
        // The initial phase handed over is the value the ray's ramp starts from.
        r.run(c, s.get(), 2 * kPi, static_cast<float>(0.4 * static_cast<double>(k)));
        phi.insert(phi.end(), r.phi.begin(), r.phi.end());
        valid.insert(valid.end(), r.mask.begin(), r.mask.end());
        kdp.insert(kdp.end(), r.kdp.begin(), r.kdp.end());
        fitted.insert(fitted.end(), r.kdp_mask.begin(), r.kdp_mask.end());
    }
    // At least three quarters of the bins, more than 1800 of 2400, have to be fitted and compared.
    EXPECT_GT(compare_with_polyfit(box_, s.get(), phi, valid, kdp, fitted, rays, n, c.bin_space, 2 * kPi),
              rays * n * 3 / 4);
}

// Spline algorithm on synthetic rays: strong signal from start_bin on.
struct SplineRay : Ray {
    // The phase is phi_0 + 2 * KDP * range plus noise, folded into one period. The factor 2 makes
    // a KDP of 0.5 rise by 0.15 rad a bin at 0.15 km spacing. The fixed seed gives the same ray on
    // every run.
    SplineRay(std::size_t n, double kdp_true, double phi_0 = 0.5, double noise = 0.03, unsigned seed = 3)
        : Ray(n) {
        std::mt19937 gen(seed);
        std::normal_distribution<double> g(0.0, noise);
        for (std::size_t i = 0; i < n; ++i) phi[i] = fold(phi_0 + 2 * kdp_true * t[i] + g(gen), 2 * kPi);
    }
};

TEST(SplineAlgorithm, FoldedPhaseIsFollowedAndUnwrapped) {
    const dp_phi_proc_config c = splines();
    const StatePtr s = state(c);
    SplineRay r(400, 0.5);
    r.run(c, s.get());
    // The first examined bin is 3.0 / 0.15 = 20.
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(r.kdp_mask[i], 0) << i;
    // This stops at the first bad bin, since the phase checks below presume one unbroken run from
    // bin 20.
    for (std::size_t i = 20; i < 400; ++i) ASSERT_EQ(r.kdp_mask[i], 1) << i;
    // Away from the ends the smoothed phase follows the ramp; the measured
    // phase, unfolded, keeps rising with its noise.
    for (std::size_t i = 30; i < 390; ++i) {
        ASSERT_NEAR(r.phi_s[i] - r.phi_s[i - 1], 2 * 0.5 * 0.15, 0.02) << "bin " << i;
        EXPECT_NEAR(r.kdp[i], 0.5, 0.05) << "bin " << i;
        // Unfolding puts the measured phase on the turn nearest the smoothed one, so the two
        // differ by half a period at most.
        EXPECT_LE(std::fabs(r.phi_u[i] - r.phi_s[i]), kPi) << "bin " << i;
        // The noise of two neighbouring bins adds up to a spread of about 0.04, so 0.25 leaves it
        // ample room while a missed turn of 6.28 still fails.
        EXPECT_NEAR(r.phi_u[i] - r.phi_u[i - 1], 0.15, 0.25) << "bin " << i;
    }
    // Bins before the run take over its first smoothed phase and have no slope of their own.
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(r.phi_s[i], r.phi_s[20]);
        EXPECT_EQ(r.kdp[i], 0.0f);
    }
    // The true phase at the last bin is 0.5 + 59.925, about 60.4, more than nine turns up; losing
    // two of them would already fail.
    EXPECT_GT(r.phi_s[399], 50.0f);
}

// Every other weak bin (the odd ones) carries the phase opposite to the
// trend: a window of 8 bins holding j such bins has a coherence near
// (8 - 2j) / 8, so the last bins of a run before a weak stretch already
// count as weak (from bin 54 for a stretch from 60).
TEST(SplineAlgorithm, GoodRunScan) {
    // The weak stretch covers weak_from up to but not including weak_to; equal values mean that
    // there is none.
    struct Case {
        const char* what;
        std::size_t n;
        std::int32_t mgood;
        std::int32_t mbad;
        std::size_t weak_from, weak_to;
        float weak_snr, weak_rhohv;
        std::string mask; // runs as "<value>x<count>"
    };
    // Writes the mask as run lengths: 1, 1, 0 becomes "1x2 0x1".
    const auto runs = [](const std::vector<std::int32_t>& m) {
        std::string out;
        for (std::size_t i = 0; i < m.size();) {
            std::size_t j = i;
            while (j < m.size() && m[j] == m[i]) ++j;
            out += (out.empty() ? "" : " ") + std::to_string(m[i]) + "x" + std::to_string(j - i);
            i = j;
        }
        return out;
    };
    // In the stretch from 60 to 90 the windows from bin 54 (54 to 61) to bin 89 hold an opposite
    // phase, and the mask drops from the first of them, giving 54, 36 and 30 bins. With 60 to 63
    // only bin 61 is opposite, which touches the eight windows from 54 to 61, fewer than mbad. An
    // incoherent stretch closes the run if SNR or RhoHV is low, not if both are high.
    const std::vector<Case> cases = {
        {"four good bins give no phase", 4, 4, 10, 0, 0, 0, 0, "1x4"},
        {"five good bins are enough", 5, 5, 10, 0, 0, 0, 0, "1x5"},
        {"ten weak bins close the run at the tenth", 120, 8, 10, 60, 90, 0.0f, 0.5f, "1x54 0x36 1x30"},
        {"low SNR with high RhoHV closes it too", 120, 8, 10, 60, 90, 0.0f, 0.98f, "1x54 0x36 1x30"},
        {"high SNR with low RhoHV closes it too", 120, 8, 10, 60, 90, 30.0f, 0.5f, "1x54 0x36 1x30"},
        {"strong incoherent bins keep it open", 120, 8, 10, 60, 90, 30.0f, 0.98f, "1x120"},
        {"eight weak bins do not close it", 120, 8, 10, 60, 63, 0.0f, 0.5f, "1x120"},
        {"mbad 0 never closes", 120, 8, 0, 60, 90, 0.0f, 0.5f, "1x120"},
        {"mgood 0 opens nothing", 120, 0, 10, 60, 90, 0.0f, 0.5f, "0x120"},
        {"mgood above n opens nothing", 20, 21, 10, 0, 0, 0, 0, "0x20"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        dp_phi_proc_config c = splines();
        // The scan then starts at bin 0, so the expected run lengths add up to n.
        c.start_range_phidp = 0.0f;
        c.mgood_phidp = k.mgood;
        c.mbad_phidp = k.mbad;
        const StatePtr s = state(c);
        SplineRay r(k.n, 0.3);
        for (std::size_t i = k.weak_from; i < k.weak_to; ++i) {
            r.snr[i] = k.weak_snr;
            r.rhohv[i] = k.weak_rhohv;
            // Half a period is the opposite direction: a single such bin among 8 brings the
            // coherence to about 6 / 8 = 0.75, already below the disp_phidp of 0.8.
            if (i % 2 == 1) r.phi[i] = fold(r.phi[i] + kPi, 2 * kPi);
        }
        r.run(c, s.get());
        EXPECT_EQ(runs(r.kdp_mask), k.mask);
        // Phases are expected only if a run opened and holds more than four bins. In the "1x4"
        // case the mask stays 1 although the phases are NaN and KDP is 0, so the mask alone does
        // not prove that a phase exists.
        const bool computed = k.mask != "1x4" && k.mask.rfind("0x", 0) != 0;
        for (std::size_t i = 0; i < k.n; ++i) {
            EXPECT_EQ(std::isnan(r.phi_s[i]), !computed) << i;
            EXPECT_EQ(std::isnan(r.phi_u[i]), !computed) << i;
            if (!computed) {
                EXPECT_EQ(r.kdp[i], 0.0f) << i;
            }
        }
    }
}

TEST(SplineAlgorithm, MissingPhasesAndDeterminism) {
    dp_phi_proc_config c = splines();
    c.disp_phidp = 0.9f;
    const StatePtr s = state(c);
    Ray missing(300);
    std::fill(missing.phi.begin(), missing.phi.end(), kNaN);
    // An infinite phase counts as missing just as NaN does.
    missing.phi[150] = std::numeric_limits<float>::infinity();
    missing.run(c, s.get());
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(std::isnan(missing.phi_s[i]) && std::isnan(missing.phi_u[i]));
        ASSERT_EQ(missing.kdp[i], 0.0f);
        ASSERT_EQ(missing.kdp_mask[i], 0);
    }
    // Same ray, same outputs, and the process's drand48 sequence goes on
    // where it was.
    SplineRay r(300, 0.7);
    // Every seventh bin loses its phase, so that the repeated runs also go through the filling of
    // gaps.
    for (std::size_t i = 100; i < 300; i += 7) r.phi[i] = kNaN;
    ::srand48(42);
    const double first = ::drand48();
    ::srand48(42);
    ASSERT_EQ(::drand48(), first);
    // This second draw after seed 42 is the reference. The generator is then put back to just
    // after its first draw, and the draw after both runs has to equal it; a run that used up or
    // reseeded the shared sequence would change it.
    const double second = ::drand48();
    ::srand48(42);
    ::drand48();
    r.run(c, s.get());
    // Copies are needed because the second run writes into the same arrays.
    const std::vector<float> phi_s = r.phi_s, kdp = r.kdp;
    r.run(c, s.get());
    EXPECT_EQ(::drand48(), second);
    for (std::size_t i = 0; i < 300; ++i) {
        // Comparing the bytes demands identical bits, and unlike == it also accepts a NaN that is
        // repeated.
        EXPECT_EQ(std::memcmp(&phi_s[i], &r.phi_s[i], sizeof(float)), 0) << i;
        EXPECT_EQ(std::memcmp(&kdp[i], &r.kdp[i], sizeof(float)), 0) << i;
    }
}

// Between two good bins a fold falls inside a gap: the gap's KDP is the
// slope of the unwrapped phase, not a spike of about -A / (2 dr).
TEST(SplineAlgorithm, GapAcrossAFoldKeepsItsKdp) {
    dp_phi_proc_config c = splines();
    c.start_range_phidp = 0.0f;
    // The limit is lowered to 4 so that a gap of eight bins is sure to close the run.
    c.mbad_phidp = 4;
    const StatePtr s = state(c);
    // The phase is 3.54 + 1.2 * range and crosses 7 pi, a fold, at 15.38 km, which is bin 102 and
    // so inside the gap.
    SplineRay r(200, 0.6, 3.54, 0.02);
    for (std::size_t i = 100; i < 108; ++i) {
        r.snr[i] = 0.0f;
        r.rhohv[i] = 0.3f;
        r.phi[i] = kNaN;
    }
    // These two asserts check the set-up itself: about 2.06 before the gap and -2.06 after it show
    // that the fold lies between them.
    ASSERT_GT(r.phi[96], 1.0f);
    ASSERT_LT(r.phi[108], -1.0f);
    r.run(c, s.get());
    std::size_t gaps = 0;
    for (std::size_t i = 4; i < 200; ++i) {
        // The expected step is 2 * 0.6 * 0.15 = 0.18, inside the gap as well as outside it.
        EXPECT_NEAR(r.phi_s[i] - r.phi_s[i - 1], 0.18, 0.07) << "bin " << i;
        if (r.kdp_mask[i] != 0) continue;
        ++gaps;
        EXPECT_NEAR(r.kdp[i], 0.6, 0.15) << "bin " << i;
    }
    // Without this count the KDP check would pass on a ray whose gap was never marked.
    EXPECT_EQ(gaps, 8u);
}

// The real rays, prepared by numpy: range (km), SNR (dB), RhoHV, PHIDP in
// radians, and its validity.
const char* const kPrepare = R"(
import sys, numpy as np, netCDF4
d = netCDF4.Dataset(sys.argv[1])
def field(name):
    return np.ma.filled(d[name][:].astype(np.float64), np.nan)
phi = np.deg2rad(field('uncorrected_differential_phase'))
rho = field('uncorrected_cross_correlation_ratio')
snr = field('signal_to_noise_ratio')
rng = np.ma.filled(d['range'][:].astype(np.float64), np.nan) / 1000.0
with open(sys.argv[2], 'wb') as f:
    rng.astype(np.float32).tofile(f)
    for a in (snr, rho, phi, np.isfinite(phi)):
        a.astype(np.float32).tofile(f)
print(phi.shape[0], phi.shape[1])
)";

// Prepares the sweep through Python for each test and hands out single rays from flat arrays in
// which ray k starts at k * n_. Where the shared data are not installed the tests are skipped.
class RealPhase : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        const std::string dir = zarn::test::shared_data("cfradial");
        if (dir.empty()) GTEST_SKIP() << "the shared real data are not there";
        const std::string out = box_.path("rays.bin");
        const auto lines = polproctest::python_lines(kPrepare, {dir + "/MLL2217907250U.003.nc", out});
        // The sizes set next are fixed numbers, so another shape has to stop the test here.
        ASSERT_EQ(lines, std::vector<std::string>{"360 492"});
        rays_ = 360;
        n_ = 492;
        std::ifstream in(out, std::ios::binary);
        const auto read = [&](std::vector<float>& v, std::size_t count) {
            v.resize(count);
            in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(count * sizeof(float)));
        };
        read(range_, n_);
        // The order of reading has to match the order of writing in the script: range once, then
        // SNR, RhoHV, phase and validity for all rays.
        for (auto* a : {&snr_, &rhohv_, &phi_, &valid_}) read(*a, rays_ * n_);
        // A file that is too short sets the stream's fail bit, so missing values cannot pass as
        // data.
        ASSERT_TRUE(in.good());
        config_ = defaults();
        config_.bin_space = 0.5f;
        config_.disp_phidp = 0.8f;
        // With the spacing of 0.5 this gives a filter of order 10, a window of 11 bins.
        config_.fir_width = 5.0f;
    }

    // Copies the inputs of ray k and turns the float validity back into mask flags. The outputs
    // keep the marker 7 until the ray is run.
    Ray ray(std::size_t k) const {
        Ray r(n_);
        r.t = range_;
        const auto at = [&](const std::vector<float>& v) {
            return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(k * n_),
                                      v.begin() + static_cast<std::ptrdiff_t>((k + 1) * n_));
        };
        r.snr = at(snr_);
        r.rhohv = at(rhohv_);
        r.phi = at(phi_);
        const auto v = at(valid_);
        for (std::size_t i = 0; i < n_; ++i) r.mask[i] = v[i] != 0.0f ? 1 : 0;
        return r;
    }

    std::size_t rays_ = 0, n_ = 0;
    std::vector<float> range_, snr_, rhohv_, phi_, valid_;
    dp_phi_proc_config config_{};
};

TEST_F(RealPhase, SplineRunsAreContinuousAndConsistent) {
    dp_phi_proc_config c = config_;
    c.phidp_alg = 1;
    const StatePtr s = state(c);
    std::size_t long_runs = 0;
    for (std::size_t k = 0; k < rays_; ++k) {
        Ray r = ray(k);
        r.run(c, s.get());
        for (std::size_t i = 0; i < n_;) {
            std::size_t j = i;
            while (j < n_ && r.kdp_mask[j] == r.kdp_mask[i]) ++j;
            // Shorter runs are passed over, since a run of up to four bins need not have a phase
            // at all.
            if (r.kdp_mask[i] == 1 && j - i >= 10) {
                ++long_runs;
                double integral = 0;
                for (std::size_t m = i + 1; m < j; ++m) {
                    ASSERT_LT(std::fabs(r.phi_s[m] - r.phi_s[m - 1]), 0.5) << "ray " << k << " bin " << m;
                    // The phase rises by twice the integral of KDP. The trapezoid rule halves the
                    // sum of two neighbours, so the 2 and the half cancel and the plain sum
                    // remains.
                    integral += (r.kdp[m] + r.kdp[m - 1]) * (r.t[m] - r.t[m - 1]);
                }
                const double rise = r.phi_s[j - 1] - r.phi_s[i];
                // The fixed 0.02 is there for nearly flat runs, where 5 percent of the rise would
                // be almost nothing.
                EXPECT_NEAR(integral, rise, 0.05 * std::fabs(rise) + 0.02) << "ray " << k << " run at " << i;
            }
            i = j;
        }
        for (std::size_t i = 0; i < n_; ++i) {
            if (std::isnan(r.phi_u[i]) || std::isnan(r.phi_s[i])) continue;
            // The small factor allows for float rounding at exactly half a period.
            ASSERT_LE(std::fabs(r.phi_u[i] - r.phi_s[i]), kPi * (1 + 1e-6)) << "ray " << k << " bin " << i;
        }
    }
    // The checks above apply to long runs only, so enough of these have to exist.
    EXPECT_GT(long_runs, 30u);
}

TEST_F(RealPhase, WlsqAgreesWithPolyfit) {
    // The configuration keeps the default phidp_alg of 0, which selects the WLSQ fit.
    const StatePtr s = state(config_);
    std::vector<float> kdp;
    std::vector<std::int32_t> fitted, valid;
    for (std::size_t k = 0; k < rays_; ++k) {
        Ray r = ray(k);
        r.run(config_, s.get());
        for (std::size_t i = 0; i < n_; ++i) {
            if (std::isnan(r.phi[i])) continue;
            // Unfolding may add whole periods only: std::remainder gives the signed distance to
            // the nearest multiple of 2 pi, which has to vanish.
            ASSERT_NEAR(std::remainder(r.phi_u[i] - r.phi[i], 2 * kPi), 0.0, 1e-5)
                << "ray " << k << " bin " << i;
        }
        // Results are appended ray by ray, the same layout as phi_, which is handed to the
        // comparison whole.
        kdp.insert(kdp.end(), r.kdp.begin(), r.kdp.end());
        fitted.insert(fitted.end(), r.kdp_mask.begin(), r.kdp_mask.end());
        valid.insert(valid.end(), r.mask.begin(), r.mask.end());
    }
    EXPECT_GT(
        compare_with_polyfit(box_, s.get(), phi_, valid, kdp, fitted, rays_, n_, config_.bin_space, 2 * kPi),
        2000u);
}

} // namespace
