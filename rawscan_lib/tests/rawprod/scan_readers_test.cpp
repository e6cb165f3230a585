// The readers against files of an independent writer (tests/rawprod/rawscan_fixture.py,
// struct alone): ingest file sets and RAW products of one task and of a
// hybrid task, the sweep-count rules, extended headers, widening, the
// messages of malformed and missing files, and a corpus of damaged files.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "binary_angles.h"
#include "rawprod/raw_product.hpp"
#include "rawscan_io.h"
#include "scan_test_support.hpp"
#ifdef RAWSCAN_TEST_VCV
#include "structure_convert.h"
#endif
#include "zarn/test/support.hpp"

namespace {

using namespace rawscantest;
// Turns the degrees that the binary-angle helpers return into the radians the library reports.
constexpr double kDeg = std::numbers::pi / 180.0;

// The task description, mirrored in the fixture writer's task().
struct Task {
    // The defaults describe a small scan of two sweeps with twelve rays each, and a test changes
    // just the fields it is about. Each pair in types is a raw type and its bit count, and its
    // place in the list is the moment index that expect_sweep asks for.
    std::string name = "VOL";
    int mode = 1;
    int sweeps = 2;
    int completed = -1; // -1: as sweeps
    std::vector<std::pair<int, int>> types{{4, 8}, {9, 16}};
    int rays = 12;
    int bins = 20;
    int major = 5;
    int minor = 0;
    // Ray positions that no moment has, unlike gaps, where the other moments still hold the ray.
    std::set<int> missing;
    std::vector<std::pair<int, std::set<int>>> gaps; // raw type: positions it alone misses
    bool ext = false;
    int flags = 0;
    int start = 43200; // seconds after midnight of the volume

    // Builds the Python call that hands this description to the fixture writer. The lists keep a
    // trailing comma after each element, which Python accepts, so an empty list needs no special
    // case. A negative completed becomes None.
    std::string python() const {
        std::string t = "task(name='" + name + "', mode=" + std::to_string(mode) +
                        ", sweeps=" + std::to_string(sweeps) +
                        ", completed=" + (completed < 0 ? std::string("None") : std::to_string(completed)) +
                        ", rays=" + std::to_string(rays) + ", bins=" + std::to_string(bins) +
                        ", major=" + std::to_string(major) + ", minor=" + std::to_string(minor) +
                        ", ext=" + (ext ? "True" : "False") + ", flags=" + std::to_string(flags) +
                        ", start=" + std::to_string(start) + ", types=[";
        for (auto [ty, bits] : types) t += "(" + std::to_string(ty) + "," + std::to_string(bits) + "),";
        t += "], missing=[";
        for (int m : missing) t += std::to_string(m) + ",";
        t += "], gaps={";
        for (const auto& [ty, at] : gaps) {
            t += std::to_string(ty) + ": [";
            for (int m : at) t += std::to_string(m) + ",";
            t += "],";
        }
        return t + "})";
    }
};

// The stored value of bin b in ray position j of sweep s, for raw type t. It has to follow the
// fixture writer's formula, since bins read from the files are compared with it. Bins 5, 22, 39
// and so on are 0; the others run from 1 to 255 or 65535. Sweep 0, ray 1, bin 1, type 4 in 8 bits
// gives 7 + 3 + 20 + 1 = 31.
int value(int s, int j, int b, int t, int bits) {
    if (b % 17 == 5) return 0;
    return (s * 31 + j * 7 + b * 3 + t * 5) % (bits == 8 ? 255 : 65535) + 1;
}

// The final print is reached only if the writer raised nothing, so a last line of ok means the
// files are there. The ASSERTs leave this helper, not the test that called it.
void run_fixture(const std::string& body) {
    const std::string script =
        "exec(open('" RAWSCAN_TEST_DIR "/rawprod/rawscan_fixture.py').read())\n" + body + "\nprint('ok')\n";
    const auto lines = zarn::test::python_lines(script);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "ok");
}

// Global because the message callback receives the text and no context pointer. SetUp clears it,
// and tests that provoke messages several times clear it in between.
std::vector<std::string> g_messages;
void collect(const char* text) {
    g_messages.emplace_back(text);
}

// timegm reads the fields as UTC, so the result does not depend on the time zone of the machine.
// The value includes 43200 seconds, the default start; expect_sweep takes them off again and adds
// the task's own start.
std::time_t start_seconds() {
    std::tm tm{};
    tm.tm_year = 2024 - 1900, tm.tm_mon = 4, tm.tm_mday = 17;
    return timegm(&tm) + 43200;
}

// The ray positions of t that the sweep's indices hold in turn: those of
// the rays that exist; the second build keeps a slot for every position.
std::vector<int> positions(const Task& t) {
    // With twelve rays and position 5 missing, the main build gives eleven entries that go from 4
    // to 6, and the second build gives all twelve.
    std::vector<int> out;
    for (int j = 0; j < t.rays; ++j)
        if (kVesk || t.missing.count(j) == 0) out.push_back(j);
    return out;
}

// Sweep s of a scan read from the fixture of t: slots, angles, times and
// every bin; bits16 when 8-bit moments were widened.
void expect_sweep(const rsweep* sw, const Task& t, int s, int schedule_index, bool widened = false) {
    // s is the sweep's number within its own task and decides the angles, times and values.
    // schedule_index is its number in the whole scan, which differs for the later tasks of a
    // hybrid.
    SCOPED_TRACE("sweep " + std::to_string(s));
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(rsweep_get_schedule_index(sw), schedule_index);
    const std::vector<int> at = positions(t);
    ASSERT_EQ(rsweep_get_ray_count(sw), at.size());
    timeval when{};
    rsweep_get_time(sw, &when);
    EXPECT_EQ(when.tv_sec, start_seconds() - 43200 + t.start + 60 * s);
    if (t.mode == 1 || t.mode == 2) {
        EXPECT_DOUBLE_EQ(rsweep_get_fixed_angle(sw),
                         fRadianFromBin2(static_cast<std::uint16_t>(0x0200 + 0x100 * s)));
    }
    // A full turn is 65536 units. Twelve rays give 5461 after rounding down, so ray 0 runs from 0
    // to 5460 and ray 1 starts at 5461.
    const int step = 65536 / t.rays;
    for (int i = 0; i < static_cast<int>(at.size()); ++i) {
        const int j = at[static_cast<std::size_t>(i)];
        const rray* r = rsweep_get_ray(sw, i);
        // Reached in the second build alone, where a missing position keeps a slot without a ray;
        // positions() has already left it out in the main build.
        if (t.missing.count(j)) {
            EXPECT_EQ(r, nullptr) << j;
            continue;
        }
        ASSERT_NE(r, nullptr) << j;
        // The index is the slot, not the position: with position 5 missing, slot 5 of the main
        // build holds position 6. Angles, times and values below therefore use j.
        EXPECT_EQ(rray_get_index(r), i);
        const rray_angle az = rray_get_azimuth(r);
        EXPECT_DOUBLE_EQ(az.start, fPDegFromBin2(static_cast<std::uint16_t>(j * step)) * kDeg);
        EXPECT_DOUBLE_EQ(az.end, fPDegFromBin2(static_cast<std::uint16_t>((j + 1) * step - 1)) * kDeg);
        EXPECT_DOUBLE_EQ(rray_get_elevation(r).centre,
                         fElDegFromBin2(static_cast<std::uint16_t>(0x100 + s)) * kDeg);
        timeval rt{};
        rray_get_time(r, &rt);
        // Sweeps are 60 seconds apart and rays 2 seconds, so position 3 of sweep 1 lies 66 seconds
        // after the task's start.
        EXPECT_EQ(rt.tv_sec, start_seconds() - 43200 + t.start + 60 * s + 2 * j);
        for (std::size_t k = 0; k < t.types.size(); ++k) {
            const auto [ty, bits] = t.types[k];
            RayData d;
            ASSERT_NE(rray_get_native(r, static_cast<int>(k), &d.d), nullptr);
            ASSERT_EQ(d.d.bins, static_cast<std::uint64_t>(t.bins));
            // Widened data holds rescaled numbers, so the stored values of the fixture no longer
            // apply and just the type is checked here.
            if (widened && bits == 8) {
                ASSERT_EQ(d.d.type, BITS_16);
                continue; // values checked physically elsewhere
            }
            ASSERT_EQ(d.d.type, bits == 8 ? BITS_8 : BITS_16);
            for (int b = 0; b < t.bins; ++b) {
                const int got = bits == 8 ? static_cast<const std::uint8_t*>(d.d.data)[b]
                                          : static_cast<const std::uint16_t*>(d.d.data)[b];
                ASSERT_EQ(got, value(s, j, b, ty, bits)) << "ray " << j << " moment " << k << " bin " << b;
            }
        }
    }
}

