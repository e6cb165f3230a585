// The ray-processing driver: configuration files and their sections, the
// exact-word booleans, the routing of items, the outputs (scale, blanking,
// the choice of mask), the derived SNR, the ray dumps read back by
// numpy.genfromtxt, and every real ray of a C-band sweep end to end.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dp_db_dump.h"
#include "dp_proc.h"
#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

using ProcPtr = std::unique_ptr<dp_proc, decltype(&dp_proc_uninit)>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// The item keeps the caller's pointers and copies no text, so key and value must outlive it. The
// const_cast is there because the struct's members are plain char*; string literals may be passed
// as long as nothing writes through them.
conf_par_item item(const char* key, const char* value) {
    return conf_par_item{nullptr, const_cast<char*>(key), const_cast<char*>(value), nullptr};
}

// The ambiguity is set after dp_proc_init_config to a full turn in radians, the interval by which
// Ray folds its phase. A test that changes one without the other would feed the unfolding steps of
// the wrong size.
dp_proc_config defaults() {
    dp_proc_config c;
    dp_proc_init_config(&c);
    c.phase_amb = 2 * kPi;
    return c;
}

// A ray of rain: Zh, Zv, a rising folded phase, RhoHV; outputs primed.
struct Ray {
    // The outputs start at 7, a value the tests use as a sentinel: a gate that still holds 7 after
    // a call was not written.
    explicit Ray(std::size_t n)
        : zh(n), zv(n), phidp(n), rhohv(n, 0.98f), snr(n, 30.0f), range(n), ah(n, 7.0f), av(n, 7.0f),
          phidp_out(n, 7.0f), kdp_out(n, 7.0f), mask_out(n, 7) {
        for (std::size_t k = 0; k < n; ++k) {
            // Gate centres lie 0.5 apart starting at 0.25, so a test that depends on the spacing
            // sets bin_space to 0.5 to agree.
            range[k] = 0.25f + 0.5f * static_cast<float>(k);
            zh[k] = 35.0f + 10.0f * std::sin(static_cast<float>(k) / 9.0f);
            zv[k] = zh[k] - 1.0f;
            const double v = 0.5 + 0.08 * static_cast<double>(k);
            // Folds v into [-pi, pi). Gate 33 has v = 3.14 and stays as it is; gate 34 has v =
            // 3.22, the floor gives 1, and the result is about -3.06. Rays of 34 gates or fewer
            // therefore hold no fold, while one of 120 gates folds twice, at gates 34 and 112.
            phidp[k] = static_cast<float>(v - 2 * kPi * std::floor(v / (2 * kPi) + 0.5));
        }
    }
    // Passes null for each optional array that is switched off; ah and av go together under one
    // flag. An n of 0 stands for the full length of the ray, so an empty ray cannot be run through
    // here and needs a direct call to dp_proc_run.
    void run(dp_proc_config& c, dp_proc* p, bool with_snr = true, bool with_range = true, bool atten = true,
             std::size_t n = 0) {
        dp_proc_run(&c, p, n == 0 ? zh.size() : n, nullptr, zh.data(), zv.data(), phidp.data(), rhohv.data(),
                    with_snr ? snr.data() : nullptr, with_range ? range.data() : nullptr,
                    atten ? ah.data() : nullptr, atten ? av.data() : nullptr, phidp_out.data(),
                    kdp_out.data(), mask_out.data());
    }
    std::vector<float> zh, zv, phidp, rhohv, snr, range, ah, av, phidp_out, kdp_out;
    std::vector<std::int32_t> mask_out;
};

class Driver : public zarn::test::SandboxTest {
protected:
    std::string file(const std::string& text) {
        const std::string path = box_.path("proc" + std::to_string(files_++) + ".conf");
        zarn::test::write_file(path, text);
        return path;
    }
    // Numbers the files so that a test writing several does not overwrite an earlier one.
    // GoogleTest builds a new fixture for each test, so the count restarts at 0.
    int files_ = 0;
};

