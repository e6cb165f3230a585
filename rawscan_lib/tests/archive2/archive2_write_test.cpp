// The Archive II writer against a reader of the test's own written from the
// NOAA ICDs (tests/archive2/archive2_icd.py), against the real KLIX volume rewritten
// from a scan built of its radials, and byte by byte for the codes, the
// byte orders and the failures.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "rawscan_io.h"
#include "scan_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using namespace rawscantest;

// Exercises rawscan_to_archive2 on scans built in memory. make_scan turns SweepSpec lists into a
// scan, the fixture's write stores it in a sandbox file, and the tests then look at single bytes
// through bytes_of and be16 or let icd run Python assertions on the file. Tests steer the writer
// by changing config_ between writes, and its messages gather in g_said. Sequence numbers outlive
// a call, so tests compare them with each other and not with fixed values. The last test takes a
// real volume to a scan and back.
constexpr std::size_t kFrame = 2432;
constexpr double kTwoPi = 6.283185307179586;

// Global because the writer takes a plain function that can't carry state; SetUp empties it before
// each test.
std::vector<std::string> g_said;
void said(const char* text) {
    g_said.emplace_back(text);
}

// A Python assertion that fails ends the script before it prints ok, so callers compare the result
// with "ok\n". For that to hold, the body must print nothing itself.
std::string icd(const std::string& body) {
    const std::string script =
        "exec(open('" RAWSCAN_TEST_DIR "/archive2/archive2_icd.py').read())\n" + body + "\nprint('ok')\n";
    const auto lines = zarn::test::python_lines(script);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// A file that can't be opened gives an empty string, so check the size before indexing.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The casts stop a byte such as 0xB8 from being taken as negative: 04 B8 gives 1208. at + 1 has to
// lie inside b.
unsigned be16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]);
}

// One moment of a synthetic sweep: raw type, bins, first range and step,
// and the value of bin b of ray r (NaN: no data).
struct Moment {
    unsigned type;
    std::uint64_t bins;
    double start, step;
    std::function<double(int r, int b)> value;
    int format = BITS_DOUBLE; // BITS_8, BITS_16: gain 0.5, offset -32
};

struct SweepSpec {
    // Leaves out without_values, so a test that wants incomplete rays sets that list afterwards.
    SweepSpec(int type_, int schedule_, int rays_, double nyquist_, std::vector<Moment> moments_)
        : type(type_), schedule(schedule_), rays(rays_), nyquist(nyquist_), moments(std::move(moments_)) {}
    int type; // 1 PPI, 2 RHI
    int schedule;
    int rays;
    double nyquist;
    std::vector<Moment> moments;
    std::vector<int> without_values; // rays without values of the last moment
};

rmoment_scale physical() {
    return code_scale(BITS_DOUBLE, 1.0, 0.0, 0, 0, 0, 0);
}

