// Gate masks: configuration items, the processing mask at its limits, the
// weather scan on synthetic rays made for each of its transitions, and its
// invariants on the real rays of a C-band volume read through netCDF.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dp_mask.h"
#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

dp_mask_config defaults() {
    dp_mask_config c{};
    dp_mask_init_config(&c);
    return c;
}

conf_par_item item(const char* key, const char* value) {
    return conf_par_item{nullptr, const_cast<char*>(key), const_cast<char*>(value), nullptr};
}

TEST(MaskConfig, DefaultsLeaveTheDriversFields) {
    dp_mask_config c{};
    c.snr_exit_h = 3.0f;
    c.debug2stderr = 1;
    dp_mask_init_config(&c);
    EXPECT_EQ(c.long_gate, 20);
    EXPECT_EQ(c.short_gate, 10);
    EXPECT_FLOAT_EQ(c.recovery_range, 1.0f);
    EXPECT_FLOAT_EQ(c.rhohv_enter_r, 0.85f);
    EXPECT_FLOAT_EQ(c.rhohv_exit_h, 1.0f);
    EXPECT_FLOAT_EQ(c.phidp_std_exit_h, 0.43633232f);
    EXPECT_EQ(c.snr_exit_h, 3.0f);
    EXPECT_EQ(c.debug2stderr, 1);
    EXPECT_EQ(dp_mask_get_config(), 1);
}

TEST(MaskConfig, ItemsSetTheirFieldsInTheirUnits) {
    struct Case {
        const char* key;
        const char* value;
        int result;
        std::function<double(const dp_mask_config&)> field;
        double expected;
    };
    const std::vector<Case> cases = {
        {"phidp_std_enter_r", "10", 0, [](auto& c) { return c.phidp_std_enter_r; }, 0.17453292f},
        {"phidp_std_exit_r", " 20.0", 0, [](auto& c) { return c.phidp_std_exit_r; }, 0.34906584f},
        {"phidp_std_exit_h", "90", 0, [](auto& c) { return c.phidp_std_exit_h; }, 1.5707964f},
        {"long_gate", "25", 0, [](auto& c) { return c.long_gate; }, 25},
        {"short_gate", "7 gates", 0, [](auto& c) { return c.short_gate; }, 7},
        {"short_gate", "x", 0, [](auto& c) { return c.short_gate; }, 10},
        {"recovery_range", "2.5km", 0, [](auto& c) { return c.recovery_range; }, 2.5f},
        {"snr_exit_h", "-3", 0, [](auto& c) { return c.snr_exit_h; }, -3.0f},
        {"rhohv_exit_h", "0.95", 0, [](auto& c) { return c.rhohv_exit_h; }, 0.95f},
        {"rhohv_lim", "", 0, [](auto& c) { return c.rhohv_lim; }, 0.5f},
        {"Long_gate", "5", 1, [](auto& c) { return c.long_gate; }, 20},
        {"alpha_h", "0.08", 1, [](auto& c) { return c.snr_lim; }, 0.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + " = " + k.value);
        dp_mask_config c = defaults();
        const conf_par_item it = item(k.key, k.value);
        EXPECT_EQ(dp_mask_set_config(&c, &it), k.result);
        EXPECT_EQ(k.field(c), k.expected);
    }
    // A key given twice keeps the last value.
    dp_mask_config c = defaults();
    const conf_par_item first = item("snr_lim", "1"), second = item("snr_lim", "4");
    dp_mask_set_config(&c, &first);
    dp_mask_set_config(&c, &second);
    EXPECT_EQ(c.snr_lim, 4.0f);
}