TEST_F(Driver, SectionsOfTheFile) {
    // The lines before the first header hold for every section, and the empty header [] returns to
    // that common part. Its alpha_h is therefore expected in all four cases, while the 4 under
    // [other] must appear in none.
    const std::string path = file("phidp_output_scale = 2\n[beta]\nphidp_output_scale = 3\n[other]\n"
                                  "phidp_output_scale = 4\n[]\nalpha_h = 0.01\n");
    struct Case {
        const char* section;
        float scale;
    };
    // A matching section overrides the common value, 3 over 2. A null section, an unknown one and
    // one that differs in case all fall back to the common 2.
    for (const Case& k : {Case{"beta", 3.0f}, Case{nullptr, 2.0f}, Case{"gamma", 2.0f}, Case{"Beta", 2.0f}}) {
        SCOPED_TRACE(k.section == nullptr ? "(null)" : k.section);
        dp_proc_config c = defaults();
        dp_proc_configure(&c, path.c_str(), k.section);
        EXPECT_EQ(c.phidp_output_scale, k.scale);
        // The coefficient is multiplied by 180/pi, the degrees in a radian: 0.01 becomes about
        // 0.573. The product is formed in double and rounded to float once, which the exact
        // comparison relies on.
        EXPECT_EQ(c.atten_config.alpha_h, static_cast<float>(0.01f * 57.29577951308232));
        // The attenuation settings hold their own float copy of the phase ambiguity, filled in
        // during configuration from the double in the outer struct.
        EXPECT_EQ(c.atten_config.phase_amb, static_cast<float>(2 * kPi));
    }
    dp_proc_config c = defaults();
    dp_proc_configure(&c, box_.path("missing.conf").c_str(), "beta");
    EXPECT_EQ(c.phidp_output_scale, 1.0f);
    EXPECT_EQ(dp_proc_get_config(), 1);
}

TEST_F(Driver, BooleansAndRouting) {
    for (const char* word : {"1", "true", "TRUE", "yes", "YES"}) {
        dp_proc_config c = defaults();
        const conf_par_item it = item("dump_rays", word);
        EXPECT_EQ(dp_proc_set_config(&c, &it), 0);
        EXPECT_EQ(c.dump_rays, 1u) << word;
    }
    for (const char* word : {"True", "on", "2", "no", "yes ", ""}) {
        dp_proc_config c = defaults();
        // Starts from 1 so that the 0 below proves the word was stored as false; had the item been
        // ignored, the 1 would remain. The return value is still 0, because the key is known even
        // when its word is not one of the true ones.
        c.report_masks = 1;
        const conf_par_item it = item("report_masks", word);
        EXPECT_EQ(dp_proc_set_config(&c, &it), 0);
        EXPECT_EQ(c.report_masks, 0u) << word;
    }
    // Each line checks one route: flags of the driver itself, flags also copied into the
    // attenuation settings, and items belonging to the mask, phase and attenuation settings. The
    // unknown key must not stop the lines after it, and a scale that is not a number leaves the
    // default of 1.
    const std::string path = file("dump_rays = True\nreport_smooth_phidp = yes\ndebug2stderr = YES\n"
                                  "long_gate = 12\nphidp_alg = SPLINES\nmelting_layer = 3000\nnothing = 1\n"
                                  "phidp_output_scale = x\n");
    dp_proc_config c = defaults();
    dp_proc_configure(&c, path.c_str(), nullptr);
    EXPECT_EQ(c.dump_rays, 0u);
    EXPECT_EQ(c.report_smooth_phidp, 1u);
    EXPECT_EQ(c.atten_config.report_smooth_phidp, 1);
    EXPECT_EQ(c.debug2stderr, 1u);
    EXPECT_EQ(c.atten_config.debug2stderr, 1);
    EXPECT_EQ(c.mask_config.long_gate, 12);
    EXPECT_EQ(c.phi_config.phidp_alg, 1);
    EXPECT_EQ(c.atten_config.melting_layer, 3000.0f);
    EXPECT_EQ(c.phidp_output_scale, 1.0f);
    const conf_par_item unknown = item("nothing", "1");
    // Changed just before an item that nobody accepts: the call returns 1, yet the new ambiguity
    // must still reach atten_config. The copy thus does not depend on the item being recognised.
    c.phase_amb = kPi;
    EXPECT_EQ(dp_proc_set_config(&c, &unknown), 1);
    EXPECT_EQ(c.atten_config.phase_amb, static_cast<float>(kPi));
    // The defaults the driver leaves: no melting layer worth the name, the
    // cleared disp_phidp, atten_method only through its field.
    dp_proc_config d = defaults();
    EXPECT_EQ(d.atten_config.melting_layer, 4.0f);
    EXPECT_EQ(d.phi_config.disp_phidp, 0.0f);
    EXPECT_EQ(d.atten_config.atten_method, 2u);
    const conf_par_item method = item("atten_method", "0");
    EXPECT_EQ(dp_proc_set_config(&d, &method), 1);
}