// Builds each sweep in the order the calls depend on: ray configurations, the sweep from them, its
// rays, and then the finished sweep goes to the scan. scheduled is the planned number of sweeps,
// which may differ from specs.size() and from which the writer picks its pattern number.
ScanPtr make_scan(const std::vector<SweepSpec>& specs, int scheduled, const char* site = "KLIX") {
    ScanPtr scan(rawscan_new("VOL", nullptr, site, nullptr, 0, nullptr));
    for (const SweepSpec& s : specs) {
        const sweep_sector sector{0.0, kTwoPi / s.rays, s.rays};
        sweepconf* sc = s.type == 1 ? sweepconf_new_ppi(&sector) : sweepconf_new_rhi(&sector);
        // Rays without values of the last moment run on a configuration without it.
        rayconf* held[2] = {};
        for (int c = 0; c < 2; ++c) {
            RayconfPtr rc(rayconf_new(32, 1, 1000.0, 2.8e9, s.nyquist, 149.9, 1e-6, 70.0, -40.0, 0.012));
            // i + c drops the last moment on the second pass: with three moments and c = 1 only
            // the first two are added.
            for (std::size_t i = 0; i + c < s.moments.size(); ++i) {
                const Moment& m = s.moments[i];
                const rmoment_range_mask mask{m.start, m.step, m.bins};
                // In the coded formats, codes from 2 up hold values at 0.5 per step from -32, so
                // code 2 is -31 and code 255 is 95.5.
                const rmoment_scale scale =
                    m.format == BITS_DOUBLE
                        ? physical()
                        : code_scale(m.format, 0.5, -32.0, 0, 1, 2, m.format == BITS_8 ? 255 : 65535);
                rayconf_add_moment(rc.get(), m.type, &mask, &scale);
            }
            // A sweep with one moment gets no second configuration, so held[1] stays null and
            // without_values must be empty for it.
            if (c == 0 || s.moments.size() > 1) held[c] = sweepconf_add_rayconf(sc, rc.get());
        }
        rsweep* sweep = rsweep_new(sc);
        sweepconf_unref(sc);
        for (int r = 0; r < s.rays; ++r) {
            // Rays point at the middle of their sectors: with three rays, ray 1 stands at 1.5 x
            // 120 = 180 degrees, which the first test expects as 0x8000.
            const rray_angle az{0, (r + 0.5) * kTwoPi / s.rays, 0}, el{0, 0.0087, 0};
            const timeval t = tv(1125252109 + r, 250000);
            const bool lacking =
                std::find(s.without_values.begin(), s.without_values.end(), r) != s.without_values.end();
            rray* ray = rray_new(held[lacking ? 1 : 0], &az, &el, &t, nullptr, -1);
            for (std::size_t i = 0; i + (lacking ? 1 : 0) < s.moments.size(); ++i) {
                const Moment& m = s.moments[i];
                std::vector<double> v(m.bins);
                for (std::uint64_t b = 0; b < m.bins; ++b) v[b] = m.value(r, static_cast<int>(b));
                const radar_ray_data d = lend(BITS_DOUBLE, v.data(), m.bins);
                rray_set_dat(ray, static_cast<int>(i), &d);
            }
            rsweep_add_ray(sweep, ray);
        }
        // Counts from 0, while the writer's cut numbers and messages count from 1.
        rsweep_set_schedule_index(sweep, s.schedule);
        const timeval t0 = tv(1125252100);
        rsweep_set_time(sweep, &t0);
        rawscan_add_sweep(scan.get(), sweep);
    }
    rawscan_set_scheduled_sweeps(scan.get(), scheduled);
    return scan;
}

// Reflectivity repeats every 7 bins, velocity grows by 1 m/s per ray and width is constant, so a
// mix-up of gates or rays shows in the codes.
std::vector<Moment> three_moments(double refl = 20.0, double vel = 5.0, double width = 2.0) {
    return {{4, 1000, 125.0, 250.0, [=](int, int b) { return refl + b % 7; }},
            {9, 1000, 125.0, 250.0, [=](int r, int) { return vel + r; }},
            {11, 1000, 125.0, 250.0, [=](int, int) { return width; }}};
}

class Archive2Test : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        archive2_config_init(&config_);
        g_said.clear();
    }
    // Checks the result without ending the test. The default name is reused, so a later write
    // replaces the file; read its bytes before that.
    std::string write(const ScanPtr& scan, const std::string& name = "out.ar2", int expect = 0) {
        const std::string path = box_.path(name);
        EXPECT_EQ(rawscan_to_archive2(scan.get(), path.c_str(), said, &config_), expect);
        return path;
    }
    archive2_config config_{};
};

