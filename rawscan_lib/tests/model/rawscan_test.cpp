// The scan object: texts and values, sharing of configurations when sweeps
// are added (also one-way equal ones and ones another scan chains),
// ejecting, shifting times, the text summaries, and copies.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan_test_support.hpp"

namespace {

using namespace rawscantest;

// One degree in radians, the unit in which the tests set angles.
constexpr double kDegree = 0.017453292519943295;
const sweep_sector kSector{0.0, kDegree, 360};

// The 0 before the site asks for a fixed position; MovingScans passes 1 instead. The site is a
// local that ends with this call, so the scan cannot rely on its address.
ScanPtr new_scan(const char* name = "VOL_A", const char* info = "volume scan") {
    const rposition_fixed site{1.0, 0.4, 20.0, 350.0};
    return ScanPtr(rawscan_new(name, info, "SITE", "site info", 0, &site));
}

// A sweep on its own new PPI configuration with one new ray configuration
// of bins bins, and rays at the given times (negative: an empty slot).
rsweep* new_sweep(std::uint64_t bins, const std::vector<long>& times, const sweep_sector& sector = kSector) {
    // These smart pointers drop their holds on return. The configurations live on through the
    // sweep and its rays, so the caller has just the sweep to hand over or delete.
    SweepconfPtr sc(sweepconf_new_ppi(&sector));
    RayconfPtr rc = rayconf_with(scale8(), bins);
    sweepconf_add_rayconf(sc.get(), rc.get());
    rsweep* sweep = rsweep_new(sc.get());
    for (long t : times) {
        // An empty slot still takes an index: times {20, -1, 21} put the last ray at index 2.
        if (t < 0) {
            rsweep_add_ray(sweep, nullptr);
            continue;
        }
        const timeval when = tv(t);
        // The three values are start, middle and end; TextSummaries prints the outer two, here as
        // "az 1:2".
        const rray_angle az{kDegree, 1.5 * kDegree, 2 * kDegree};
        const rray_angle el{0.5 * kDegree, 0.5 * kDegree, 0.5 * kDegree};
        rsweep_add_ray(sweep, rray_new(rc.get(), &az, &el, &when, nullptr, -1));
    }
    return sweep;
}

// The order is that of the chain, which is the order in which sweeps were added.
std::vector<rsweep*> sweeps_of(const rawscan* scan) {
    std::vector<rsweep*> all;
    for (rsweep* s = rawscan_get_next_sweep(scan, nullptr); s != nullptr; s = rawscan_get_next_sweep(scan, s))
        all.push_back(s);
    return all;
}

TEST(RawScan, TextsAndValues) {
    EXPECT_EQ(rawscan_delete(nullptr), 1);
    ScanPtr scan(rawscan_new(nullptr, "info", nullptr, nullptr, 0, nullptr));
    char text[8];
    // Filling the buffer first shows that an unset name clears all eight bytes, not just the
    // first.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(rawscan_get_name(scan.get(), text, sizeof text), text);
    EXPECT_EQ(std::string(text, 8), std::string(8, '\0'));
    EXPECT_STREQ(rawscan_get_info(scan.get(), text, sizeof text), "info");
    EXPECT_EQ(rawscan_set_name(scan.get(), "PPI_LONG_NAME"), 0);
    rawscan_get_name(scan.get(), text, sizeof text);
    // The length is given explicitly because reading this buffer as a C string would run past its
    // end.
    EXPECT_EQ(std::string(text, 8), "PPI_LONG"); // no terminator when it does not fit
    EXPECT_EQ(rawscan_set_site_name(scan.get(), nullptr), 1);
    EXPECT_EQ(rawscan_set_site_name(scan.get(), "KUO"), 0);
    // A null name is refused with 1 both before and after a name is set, and the refusal leaves
    // "KUO" in place.
    EXPECT_EQ(rawscan_set_site_name(scan.get(), nullptr), 1);
    EXPECT_STREQ(rawscan_get_site_name(scan.get(), text, sizeof text), "KUO");
    EXPECT_EQ(rawscan_set_site_info(scan.get(), "radar"), 0);
    EXPECT_STREQ(rawscan_get_site_info(scan.get(), text, sizeof text), "radar");
    EXPECT_EQ(rawscan_set_info(scan.get(), ""), 0);
    EXPECT_STREQ(rawscan_get_info(scan.get(), text, sizeof text), "");

    EXPECT_EQ(rawscan_get_scheduled_sweeps(scan.get()), 0u);
    EXPECT_EQ(rawscan_set_scheduled_sweeps(scan.get(), 12), 0);
    EXPECT_EQ(rawscan_get_scheduled_sweeps(scan.get()), 12u);
    const timeval stamp = tv(1700000000, 123456);
    EXPECT_EQ(rawscan_set_time_stamp(scan.get(), &stamp), 0);
    timeval back{};
    EXPECT_EQ(rawscan_get_time_stamp(scan.get(), &back)->tv_usec, 123456);

    rposition* first = rawscan_get_position(scan.get());
    EXPECT_EQ(rposition_get_type(first), 0);
    // A null position is refused with -1, and the scan keeps the one it had.
    EXPECT_EQ(rawscan_set_position(scan.get(), nullptr), -1);
    EXPECT_EQ(rawscan_get_position(scan.get()), first);
    PositionPtr moving(rposition_new_moving());
    EXPECT_EQ(rawscan_set_position(scan.get(), moving.get()), 0);
    // The scan takes the very object it is given rather than a copy, so it and the test now share
    // it.
    EXPECT_EQ(rawscan_get_position(scan.get()), moving.get());

    // An attribute that is not there reads as 0.0, so a stored zero looks the same;
    // rawscan_is_defined tells them apart.
    EXPECT_EQ(rawscan_get_double(scan.get(), "isotherm_0C"), 0.0);
    EXPECT_EQ(rawscan_add_double(scan.get(), "isotherm_0C", 2.5), 0);
    // Adding a name a second time returns 1 and does not overwrite: the value read below is still
    // 2.5, not 3.0.
    EXPECT_EQ(rawscan_add_double(scan.get(), "isotherm_0C", 3.0), 1);
    EXPECT_EQ(rawscan_add_string(scan.get(), "ZARN Scan Local Time Name", "EET"), 0);
    EXPECT_EQ(rawscan_add_int(scan.get(), "ZARN Scan Local Time Offset", -120), 0);
    EXPECT_EQ(rawscan_add_u64(scan.get(), "u", 9), 0);
    EXPECT_EQ(rawscan_add_buf(scan.get(), "b", "xy", 2), 0);
    EXPECT_EQ(rawscan_get_double(scan.get(), "isotherm_0C"), 2.5);
    EXPECT_STREQ(rawscan_get_string(scan.get(), "ZARN Scan Local Time Name", text, sizeof text), "EET");
    EXPECT_EQ(rawscan_get_int(scan.get(), "ZARN Scan Local Time Offset"), -120);
    EXPECT_EQ(rawscan_get_u64(scan.get(), "u"), 9u);
    // The length works both ways: it goes in as the buffer's capacity, 8, and comes back as the
    // size of the stored data, 2.
    std::size_t len = sizeof text;
    EXPECT_EQ(rawscan_get_buf(scan.get(), "b", text, &len), text);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(rawscan_is_defined(scan.get(), "b"), 1);
}

TEST(RawScan, MovingScans) {
    ScanPtr scan(rawscan_new("m", nullptr, nullptr, nullptr, 1, nullptr));
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(rposition_get_type(rawscan_get_position(scan.get())), 1);
    ScanPtr copy(rawscan_new_copy(scan.get()));
    ASSERT_NE(copy, nullptr);
    // A moving position is shared between a scan and its copy. A fixed one is duplicated instead,
    // as CopyHasConfigurationsOfItsOwn checks.
    EXPECT_EQ(rawscan_get_position(copy.get()), rawscan_get_position(scan.get()));
}

// Both sweeps arrive with separately built but equal configurations. Adding the second one
// repoints it and its rays to those already chained, so a configuration pointer taken from a sweep
// before the add must not be used after it.
TEST(RawScan, EqualConfigurationsAreSharedOnAdd) {
    ScanPtr scan = new_scan();
    rsweep* first = new_sweep(4, {10, 11});
    rsweep* second = new_sweep(4, {20, -1, 21});
    EXPECT_EQ(rawscan_add_sweep(scan.get(), first), first);
    EXPECT_EQ(rawscan_add_sweep(scan.get(), second), second);
    EXPECT_EQ(rawscan_get_sweeps_count(scan.get()), 2u);
    EXPECT_EQ(rawscan_get_sweepconf_count(scan.get()), 1u);
    EXPECT_EQ(rawscan_get_rayconf_count(scan.get()), 1u);
    EXPECT_EQ(rsweep_get_config(second), rsweep_get_config(first));
    rayconf* shared = rawscan_get_next_rayconf(scan.get(), nullptr);
    EXPECT_EQ(sweepconf_get_next_rayconf(rsweep_get_config(first), nullptr), shared);
    // Index 2 is the ray at time 21, behind the empty slot, so repointing has to continue past
    // null rays.
    EXPECT_EQ(rray_get_config(rsweep_get_ray(second, 2)), shared);
    EXPECT_EQ(rsweep_get_my_scan(second), scan.get());
    // Every ray now stands at the scan's position.
    EXPECT_EQ(rray_get_position(rsweep_get_ray(second, 0)), rawscan_get_position(scan.get()));
    EXPECT_EQ(rsweep_get_position(first), rawscan_get_position(scan.get()));
    EXPECT_EQ(sweeps_of(scan.get()), (std::vector<rsweep*>{first, second}));
}

// Only the sector count differs, 180 against 360. The second sweep configuration is therefore
// chained as a new one, while its ray configuration slot and the ray itself are switched to the
// equal one already in the scan.
TEST(RawScan, EqualRayConfigurationOfANewSweepConfigurationIsShared) {
    ScanPtr scan = new_scan();
    rsweep* first = new_sweep(4, {10});
    sweep_sector other = kSector;
    other.count = 180;
    rsweep* second = new_sweep(4, {20}, other);
    rawscan_add_sweep(scan.get(), first);
    rawscan_add_sweep(scan.get(), second);
    EXPECT_EQ(rawscan_get_sweepconf_count(scan.get()), 2u);
    EXPECT_EQ(rawscan_get_rayconf_count(scan.get()), 1u);
    rayconf* shared = rawscan_get_next_rayconf(scan.get(), nullptr);
    EXPECT_EQ(sweepconf_get_next_rayconf(rsweep_get_config(second), nullptr), shared);
    EXPECT_EQ(rray_get_config(rsweep_get_ray(second, 0)), shared);
    EXPECT_EQ(rawscan_get_next_sweepconf(scan.get(), nullptr), rsweep_get_config(first));
    EXPECT_EQ(rawscan_get_next_sweepconf(scan.get(), rsweep_get_config(first)), rsweep_get_config(second));
    EXPECT_EQ(rawscan_get_next_sweepconf(scan.get(), rsweep_get_config(second)), nullptr);
}

TEST(RawScan, TheSameConfigurationObjectChainsNothingNew) {
    ScanPtr scan = new_scan();
    rsweep* first = new_sweep(4, {10});
    // The second sweep is built on the first one's configuration before either is added, so the
    // second add meets an object that this scan already chains.
    rsweep* second = rsweep_new(rsweep_get_config(first));
    rawscan_add_sweep(scan.get(), first);
    rawscan_add_sweep(scan.get(), second);
    EXPECT_EQ(rawscan_get_sweeps_count(scan.get()), 2u);
    EXPECT_EQ(rawscan_get_sweepconf_count(scan.get()), 1u);
    EXPECT_EQ(rawscan_get_rayconf_count(scan.get()), 1u);
}

// Configurations equal in one order only (in the second build, items that
// only the second holds) are kept apart, whichever comes first.
TEST(RawScan, OneWayEqualConfigurationsStayApart) {
    // Both sweeps get the same base attributes, so the outcome turns on "extra" alone. The
    // attributes go in before the sweep is added, while its configurations are not yet shared.
    const auto tagged = [](bool sweep_extra, bool ray_extra) {
        rsweep* sweep = new_sweep(4, {10});
        sweepconf* sc = rsweep_get_config(sweep);
        sweepconf_add_double(sc, "ZARN Sweep Scan Speed", 6.0);
        if (sweep_extra) sweepconf_add_int(sc, "extra", 1);
        rayconf* rc = sweepconf_get_next_rayconf(sc, nullptr);
        rayconf_add_double(rc, "ZARN Ray Log Threshold", 0.5);
        if (ray_extra) rayconf_add_int(rc, "extra", 1);
        return sweep;
    };
    struct Case {
        bool sweep_extra, ray_extra;
        std::uint64_t sweepconfs, rayconfs;
    };
    // An extra sweep item leaves the ray configurations equal, giving 2 and 1. An extra ray item
    // separates the sweep configurations as well, since they hold different ray configurations,
    // giving 2 and 2.
    for (const Case& c : {Case{true, false, 2, 1}, Case{false, true, 2, 2}}) {
        for (bool larger_first : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.sweep_extra << c.ray_extra << larger_first);
            ScanPtr scan = new_scan();
            // The flags are combined so that exactly one of the two sweeps gets the extra item.
            // With larger_first true it is this one, otherwise the next.
            rawscan_add_sweep(scan.get(), tagged(c.sweep_extra && larger_first, c.ray_extra && larger_first));
            rawscan_add_sweep(scan.get(),
                              tagged(c.sweep_extra && !larger_first, c.ray_extra && !larger_first));
            EXPECT_EQ(rawscan_get_sweepconf_count(scan.get()), c.sweepconfs);
            EXPECT_EQ(rawscan_get_rayconf_count(scan.get()), c.rayconfs);
        }
    }
}