TEST_F(Driver, ShortRaysTouchNothing) {
    // The dump directory exists and dumping is on, so the emptiness check at the end means that no
    // dump was attempted, not that one had nowhere to go.
    std::filesystem::create_directories(box_.path("temp"));
    dp_proc_config c = defaults();
    c.dump_rays = 1;
    const ProcPtr p(dp_proc_init(&c, 0), &dp_proc_uninit);
    ASSERT_NE(p, nullptr);
    Ray r(4);
    // Lengths 0 and 1 are both below the shortest ray that is processed.
    for (std::size_t n : {0u, 1u}) {
        dp_proc_run(&c, p.get(), n, nullptr, r.zh.data(), r.zv.data(), r.phidp.data(), r.rhohv.data(),
                    nullptr, nullptr, r.ah.data(), r.av.data(), r.phidp_out.data(), r.kdp_out.data(),
                    r.mask_out.data());
        EXPECT_EQ(r.ah[0], 7.0f);
        EXPECT_EQ(r.av[0], 7.0f);
        EXPECT_EQ(r.phidp_out[0], 7.0f);
        EXPECT_EQ(r.kdp_out[0], 7.0f);
        EXPECT_EQ(r.mask_out[0], 7);
    }
    // Buffers that cannot grow to the ray: the same.
    dp_proc_run(&c, p.get(), std::uint64_t{1} << 62, nullptr, r.zh.data(), r.zv.data(), r.phidp.data(),
                r.rhohv.data(), nullptr, nullptr, r.ah.data(), r.av.data(), r.phidp_out.data(),
                r.kdp_out.data(), r.mask_out.data());
    // A ray of 2^62 floats needs 2^64 bytes, one more than a 64-bit size can express, so growth
    // has to be refused. The arrays hold four gates, so the call must return before it reads the
    // input.
    EXPECT_EQ(r.ah[0], 7.0f);
    EXPECT_EQ(r.mask_out[0], 7);
    EXPECT_TRUE(std::filesystem::is_empty(box_.path("temp")));
    // The dump state is global and outlives a call; a ray that is turned away must leave no
    // parameters in it for the next one.
    EXPECT_EQ(dp_dump.param_count, 0);
}

TEST_F(Driver, InitNeedsBothWorkObjects) {
    dp_proc_config c = defaults();
    c.phi_config.fir_width = 0.0f;
    EXPECT_EQ(dp_proc_init(&c, 100), nullptr);
    // With a size of 0 the same width of 0 is not noticed yet, since the sized phase state is left
    // to the first ray. Creation succeeds here and the failure moves into the run below.
    const ProcPtr later(dp_proc_init(&c, 0), &dp_proc_uninit);
    ASSERT_NE(later, nullptr);
    // The phase state cannot grow at the first ray: nothing is written,
    // not even the copies of buffers the phase processing left unwritten.
    Ray r(50);
    r.run(c, later.get());
    EXPECT_EQ(r.phidp_out[10], 7.0f);
    EXPECT_EQ(r.ah[10], 7.0f);
    // Called directly because unique_ptr does not invoke its deleter on a null pointer, so the
    // ProcPtr objects never exercise this case.
    dp_proc_uninit(nullptr);
}