// The middle ray is checked in full. 1000 reflectivity bins of 250 m make 250 gates of 1000 m,
// while velocity keeps 250 m and stops at 920 gates. The data blocks follow one another: 100 + 250
// = 350 and 350 + 920 = 1270. Statuses 3, 1 and 4 mark the volume's first radial, one between and
// its last. The velocity of 6 m/s is coded 6 x 2 + 129 = 141.
TEST_F(Archive2Test, OneSweepAsTheIcdReadsIt) {
    const ScanPtr scan = make_scan({{1, 0, 3, 16.0, three_moments()}}, 1);
    const std::string path = write(scan);
    EXPECT_EQ(bytes_of(path).size(), 24u + 3 * kFrame);
    EXPECT_EQ(
        icd("rs = radials('" + path +
            "')\n"
            "assert len(rs) == 3\n"
            "assert [r['status'] for r in rs] == [3, 1, 4] and [r['az_num'] for r in rs] == [1, 2, 3]\n"
            "assert [r['seq'] for r in rs] == [(rs[0]['seq'] + i) % 32768 for i in range(3)]\n"
            "r = rs[1]\n"
            "assert (r['ptr_s'], r['ptr_v'], r['ptr_w']) == (100, 350, 1270), r\n"
            "assert (r['n_s'], r['n_d'], r['size_s'], r['size_d']) == (250, 920, 1000, 250)\n"
            "assert (r['rng_s'], r['rng_d'], r['res'], r['vcp'], r['cut']) == (125, 125, 2, 32, 1)\n"
            "assert (r['nyq'], r['att'], r['el_num'], r['size'], r['channel']) == (1600, -12, 1, 1208, 0)\n"
            "assert (r['mjd'], r['ms']) == (1125252110 // 86400 + 1, 1125252110 % 86400 * 1000 + 250)\n"
            "assert (r['hdate'], r['htime']) == (r['mjd'], r['ms'])\n"
            "assert r['unamb'] == round(299792.5 / 2000 * 10) and r['az'] == 0x8000\n"
            // dBZ 20 + (4j mod 7) coded (v + 33) * 2; velocity 5 + 1 m/s; width 2.
            "assert list(r['R'][:4]) == [106, 114, 108, 116], list(r['R'][:4])\n"
            "assert set(r['V']) == {141} and set(r['W']) == {133}\n"
            "assert volume_header(read_bytes('" +
            path + "'))[:2] == (b'ARCHIVE2.', b'000')"),
        "ok\n");
}

// Reflectivity is coded (v + 33) x 2 and velocity v x 2 + 129, or v + 129 at the wide Nyquist of
// 63.5: 10 m/s gives 149 and 139. Results outside 2 to 255 are clipped, so -70 m/s gives 2 and 95
// dBZ, coded 256, gives 255. Code 0 is left for no data and for reflectivity under the threshold;
// a value equal to the threshold is kept.
TEST_F(Archive2Test, GateCodesOfTheSlots) {
    struct Case {
        const char* name;
        unsigned type;
        double value, nyquist, threshold;
        unsigned code;
    } cases[] = {
        {"v 0", 9, 0.0, 16.0, -1000, 129},       {"v 10", 9, 10.0, 16.0, -1000, 149},
        {"v -70", 9, -70.0, 16.0, -1000, 2},     {"v none", 9, kNaN, 16.0, -1000, 0},
        {"v wide", 9, 10.0, 63.5, -1000, 139},   {"dBZ -32", 4, -32.0, 16.0, -1000, 2},
        {"dBZ 0", 4, 0.0, 16.0, -1000, 66},      {"dBZ 95", 4, 95.0, 16.0, -1000, 255},
        {"dBZ 200", 4, 200.0, 16.0, -1000, 255}, {"dBZ +inf", 4, kInf, 16.0, -1000, 255},
        {"dBZ -inf", 4, -kInf, 16.0, -1000, 0},  {"under 0", 4, -0.5, 16.0, 0.0, 0},
        {"at 0", 4, 0.0, 16.0, 0.0, 66},         {"W 3", 11, 3.0, 16.0, -1000, 135},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config_.refl_threshold = c.threshold;
        const double v = c.value;
        const ScanPtr scan =
            make_scan({{1, 0, 1, c.nyquist, {{c.type, 10, 0.0, 250.0, [v](int, int) { return v; }}}}}, 1);
        const std::string b = bytes_of(write(scan));
        ASSERT_EQ(b.size(), 24 + kFrame);
        // Each case has one moment alone, which puts its first gate at byte 128 of the frame
        // whatever the type.
        EXPECT_EQ(static_cast<unsigned char>(b[24 + 128]), c.code);
        // Byte 70 holds the velocity resolution: 2 for steps of 0.5 m/s, 4 for 1 m/s.
        EXPECT_EQ(be16(b, 24 + 70), c.nyquist < 63.5 ? 2u : 4u);
    }
}