// One gate per case against the defaults (recovery 1 km, SNR 0.5 dB, RhoHV 0.5).
TEST(ProcMask, StrictLimitsAndNaN) {
    struct Gate {
        std::int32_t valid;
        float range, snr, rho;
        std::int32_t usable;
    };
    const std::vector<Gate> gates = {
        {1, 1.0f, 0.5f, 0.5f, 1},      // every value at its limit
        {1, 0.999f, 10.0f, 0.9f, 0},   // inside the recovery range
        {1, 5.0f, 0.49f, 0.9f, 0},     // weak signal
        {1, 5.0f, 10.0f, 0.4999f, 0},  // low RhoHV
        {0, 5.0f, 10.0f, 0.9f, 0},     // no data
        {7, kNaN, kNaN, kNaN, 1},      // NaN fails no test
        {1, 5.0f, -INFINITY, 0.9f, 0}, // an infinity is compared as one
    };
    std::vector<std::int32_t> valid, mask(gates.size(), -1);
    std::vector<float> range, snr, rho;
    for (const Gate& g : gates) {
        valid.push_back(g.valid);
        range.push_back(g.range);
        snr.push_back(g.snr);
        rho.push_back(g.rho);
    }
    const dp_mask_config c = defaults();
    dp_mask_get_proc_mask(&c, mask.data(), valid.data(), range.data(), snr.data(), rho.data(), gates.size());
    for (std::size_t i = 0; i < gates.size(); ++i) EXPECT_EQ(mask[i], gates[i].usable) << "gate " << i;
    // Absent arrays drop their tests.
    dp_mask_get_proc_mask(&c, mask.data(), nullptr, nullptr, nullptr, nullptr, gates.size());
    EXPECT_EQ(mask, std::vector<std::int32_t>(gates.size(), 1));
}

// A ray of good weather everywhere: RhoHV 0.99, a smooth phase equal to its
// smoothed copy, 20 dB, gates from 2 km at 0.5 km.
struct Ray {
    explicit Ray(std::size_t n)
        : proc(n, 1), unfolded(n, 0.5f), smoothed(n, 0.5f), rhohv(n, 0.99f), snr(n, 100.0f), range(n) {
        for (std::size_t i = 0; i < n; ++i) range[i] = 2.0f + 0.5f * static_cast<float>(i);
    }
    Ray& rho(std::size_t from, std::size_t to, float v) {
        for (std::size_t i = from; i <= to; ++i) rhohv[i] = v;
        return *this;
    }
    Ray& unusable(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i <= to; ++i) proc[i] = 0;
        return *this;
    }
    std::vector<std::int32_t> flags(const dp_mask_config& c) const {
        std::vector<std::int32_t> f(range.size(), -1);
        dp_mask_get_weather_mask(&c, proc.data(), unfolded.data(), smoothed.data(), rhohv.data(), snr.data(),
                                 0.0f, 0.0f, range.data(), f.data(), range.size());
        return f;
    }

    std::vector<std::int32_t> proc;
    std::vector<float> unfolded, smoothed, rhohv, snr, range;
};

// Flags as runs, "1x29 2x71".
std::string runs(const std::vector<std::int32_t>& f) {
    std::string out;
    for (std::size_t i = 0; i < f.size();) {
        std::size_t j = i;
        while (j < f.size() && f[j] == f[i]) ++j;
        out += (out.empty() ? "" : " ") + std::to_string(f[i]) + "x" + std::to_string(j - i);
        i = j;
    }
    return out;
}

struct ScanCase {
    const char* what;
    std::function<Ray()> ray;
    std::function<void(dp_mask_config&)> tune;
    std::string expected;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.what;
}

// L = 20, S = 10, snr_exit_h 0 dB as the driver leaves it.
class WeatherScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(WeatherScan, FlagsFollowTheTransitions) {
    const ScanCase& k = GetParam();
    dp_mask_config c = defaults();
    c.snr_exit_h = 0.0f;
    if (k.tune) k.tune(c);
    EXPECT_EQ(runs(k.ray().flags(c)), k.expected);
}