TEST_F(Driver, DerivedSnrAndRanges) {
    dp_proc_config c = defaults();
    c.snr_offset_a = 3.0f;
    c.snr_offset_b = 2.0f;
    c.report_proc_mask = 1;
    const ProcPtr p(dp_proc_init(&c, 0), &dp_proc_uninit);
    Ray r(40);
    std::vector<std::int32_t> valid(40, 1);
    // Gate 20 is marked invalid although its data are good, so the NaN and the mask value of 0
    // checked below can come from this array alone.
    valid[20] = 0;
    dp_proc_run(&c, p.get(), 40, valid.data(), r.zh.data(), r.zv.data(), r.phidp.data(), r.rhohv.data(),
                nullptr, nullptr, nullptr, nullptr, r.phidp_out.data(), r.kdp_out.data(), r.mask_out.data());
    EXPECT_EQ(p->range[0], 0.0f);
    // With no ranges given, they are built from the configured spacing starting at 0: ten default
    // steps of 0.15 make 1.5.
    EXPECT_NEAR(p->range[10], 1.5f, 1e-5);
    // Range 0 makes the logarithm minus infinity, and subtracting it gives plus infinity. The
    // first gate is left that way, not clamped.
    EXPECT_EQ(p->snr_db[0], std::numeric_limits<float>::infinity());
    // Worked through for gate 10: Zh is about 43.96, the range term 20 log10(1.5) is about 3.52,
    // and the offsets take off 3 and 2, which leaves about 35.4 dB.
    EXPECT_FLOAT_EQ(p->snr_db[10], r.zh[10] - 3.0f - 20.0f * std::log10(p->range[10]) - 2.0f);
    EXPECT_FLOAT_EQ(p->snr_linear[10], std::pow(10.0f, p->snr_db[10] / 10.0f));
    EXPECT_TRUE(std::isnan(p->snr_db[20]));
    EXPECT_EQ(r.mask_out[20], 0);
    // A given SNR passes through, NaN included.
    r.snr[5] = kNaN;
    // Zh is missing where the SNR is given. Gate 6 keeping its 30 dB, or 1000 in linear terms,
    // shows that a given SNR is not derived again from Zh.
    r.zh[6] = kNaN;
    r.run(c, p.get(), true, true, false);
    EXPECT_TRUE(std::isnan(p->snr_db[5]));
    EXPECT_TRUE(std::isnan(p->snr_linear[5]));
    EXPECT_EQ(p->snr_db[6], 30.0f);
    EXPECT_FLOAT_EQ(p->snr_linear[6], 1000.0f);
}