// Coded moments are looked up per code: the same gates as their values.
TEST_F(Archive2Test, CodedMomentsAsTheirValues) {
    config_.no_volume_header = 1;
    // With gates as long as the bins, gate b shows bin b and no bin is skipped.
    config_.refl_gate_size = 250.0;
    auto value = [](int, int b) {
        // The ramp rises in steps of 0.5, which the coded formats hold exactly. Bins past 400 gain
        // 200 dB, beyond the 8-bit top of 95.5 but not the 16-bit one; both still end at gate code
        // 255, so the three outputs agree.
        return b % 17 == 3 ? kNaN : b % 19 == 4 ? -kInf : -31.0 + 0.5 * (b % 150) + (b > 400 ? 200 : 0);
    };
    std::vector<std::string> gates;
    for (const int format : {BITS_DOUBLE, BITS_8, BITS_16}) {
        const ScanPtr scan = make_scan({{1, 0, 2, 16.0, {{4, 460, 0.0, 250.0, value, format}}}}, 1);
        const std::string b = bytes_of(write(scan));
        ASSERT_EQ(b.size(), 2 * kFrame);
        gates.push_back(b.substr(kFrame + 128, 460));
    }
    EXPECT_TRUE(gates[0] == gates[1]);
    EXPECT_TRUE(gates[0] == gates[2]);
    EXPECT_EQ(static_cast<unsigned char>(gates[1][3]), 0);     // no data
    EXPECT_EQ(static_cast<unsigned char>(gates[1][4]), 0);     // below threshold
    EXPECT_EQ(static_cast<unsigned char>(gates[1][0]), 4);     // -31 dBZ
    EXPECT_EQ(static_cast<unsigned char>(gates[1][450]), 255); // the 8-bit scale's top
}