// A null sweep starts the walk and a null result ends it. The pointers belong to the scan, so its
// ScanPtr has to outlive the vector.
std::vector<const rsweep*> sweeps_of(const rawscan* scan) {
    std::vector<const rsweep*> out;
    for (rsweep* s = rawscan_get_next_sweep(scan, nullptr); s != nullptr; s = rawscan_get_next_sweep(scan, s))
        out.push_back(s);
    return out;
}

class ReaderTest : public zarn::test::SandboxTest {
protected:
    void SetUp() override { g_messages.clear(); }
    std::string path(const std::string& n) const { return box_.path(n); }
    // Writes the same task twice, as an ingest set named after base and as one RAW product with
    // .RAW added, so a test can read either and expect equal content.
    void write(const Task& t, const std::string& base) {
        run_fixture("t = " + t.python() + "\nwrite_ingest('" + path(base) + "', t)\nwrite_raw('" +
                    path(base) + ".RAW', t)");
    }
    // The io object is needed just while the scan is being built. It is deleted before the scan is
    // used, also when the reader returned null.
    ScanPtr ingest(const std::string& base) {
        default_ingest_io* io = default_ingest_io_new(path(base).c_str());
        ScanPtr scan(rawscan_new_from_ingest(io, default_ingest_input, collect));
        default_ingest_io_delete(io);
        return scan;
    }
    ScanPtr raw(const std::vector<std::string>& files, int to_16bit = 0) {
        std::vector<std::string> full;
        std::vector<const char*> names;
        // The full paths are collected before any c_str() is taken. Doing both in one loop would
        // leave dangling pointers as soon as the vector moved its strings to larger storage.
        for (const auto& f : files) full.push_back(path(f));
        for (const auto& f : full) names.push_back(f.c_str());
        default_raw_io* io = default_raw_io_new_hybrid(names.data(), static_cast<int>(names.size()));
        ScanPtr scan(rawscan_new_from_raw2(io, default_raw_input, collect, to_16bit));
        default_raw_io_delete(io);
        return scan;
    }
};

TEST_F(ReaderTest, OneTaskReadsBackExactlyFromIngestAndRaw) {
    Task t;
    t.missing = {5};
    write(t, "vol");
    // Both formats go through the same checks, so a difference between the two readers shows up as
    // a failure under one of the two trace names.
    for (const bool from_raw : {false, true}) {
        SCOPED_TRACE(from_raw ? "raw" : "ingest");
        ScanPtr scan = from_raw ? raw({"vol.RAW"}) : ingest("vol");
        ASSERT_NE(scan, nullptr);
        EXPECT_TRUE(g_messages.empty());
        const auto sw = sweeps_of(scan.get());
        ASSERT_EQ(sw.size(), 2u);
        for (int s = 0; s < 2; ++s) expect_sweep(sw[static_cast<std::size_t>(s)], t, s, s);
        EXPECT_EQ(rawscan_get_scheduled_sweeps(scan.get()), 2u);
        EXPECT_EQ(rawscan_get_sweepconf_count(scan.get()), 1u);
        EXPECT_EQ(rawscan_get_rayconf_count(scan.get()), 1u);
        sweepconf* sc = rsweep_get_config(sw[0]);
        EXPECT_EQ(sweepconf_get_type(sc), 1);
        sweep_sector sector{};
        sweepconf_get_sector(sc, &sector);
        // The sector starts at a quarter turn and its twelve steps of 30 degrees make up the full
        // circle.
        EXPECT_DOUBLE_EQ(sector.start, std::numbers::pi / 2);
        EXPECT_DOUBLE_EQ(sector.step, 30.0 * kDeg);
        EXPECT_EQ(sector.count, 12);
        char name[16] = {};
        EXPECT_STREQ(sweepconf_get_string(sc, "ZARN Scan Task Name", name, sizeof name), "VOL");
        EXPECT_EQ(sweepconf_get_int(sc, "ZARN Sweep Major Task ID"), 5);
        const rayconf* rc = sweepconf_get_next_rayconf(sc, nullptr);
        ASSERT_EQ(rayconf_get_moments_count(rc), 2u);
        EXPECT_EQ(rmoment_get_raw_type(rayconf_get_moment(rc, 0)), 4);
        EXPECT_EQ(rmoment_get_raw_type(rayconf_get_moment(rc, 1)), 9);
        rmoment_range_mask mask{};
        rmoment_get_range_mask(rayconf_get_moment(rc, 0), &mask);
        EXPECT_EQ(mask.range_start, 1000.0);
        EXPECT_EQ(mask.range_step, 250.0);
        EXPECT_EQ(mask.bins, 20u);
    }
}

// A position that no block has yields no ray, and the rays that exist take
// the indices in position order; a ray that one block alone misses is
// still made. The second build keeps an empty slot for every position
// without a ray.
using RayNumbering = ReaderTest; // a suite of its own, beside the long one
TEST_F(RayNumbering, RaysAreNumberedOverThePositionsThatHaveOne) {
    Task t;
    t.sweeps = 1;
    t.missing = {0, 5, 11};
    // Position 3 is absent from raw type 4 and position 7 from raw type 9. Each is still present
    // in the other moment, so both appear in the expected lists; 0, 5 and 11 are absent from both.
    t.gaps = {{4, {3}}, {9, {7}}};
    write(t, "vol");
    const std::vector<int> main_positions = {1, 2, 3, 4, 6, 7, 8, 9, 10};
    const std::vector<int> vesk_positions = {-1, 1, 2, 3, 4, -1, 6, 7, 8, 9, 10, -1};
    const std::vector<int>& expected = kVesk ? vesk_positions : main_positions;
    const int step = 65536 / t.rays;
    for (const bool from_raw : {false, true}) {
        SCOPED_TRACE(from_raw ? "raw" : "ingest");
        ScanPtr scan = from_raw ? raw({"vol.RAW"}) : ingest("vol");
        ASSERT_NE(scan, nullptr);
        const rsweep* sw = sweeps_of(scan.get()).at(0);
        ASSERT_EQ(rsweep_get_ray_count(sw), expected.size());
        // The result is a slot number. The first ray is position 1, which is slot 0 in the main
        // build and slot 1 in the second, where slot 0 is empty.
        EXPECT_EQ(rsweep_get_earliest_ray(sw), kVesk ? 1 : 0);
        for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
            const int j = expected[static_cast<std::size_t>(i)];
            const rray* r = rsweep_get_ray(sw, i);
            if (j < 0) {
                EXPECT_EQ(r, nullptr) << i;
                continue;
            }
            ASSERT_NE(r, nullptr) << i;
            EXPECT_EQ(rray_get_index(r), i);
            EXPECT_DOUBLE_EQ(rray_get_azimuth(r).start,
                             fPDegFromBin2(static_cast<std::uint16_t>(j * step)) * kDeg);
            timeval rt{};
            rray_get_time(r, &rt);
            EXPECT_EQ(rt.tv_sec, start_seconds() + 2 * j);
            // The moment that has the ray holds its values.
            const int k = j == 3 ? 1 : 0;
            // Position 3 has to be read through moment 1, because moment 0 has no data there; the
            // other positions use moment 0. For position 3 the expected value of bin 1 is 21 + 3 +
            // 45 + 1 = 70.
            const auto [ty, bits] = t.types[static_cast<std::size_t>(k)];
            RayData d;
            ASSERT_NE(rray_get_native(r, k, &d.d), nullptr);
            const int got = bits == 8 ? static_cast<const std::uint8_t*>(d.d.data)[1]
                                      : static_cast<const std::uint16_t*>(d.d.data)[1];
            EXPECT_EQ(got, value(0, j, 1, ty, bits)) << "position " << j;
        }
    }
}