// For the held cases: a window fails state 1 below a mean RhoHV of 0.965,
// and holds state 2 above 0.9.
void held_limits(dp_mask_config& c) {
    c.rhohv_exit_r = 0.965f;
    c.rhohv_exit_h = 0.9f;
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, WeatherScan,
    ::testing::Values(
        // 0 -> 1 after L qualifying gates, kept to the ray end.
        ScanCase{"entry", [] { return Ray(60); }, nullptr, "1x60"},
        ScanCase{"shorter than L", [] { return Ray(19); }, nullptr, "0x19"},
        ScanCase{"entry after unusable gates", [] { return Ray(60).unusable(0, 4); }, nullptr, "0x5 1x55"},
        ScanCase{"entry needs range beyond recovery", [] { return Ray(60); },
                 [](dp_mask_config& c) { c.recovery_range = 7.0f; }, "0x10 1x50"},
        ScanCase{"never entered in the last L - 1 gates", [] { return Ray(60).unusable(0, 40); }, nullptr,
                 "0x60"},
        // A gap of fewer than S failing gates stays 1.
        ScanCase{"gap of four", [] { return Ray(80).unusable(30, 33); }, nullptr, "1x80"},
        // S failing gates: the look-back over them fails (RhoHV never above
        // 1.0), back to 0; entry again after L gates.
        ScanCase{"exit by look-back", [] { return Ray(110).unusable(50, 61); }, nullptr, "1x50 0x12 1x48"},
        // 1 -> 2: the long windows fail from gate 29 on, the look-back over
        // gates 29..38 holds; 2 stays to the end.
        ScanCase{"held", [] { return Ray(100).rho(40, 99, 0.93f); }, held_limits, "1x29 2x71"},
        // 2 -> 0: short windows reaching RhoHV 0.5 fail from gate 61 on.
        ScanCase{"held, then lost", [] { return Ray(100).rho(40, 69, 0.93f).rho(70, 99, 0.5f); }, held_limits,
                 "1x29 2x32 0x39"},
        // 2 -> 1: re-entry from gate 52, where the long window passes the
        // exit tests again, after L holding gates.
        ScanCase{"held, then re-entered", [] { return Ray(100).rho(40, 59, 0.93f); }, held_limits,
                 "1x29 2x23 1x48"},
        // Ray end: only the window values end a run; gate 49 is the first
        // whose shortened window falls below 0.7.
        ScanCase{"exit at the ray end", [] { return Ray(60).rho(55, 59, 0.3f); }, nullptr, "1x49 0x11"},
        // Failing gates 38..40, counted while the window was complete, move
        // the zeroing back from gate 49 to gate 46.
        ScanCase{"exit at the ray end counts earlier failures",
                 [] { return Ray(60).rho(55, 59, 0.3f).unusable(38, 40); }, nullptr, "1x46 0x14"},
        ScanCase{"no long window", [] { return Ray(60); }, [](dp_mask_config& c) { c.long_gate = 0; },
                 "0x60"}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return "Case" + std::to_string(info.index); });

TEST(WeatherScanMissing, NaNNeverEntersAndAbsentArraysGiveNaN) {
    Ray ray(60);
    const dp_mask_config c = defaults();
    std::vector<std::int32_t> f(60, -1);
    dp_mask_get_weather_mask(&c, ray.proc.data(), ray.unfolded.data(), ray.smoothed.data(), nullptr,
                             ray.snr.data(), 0.0f, 0.0f, ray.range.data(), f.data(), f.size());
    EXPECT_EQ(runs(f), "0x60");
    std::fill(ray.range.begin(), ray.range.end(), kNaN);
    EXPECT_EQ(runs(ray.flags(c)), "0x60");
    // Without the smoothed phase the texture is taken about the window mean.
    Ray flat(60);
    dp_mask_get_weather_mask(&c, flat.proc.data(), flat.unfolded.data(), nullptr, flat.rhohv.data(),
                             flat.snr.data(), 0.0f, 0.0f, flat.range.data(), f.data(), f.size());
    EXPECT_EQ(runs(f), "1x60");
}

// The real rays, prepared by numpy from the netCDF file: range (km), SNR
// (dB and linear), RhoHV, the phase in radians unfolded with numpy.unwrap
// and smoothed by a running mean of 5 gates, the validity of the phase,
// and the processing mask as numpy finds it.
const char* const kPrepare = R"(
import sys, numpy as np, netCDF4
d = netCDF4.Dataset(sys.argv[1])
def field(name):
    return np.ma.filled(d[name][:].astype(np.float64), np.nan)
phi = np.deg2rad(field('uncorrected_differential_phase'))
rho = field('uncorrected_cross_correlation_ratio')
snr = field('signal_to_noise_ratio')
rng = np.ma.filled(d['range'][:].astype(np.float64), np.nan) / 1000.0
unf = np.full(phi.shape, np.nan)
sm = np.full(phi.shape, np.nan)
for i in range(phi.shape[0]):
    ok = np.isfinite(phi[i])
    if not ok.any():
        continue
    unf[i][ok] = np.unwrap(phi[i][ok])
    s = np.convolve(np.where(ok, unf[i], 0.0), np.ones(5), 'same')
    n = np.convolve(ok.astype(np.float64), np.ones(5), 'same')
    sm[i] = np.where(n > 0, s / np.maximum(n, 1.0), np.nan)
valid = np.isfinite(phi)
with np.errstate(invalid='ignore'):
    proc = valid & ~(rng[None, :] < 1.0) & ~(rho < 0.5) & ~(snr < 0.5)