TEST(RawScan, EjectBySweepScheduleAndAngle) {
    ScanPtr scan = new_scan();
    rsweep* never = new_sweep(4, {1});
    // A sweep that was never added is not ejected and stays with the caller, who deletes it below.
    EXPECT_EQ(rawscan_eject_sweep(scan.get(), never), nullptr);
    EXPECT_EQ(rawscan_eject_sweep(nullptr, never), nullptr);
    EXPECT_EQ(rawscan_eject_sweep(scan.get(), nullptr), nullptr);
    rsweep_delete(never);

    std::vector<rsweep*> s;
    // Chain order matters here. For 0.5 the sweep at 0.7 is 0.2 away and is passed over, and 0.45
    // is 0.05 away and is taken, although an exact 0.5 comes later.
    const double degrees[] = {0.7, 0.45, 0.5};
    for (int i = 0; i < 3; ++i) {
        s.push_back(new_sweep(4, {10 + i}));
        rsweep_set_schedule_index(s.back(), i);
        // The fixed angle is stored in radians, whereas rawscan_eject_sweep_a takes degrees.
        rsweep_set_fixed_angle(s.back(), degrees[i] * kDegree);
        rawscan_add_sweep(scan.get(), s.back());
    }
    EXPECT_EQ(rawscan_eject_sweep_a(scan.get(), 0.5), s[1]); // the first within 0.1
    EXPECT_EQ(rawscan_get_sweeps_count(scan.get()), 2u);
    // The sweeps left are at 0.7 and 0.5, which are 0.2 and 0.4 away, so nothing matches.
    EXPECT_EQ(rawscan_eject_sweep_a(scan.get(), 0.9), nullptr);
    // Schedule index 1 left with the sweep ejected by angle.
    EXPECT_EQ(rawscan_eject_sweep_n(scan.get(), 1), nullptr);
    EXPECT_EQ(rawscan_eject_sweep_n(scan.get(), 2), s[2]);
    EXPECT_EQ(rawscan_eject_sweep(scan.get(), s[0]), s[0]);
    EXPECT_EQ(rawscan_eject_sweep(scan.get(), s[0]), nullptr);
    EXPECT_EQ(rawscan_get_sweeps_count(scan.get()), 0u);
    EXPECT_EQ(rawscan_get_next_sweep(scan.get(), nullptr), nullptr);
    EXPECT_EQ(rawscan_get_next_sweep(scan.get(), s[0]), nullptr);
    // Ejected sweeps belong to the caller; their configuration stays chained.
    EXPECT_EQ(rsweep_get_my_scan(s[0]), scan.get());
    EXPECT_EQ(rawscan_get_sweepconf_count(scan.get()), 1u);
    EXPECT_EQ(rawscan_eject_sweep_n(nullptr, 0), nullptr);
    EXPECT_EQ(rawscan_eject_sweep_a(nullptr, 0.5), nullptr);
    // The scan no longer releases these sweeps, so each is deleted here, while the scan they still
    // point to is alive.
    for (rsweep* sweep : s) rsweep_delete(sweep);
}