TEST_F(ReaderTest, WideningGivesTheSameValuesInSixteenBits) {
    Task t;
    write(t, "vol");
    ScanPtr narrow = raw({"vol.RAW"});
    // The last argument asks for 16-bit data. Both scans read the same file, so a difference
    // between them comes from the widening alone.
    ScanPtr wide = raw({"vol.RAW"}, 1);
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    const auto a = sweeps_of(narrow.get()), b = sweeps_of(wide.get());
    ASSERT_EQ(a.size(), b.size());
    expect_sweep(b[1], t, 1, 1, true);
    for (int j = 0; j < t.rays; ++j) {
        RayData x, y;
        ASSERT_NE(rray_get_dat(rsweep_get_ray(a[1], j), 0, &x.d), nullptr);
        ASSERT_NE(rray_get_dat(rsweep_get_ray(b[1], j), 0, &y.d), nullptr);
        // The scale is taken from the widened scan, so its gain is one step of the 16-bit code.
        // Physical values may differ by that much through rounding, while a bin without a value
        // has to stay NaN in both.
        rmoment_scale scale{};
        rmoment_get_scale(rayconf_get_moment(rray_get_config(rsweep_get_ray(b[1], j)), 0), &scale);
        for (int k = 0; k < t.bins; ++k) {
            const double u = x.values()[k], v = y.values()[k];
            if (std::isnan(u))
                EXPECT_TRUE(std::isnan(v));
            else
                EXPECT_NEAR(u, v, scale.gain) << k;
        }
    }
}

TEST_F(ReaderTest, HybridTaskJoinsWithScheduleOffsets) {
    Task a, b;
    a.name = "HYB_A", a.sweeps = 2, a.minor = 0;
    // The larger minor id makes b the later part of the hybrid. Its mode, sweep count and moments
    // differ from a's, which shows that nothing is carried over from the first task.
    b.name = "HYB_B", b.sweeps = 3, b.mode = 2, b.minor = 1, b.types = {{4, 16}};
    write(a, "a");
    write(b, "b");
    ScanPtr scan = raw({"a.RAW", "b.RAW"});
    ASSERT_NE(scan, nullptr);
    const auto sw = sweeps_of(scan.get());
    ASSERT_EQ(sw.size(), 5u);
    expect_sweep(sw[0], a, 0, 0);
    // b's sweep 1 follows the two sweeps of a, so its schedule index is 2 + 1 = 3. Angles and
    // values are still checked as sweep 1 of b.
    expect_sweep(sw[3], b, 1, 3);
    EXPECT_EQ(rawscan_get_scheduled_sweeps(scan.get()), 5u);
    EXPECT_EQ(rawscan_get_sweepconf_count(scan.get()), 2u);
    char name[32] = {};
    // From RAW files the scan takes the part that the two task names share. From ingest sets,
    // further down, it keeps the first task's name, HYB_A.
    EXPECT_STREQ(rawscan_get_name(scan.get(), name, sizeof name), "HYB");

    // Ingest sets of the same two tasks.
    const std::string ba = path("a"), bb = path("b");
    const char* bases[] = {ba.c_str(), bb.c_str()};
    default_ingest_io* io = default_ingest_io_new_hybrid(bases, 2);
    ScanPtr from_ingest(rawscan_new_from_ingest(io, default_ingest_input, collect));
    default_ingest_io_delete(io);
    ASSERT_NE(from_ingest, nullptr);
    const auto si = sweeps_of(from_ingest.get());
    ASSERT_EQ(si.size(), 5u);
    expect_sweep(si[4], b, 2, 4);
    EXPECT_EQ(rawscan_get_scheduled_sweeps(from_ingest.get()), 5u);
    EXPECT_STREQ(rawscan_get_name(from_ingest.get(), name, sizeof name), "HYB_A");
}