with open(sys.argv[2], 'wb') as f:
    np.array(phi.shape, dtype=np.int32).tofile(f)
    rng.astype(np.float32).tofile(f)
    for a in (snr, np.power(10.0, snr / 10.0), rho, unf, sm):
        a.astype(np.float32).tofile(f)
    valid.astype(np.int32).tofile(f)
    proc.astype(np.int32).tofile(f)
print(phi.shape[0], phi.shape[1])
)";

struct Volume {
    std::size_t rays = 0, gates = 0;
    std::vector<float> range, snr_db, snr_linear, rhohv, unfolded, smoothed;
    std::vector<std::int32_t> valid, proc;

    template <class T>
    static void read(std::ifstream& in, std::vector<T>& v, std::size_t n) {
        v.resize(n);
        in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
    }
};

class RealRays : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        const std::string dir = zarn::test::shared_data("cfradial");
        if (dir.empty()) GTEST_SKIP() << "the shared real data are not there";
        const std::string file = dir + "/MLL2217907250U.003.nc";
        const std::string out = box_.path("rays.bin");
        const auto lines = polproctest::python_lines(kPrepare, {file, out});
        ASSERT_EQ(lines, std::vector<std::string>{"360 492"});
        std::ifstream in(out, std::ios::binary);
        std::int32_t shape[2];
        in.read(reinterpret_cast<char*>(shape), sizeof shape);
        v_.rays = static_cast<std::size_t>(shape[0]);
        v_.gates = static_cast<std::size_t>(shape[1]);
        const std::size_t all = v_.rays * v_.gates;
        Volume::read(in, v_.range, v_.gates);
        for (auto* a : {&v_.snr_db, &v_.snr_linear, &v_.rhohv, &v_.unfolded, &v_.smoothed})
            Volume::read(in, *a, all);
        Volume::read(in, v_.valid, all);
        Volume::read(in, v_.proc, all);
        ASSERT_TRUE(in.good());
    }

    // Masks every ray; checks the scan's invariants; counts the flags.
    std::array<std::size_t, 3> scan(const dp_mask_config& c) {
        std::array<std::size_t, 3> counts{};
        const std::size_t n = v_.gates;
        const std::size_t L = static_cast<std::size_t>(c.long_gate);
        std::vector<std::int32_t> proc(n), flags(n);
        for (std::size_t r = 0; r < v_.rays; ++r) {
            const std::size_t o = r * n;
            dp_mask_get_proc_mask(&c, proc.data(), &v_.valid[o], v_.range.data(), &v_.snr_db[o], &v_.rhohv[o],
                                  n);
            EXPECT_TRUE(
                std::equal(proc.begin(), proc.end(), v_.proc.begin() + static_cast<std::ptrdiff_t>(o)))
                << "processing mask of ray " << r;
            dp_mask_get_weather_mask(&c, proc.data(), &v_.unfolded[o], &v_.smoothed[o], &v_.rhohv[o],
                                     &v_.snr_linear[o], 0.0f, 0.0f, v_.range.data(), flags.data(), n);
            for (std::size_t i = 0; i < n;) {
                std::size_t j = i;
                while (j < n && flags[j] == flags[i]) ++j;
                EXPECT_TRUE(flags[i] >= 0 && flags[i] <= 2) << "ray " << r << " gate " << i;
                if (flags[i] == 1) {
                    EXPECT_GE(j - i, L) << "short run in ray " << r << " at gate " << i;
                    EXPECT_LE(i, n - L) << "run entered in the last gates of ray " << r;
                }
                if (flags[i] >= 0 && flags[i] <= 2) counts[static_cast<std::size_t>(flags[i])] += j - i;
                i = j;
            }
        }
        return counts;
    }
    Volume v_;
};

TEST_F(RealRays, InvariantsHoldOnEveryRay) {
    dp_mask_config c = defaults();
    c.snr_exit_h = 0.0f;
    const auto plain = scan(c);
    // Weather is there, and flag 2 needs a mean RhoHV above 1.0.
    EXPECT_GT(plain[1], 5000u);
    EXPECT_EQ(plain[2], 0u);
    c.rhohv_exit_h = 0.9f;
    c.long_gate = 12;
    c.short_gate = 5;
    const auto held = scan(c);
    EXPECT_GT(held[2], 0u);
}

} // namespace