// The gate size is a whole multiple of the bin step: 300 m bins give 4 x 300 = 1200 m, and 100 of
// them cover 30000 / 1200 = 25 gates. 50000 bins of 10 m would fill 500 gates and are cut to 460.
TEST_F(Archive2Test, GateGeometry) {
    struct Case {
        double step;
        std::uint64_t bins;
        unsigned gates, size;
    } cases[] = {
        {10.0, 3000, 30, 1000}, {10.0, 50000, 460, 1000}, {300.0, 100, 25, 1200}, {250.0, 1000, 250, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const double step = c.step;
        const ScanPtr scan =
            make_scan({{1, 0, 1, 16.0, {{4, c.bins, -375.0, step, [](int, int b) { return b; }}}}}, 1);
        const std::string b = bytes_of(write(scan));
        ASSERT_EQ(b.size(), 24 + kFrame);
        EXPECT_EQ(be16(b, 24 + 54), c.gates);
        EXPECT_EQ(be16(b, 24 + 50), c.size);
        EXPECT_EQ(be16(b, 24 + 46), 65536u - 375); // the 16-bit two's complement
        // Gate j is bin j x k, not an average.
        const unsigned k = c.size / static_cast<unsigned>(step);
        // A bin's value is its own index. With k = 4, gate 2 is bin 8 and codes as (8 + 33) x 2 =
        // 82; with k = 100, bin 200 runs past the top and gives 255.
        EXPECT_EQ(static_cast<unsigned char>(b[24 + 128 + 2]), std::min(255u, (2 * k + 33) * 2));
    }
}

TEST_F(Archive2Test, PatternsStatusesAndIncompleteRays) {
    for (const auto& [scheduled, vcp] :
         std::vector<std::pair<int, unsigned>>{{3, 32}, {8, 31}, {10, 21}, {14, 11}}) {
        const ScanPtr scan = make_scan({{1, 0, 1, 16.0, three_moments()}}, scheduled);
        EXPECT_EQ(be16(bytes_of(write(scan)), 24 + 72), vcp) << scheduled;
    }
    // Index 0 of 2, then index 1 with one complete radial, its second ray lacking width.
    SweepSpec first{1, 0, 4, 16.0, three_moments()}, last{1, 1, 2, 16.0, three_moments()};
    // Ray 1 of each sweep is left out of the file, so 4 + 2 rays give 3 + 1 frames.
    first.without_values = {1};
    last.without_values = {1};
    const ScanPtr scan = make_scan({first, last}, 2);
    const std::string b = bytes_of(write(scan));
    ASSERT_EQ(b.size(), 24 + 4 * kFrame);
    std::vector<unsigned> status, number, sequence;
    for (int i = 0; i < 4; ++i) {
        status.push_back(be16(b, 24 + i * kFrame + 40));
        number.push_back(be16(b, 24 + i * kFrame + 38));
        sequence.push_back(be16(b, 24 + i * kFrame + 16));
    }
    // Status 2 closes the first sweep and 4 the volume: the last sweep's only written radial gets
    // 4, although a dropped ray follows it. The radial numbers close up over the gap and restart
    // with the sweep.
    EXPECT_EQ(status, (std::vector<unsigned>{3, 1, 2, 4}));
    EXPECT_EQ(number, (std::vector<unsigned>{1, 2, 3, 1}));
    // The dropped ray's frame took a sequence number.
    EXPECT_EQ(sequence[1], (sequence[0] + 2) % 32768);
    EXPECT_EQ(sequence[3], (sequence[2] + 1) % 32768);
}

// Just the first and the last of the six sweeps reach the file, with two frames each. Those
// between fail for different reasons: an RHI, a moment type with no slot, a bin step of 0.5 m and
// one of 20000 m. Each leaves one message, in sweep order, and the writer goes on.
TEST_F(Archive2Test, SkippedSweeps) {
    const ScanPtr mixed = make_scan({{1, 0, 2, 16.0, three_moments()},
                                     {2, 1, 2, 16.0, three_moments()},
                                     {1, 2, 2, 16.0, {{7, 10, 0.0, 250.0, [](int, int) { return 1.0; }}}},
                                     {1, 3, 2, 16.0, {{9, 10, 0.0, 0.5, [](int, int) { return 1.0; }}}},
                                     {1, 4, 2, 16.0, {{4, 10, 0.0, 20000.0, [](int, int) { return 1.0; }}}},
                                     {1, 5, 2, 16.0, three_moments()}},
                                    6);
    EXPECT_EQ(bytes_of(write(mixed)).size(), 24 + 4 * kFrame);
    EXPECT_EQ(g_said,
              (std::vector<std::string>{"Sweep in not a PPI, skipping.\n",
                                        "ERROR, No data types convertable to archive2 in this sweep.",
                                        "Task has invalid range resolution of  0.50 meters.\n",
                                        "Sweep 5 has invalid range resolution of 20000.00 meters.\n"}));
    const ScanPtr rhi = make_scan({{2, 0, 2, 16.0, three_moments()}}, 1);
    write(rhi, "rhi.ar2", 1);
    config_.verbose = 1;
    g_said.clear();
    write(make_scan({{1, 3, 1, 16.0, three_moments()}}, 4));
    // The time comes from rsweep_set_time, nine seconds before the first ray, and schedule index 3
    // prints as sweep 4.
    EXPECT_EQ(g_said, std::vector<std::string>{"Sweep  4 began at: 18:01:40 28 Aug 2005\n"});
}

TEST_F(Archive2Test, VolumeHeaderAndSites) {
    archive2_site sites[2] = {{{'K', 'A', 'B', 'C'}, "ABC*"}, {{'K', 'L', 'I', 'X'}, "KL?X*"}};
    config_.sites = sites;
    config_.site_count = 2;
    config_.volume_number = 201;
    // "KLIX radar" fits the pattern KL?X*, where ? stands for one character and * for the rest.
    EXPECT_EQ(archive2_find_site("KLIX radar", &config_), &sites[1]);
    EXPECT_EQ(archive2_find_site("KXYZ", &config_), nullptr);
    const ScanPtr scan = make_scan({{1, 0, 1, 16.0, three_moments()}}, 1, "KLIX Slidell");
    std::string b = bytes_of(write(scan));
    EXPECT_EQ(b.substr(0, 12), "ARCHIVE2.201");
    // Under the default tape name the site field stays zero even though the site matches; it is
    // filled once the name is AR2V0001.
    EXPECT_EQ(b.substr(20, 4), std::string(4, '\0'));
    const auto today = static_cast<unsigned>(std::time(nullptr) / 86400 + 1);
    // Day 1 is the epoch's own day. The tolerance of 1 covers midnight passing between the write
    // and the clock reading.
    EXPECT_NEAR(be16(b, 14), today, 1);
    std::memcpy(config_.tape_name, "AR2V0001.", 10);
    config_.volume_number = -123456;
    b = bytes_of(write(scan));
    // The number has three places, so -123456 is cut to -12.
    EXPECT_EQ(b.substr(0, 12), "AR2V0001.-12");
    EXPECT_EQ(b.substr(20, 4), "KLIX");
    config_.site_count = 1;
    EXPECT_EQ(bytes_of(write(scan)).substr(20, 4), "XXXX");
    config_.no_volume_header = 1;
    b = bytes_of(write(scan));
    ASSERT_EQ(b.size(), kFrame);
    EXPECT_EQ(be16(b, 12), 1208u);
}

TEST_F(Archive2Test, EachByteOrderCodeSwapsItsOwnFields) {
    // Leaves out the volume header, which carries the current date, so that files of two calls can
    // be compared byte for byte.
    config_.no_volume_header = 1;
    const ScanPtr scan = make_scan({{1, 0, 2, 16.0, three_moments()}}, 1);
    const std::string plain = bytes_of(write(scan));
    // The fields each code governs: offset and width.
    const std::vector<std::pair<std::size_t, std::size_t>> message = {
        {12, 2}, {16, 2}, {18, 2}, {20, 4}, {24, 2}, {26, 2}, {28, 4}, {34, 2},
        {36, 2}, {38, 2}, {40, 2}, {42, 2}, {44, 2}, {46, 2}, {48, 2}, {54, 2},
        {56, 2}, {58, 2}, {64, 2}, {66, 2}, {68, 2}, {70, 2}, {88, 2}, {90, 2}};
    const std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> fields = {
        {"message", message}, {"gate_size", {{50, 2}, {52, 2}}}, {"date", {{32, 2}}}, {"vcp", {{72, 2}}}};
    for (const auto& [name, list] : fields) {
        SCOPED_TRACE(name);
        archive2_config c = config_;
        (name == "message"     ? c.order_message
         : name == "gate_size" ? c.order_gate_size
         : name == "date"      ? c.order_date
                               : c.order_vcp) = 1234;
        const std::string path = box_.path(name + ".ar2");
        ASSERT_EQ(rawscan_to_archive2(scan.get(), path.c_str(), said, &c), 0);
        std::string got = bytes_of(path), want = plain;
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t f = 0; f < want.size(); f += kFrame) {
            // Builds the expected file by reversing the listed fields in each frame of the plain
            // one; bytes not listed must stay the same.
            for (const auto& [at, width] : list)
                std::reverse(want.begin() + f + at, want.begin() + f + at + width);
            // Sequence numbers go on from call to call.
            for (std::string* s : {&got, &want}) (*s)[f + 16] = (*s)[f + 17] = 0;
        }
        EXPECT_TRUE(got == want);
        if (name == "message") {
            EXPECT_EQ(got.substr(12, 2), "\xB8\x04");
        }
    }
    EXPECT_EQ(plain.substr(12, 2), "\x04\xB8");
}