TEST(RawScan, ShiftMovesEveryTimeButTheRayRange) {
    ScanPtr scan = new_scan();
    const timeval stamp = tv(100, 500000);
    rawscan_set_time_stamp(scan.get(), &stamp);
    rsweep* sweep = new_sweep(4, {100, -1, 101});
    const timeval sweep_time = tv(100, 400000);
    rsweep_set_time(sweep, &sweep_time);
    rawscan_add_sweep(scan.get(), sweep);
    // The fractions are chosen to carry: 100.5 + 0.6 gives 101.1 for the scan, and 100.4 + 0.6
    // gives exactly 101.0 for the sweep, which must come out as 0 microseconds and not 1000000.
    const timeval shift = tv(0, 600000);
    EXPECT_EQ(rawscan_shift_time_stamp(scan.get(), &shift), 0);
    timeval t{};
    rawscan_get_time_stamp(scan.get(), &t);
    EXPECT_EQ(t.tv_sec, 101);
    EXPECT_EQ(t.tv_usec, 100000);
    rsweep_get_time(sweep, &t);
    EXPECT_EQ(t.tv_sec, 101);
    EXPECT_EQ(t.tv_usec, 0);
    // The shift reaches the ray behind the empty slot too: 101.0 becomes 101.6.
    rray_get_time(rsweep_get_ray(sweep, 2), &t);
    EXPECT_EQ(t.tv_sec, 101);
    EXPECT_EQ(t.tv_usec, 600000);
    // The start time is still that of the first ray as it was added, 100.0, although the ray
    // itself has moved.
    rsweep_get_starttime(sweep, &t);
    EXPECT_EQ(t.tv_sec, 100);
    EXPECT_EQ(t.tv_usec, 0);
}