TEST_F(ReaderTest, JoiningRules) {
    struct Case {
        const char* what;
        int major_b, minor_a, minor_b;
        std::size_t sweeps;
        int second_index; // schedule index of the first sweep of b, -1 none
        bool message;
    };
    // Whether a second task joins depends on its ids. The major id has to agree, and the minor id
    // must not fall; a rising one shifts the schedule indices as in the hybrid test, while an
    // equal one adds the sweeps with their own indices.
    const Case cases[] = {
        {"equal minor ids keep their indices", 5, 1, 1, 4, 0, false},
        {"another major id ends the walk", 6, 0, 1, 2, -1, true},
        {"a falling minor id ends the walk", 5, 2, 1, 2, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_messages.clear();
        Task a, b;
        a.minor = c.minor_a, b.major = c.major_b, b.minor = c.minor_b;
        write(a, "a");
        write(b, "b");
        ScanPtr scan = raw({"a.RAW", "b.RAW"});
        ASSERT_NE(scan, nullptr);
        const auto sw = sweeps_of(scan.get());
        ASSERT_EQ(sw.size(), c.sweeps);
        // a has two sweeps, so element 2 is the first sweep of b. With equal minor ids it keeps
        // index 0, which a's first sweep has as well.
        if (c.second_index >= 0) expect_sweep(sw[2], b, 0, c.second_index);
        // The count stays at a's two sweeps in each case, even in the one where four sweeps are
        // read.
        EXPECT_EQ(rawscan_get_scheduled_sweeps(scan.get()), 2u);
        EXPECT_EQ(g_messages.size(), c.message ? 1u : 0u);
    }
}

TEST_F(ReaderTest, SweepCountRules) {
    struct Case {
        const char* what;
        int sweeps, completed, flags;
        std::size_t read;
    };
    // A completed count from 1 up to the task's count is believed, so 2 of 3 reads two sweeps. A
    // count of 0, or 9 for a task of 3, falls back to 3. The flag overrides this and reads a
    // single sweep although three are complete.
    const Case cases[] = {
        {"single-sweep flag", 3, 3, 1, 1},
        {"completed sweeps 0 reads the task's count", 3, 0, 0, 3},
        {"too many completed reads the task's count", 3, 9, 0, 3},
        {"completed sweeps below the count", 3, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Task t;
        t.sweeps = c.sweeps, t.completed = c.completed, t.flags = c.flags;
        write(t, "vol");
        ScanPtr scan = raw({"vol.RAW"});
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(rawscan_get_sweeps_count(scan.get()), c.read);
    }
}

TEST_F(ReaderTest, ExtendedHeadersAreSkippedRayByRay) {
    Task t;
    t.ext = true;
    // A missing ray among rays with extended headers shows whether the skipping keeps in step with
    // the rays.
    t.missing = {3};
    write(t, "vol");
    ScanPtr scan = raw({"vol.RAW"});
    ASSERT_NE(scan, nullptr);
    const auto sw = sweeps_of(scan.get());
    ASSERT_EQ(sw.size(), 2u);
    // The second sweep is checked because its moments must still be 0 and 1, as without extended
    // headers, with the values of the right rays.
    expect_sweep(sw[1], t, 1, 1);
}

TEST_F(ReaderTest, MessagesOfBadAndMissingFiles) {
    Task t;
    t.sweeps = 3;
    write(t, "vol");
    const std::string raw_path = path("vol.RAW");
    const std::string bytes = zarn::test::read_file(raw_path);
    // Copies the good product and overwrites a few bytes at one offset, so each bad file differs
    // from a readable one in a single field.
    auto variant = [&](const std::string& name, std::size_t at, std::vector<unsigned char> patch) {
        std::string b = bytes;
        for (std::size_t i = 0; i < patch.size(); ++i) b[at + i] = static_cast<char>(patch[i]);
        zarn::test::write_file(path(name), b);
    };
    variant("badid.RAW", 0, {26, 0});
    variant("notraw.RAW", 24, {2, 0});
    variant("bits.RAW", 12288 + 12 + 36, {12, 0}); // first data header's bit count
    // Ends ten bytes into the first data record, before even its 12-byte block header is complete.
    zarn::test::write_file(path("cut.RAW"), bytes.substr(0, 12288 + 10));

    struct Case {
        std::vector<std::string> files;
        bool scan;
        std::vector<std::string> messages;
    };
    // The outcome depends on where the fault lies. A second file that is not a usable product is
    // reported and left out, and the scan of the first survives. A bad bit count inside a RAW
    // product fails the whole read, even when the file before it was good.
    const Case cases[] = {
        {{}, false, {"No input files found.\n"}},
        {{"badid.RAW"}, false, {"File has an invalid header ID, not an ZARN product.\n"}},
        {{"vol.RAW", "badid.RAW"}, true, {"File has an invalid header ID, not an ZARN product.\n"}},
        {{"vol.RAW", "notraw.RAW"}, true, {"File is not a RAW ZARN product.\n"}},
        {{"bits.RAW"}, false, {"bit count = 12\n", "Ingest file has bad bit count\n"}},
        {{"vol.RAW", "bits.RAW"}, false, {"bit count = 12\n", "Ingest file has bad bit count\n"}},
        {{"cut.RAW"},
         false,
         {"RAW file ends, or its records are out of order, before a sweep's data headers.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.empty() ? "none" : c.files.back());
        g_messages.clear();
        ScanPtr scan = raw(c.files);
        EXPECT_EQ(scan != nullptr, c.scan);
        EXPECT_EQ(g_messages, c.messages);
    }

    // Ingest: a missing data file of the third sweep, and one a byte long.
    std::remove(path("vol.03V2").c_str());
    g_messages.clear();
    EXPECT_EQ(ingest("vol"), nullptr);
    EXPECT_EQ(g_messages, std::vector<std::string>{"Missing ingest file, sweep=3, dtype=V2.\n"});
    // Writes the set again, because the data file of the third sweep was removed above and would
    // otherwise be reported first.
    write(t, "vol");
    {
        std::FILE* f = std::fopen(path("vol.02dBZ").c_str(), "ab");
        std::fputc(0, f);
        std::fclose(f);
    }
    g_messages.clear();
    EXPECT_EQ(ingest("vol"), nullptr);
    EXPECT_EQ(g_messages, std::vector<std::string>{"Ingest data file length differs from its byte count.\n"});
    // A negative bin count in the task's header sizes no ray.
    write(t, "vol");
    {
        std::string h = zarn::test::read_file(path("vol."));
        // Two 0xFF bytes are -1 as a signed 16-bit number in either byte order.
        h[1274] = '\xFF', h[1275] = '\xFF';
        zarn::test::write_file(path("vol."), h);
    }
    g_messages.clear();
    EXPECT_EQ(ingest("vol"), nullptr);
    EXPECT_EQ(g_messages, std::vector<std::string>{"Ingest header has a negative bin count.\n"});
    g_messages.clear();
    default_ingest_io* io = default_ingest_io_new(path("none").c_str());
    // The callback may be null: the read fails in the same way but silently. That is why
    // g_messages holds one message after the two calls.
    EXPECT_EQ(rawscan_new_from_ingest(io, default_ingest_input, nullptr), nullptr);
    EXPECT_EQ(rawscan_new_from_ingest(io, default_ingest_input, collect), nullptr);
    default_ingest_io_delete(io);
    EXPECT_EQ(g_messages, std::vector<std::string>{"No input files found.\n"});
    EXPECT_EQ(rawscan_save_ingest(), -1);
}

TEST_F(ReaderTest, RawCutAmongTheRaysOfItsLastSweepKeepsTheRaysReadInFull) {
    Task t;
    t.sweeps = 1;
    t.bins = 400; // rays of over 400 words: the sweep spans records
    t.rays = 36;
    write(t, "vol");
    const std::string bytes = zarn::test::read_file(path("vol.RAW"));
    // Keeps the first data record whole and 100 bytes of the second, so the cut falls inside the
    // ray data and after the sweep's data headers.
    zarn::test::write_file(path("cut.RAW"), bytes.substr(0, 12288 + 6144 + 100));
    ScanPtr scan = raw({"cut.RAW"});
    ASSERT_NE(scan, nullptr);
    const rsweep* sw = sweeps_of(scan.get()).at(0);
    int present = 0;
    // Counts the slots that hold a ray. The loop below relies on rays being stored in order, so
    // that the ones present are the first slots.
    for (int j = 0; j < t.rays; ++j) present += rsweep_get_ray(sw, j) != nullptr;
    EXPECT_GT(present, 0);
    EXPECT_LT(present, t.rays);
    // The rays present are whole and right.
    for (int j = 0; j < present; ++j) {
        RayData d;
        ASSERT_NE(rray_get_native(rsweep_get_ray(sw, j), 0, &d.d), nullptr);
        // The last bin proves that the ray was decoded to its end. Bin 399 is not one of the zero
        // bins, since 399 % 17 is 8; for ray 0 its value is (1197 + 20) % 255 + 1 = 198.
        EXPECT_EQ(static_cast<const std::uint8_t*>(d.d.data)[t.bins - 1], value(0, j, t.bins - 1, 4, 8)) << j;
    }
}

// Streams over bytes in memory that count their closes.
struct MemoryFiles {
    std::vector<std::string> files;
    // Index of the file that raw_input hands out next. The null after the last file tells the
    // reader that there are no more.
    std::size_t next = 0;
    int opened = 0;
    int closed = 0;
    // One per open stream, created in open and deleted in close. It points into files, so the
    // strings must stay unchanged until the streams are closed.
    struct Cookie {
        MemoryFiles* owner;
        const std::string* bytes;
        std::size_t at;
    };
    static ssize_t read(void* c, char* buf, size_t n) {
        auto* k = static_cast<Cookie*>(c);
        // A seek may have put the position beyond the end. Then nothing is left, n becomes 0, and
        // stdio takes that as the end of the file.
        const std::size_t left = k->at < k->bytes->size() ? k->bytes->size() - k->at : 0;
        n = std::min(n, left);
        std::memcpy(buf, k->bytes->data() + k->at, n);
        k->at += n;
        return static_cast<ssize_t>(n);
    }
    static int seek(void* c, off64_t* off, int whence) {
        auto* k = static_cast<Cookie*>(c);
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(k->at)
                                                  : static_cast<off64_t>(k->bytes->size());
        // A target before the start is refused and the position stays as it was. A target past the
        // end is accepted, as with a regular file, and the next read returns 0.
        if (base + *off < 0) return -1;
        k->at = static_cast<std::size_t>(base + *off);
        *off = static_cast<off64_t>(k->at);
        return 0;
    }
    static int close(void* c) {
        auto* k = static_cast<Cookie*>(c);
        // Compared with opened after each read, so a stream that the library forgets, or closes
        // twice, shows up in the test.
        ++k->owner->closed;
        delete k;
        return 0;
    }
    std::FILE* open(const std::string* bytes) {
        ++opened;
        // The new cookie passes to the stream, which gives it back through close. The write entry
        // is null because the streams are opened for reading.
        return fopencookie(new Cookie{this, bytes, 0}, "r", {read, nullptr, seek, close});
    }
    static std::FILE* raw_input(void* ctx) {
        auto* m = static_cast<MemoryFiles*>(ctx);
        return m->next < m->files.size() ? m->open(&m->files[m->next++]) : nullptr;
    }
    // files[0] the header file, then the data files in the reader's order.
    static std::FILE* ingest_input(void* ctx, int type, int, int sweep, int task) {
        auto* m = static_cast<MemoryFiles*>(ctx);
        if (task != 0) return nullptr;
        // Sweeps count from 0 here, and each has two files with type 4 first. Sweep 1 with type 9
        // gives 1 + 2 + 1 = 4, the last of the five strings. good_ingest has to be filled in this
        // same order.
        const std::size_t i = type == 0 ? 0 : 1 + static_cast<std::size_t>(sweep) * 2 + (type == 4 ? 0 : 1);
        return i < m->files.size() ? m->open(&m->files[i]) : nullptr;
    }
};

// Counts messages without storing their text, since the test needs to know just whether a failed
// read reported anything.
int g_reported = 0;
void count_messages(const char*) {
    ++g_reported;
}

// Damaged copies of good files: truncations at and around every header and
// record boundary, boundary values in fields, random bytes, bad run-length
// codes. Each read gives a scan or none, closes every stream, and stays
// within the sanitizers.
TEST_F(ReaderTest, DamagedFilesNeverCrashAndAllStreamsClose) {
    Task t;
    t.ext = true;
    t.missing = {2};
    write(t, "vol");
    const std::string good_raw = zarn::test::read_file(path("vol.RAW"));
    std::vector<std::string> good_ingest{zarn::test::read_file(path("vol."))};
    for (int s = 0; s < 2; ++s)
        for (const char* suffix : {"dBZ", "V2"}) {
            char name[32];
            std::snprintf(name, sizeof name, "vol.%02d%s", s + 1, suffix);
            good_ingest.push_back(zarn::test::read_file(path(name)));
        }

    // A fixed seed makes the damage of a given case number the same on each run with the same
    // standard library, so a reported case can be repeated.
    std::mt19937 rng(20241217);
    // Held in 64 bits because 65535 and 0x8000 do not fit a signed 16-bit word and one use below
    // multiplies by 65536. They are cut to the field's width where they are stored.
    const std::int64_t kValues[] = {0, -1, 32767, -32768, 65535, 2, 0x8000, 1};
    auto damage = [&](std::string b, int kind) {
        // An empty string has no last byte: size() - 1 would wrap round and give offsets far
        // outside it.
        if (b.empty()) return b;
        std::uniform_int_distribution<std::size_t> at(0, b.size() - 1);
        switch (kind) {
        case 0: { // truncation near a boundary
            static const std::size_t marks[] = {0,           12,    76,         640,        4884, 6144,
                                                6144 + 4884, 12288, 12288 + 12, 12288 + 88, 18432};
            // Moves the cut by -2 to +2 bytes round the mark. For mark 0 the sum can wrap below
            // zero to a huge number; the min then keeps the whole string, so such a case reads an
            // undamaged file.
            const std::size_t m = marks[rng() % std::size(marks)] + rng() % 5 - 2;
            return b.substr(0, std::min(b.size(), m));
        }
        case 1: { // a 16-bit boundary value at an even offset
            std::size_t p = at(rng) & ~std::size_t{1};
            // With an odd length the last even offset has room for one byte only, so the string is
            // returned as it is.
            if (p + 2 > b.size()) return b;
            const auto v = static_cast<std::uint16_t>(kValues[rng() % std::size(kValues)]);
            std::memcpy(&b[p], &v, 2);
            return b;
        }
        case 2: { // a 32-bit boundary value in the first 200 bytes of a structure
            const std::size_t starts[] = {0, 76, 12288 + 12, 6144 + 628};
            std::size_t p = starts[rng() % std::size(starts)] + (rng() % 50) * 4;
            if (p + 4 > b.size()) return b;
            // Half of the draws move the value into the upper 16 bits. -1 then becomes -65536, and
            // 65535 times 65536 is cut to 32 bits and gives -65536 too.
            const auto v =
                static_cast<std::int32_t>(kValues[rng() % std::size(kValues)] * (rng() % 2 ? 1 : 65536));
            std::memcpy(&b[p], &v, 4);
            return b;
        }
        case 3: { // a wrong record number, or bytes beyond the data
            if (b.size() > 12288 + 2 && rng() % 2 == 0) {
                // Picks the start of one of the data records, which follow the first two records.
                // The extra choice can lie at or past the end, which the next line checks. Adding
                // 1 to 3 to the first byte gives a number that differs from the right one.
                const std::size_t record = 12288 + 6144 * (rng() % ((b.size() - 12288) / 6144 + 1));
                if (record + 2 <= b.size()) b[record] = static_cast<char>(b[record] + 1 + rng() % 3);
            } else {
                b.append(1 + rng() % 40, static_cast<char>(rng()));
            }
            return b;
        }
        default: // random bytes
            for (int i = 0; i < 4; ++i) b[at(rng)] = static_cast<char>(rng());
            return b;
        }
    };
    for (int i = 0; i < 2500; ++i) {
        // Even cases read RAW and odd ones ingest, and halving i first lets both formats meet all
        // five kinds of damage, 250 times each.
        const int kind = (i / 2) % 5;
        MemoryFiles m;
        if (i % 2 == 0) {
            // The first file is damaged and a second one follows it, so the reader also has to go
            // on from bad data to good. In every fourth RAW case the second file is damaged as
            // well, in the next kind.
            m.files = {damage(good_raw, kind), i % 8 == 0 ? damage(good_raw, (kind + 1) % 5) : good_raw};
            g_reported = 0;
            ScanPtr scan(rawscan_new_from_raw2(&m, MemoryFiles::raw_input, count_messages, i % 3 == 0));
            // A read may fail, but not silently: without a scan there has to be at least one
            // message.
            EXPECT_TRUE(scan != nullptr || g_reported > 0) << "case " << i;
        } else {
            m.files = good_ingest;
            const std::size_t which = rng() % m.files.size();
            m.files[which] = damage(m.files[which], kind);
            g_reported = 0;
            ScanPtr scan(rawscan_new_from_ingest(&m, MemoryFiles::ingest_input, count_messages));
            EXPECT_TRUE(scan != nullptr || g_reported > 0) << "case " << i;
        }
        // The scan has been destroyed at the end of its block, while m still exists. A difference
        // here means a stream was still open after both the read and the scan were over.
        ASSERT_EQ(m.opened, m.closed) << "case " << i;
    }
}

TEST(RayconfFromIngestHeader, Physics) {
    struct Case {
        int prf, wavelength, multi, polarization;
        double nyquist, range, tx;
    };
    // The Nyquist velocity is wavelength times PRF over 4. The wavelength is in hundredths of a
    // centimetre, so 533 is 0.0533 m and 0.0533 * 1000 / 4 = 13.325 m/s, which the division by
    // 40000 gives directly.
    const double n = 1000.0 * 533 / 40000;
    // The multi-PRF field raises the Nyquist velocity by its value plus one, so 3 gives 4n.
    // Polarization 2 halves it, which brings 2n back to n in the third case. A PRF of 0 has to
    // give NaN for velocity, range and PRF.
    const Case cases[] = {
        {1000, 533, 0, 0, n, 149.89625, 1}, {1000, 533, 1, 1, 2 * n, 149.89625, 2},
        {1000, 533, 1, 2, n, 149.89625, 4}, {1000, 533, 3, 3, 4 * n, 149.89625, 3},
        {0, 533, 0, 7, kNaN, kNaN, 0},
    };
    for (const Case& c : cases) {
        // A header of zeros with just four fields set, so the results cannot depend on anything
        // else in it.
        std::vector<unsigned char> h(4884, 0);
        std::memcpy(&h[760], &c.prf, 4);
        std::memcpy(&h[1744], &c.wavelength, 4);
        // Copied into 16-bit variables first because the fields are two bytes wide. Copying
        // straight from the int would pick the wrong half on a big-endian machine.
        const auto multi = static_cast<std::uint16_t>(c.multi),
                   pol = static_cast<std::uint16_t>(c.polarization);
        std::memcpy(&h[768], &multi, 2);
        std::memcpy(&h[1770], &pol, 2);
        RayconfPtr rc(rayconf_new_from_ingest_header(h.data()));
        ASSERT_NE(rc, nullptr);
        if (std::isnan(c.nyquist)) {
            EXPECT_TRUE(std::isnan(rayconf_get_nyquist_vel(rc.get())));
            EXPECT_TRUE(std::isnan(rayconf_get_unamb_range(rc.get())));
            EXPECT_TRUE(std::isnan(rayconf_get_prf(rc.get())));
        } else {
            EXPECT_NEAR(rayconf_get_nyquist_vel(rc.get()), c.nyquist, 1e-12);
            EXPECT_NEAR(rayconf_get_unamb_range(rc.get()), c.range, 1e-9);
        }
        // Speed of light over wavelength, both in hundredths of a centimetre: 2.997925e12 / 533 is
        // about 5.6246e9 Hz. The next line checks the size against a written-out number.
        EXPECT_NEAR(rayconf_get_rf_freq(rc.get()), 2.997925e12 / 533, 1);
        EXPECT_NEAR(rayconf_get_rf_freq(rc.get()), 5.6246e9, 1e5);
        EXPECT_EQ(rayconf_get_tx_polarization(rc.get()), c.tx);
    }
    EXPECT_NEAR(n, 13.325, 1e-12);
    std::vector<unsigned char> task(2612, 0);
    const std::int32_t first = 100000, step = 25000;
    const std::int16_t bins = 400;
    // These offsets count from the start of the task configuration. In the ingest header the same
    // three fields lie 492 bytes further on, at 1264, 1280 and 1274. The distances are stored in
    // hundredths of a metre, so 100000 reads as 1000.0.
    std::memcpy(&task[772], &first, 4);
    std::memcpy(&task[788], &step, 4);
    std::memcpy(&task[782], &bins, 2);
    rmoment_range_mask mask{};
    ASSERT_EQ(get_range_mask(&mask, task.data()), &mask);
    EXPECT_EQ(mask.range_start, 1000.0);
    EXPECT_EQ(mask.range_step, 250.0);
    EXPECT_EQ(mask.bins, 400u);
    EXPECT_EQ(get_range_mask(&mask, nullptr), nullptr);
}

} // namespace

namespace {

TEST_F(ReaderTest, ScanModesGiveSweepKindsAndSectors) {
    const double quarter = std::numbers::pi / 2;
    struct Case {
        int mode;
        int kind;
        double start; // NaN: no sector
        bool fixed_angle;
    };
    const Case cases[] = {
        {1, 1, quarter, true},
        {4, 1, 0.0, true},
        {2, 2, quarter, true},
        {7, 2, 0.0, true},
        {8, kVesk ? 3 : 4, kVesk ? kNaN : quarter, !kVesk},
        {5, 3, kNaN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Task t;
        t.mode = c.mode, t.sweeps = 1;
        write(t, "vol");
        ScanPtr scan = ingest("vol");
        ASSERT_NE(scan, nullptr);
        const rsweep* sw = sweeps_of(scan.get()).at(0);
        // Compares the fixed angle for modes 1 and 2 only; the last check of the loop covers the
        // other modes.
        expect_sweep(sw, t, 0, 0);
        const sweepconf* sc = rsweep_get_config(sw);
        EXPECT_EQ(sweepconf_get_type(sc), c.kind);
        // A NaN start marks a case without a sector to compare. It has to be tested with isnan,
        // because NaN is unequal to itself.
        if (!std::isnan(c.start)) {
            sweep_sector sector{};
            sweepconf_get_sector(sc, &sector);
            EXPECT_DOUBLE_EQ(sector.start, c.start);
            EXPECT_EQ(sector.count, t.rays);
        }
        // A sweep without a fixed angle keeps the one it was made with.
        EXPECT_EQ(rsweep_get_fixed_angle(sw), c.fixed_angle ? fRadianFromBin2(0x0200) : 0.0);
    }
}

} // namespace

namespace {

// Header to configuration and back: the group header the writer derives
// from a read sweep gives back the fields the configuration came from.
TEST_F(ReaderTest, ConfigurationFromTheHeaderGivesTheHeaderBack) {
    namespace d = zarn::rawscan::detail;
    struct Case {
        int prf, wavelength, multi, polarization;
    };
    // The last case pairs polarization 2 with a multi-PRF field of 3. That polarization halves the
    // Nyquist velocity, so the field cannot be recovered from velocity, PRF and wavelength alone;
    // the way back has to take the polarization into account.
    const Case cases[] = {{1000, 533, 0, 1}, {1200, 1060, 1, 0}, {600, 320, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prf);
        Task t;
        t.sweeps = 1;
        // Overrides four fields of the task dictionary after it is made, as Task has no members
        // for them, and writes the ingest set only.
        run_fixture("t = " + t.python() + "\nt.update(prf=" + std::to_string(c.prf) +
                    ", wavelength=" + std::to_string(c.wavelength) + ", multi=" + std::to_string(c.multi) +
                    ", polarization=" + std::to_string(c.polarization) + ")\nwrite_ingest('" + path("vol") +
                    "', t)");
        ScanPtr scan = ingest("vol");
        ASSERT_NE(scan, nullptr);
        const rsweep* sw = sweeps_of(scan.get()).at(0);
        // Builds the headers a RAW product would get without writing a file, so the bytes can be
        // compared with the ingest header that was read.
        std::unique_ptr<d::data_scan> group(d::data_scan_new(sw, BITS_8));
        ASSERT_NE(group, nullptr);
        const std::string original = zarn::test::read_file(path("vol."));
        // Compares the stored bytes rather than decoded numbers, so a rounding error in the
        // conversion to physical units and back shows even when it is a single count.
        for (const std::size_t at : {760u, 1744u}) // PRF, wavelength
            EXPECT_EQ(std::memcmp(group->ingest_hdr + at, original.data() + at, 4), 0) << at;
        for (const std::size_t at : {768u, 794u, 1770u}) // multi-PRF, gas attenuation, polarization
            EXPECT_EQ(std::memcmp(group->ingest_hdr + at, original.data() + at, 2), 0) << at;
        for (const std::size_t at : {1264u, 1280u}) // first bin, bin step
            EXPECT_EQ(std::memcmp(group->ingest_hdr + at, original.data() + at, 4), 0) << at;
        EXPECT_EQ(std::memcmp(group->ingest_hdr + 1274, original.data() + 1274, 2), 0); // bins
    }
}

} // namespace

namespace {

// The record structure of a written file, decoded by Python's struct:
// byte count, record numbers, block-header sweep numbers, data headers in
// code order. Prints one line per file: "ok" or what is wrong.
std::string check_raw_structure(const std::string& file, int headers_per_sweep) {
    // Checks the file without the library's reader, so an error shared by writer and reader cannot
    // hide. The = in the formats means native byte order without padding. The first sweep number
    // may be anything, because a per-sweep file can begin with a later sweep; after it the numbers
    // have to rise by one. The data headers are looked at where the sweep number changes.
    const std::string script = R"(import struct, os
f = ')" + file + R"('
b = open(f, 'rb').read()
R = 6144
err = []
if struct.unpack_from('=i', b, 4)[0] != len(b): err.append('byte count')
if len(b) % R: err.append('length')
if struct.unpack_from('=h', b, 0)[0] != 27 or struct.unpack_from('=h', b, R)[0] != 23: err.append('ids')
last_sweep = 0
for r in range(2, len(b) // R):
    num, sweep = struct.unpack_from('=hh', b, r * R)
    if num != r: err.append('record %d numbered %d' % (r, num))
    if sweep != last_sweep:
        if sweep != last_sweep + 1 and last_sweep != 0: err.append('sweep order')
        last_sweep = sweep
        codes = [struct.unpack_from('=hhihh', b, r * R + 12 + 76 * k)[0:1] + struct.unpack_from('=H', b, r * R + 12 + 76 * k + 38) for k in range()" +
                               std::to_string(headers_per_sweep) + R"()]
        if any(c[0] != 24 for c in codes): err.append('data header id')
        if [c[1] for c in codes] != sorted(c[1] for c in codes): err.append('code order')
print('ok' if not err else ' '.join(err))
)";
    const auto lines = zarn::test::python_lines(script);
    return lines.empty() ? "no output" : lines.back();
}

TEST_F(ReaderTest, WrittenProductsReadBackEqual) {
    Task t;
    t.sweeps = 3, t.missing = {5};
    t.types = {{11, 8}, {4, 8}}; // written in code order: dBZ (2) before W (4)
    write(t, "vol");
    ScanPtr scan = ingest("vol");
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(rawscan_get_zarn_hybrid_count(scan.get()), 1);
    // Mode 0 puts the three sweeps into one product, and mode 1 writes one product for each sweep.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const std::string base = path("out" + std::to_string(mode));
        default_raw_io* io = default_raw_io_new(base.c_str());
        ASSERT_EQ(save_raw(scan.get(), io, "SITE", mode, BITS_8, default_raw_output), 0);
        const int files = default_raw_output_count(io);
        ASSERT_EQ(files, mode == 0 ? 1 : 3);
        std::vector<std::string> names;
        // The names are copied into strings because the io they come from is deleted on the next
        // line, while the files are read further down.
        for (int i = 0; i < files; ++i) names.emplace_back(default_raw_output_name(io, i));
        default_raw_io_delete(io);
        std::set<std::string> distinct(names.begin(), names.end());
        EXPECT_EQ(distinct.size(), names.size()); // per-sweep files have names of their own
        // The script demands that the stored byte count equals the file length, and the second
        // build's count leaves out the last record.
        if (!kVesk) {
            for (const auto& n : names) EXPECT_EQ(check_raw_structure(n, 2), "ok") << n;
        }
        // Moments come back in code order.
        Task back = t;
        back.types = {{4, 8}, {11, 8}};
        // The second build marks no per-sweep file as one sweep: its reader
        // then asks for the task's sweeps and fails such a file.
        for (std::size_t i = 0; i < names.size() && (mode == 0 || !kVesk); ++i) {
            // raw() puts the sandbox directory in front of each name, so the directory and its
            // slash are cut off here.
            std::vector<std::string> one{names[i].substr(box_.dir().size() + 1)};
            ScanPtr read = raw(one);
            ASSERT_NE(read, nullptr);
            const auto sw = sweeps_of(read.get());
            if (mode == 0) {
                ASSERT_EQ(sw.size(), 3u);
                for (int s = 0; s < 3; ++s) expect_sweep(sw[static_cast<std::size_t>(s)], back, s, s);
            } else {
                ASSERT_EQ(sw.size(), 1u);
                // File i holds the one sweep i. It has to keep its original schedule index instead
                // of starting again at 0.
                expect_sweep(sw[0], back, static_cast<int>(i), static_cast<int>(i));
            }
        }
    }
}

// The sector fields of every data header and of the ingest header of a
// written file, decoded by Python's struct: "ok" or what differs.
std::string check_sector_fields(const std::string& file, int full_turn, int first, int total) {
    // Compares the same three numbers in the ingest header, 192 bytes into the second record, and
    // in the data headers, 26 bytes into each. Data headers stand just in the first record of a
    // sweep, so a record is examined when its sweep number differs from the one before it. Two
    // headers per sweep are assumed, so the task needs two moments.
    const std::string script = R"(import struct
b = open(')" + file + R"(', 'rb').read()
R = 6144
err = []
turn, first, total = struct.unpack_from('=hhh', b, R + 192)
if (turn, first, total) != ()" +
                               std::to_string(full_turn) + ", " + std::to_string(first) + ", " +
                               std::to_string(total) + R"():
    err.append('ingest header %d %d %d' % (turn, first, total))
for r in range(2, len(b) // R):
    num, sweep, offset = struct.unpack_from('=hhh', b, r * R)
    if r == 2 or struct.unpack_from('=h', b, (r - 1) * R + 2)[0] != sweep:
        for k in range(2):
            f = struct.unpack_from('=hhh', b, r * R + 12 + 76 * k + 26)
            if f != (turn, first, total): err.append('sweep %d header %d: %d %d %d' % ((sweep, k) + f))
print('ok' if not err else '; '.join(err))
)";
    const auto lines = zarn::test::python_lines(script);
    return lines.empty() ? "no output" : lines.back();
}

// A PPI sector of either turning sense keeps its own sector fields in the
// data headers, the same as the ingest header gives, and the file reads
// back; so does its copy in the other byte order and back.
using WrittenSectors = ReaderTest;
TEST_F(WrittenSectors, SectorsOfEitherSenseAreWrittenAsSectors) {
    struct Case {
        const char* what;
        int resolution;       // thousandths of a degree
        int full_turn, first; // 2 pi / step and start / step, rounded
    };
    // The sector starts at 90 degrees, so a step of 30 gives 360 / 30 = 12 and 90 / 30 = 3. With a
    // step of -30 both quotients turn negative, and the sign is what tells the turning sense
    // apart.
    const Case cases[] = {
        {"clockwise", 30000, 12, 3},
        {"counter-clockwise", -30000, -12, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Task t;
        t.sweeps = 2, t.missing = {5};
        t.types = {{4, 8}, {11, 8}}; // in code order, as they are written
        // The step is set through the fixture's dictionary, since Task has no member for it.
        run_fixture("t = " + t.python() + "\nt.update(resolution=" + std::to_string(c.resolution) +
                    ")\nwrite_ingest('" + path("vol") + "', t)");
        ScanPtr scan = ingest("vol");
        ASSERT_NE(scan, nullptr);
        sweep_sector sector{};
        sweepconf_get_sector(rsweep_get_config(sweeps_of(scan.get()).at(0)), &sector);
        ASSERT_DOUBLE_EQ(sector.step, c.resolution / 1000.0 * kDeg);
        const std::string out = path("out");
        // Removes the product of the case before, so the checks below cannot pass on an old file.
        std::remove(out.c_str());
        default_raw_io* io = default_raw_io_new(out.c_str());
        ASSERT_EQ(save_raw(scan.get(), io, "SITE", 0, BITS_8, default_raw_output), 0);
        default_raw_io_delete(io);
        EXPECT_EQ(check_sector_fields(out, c.full_turn, c.first, t.rays), "ok");
        std::vector<std::string> copies{"out"};
#ifdef RAWSCAN_TEST_VCV
        std::string bytes = zarn::test::read_file(out);
        // Both buffers have the size of the product, as changing the byte order does not change
        // its length.
        std::string other(bytes.size(), '\0'), back(bytes.size(), '\0');
        const message_code copied =
            vcv_product(bytes.data(), other.data(), 0, VCV_GEN2_TO_GEN2 | VCV_SWAP_ORDER);
        if (kVesk) {
            // That build's product byte count leaves out the last record:
            // the converter refuses the file whole.
            EXPECT_EQ(copied, 0x6B0067u);
        } else {
            ASSERT_EQ(copied, 1u);
            // The second conversion starts from the swapped copy. Reading its result as a normal
            // product shows that the swap and its reversal lost nothing.
            ASSERT_EQ(vcv_product(other.data(), back.data(), 0, 0), 1u);
            zarn::test::write_file(path("copy"), back);
            copies.push_back("copy");
        }
#endif
        for (const std::string& name : copies) {
            SCOPED_TRACE(name);
            ScanPtr read = raw({name});
            ASSERT_NE(read, nullptr);
            const auto sw = sweeps_of(read.get());
            ASSERT_EQ(sw.size(), 2u);
            for (int s = 0; s < 2; ++s) expect_sweep(sw[static_cast<std::size_t>(s)], t, s, s);
        }
    }
}

TEST_F(ReaderTest, HybridScanWritesOneFilePerGroupAndReadsBack) {
    Task a, b;
    a.name = "HYB", a.sweeps = 2, a.minor = 0;
    // b starts 800 seconds after a, well after a's second sweep at 43260, so the sweeps fall into
    // two groups in time order as well.
    b.name = "HYB", b.sweeps = 2, b.mode = 2, b.minor = 1, b.types = {{4, 16}}, b.start = 44000;
    write(a, "a");
    write(b, "b");
    ScanPtr scan = raw({"a.RAW", "b.RAW"});
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(rawscan_get_zarn_hybrid_count(scan.get()), 2);
    default_raw_io* io = default_raw_io_new(path("hyb").c_str());
    ASSERT_EQ(save_raw(scan.get(), io, "SITE", 0, BITS_16, default_raw_output), 0);
    ASSERT_EQ(default_raw_output_count(io), 2);
    // A scan of several groups gets a letter added to each file name, starting with A.
    EXPECT_EQ(std::string(default_raw_output_name(io, 1)), path("hyb_B"));
    default_raw_io_delete(io);
    ScanPtr back = raw({"hyb_A", "hyb_B"});
    ASSERT_NE(back, nullptr);
    // The last element is b's sweep 1, with schedule index 2 + 1 = 3 in the joined scan. In the
    // second build 3 is what the file holds, and reading adds a's two sweeps again, which gives 5.
    const auto sw = sweeps_of(back.get());
    ASSERT_EQ(sw.size(), 4u);
    // The second build numbers written sweeps by their schedule index, to
    // which the reader adds the earlier task's sweeps once more.
    expect_sweep(sw[3], b, 1, kVesk ? 5 : 3);
    char name[32] = {};
    // Both tasks have the same name, and the group letters the writer may add must not show in the
    // name of the joined scan.
    EXPECT_STREQ(rawscan_get_name(back.get(), name, sizeof name), "HYB");
    EXPECT_EQ(rawscan_get_scheduled_sweeps(back.get()), 4u);
}

TEST_F(ReaderTest, WriterReportsAStreamItCannotHave) {
    Task t;
    write(t, "vol");
    ScanPtr scan = ingest("vol");
    ASSERT_NE(scan, nullptr);
    // A callback that has no stream to give. In mode 0 this is an error and save_raw returns 1,
    // whereas mode 7 returns 0 with the same callback.
    auto none = [](void*, int, int, int) -> std::FILE* { return nullptr; };
    EXPECT_EQ(save_raw(scan.get(), nullptr, "", 0, BITS_8, none), 1);
    EXPECT_EQ(save_raw(scan.get(), nullptr, "", 7, BITS_8, none), 0);
}

} // namespace

namespace {

// Task a's sweeps start at 43200, 43260 and 43320 and b's one sweep at 43290. In time order this
// is a, a, b, a, so the last sweep of a cannot go into the same group as its first two.
TEST_F(ReaderTest, ConfigurationsAABAGiveThreeGroups) {
    Task a, b;
    a.sweeps = 3, a.minor = 0;
    b.sweeps = 1, b.mode = 2, b.minor = 1, b.start = 43290; // between a's second and third sweeps
    write(a, "a");
    write(b, "b");
    const std::string pa = path("a"), pb = path("b");
    const char* bases[] = {pa.c_str(), pb.c_str()};
    default_ingest_io* in = default_ingest_io_new_hybrid(bases, 2);
    ScanPtr scan(rawscan_new_from_ingest(in, default_ingest_input, collect));
    default_ingest_io_delete(in);
    ASSERT_NE(scan, nullptr);
    // The second build counts in list order, where a's sweeps come first.
    EXPECT_EQ(rawscan_get_zarn_hybrid_count(scan.get()), kVesk ? 2 : 3);
    default_raw_io* io = default_raw_io_new(path("g").c_str());
    ASSERT_EQ(save_raw(scan.get(), io, "SITE", 0, BITS_8, default_raw_output), 0);
    // Three files come out in both builds, also where the count above is 2, so the number of files
    // has to be taken from the io and not from that count.
    ASSERT_EQ(default_raw_output_count(io), 3);
    const char* letters = "ABC";
    for (int i = 0; i < 3; ++i) {
        const std::string name = default_raw_output_name(io, i);
        EXPECT_EQ(name, path(std::string("g_") + letters[i]));
        const std::string bytes = zarn::test::read_file(name);
        ASSERT_GT(bytes.size(), 12288u);
        std::int16_t minor = 0;
        // The minor task id and the task name stand in the second record. Each group gets an id of
        // its own, counted from 1, and the name with the group's letter, so the reader can join
        // the files again in this order.
        std::memcpy(&minor, bytes.data() + 6144 + 2066, 2);
        EXPECT_EQ(minor, i + 1);
        EXPECT_EQ(bytes.substr(6144 + 2068, 5), std::string("VOL_") + letters[i]);
    }
    default_raw_io_delete(io);
}

TEST_F(ReaderTest, FailedWritesAreReported) {
    Task t;
    write(t, "vol");
    ScanPtr scan = ingest("vol");
    ASSERT_NE(scan, nullptr);
    // A stream whose writes fail once the first record is due.
    auto failing = [](void*, int, int, int) -> std::FILE* {
        cookie_io_functions_t io{};
        // Fails each write that stdio passes on. Since stdio buffers, the error may appear as late
        // as a flush or the close, and save_raw has to report it all the same.
        io.write = [](void*, const char*, size_t) -> ssize_t { return -1; };
        // Seeking works, so the failure that save_raw reports comes from the writes.
        io.seek = [](void*, off64_t* at, int) { return *at >= 0 ? 0 : -1; };
        return fopencookie(nullptr, "w", io);
    };
    EXPECT_EQ(save_raw(scan.get(), nullptr, "", 0, BITS_8, failing), 1);
    EXPECT_EQ(save_raw(scan.get(), nullptr, "", 1, BITS_16, failing), 1);
    // Through the default callback a failed product never takes its name.
    default_raw_io* io = default_raw_io_new(path("missing-dir/out").c_str());
    // Nothing here creates the directory, so the product cannot be written. The call has to return
    // 1, and no file may exist under the requested name afterwards.
    EXPECT_EQ(save_raw(scan.get(), io, "", 0, BITS_8, default_raw_output), 1);
    default_raw_io_delete(io);
    EXPECT_FALSE(zarn::test::exists(path("missing-dir/out")));
}

} // namespace