TEST_F(Archive2Test, SequenceNumbersGoOnAcrossCalls) {
    config_.no_volume_header = 1;
    const ScanPtr scan = make_scan({{1, 0, 3, 16.0, three_moments()}}, 1);
    const std::string a = bytes_of(write(scan, "a.ar2")), b = bytes_of(write(scan, "b.ar2"));
    // The last frame of a is its third, at 2 x kFrame, and the first of b must follow it directly.
    EXPECT_EQ(be16(b, 16), (be16(a, 2 * kFrame + 16) + 1) % 32768);
}

TEST_F(Archive2Test, FailuresReachTheCaller) {
    const ScanPtr scan = make_scan({{1, 0, 3, 16.0, three_moments()}}, 1);
    // No directory: nothing made.
    EXPECT_EQ(rawscan_to_archive2(scan.get(), box_.path("none/out.ar2").c_str(), said, &config_), 1);
    // A device that takes no bytes: each write reported, the result 1.
    EXPECT_EQ(rawscan_to_archive2(scan.get(), "/dev/full", said, &config_), 1);
    ASSERT_FALSE(g_said.empty());
    EXPECT_EQ(g_said.front(), "Write error\n");
    // A scan without sweeps: the header only, the result 1.
    ScanPtr empty(rawscan_new("VOL", nullptr, "KLIX", nullptr, 0, nullptr));
    EXPECT_EQ(bytes_of(write(empty, "empty.ar2", 1)).size(), 24u);
}