TEST(RawScan, TextSummaries) {
    ScanPtr scan = new_scan("A_VERY_LONG_TASK_NAME", "info");
    // The 250999 microseconds are cut, not rounded, to the 250 milliseconds shown. The task name
    // is likewise cut to its first 16 characters.
    const timeval stamp = tv(1714564800, 250999); // 2024-05-01 12:00:00 UTC
    rawscan_set_time_stamp(scan.get(), &stamp);
    const auto brief = [&](std::FILE* f) { EXPECT_EQ(rawscan_dump_brief(scan.get(), f), 0); };
    const auto verbose = [&](std::FILE* f) { EXPECT_EQ(rawscan_dump_verbose(scan.get(), f), 0); };
    const auto rays = [&](std::FILE* f) { EXPECT_EQ(rawscan_dump_timestamps(scan.get(), f), 0); };
    EXPECT_EQ(captured(brief), "Ing. file: date 2024-05-01 12:00:00:250 UTC;\n");
    EXPECT_EQ(captured(verbose),
              "Ing. file: date 2024-05-01 12:00:00:250 UTC; task: A_VERY_LONG_TASK; task info: "
              "info; 0 sweep\n");
    // Without sweeps there are no rays to list, so nothing at all is written.
    EXPECT_EQ(captured(rays), "");

    rsweep* first = new_sweep(4, {1714564801, -1, 1714564802});
    rayconf* rc = sweepconf_get_next_rayconf(rsweep_get_config(first), nullptr);
    const rmoment_range_mask mask = range_mask(4);
    const rmoment_scale s16 = scale16();
    // The rays already refer to this ray configuration, so both of them list data type 9 as well.
    // It has to be added before the sweep joins the scan, while no other sweep can share the
    // configuration.
    rayconf_add_moment(rc, 9, &mask, &s16);
    rawscan_add_sweep(scan.get(), first);
    EXPECT_EQ(captured(verbose),
              "Ing. file: date 2024-05-01 12:00:00:250 UTC; task: A_VERY_LONG_TASK; task info: "
              "info; 1 sweep\n");
    // Five bins instead of four keep this ray configuration apart from the first, which is why ray
    // 1:0 lists data type 4 alone.
    rawscan_add_sweep(scan.get(), new_sweep(5, {1714564803}));
    EXPECT_EQ(captured(verbose),
              "Ing. file: date 2024-05-01 12:00:00:250 UTC; task: A_VERY_LONG_TASK; task info: "
              "info; 2 sweeps\n");
    // Each ray is labelled with its sweep and slot index. The empty slot prints no line but still
    // counts, so 0:0 is followed by 0:2.
    EXPECT_EQ(captured(rays),
              "Ray 0:0: az 1:2, el 0.5:0.5, 2024-05-01 12:00:01, data types: { 4(8 bits), 9(16 bits)}\n"
              "Ray 0:2: az 1:2, el 0.5:0.5, 2024-05-01 12:00:02, data types: { 4(8 bits), 9(16 bits)}\n"
              "Ray 1:0: az 1:2, el 0.5:0.5, 2024-05-01 12:00:03, data types: { 4(8 bits)}\n");
}