TEST_F(Driver, OutputsScaleBlankingAndMasks) {
    dp_proc_config c = defaults();
    c.atten_config.melting_layer = 3000.0f;
    c.phi_config.bin_space = 0.5f;
    const ProcPtr p(dp_proc_init(&c, 0), &dp_proc_uninit);
    Ray r(120);
    r.phidp[30] = kNaN;
    r.run(c, p.get());
    // Copied because the later runs write into the same output vector.
    const std::vector<float> plain = r.phidp_out;
    for (std::size_t k = 0; k < 120; ++k) {
        // Gate 30 has no input phase and is blanked to NaN, which compares unequal even to itself,
        // so it is checked separately below.
        if (k == 30) continue;
        EXPECT_EQ(plain[k], p->phidp_unfolded[k]) << k;
        EXPECT_EQ(r.kdp_out[k], p->kdp[k]) << k;
    }
    EXPECT_TRUE(std::isnan(plain[30]) && std::isnan(r.kdp_out[30]));
    EXPECT_EQ(r.mask_out, std::vector<std::int32_t>(p->flags, p->flags + 120));
    // Degrees, the smoothed phase, and no blanking.
    c.phidp_output_scale = 57.29578f;
    c.report_smooth_phidp = 1;
    c.nothresh_phidp_kdp = 1;
    r.run(c, p.get(), true, true, false);
    // Gate 30 is included this time. A NaN would fail either comparison, so with blanking off both
    // outputs must hold a number there. The scale applies to the phase but not to KDP.
    for (std::size_t k = 0; k < 120; ++k) {
        EXPECT_FLOAT_EQ(r.phidp_out[k], p->phidp_smoothed[k] * 57.29578f) << k;
        EXPECT_EQ(r.kdp_out[k], p->kdp[k]) << k;
    }
    struct Case {
        std::uint32_t proc, kdp;
        bool atten;
        const std::int32_t* expected; // NULL: the caller's content
    };
    // The order of choice is the processing mask, then the KDP mask, then the attenuation flags;
    // without attenuation outputs there are no flags to report and the caller's array stays
    // untouched. The pointers lead into the work buffers and are read after each run; they stay
    // good because the ray keeps its 120 gates and nothing has to grow.
    const std::vector<Case> cases = {{1, 1, true, p->proc_mask},
                                     {0, 1, true, p->kdp_mask},
                                     {0, 0, true, p->flags},
                                     {0, 0, false, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.proc) + std::to_string(k.kdp) + std::to_string(k.atten));
        c.report_proc_mask = k.proc;
        c.report_kdp_mask = k.kdp;
        c.report_masks = 1;
        // The previous case has written here, so the sentinel is restored before each run;
        // otherwise the last case could not tell an untouched array from old content.
        std::fill(r.mask_out.begin(), r.mask_out.end(), 7);
        r.run(c, p.get(), true, true, k.atten);
        if (k.expected == nullptr) {
            EXPECT_EQ(r.mask_out, std::vector<std::int32_t>(120, 7));
        } else {
            EXPECT_EQ(r.mask_out, std::vector<std::int32_t>(k.expected, k.expected + 120));
        }
    }
}