// The real volume: its radials become a scan (one PPI sweep per elevation
// number, 8-bit moments on the ICD's scales), which is written again and
// compared radial by radial.
TEST_F(Archive2Test, KlixVolumeComesBackEqual) {
    const std::string dir = zarn::test::shared_data("nexrad");
    if (dir.empty()) GTEST_SKIP() << "no shared data";
    const std::string klix = dir + "/KLIX20050828_180149.gz";
    const std::string listing = box_.path("klix.txt");
    icd("open('" + listing + "', 'w').write(dump('" + klix + "'))");
    ScanPtr scan(rawscan_new("KLIX", nullptr, "KLIX", nullptr, 0, nullptr));
    std::ifstream in(listing);
    rsweep* sweep = nullptr;
    int sweep_number = -1, radials = 0;
    // Hands the open sweep to the scan. A null sweep means none is open, as before the first line.
    // ASSERT_NE here leaves only the lambda, not the test.
    auto finish = [&] {
        if (sweep != nullptr) {
            ASSERT_NE(rawscan_add_sweep(scan.get(), sweep), nullptr);
        }
        sweep = nullptr;
    };
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        long el_num, ms, mjd, unamb, az, az_num, status, el, rng_s, rng_d, size_s, size_d, res, nyq, att;
        std::string codes[3];
        // The order has to match the columns that dump writes in the Python script.
        f >> el_num >> ms >> mjd >> unamb >> az >> az_num >> status >> el >> rng_s >> rng_d >> size_s >>
            size_d >> res >> nyq >> att >> codes[0] >> codes[1] >> codes[2];
        ASSERT_TRUE(f) << line;
        const timeval t = tv((mjd - 1) * 86400 + ms / 1000, ms % 1000 * 1000);
        // A new elevation number closes the sweep and opens the next, so the listing must keep the
        // radials of one elevation together.
        if (el_num != sweep_number) {
            finish();
            sweepconf* sc = sweepconf_new_ppi(nullptr);
            sweep = rsweep_new(sc);
            sweepconf_unref(sc);
            rsweep_set_schedule_index(sweep, static_cast<int>(el_num - 1));
            rsweep_set_time(sweep, &t);
            sweep_number = static_cast<int>(el_num);
        }
        // unamb is in tenths of a km: 1499 means 149.9 km, and c / 2R gives about 1000 Hz.
        const double prf = 299792.5 / (2.0 * (static_cast<double>(unamb) / 10.0));
        RayconfPtr rc(rayconf_new(0, 1, prf, kNaN, static_cast<double>(nyq) / 100.0,
                                  static_cast<double>(unamb) / 10.0, kNaN, kNaN, kNaN,
                                  -static_cast<double>(att) / 1000.0));
        const unsigned types[3] = {4, 9, 11};
        const double gain = res == 4 ? 1.0 : 0.5;
        // These undo the writer's coding: reflectivity code 66 gives 0.5 x 66 - 33 = 0 dBZ, and
        // velocity code 129 gives 0 m/s with either gain.
        const rmoment_scale scales[3] = {code_scale(BITS_8, 0.5, -33.0, 0, 1, 2, 255),
                                         code_scale(BITS_8, gain, res == 4 ? -129.0 : -64.5, 0, 1, 2, 255),
                                         code_scale(BITS_8, 0.5, -64.5, 0, 1, 2, 255)};
        std::vector<std::vector<std::uint8_t>> bins;
        for (int m = 0; m < 3; ++m) {
            // A moment marked "-" is absent, so bins closes up and its index is the moment's place
            // in this rayconf, not in types.
            if (codes[m] == "-") continue;
            std::vector<std::uint8_t> b;
            for (std::size_t i = 0; i + 1 < codes[m].size(); i += 2)
                b.push_back(static_cast<std::uint8_t>(std::stoul(codes[m].substr(i, 2), nullptr, 16)));
            const rmoment_range_mask mask =
                m == 0
                    ? rmoment_range_mask{static_cast<double>(rng_s), static_cast<double>(size_s), b.size()}
                    : rmoment_range_mask{static_cast<double>(rng_d), static_cast<double>(size_d), b.size()};
            rayconf_add_moment(rc.get(), types[m], &mask, &scales[m]);
            bins.push_back(std::move(b));
        }
        rayconf* held = sweepconf_add_rayconf(rsweep_get_config(sweep), rc.get());
        const rray_angle a{kNaN, az * kTwoPi / 65536.0, kNaN}, e{kNaN, el * kTwoPi / 65536.0, kNaN};
        rray* ray = rray_new(held, &a, &e, &t, nullptr, -1);
        ASSERT_NE(ray, nullptr);
        for (std::size_t m = 0; m < bins.size(); ++m) {
            const radar_ray_data d = lend(BITS_8, bins[m].data(), bins[m].size());
            ASSERT_EQ(rray_set_from_native(ray, static_cast<int>(m), &d), 0);
        }
        rsweep_add_ray(sweep, ray);
        ++radials;
    }
    // The loop closes a sweep only when the next one starts, so the last one needs this call.
    finish();
    // A short or empty listing fails here, before the comparison.
    ASSERT_EQ(radials, 5855);
    rawscan_set_scheduled_sweeps(scan.get(), 16);
    std::memcpy(config_.tape_name, "AR2V0001.", 10);
    config_.volume_number = 201;
    archive2_site site = {{'K', 'L', 'I', 'X'}, "KLIX*"};
    config_.sites = &site;
    config_.site_count = 1;
    const std::string out = write(scan);
    EXPECT_EQ(icd("d = compare('" + klix + "', '" + out +
                  "')\n"
                  "assert not d, d\n"
                  "h = volume_header(read_bytes('" +
                  out +
                  "'))\n"
                  "assert (h[0], h[1], h[4]) == (b'AR2V0001.', b'201', b'KLIX'), h"),
              "ok\n");
}

} // namespace