TEST(RawScan, CopyHasConfigurationsOfItsOwn) {
    ScanPtr scan = new_scan();
    const timeval stamp = tv(5, 5);
    rawscan_set_time_stamp(scan.get(), &stamp);
    rawscan_add_int(scan.get(), "a", 1);
    rawscan_set_scheduled_sweeps(scan.get(), 3);
    rawscan_add_sweep(scan.get(), new_sweep(4, {10, -1, 12}));
    rawscan_add_sweep(scan.get(), new_sweep(4, {20}));
    ScanPtr copy(rawscan_new_copy(scan.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(rawscan_get_sweeps_count(copy.get()), 2u);
    // The two sweeps share one configuration in the original and do so in the copy, though on a
    // new object.
    EXPECT_EQ(rawscan_get_sweepconf_count(copy.get()), 1u);
    EXPECT_EQ(rawscan_get_rayconf_count(copy.get()), 1u);
    EXPECT_NE(rawscan_get_next_sweepconf(copy.get(), nullptr),
              rawscan_get_next_sweepconf(scan.get(), nullptr));
    EXPECT_NE(rawscan_get_next_rayconf(copy.get(), nullptr), rawscan_get_next_rayconf(scan.get(), nullptr));
    EXPECT_EQ(rawscan_get_sweepconf_count(scan.get()), 1u);
    EXPECT_EQ(rawscan_get_rayconf_count(scan.get()), 1u);
    // Starting from nonzero values proves that the zeros below were written. The time stamp, the
    // attributes and the scheduled sweep count do not carry over to the copy, whereas the name
    // does.
    timeval t{9, 9};
    rawscan_get_time_stamp(copy.get(), &t);
    EXPECT_EQ(t.tv_sec, 0);
    EXPECT_EQ(t.tv_usec, 0);
    EXPECT_EQ(rawscan_is_defined(copy.get(), "a"), 0);
    EXPECT_EQ(rawscan_get_scheduled_sweeps(copy.get()), 0u);
    char name[8];
    EXPECT_STREQ(rawscan_get_name(copy.get(), name, sizeof name), "VOL_A");
    // The fixed position is a separate object with equivalent values, and the copied rays refer to
    // that one.
    EXPECT_NE(rawscan_get_position(copy.get()), rawscan_get_position(scan.get()));
    EXPECT_EQ(rposition_is_equiv(rawscan_get_position(copy.get()), rawscan_get_position(scan.get())), 1);
    const std::vector<rsweep*> copied = sweeps_of(copy.get());
    EXPECT_EQ(rsweep_get_ray(copied[0], 1), nullptr);
    rray* ray = rsweep_get_ray(copied[0], 2);
    EXPECT_EQ(rray_get_config(ray), rawscan_get_next_rayconf(copy.get(), nullptr));
    EXPECT_EQ(rray_get_position(ray), rawscan_get_position(copy.get()));
    // Either scan may go first.
    scan.reset();
    // With the original gone, reading through the copied sweep would touch freed memory if it
    // still leaned on the first scan's configurations. Type 1 is what a PPI configuration reports.
    EXPECT_EQ(sweepconf_get_type(rsweep_get_config(copied[1])), 1);
}

TEST(RawScan, ASweepOfAnotherScanGetsEqualCopiesOfItsConfigurations) {
    ScanPtr one = new_scan();
    ScanPtr two = new_scan();
    rsweep* own = new_sweep(4, {10});
    rawscan_add_sweep(one.get(), own);
    // Five bins make this configuration unequal to the one in the first scan, so the sweep copied
    // below finds nothing to share here and the counts rise to 2.
    rawscan_add_sweep(two.get(), new_sweep(5, {20}));
    // A copy shares the configuration that the first scan chains.
    rsweep* copy = rsweep_new_copy(own);
    ASSERT_EQ(rawscan_add_sweep(two.get(), copy), copy);
    EXPECT_EQ(rawscan_get_sweepconf_count(two.get()), 2u);
    EXPECT_EQ(rawscan_get_rayconf_count(two.get()), 2u);
    // The configuration is still chained by the first scan, so the second scan chains an equal
    // object of its own and repoints the sweep to it. The rays must follow, as the checks on rc
    // show.
    EXPECT_NE(rsweep_get_config(copy), rsweep_get_config(own));
    EXPECT_EQ(sweepconf_compare(rsweep_get_config(copy), rsweep_get_config(own)), 1);
    rayconf* rc = rray_get_config(rsweep_get_ray(copy, 0));
    EXPECT_EQ(sweepconf_get_next_rayconf(rsweep_get_config(copy), nullptr), rc);
    EXPECT_NE(rc, rray_get_config(rsweep_get_ray(own, 0)));
    // The first scan's chains are intact.
    EXPECT_EQ(rawscan_get_sweepconf_count(one.get()), 1u);
    EXPECT_EQ(rawscan_get_next_sweepconf(one.get(), rsweep_get_config(own)), nullptr);
    // Asking for the successor of an element that the scan does not chain yields null, so a walk
    // cannot stray into the other scan's chain.
    EXPECT_EQ(rawscan_get_next_rayconf(one.get(), rc), nullptr); // not one of its own
    // An ejected sweep moves on to another scan the same way.
    ASSERT_EQ(rawscan_eject_sweep(one.get(), own), own);
    rawscan_add_sweep(two.get(), own);
    EXPECT_EQ(rawscan_get_sweepconf_count(two.get()), 2u);
    // By now the second scan has an equal configuration, made for the copy, so the moved sweep
    // joins that one and the count stays at 2. The first scan keeps the configuration it had, even
    // without a sweep.
    EXPECT_EQ(rsweep_get_config(own), rsweep_get_config(copy));
    EXPECT_EQ(rawscan_get_sweepconf_count(one.get()), 1u);
    // Deleting the first scan must not take the moved sweep along: the second still counts its
    // five-bin sweep, the copy and the moved one.
    one.reset();
    EXPECT_EQ(rawscan_get_sweeps_count(two.get()), 3u);
}

TEST(RawScanDeathTest, AddingAChainedSweepAsserts) {
    ScanPtr scan = new_scan();
    rsweep* sweep = new_sweep(4, {1});
    rawscan_add_sweep(scan.get(), sweep);
    // The statement runs in a child process, so in this process the sweep stays chained once and
    // is released with the scan. The link field being in use is what tells the add that the sweep
    // is already in a chain.
    EXPECT_DEATH(rawscan_add_sweep(scan.get(), sweep), assertion("sweep->node.next == DLLIST_EMPTY_NEXT"));
}

} // namespace