// One dump file per ray under ZARN_DATA, its columns in the order of the
// arrays, read back by numpy.genfromtxt.
TEST_F(Driver, RayDumpsReadBack) {
    std::filesystem::create_directories(box_.path("temp"));
    dp_proc_config c = defaults();
    c.dump_rays = 1;
    c.atten_config.melting_layer = 3000.0f;
    const ProcPtr p(dp_proc_init(&c, 0), &dp_proc_uninit);
    Ray r(30);
    r.run(c, p.get());
    // A second ray without Zv and without any outputs. Its dump must keep the Zv column, filled
    // with NaN, but drop WFlags, Ah and Av, which takes it from 14 columns to 11.
    dp_proc_run(&c, p.get(), 30, nullptr, r.zh.data(), nullptr, r.phidp.data(), r.rhohv.data(), r.snr.data(),
                r.range.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::string first = box_.path("temp/ray_0.dat"), second = box_.path("temp/ray_1.dat");
    ASSERT_TRUE(std::filesystem::exists(first));
    ASSERT_TRUE(std::filesystem::exists(second));
    // The script prints three lines per file: column names with the shape, a few parameter names
    // with their count, and values of gate 3. The last column is cut off because a tab ends each
    // row and genfromtxt reads an empty field after it.
    const auto lines = polproctest::python_lines(R"(
import sys, numpy as np
for path in sys.argv[1:]:
    names = [n.strip() for n in [l for l in open(path) if l.startswith('# \t')][0][2:].split('\t') if n.strip()]
    d = np.genfromtxt(path, comments='#', delimiter='\t')[:, :-1]
    params = [l[2:].rsplit(' ', 1)[0] for l in open(path) if l.startswith('# ') and not l.startswith('# \t')]
    print(','.join(names), d.shape[0], d.shape[1])
    print(params[0], params[13], params[14], params[-1], len(params))
    zv = d[3, names.index('Zv')]
    print(repr(d[3, 0]), repr(d[3, 2]), repr(d[3, 3]), 'nan' if np.isnan(zv) else repr(zv),
          int(np.isnan(d[-1]).all()))
)",
                                                 {first, second});
    ASSERT_EQ(lines.size(), 6u);
    // The 31 rows are the 30 gates and a closing row of NaN, which the script tests for
    // separately.
    EXPECT_EQ(lines[0],
              "SNR,SNR(lin),rho_hv,PhiDP(orig),PhiDP(unfold),PhiDP(smooth),KDP(smooth),ProcMask,KdpMask,"
              "WFlags,Zh,Zv,Ah,Av 31 14");
    EXPECT_EQ(lines[1], "azimuth KDP/PHIDP alg WLSQ width phase_amb 25");
    EXPECT_EQ(lines[4], "azimuth KDP/PHIDP alg WLSQ width phase_amb 25");
    EXPECT_EQ(lines[2].rfind("30.0 ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].find("nan"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3],
              "SNR,SNR(lin),rho_hv,PhiDP(orig),PhiDP(unfold),PhiDP(smooth),KDP(smooth),ProcMask,KdpMask,"
              "Zh,Zv 31 11");
    double snr = 0, rho = 0, phi = 0;
    char zv[32] = {};
    int last_row_nan = 0;
    ASSERT_EQ(std::sscanf(lines[5].c_str(), "%lf %lf %lf %31s %d", &snr, &rho, &phi, zv, &last_row_nan), 5);
    EXPECT_EQ(last_row_nan, 1);
    EXPECT_EQ(snr, 30.0);
    EXPECT_NEAR(rho, 0.98, 1e-6);
    // Gate 3 has a phase of 0.5 + 0.24 = 0.74, still unfolded, and the dump shows it in the unit
    // it was given.
    EXPECT_NEAR(phi, r.phidp[3], 1e-5);
    EXPECT_STREQ(zv, "nan");
}

// The real rays through dp_proc_configure and dp_proc_run, both phase
// algorithms with the attenuation on.
const char* const kPrepare = R"(
import sys, numpy as np, netCDF4
d = netCDF4.Dataset(sys.argv[1])
def field(name):
    return np.ma.filled(d[name][:].astype(np.float64), np.nan)
rng = np.ma.filled(d['range'][:].astype(np.float64), np.nan) / 1000.0
el = np.deg2rad(np.ma.filled(d['elevation'][:].astype(np.float64), np.nan))
az = np.deg2rad(np.ma.filled(d['azimuth'][:].astype(np.float64), np.nan))
alt = float(np.ma.filled(d['altitude'][:], 0.0).ravel()[0])
with open(sys.argv[2], 'wb') as f:
    rng.astype(np.float32).tofile(f)
    el.astype(np.float32).tofile(f)
    az.astype(np.float32).tofile(f)
    for name in ('reflectivity', 'reflectivity_vv', 'uncorrected_cross_correlation_ratio',
                 'signal_to_noise_ratio'):
        field(name).astype(np.float32).tofile(f)
    np.deg2rad(field('uncorrected_differential_phase')).astype(np.float32).tofile(f)
print(el.shape[0], rng.shape[0], repr(alt))
)";

TEST_F(Driver, RealRaysEndToEnd) {
    const std::string dir = zarn::test::shared_data("cfradial");
    if (dir.empty()) GTEST_SKIP() << "the shared real data are not there";
    const std::string data = box_.path("rays.bin");
    const auto lines = polproctest::python_lines(kPrepare, {dir + "/MLL2217907250U.003.nc", data});
    ASSERT_EQ(lines.size(), 1u);
    std::size_t rays = 0, n = 0;
    double altitude = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%zu %zu %lf", &rays, &n, &altitude), 3);
    std::ifstream in(data, std::ios::binary);
    // Takes the next count floats from the stream, so the order of the calls must be the order in
    // which the script wrote the arrays. The script has already turned ranges into kilometres and
    // angles into radians.
    const auto read = [&](std::size_t count) {
        std::vector<float> v(count);
        in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(count * sizeof(float)));
        return v;
    };
    const auto range = read(n), el = read(rays), az = read(rays);
    const auto zh = read(rays * n), zv = read(rays * n), rho = read(rays * n), snr = read(rays * n),
               phi = read(rays * n);
    // A file that is too short fails here. Reading exactly to the end does not set the end-of-file
    // bit, so a complete file passes.
    ASSERT_TRUE(in.good());
    for (const char* alg : {"WLSQ", "splines"}) {
        SCOPED_TRACE(alg);
        const std::string path = file(std::string("phidp_alg = ") + alg +
                                      "\nbin_space = 0.5\nfir_width = 5\ndisp_phidp = 0.8\n"
                                      "melting_layer = 3000\nreport_smooth_phidp = yes\n");
        dp_proc_config c = defaults();
        dp_proc_configure(&c, path.c_str(), nullptr);
        c.altitude = static_cast<float>(altitude);
        // One work object serves the whole sweep and is sized for its rays from the start, unlike
        // the tests that begin at 0 and grow.
        const ProcPtr p(dp_proc_init(&c, n), &dp_proc_uninit);
        ASSERT_NE(p, nullptr);
        std::vector<float> ah(n), av(n), out(n), kdp(n);
        std::vector<std::int32_t> flags(n);
        std::size_t attenuated = 0;
        for (std::size_t k = 0; k < rays; ++k) {
            c.elevation = el[k];
            c.azimuth = az[k];
            // The fields are stored ray after ray: with 1000 gates, ray 2 begins at element 2000.
            const std::size_t o = k * n;
            dp_proc_run(&c, p.get(), n, nullptr, &zh[o], &zv[o], &phi[o], &rho[o], &snr[o], range.data(),
                        ah.data(), av.data(), out.data(), kdp.data(), flags.data());
            // Finds the first gate flagged 1, before which no attenuation may have built up. If no
            // gate has that flag, first stays at n and the whole ray must show zero.
            std::size_t first = n;
            for (std::size_t i = 0; i < n && first == n; ++i)
                if (flags[i] == 1) first = i;
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isfinite(ah[i]) && std::isfinite(av[i])) << "ray " << k << " gate " << i;
                ASSERT_GE(ah[i], 0.0f) << "ray " << k << " gate " << i;
                ASSERT_GE(av[i], 0.0f) << "ray " << k << " gate " << i;
                if (i < first) {
                    ASSERT_EQ(ah[i], 0.0f) << "ray " << k << " gate " << i;
                    ASSERT_EQ(av[i], 0.0f) << "ray " << k << " gate " << i;
                }
                // The smoothed phase has to be finite even where the input phase is missing. KDP
                // is blanked at such gates, so it is checked only where the input is finite.
                ASSERT_TRUE(std::isfinite(p->phidp_smoothed[i])) << "ray " << k << " gate " << i;
                if (std::isfinite(phi[o + i])) {
                    ASSERT_TRUE(std::isfinite(kdp[i])) << "ray " << k << " gate " << i;
                }
                ASSERT_TRUE(flags[i] >= 0 && flags[i] <= 2);
            }
            // Counts rays with attenuation at their far end. Without the minimum required below,
            // outputs of zero everywhere would satisfy the checks in the loop.
            if (ah[n - 1] > 0.0f) ++attenuated;
        }
        EXPECT_GT(attenuated, 20u);
        // The run writes back into the configuration it is given, so c must be the same object for
        // the whole sweep for these two values to reflect its rays.
        EXPECT_TRUE(std::isfinite(c.atten_config.phidp_0));
        EXPECT_GT(c.atten_config.phidp_0_count, 0u);
    }
}

} // namespace
