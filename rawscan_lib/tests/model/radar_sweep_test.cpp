// Sweep configurations and sweeps: the comparison rules, sharing of ray
// configurations, ray slots and times, copies, and the swaps.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "scan_test_support.hpp"

namespace {

using namespace rawscantest;

// Exercises sweep configurations and the sweeps that use them through their C interface. A sweep
// configuration gathers ray configurations, sharing equal ones, and a sweep made from it takes
// ownership of rays in numbered slots while deriving its start and stop times from them. The swap
// tests then replace a configuration by an equal one and check that the sweep, its configuration
// and its rays all move together. Ownership runs through the whole file: a smart pointer is
// released when a sweep or scan takes the object over, while configurations are shared by
// reference.
const sweep_sector kSector{0.0, 0.017453292519943295, 360};

// The ray comes back in an owning pointer. Callers that add it to a sweep release it in the same
// step, since the sweep then deletes it.
RayPtr ray_at(rayconf* conf, long sec, long usec = 0) {
    const timeval t = tv(sec, usec);
    return RayPtr(rray_new(conf, nullptr, nullptr, &t, nullptr, -1));
}

TEST(SweepConfig, ConstructorsAndSector) {
    SweepconfPtr manual(sweepconf_new_manual());
    SweepconfPtr ppi(sweepconf_new_ppi(&kSector));
    // A null sector is accepted and leaves the sector unset, which reads back as NaN angles and a
    // count of 0.
    SweepconfPtr rhi(sweepconf_new_rhi(nullptr));
    EXPECT_EQ(sweepconf_get_type(manual.get()), 3);
    EXPECT_EQ(sweepconf_get_type(ppi.get()), 1);
    EXPECT_EQ(sweepconf_get_type(rhi.get()), 2);
    sweep_sector s{};
    EXPECT_EQ(sweepconf_get_sector(ppi.get(), &s), &s);
    EXPECT_EQ(s.count, 360);
    EXPECT_EQ(s.step, kSector.step);
    sweepconf_get_sector(rhi.get(), &s);
    EXPECT_TRUE(std::isnan(s.start) && std::isnan(s.step));
    EXPECT_EQ(s.count, 0);
    // Even without a configuration the caller's record is returned, so a non-null result does not
    // prove that there was one. Only a null record gives null.
    EXPECT_EQ(sweepconf_get_sector(nullptr, &s), &s);
    EXPECT_EQ(sweepconf_get_sector(ppi.get(), nullptr), nullptr);
    // Pointing sweeps exist only in some builds, so these checks depend on the build flags.
    if (kBuild.pointing_sweeps) {
        SweepconfPtr pointing(new_pointing(&kSector, 4));
        // The type number is stored as given, even one such as 9 that none of the other
        // constructors produces.
        SweepconfPtr odd(new_pointing(nullptr, 9));
        EXPECT_EQ(sweepconf_get_type(pointing.get()), 4);
        EXPECT_EQ(sweepconf_get_type(odd.get()), 9);
    }
    EXPECT_EQ(sweepconf_get_rayconf_count(ppi.get()), 0u);
    EXPECT_EQ(sweepconf_get_next_rayconf(ppi.get(), nullptr), nullptr);
}

// The two sides are functions rather than objects, so each case builds fresh configurations inside
// the loop and frees them there. The lambdas capture by reference, so the ray configurations and
// sectors they use must outlive the loop.
struct SweepconfCase {
    const char* what;
    std::function<sweepconf*()> a;
    std::function<sweepconf*()> b;
    int equal;
};

// The caller owns the result. A null rc leaves the configuration without ray configurations, which
// is what the cases about sectors alone need.
sweepconf* ppi_with(const sweep_sector* sector, rayconf* rc = nullptr) {
    sweepconf* sc = sweepconf_new_ppi(sector);
    if (rc != nullptr) sweepconf_add_rayconf(sc, rc);
    return sc;
}

TEST(SweepConfig, CompareRules) {
    RayconfPtr r1 = rayconf_with(scale8(), 4);
    RayconfPtr r1_equal = rayconf_with(scale8(), 4);
    RayconfPtr r2 = rayconf_with(scale8(), 5);
    sweep_sector negative_zero = kSector;
    // Numerically -0.0 equals 0.0, yet the case below expects a difference, while two unset
    // sectors full of NaN are expected to be equal. Both follow from comparing the bits of the
    // sector and not its numbers; a change to == would reverse both results.
    negative_zero.start = -0.0;
    sweep_sector other_count = kSector;
    other_count.count = 359;
    const std::vector<SweepconfCase> cases = {
        {"unset PPI sectors (NaN bits)", [&] { return ppi_with(nullptr, r1.get()); },
         [&] { return ppi_with(nullptr, r1_equal.get()); }, 1},
        {"PPI and RHI", [&] { return ppi_with(&kSector); }, [&] { return sweepconf_new_rhi(&kSector); }, 0},
        {"0.0 against -0.0", [&] { return ppi_with(&kSector); }, [&] { return ppi_with(&negative_zero); }, 0},
        {"sector counts", [&] { return ppi_with(&kSector); }, [&] { return ppi_with(&other_count); }, 0},
        {"other ray configuration", [&] { return ppi_with(&kSector, r1.get()); },
         [&] { return ppi_with(&kSector, r2.get()); }, 0},
        {"ray configuration counts", [&] { return ppi_with(&kSector, r1.get()); },
         [&] {
             // Both sides start with r1, so only the extra r2 on this side can make them differ.
             sweepconf* sc = ppi_with(&kSector, r1.get());
             sweepconf_add_rayconf(sc, r2.get());
             return sc;
         },
         0},
        {"attributes in one only",
         [&] {
             sweepconf* sc = ppi_with(&kSector, r1.get());
             sweepconf_add_int(sc, "ZARN Sweep Major Task ID", 1);
             return sc;
         },
         [&] { return ppi_with(&kSector, r1.get()); }, 0},
        {"equal attributes",
         [&] {
             sweepconf* sc = ppi_with(&kSector, r1.get());
             sweepconf_add_string(sc, "ZARN Scan Task Name", "VOL_A");
             return sc;
         },
         [&] {
             // This side uses a separate but equal ray configuration, so the case also shows that
             // ray configurations are compared by content and not by address.
             sweepconf* sc = ppi_with(&kSector, r1_equal.get());
             sweepconf_add_string(sc, "ZARN Scan Task Name", "VOL_A");
             return sc;
         },
         1},
    };
    for (const SweepconfCase& c : cases) {
        SCOPED_TRACE(c.what);
        SweepconfPtr a(c.a());
        SweepconfPtr b(c.b());
        // The result is 1 for equal and 0 for different, not the ordering that strcmp-style
        // functions return.
        EXPECT_EQ(sweepconf_compare(a.get(), b.get()), c.equal);
    }
    SweepconfPtr m(sweepconf_new_manual());
    EXPECT_EQ(sweepconf_compare(m.get(), m.get()), 1);
    EXPECT_EQ(sweepconf_compare(nullptr, nullptr), 1);
    EXPECT_EQ(sweepconf_compare(m.get(), nullptr), 0);
    // Manual and pointing configurations ignore their sectors.
    if (kBuild.pointing_sweeps)
        for (int type : {3, 4}) {
            SweepconfPtr p1(new_pointing(&kSector, type));
            SweepconfPtr p2(new_pointing(&other_count, type));
            EXPECT_EQ(sweepconf_compare(p1.get(), p2.get()), 1);
        }
}

// Adding returns the configuration that the sweep configuration actually holds, which may not be
// the one passed in. Callers should go on with the returned pointer: adding r1_equal gives r1 back
// and the count stays at 2 once r2 is in.
TEST(SweepConfig, AddRayconfSharesEqualOnes) {
    SweepconfPtr sc(sweepconf_new_ppi(&kSector));
    RayconfPtr r1 = rayconf_with(scale8(), 4);
    RayconfPtr r1_equal = rayconf_with(scale8(), 4);
    RayconfPtr r2 = rayconf_with(scale16(), 4);
    EXPECT_EQ(sweepconf_add_rayconf(sc.get(), r1.get()), r1.get());
    EXPECT_EQ(sweepconf_add_rayconf(sc.get(), r1.get()), r1.get());
    EXPECT_EQ(sweepconf_add_rayconf(sc.get(), r1_equal.get()), r1.get());
    EXPECT_EQ(sweepconf_add_rayconf(sc.get(), r2.get()), r2.get());
    EXPECT_EQ(sweepconf_get_rayconf_count(sc.get()), 2u);
    EXPECT_EQ(sweepconf_get_next_rayconf(sc.get(), nullptr), r1.get());
    EXPECT_EQ(sweepconf_get_next_rayconf(sc.get(), r1.get()), r2.get());
    EXPECT_EQ(sweepconf_get_next_rayconf(sc.get(), r2.get()), nullptr);
    // Iteration finds its place by identity. An equal configuration that is not itself in the list
    // gives null, the same answer as at the end of the list.
    EXPECT_EQ(sweepconf_get_next_rayconf(sc.get(), r1_equal.get()), nullptr);
    // r1_equal took no reference: releasing ours frees it (the leak check
    // would report an extra one).
    r1_equal.reset();
}

TEST(SweepConfig, AttributesWithoutAndWithASet) {
    SweepconfPtr sc(sweepconf_new_manual());
    char text[8] = "x";
    unsigned char buf[4];
    std::size_t len = sizeof buf;
    EXPECT_EQ(sweepconf_is_defined(sc.get(), "a"), 0);
    EXPECT_EQ(sweepconf_get_int(sc.get(), "a"), 0);
    EXPECT_EQ(sweepconf_get_u64(sc.get(), "a"), 0u);
    // Before any attribute is added, a missing double reads as 0.0. Once the set exists, the same
    // missing name reads as NaN, as checked further down, so neither value alone tells that a name
    // is undefined; sweepconf_is_defined does.
    EXPECT_EQ(sweepconf_get_double(sc.get(), "a"), 0.0);
    EXPECT_EQ(sweepconf_get_string(sc.get(), "a", text, sizeof text), nullptr);
    EXPECT_EQ(sweepconf_get_buf(sc.get(), "a", buf, &len), nullptr);
    EXPECT_EQ(sweepconf_add_int(sc.get(), "ZARN Sweep Minor Task ID", 2), 0);
    // A second add under the same name returns 1 and keeps the first value, so the read below
    // still gives 2.
    EXPECT_EQ(sweepconf_add_int(sc.get(), "ZARN Sweep Minor Task ID", 3), 1);
    EXPECT_EQ(sweepconf_add_u64(sc.get(), "u", 5), 0);
    EXPECT_EQ(sweepconf_add_double(sc.get(), "ZARN Sweep Scan Speed", 12.5), 0);
    EXPECT_EQ(sweepconf_add_string(sc.get(), "ZARN Scan Task Name", "PPI1"), 0);
    // The length is passed explicitly because the data contains a zero byte, which a string
    // function would take for the end.
    EXPECT_EQ(sweepconf_add_buf(sc.get(), "ZARN Sweep Ingest Header", "\x17\0", 2), 0);
    EXPECT_EQ(sweepconf_get_int(sc.get(), "ZARN Sweep Minor Task ID"), 2);
    EXPECT_EQ(sweepconf_get_u64(sc.get(), "u"), 5u);
    EXPECT_EQ(sweepconf_get_double(sc.get(), "ZARN Sweep Scan Speed"), 12.5);
    EXPECT_TRUE(std::isnan(sweepconf_get_double(sc.get(), "a")));
    EXPECT_STREQ(sweepconf_get_string(sc.get(), "ZARN Scan Task Name", text, sizeof text), "PPI1");
    // The length works both ways: it goes in as the room in buf, 4 bytes, and comes out as the
    // size of the attribute, 2 bytes.
    EXPECT_EQ(sweepconf_get_buf(sc.get(), "ZARN Sweep Ingest Header", buf, &len), buf);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(buf[0], 0x17);
    EXPECT_EQ(sweepconf_is_defined(sc.get(), "u"), 1);
}

// Slots are numbered in the order of adding, whatever the ray times are, and a null ray takes up a
// slot too. The start and stop times and the earliest ray follow the ray times alone, so they stay
// at -1 until a real ray arrives.
TEST(RadarSweep, RaysKeepTheirOrderAndTheTimesTrackThem) {
    SweepconfPtr sc(sweepconf_new_ppi(&kSector));
    RayconfPtr rc = rayconf_with(scale8(), 2);
    SweepPtr sweep(rsweep_new(sc.get()));
    timeval t{};
    EXPECT_EQ(rsweep_get_starttime(sweep.get(), &t)->tv_sec, -1);
    EXPECT_EQ(rsweep_get_stoptime(sweep.get(), &t)->tv_sec, -1);
    EXPECT_EQ(rsweep_get_earliest_ray(sweep.get()), -1);
    EXPECT_EQ(rsweep_get_first_ray(sweep.get()), nullptr);
    EXPECT_EQ(rsweep_add_ray(sweep.get(), nullptr), 0);
    EXPECT_EQ(rsweep_get_starttime(sweep.get(), &t)->tv_sec, -1);
    // The sweep takes over each released ray, and the raw pointers stay valid for the comparisons
    // below only as long as the sweep lives.
    rray* r1 = ray_at(rc.get(), 100, 500).release();
    // This ray differs from r1 only in its microseconds, so the earliest ray can be found only if
    // both time fields are compared.
    rray* r2 = ray_at(rc.get(), 100, 400).release();
    rray* r3 = ray_at(rc.get(), 100, 400).release();
    rray* r4 = ray_at(rc.get(), 101, 0).release();
    EXPECT_EQ(rsweep_add_ray(sweep.get(), r1), 1);
    EXPECT_EQ(rsweep_add_ray(sweep.get(), r2), 2);
    EXPECT_EQ(rsweep_add_ray(sweep.get(), r3), 3); // equal time: r2 stays the earliest
    EXPECT_EQ(rsweep_add_ray(sweep.get(), r4), 4);
    EXPECT_EQ(rray_get_index(r3), 3);
    // The count includes the empty slot 0, so it is one past the last valid slot and not the
    // number of rays.
    EXPECT_EQ(rsweep_get_ray_count(sweep.get()), 5u);
    EXPECT_EQ(rsweep_get_ray(sweep.get(), 0), nullptr);
    EXPECT_EQ(rsweep_get_ray(sweep.get(), -1), nullptr);
    EXPECT_EQ(rsweep_get_ray(sweep.get(), 5), nullptr);
    EXPECT_EQ(rsweep_get_ray(sweep.get(), 4), r4);
    // The first ray is the one in the lowest filled slot, here slot 1, while the earliest by time
    // is in slot 2.
    EXPECT_EQ(rsweep_get_first_ray(sweep.get()), r1);
    EXPECT_EQ(rsweep_get_earliest_ray(sweep.get()), 2);
    rsweep_get_starttime(sweep.get(), &t);
    EXPECT_EQ(t.tv_sec, 100);
    EXPECT_EQ(t.tv_usec, 400);
    rsweep_get_stoptime(sweep.get(), &t);
    EXPECT_EQ(t.tv_sec, 101);
}

TEST(RadarSweep, SimpleValues) {
    SweepconfPtr sc(sweepconf_new_manual());
    SweepPtr sweep(rsweep_new(sc.get()));
    EXPECT_EQ(rsweep_get_schedule_index(sweep.get()), 0);
    EXPECT_EQ(rsweep_get_fixed_angle(sweep.get()), 0.0);
    EXPECT_EQ(rsweep_set_schedule_index(sweep.get(), 3), 0);
    EXPECT_EQ(rsweep_set_fixed_angle(sweep.get(), 0.5), 0);
    const timeval t = tv(42, 7);
    EXPECT_EQ(rsweep_set_time(sweep.get(), &t), 0);
    timeval back{};
    // A sweep has a time of its own that is set directly, apart from the start and stop times that
    // come from its rays.
    EXPECT_EQ(rsweep_get_time(sweep.get(), &back)->tv_usec, 7);
    EXPECT_EQ(rsweep_get_schedule_index(sweep.get()), 3);
    EXPECT_EQ(rsweep_get_fixed_angle(sweep.get()), 0.5);
    EXPECT_EQ(rsweep_get_config(sweep.get()), sc.get());
    EXPECT_EQ(rsweep_get_my_scan(sweep.get()), nullptr);
    EXPECT_EQ(rsweep_get_position(sweep.get()), nullptr);
    EXPECT_TRUE(rsweep_get_node(sweep.get())->next == DLLIST_EMPTY_NEXT);
    // The list node is embedded in the sweep, and the conversion must lead from the node's address
    // back to the object that contains it.
    EXPECT_EQ(rsweep_from_node(rsweep_get_node(sweep.get())), sweep.get());
    EXPECT_EQ(sweepconf_from_node(sweepconf_get_node(sc.get())), sc.get());
}

TEST(RadarSweep, CopyKeepsSlotsAndSharesTheConfiguration) {
    SweepconfPtr sc(sweepconf_new_ppi(&kSector));
    RayconfPtr rc = rayconf_with(scale8(), 3);
    sweepconf_add_rayconf(sc.get(), rc.get());
    SweepPtr sweep(rsweep_new(sc.get()));
    rsweep_set_schedule_index(sweep.get(), 2);
    rsweep_set_fixed_angle(sweep.get(), 0.25);
    // The values double as slot numbers: rays go to slots 0, 1 and 3, and -1 leaves slot 2 empty.
    // The times are 50 - i, so the slots hold 50, 49 and 47 seconds, which makes slot 3 the
    // earliest and 50 the stop time.
    for (int i : {0, 1, -1, 3})
        rsweep_add_ray(sweep.get(), i < 0 ? nullptr : ray_at(rc.get(), 50 - i).release());
    const std::uint8_t codes[3] = {5, 6, 7};
    const radar_ray_data in = lend(BITS_8, codes, 3);
    rray_set_from_native(rsweep_get_ray(sweep.get(), 3), 0, &in);
    SweepPtr copy(rsweep_new_copy(sweep.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(rsweep_get_ray_count(copy.get()), 4u);
    // The empty slot is copied as an empty slot. Closing the gap would shift the ray in slot 3 and
    // break its index.
    EXPECT_EQ(rsweep_get_ray(copy.get(), 2), nullptr);
    for (int i : {0, 1, 3}) {
        rray* r = rsweep_get_ray(copy.get(), i);
        ASSERT_NE(r, nullptr);
        // The rays are duplicated and not shared, unlike the configuration, which is the same
        // object in both sweeps.
        EXPECT_NE(r, rsweep_get_ray(sweep.get(), i));
        EXPECT_EQ(rray_get_index(r), i);
    }
    RayData out;
    rray_get_native(rsweep_get_ray(copy.get(), 3), 0, &out.d);
    EXPECT_EQ(static_cast<const std::uint8_t*>(out.d.data)[2], 7);
    EXPECT_EQ(rsweep_get_config(copy.get()), sc.get());
    EXPECT_EQ(rsweep_get_schedule_index(copy.get()), 2);
    EXPECT_EQ(rsweep_get_fixed_angle(copy.get()), 0.25);
    EXPECT_EQ(rsweep_get_earliest_ray(copy.get()), 3);
    timeval t{};
    EXPECT_EQ(rsweep_get_stoptime(copy.get(), &t)->tv_sec, 50);
    // The copy holds a reference of its own: it outlives the original.
    sweep.reset();
    sc.reset();
    EXPECT_EQ(sweepconf_get_type(rsweep_get_config(copy.get())), 1);
}

TEST(RadarSweep, SwapsOnlyWhatTheSweepHolds) {
    SweepconfPtr sc(sweepconf_new_ppi(&kSector));
    // The three ray configurations have equal content but separate addresses, so the tests below
    // can tell which one is held.
    RayconfPtr rc = rayconf_with(scale8(), 3);
    RayconfPtr other = rayconf_with(scale8(), 3);
    RayconfPtr unheld = rayconf_with(scale8(), 3);
    sweepconf_add_rayconf(sc.get(), rc.get());
    SweepPtr sweep(rsweep_new(sc.get()));
    rsweep_add_ray(sweep.get(), ray_at(rc.get(), 1).release());
    rsweep_add_ray(sweep.get(), nullptr);
    // The arguments are the sweep, the new configuration and the old one. Since unheld is not in
    // the sweep's configuration, nothing changes and the result is null.
    EXPECT_EQ(rsweep_swap_rayconf(sweep.get(), other.get(), unheld.get()), nullptr);
    EXPECT_EQ(rray_get_config(rsweep_get_ray(sweep.get(), 0)), rc.get());
    // Replacing a configuration by itself is allowed here and returns it, whereas rray_swap_config
    // asserts that the two differ.
    EXPECT_EQ(rsweep_swap_rayconf(sweep.get(), rc.get(), rc.get()), rc.get());
    EXPECT_EQ(rsweep_swap_rayconf(sweep.get(), other.get(), rc.get()), other.get());
    // The swap has to reach both places that refer to the old one, the list in the sweep
    // configuration and each ray. Updating only one would leave a ray with a configuration its
    // sweep no longer lists. The empty slot 1 has to be skipped on the way.
    EXPECT_EQ(sweepconf_get_next_rayconf(sc.get(), nullptr), other.get());
    EXPECT_EQ(rray_get_config(rsweep_get_ray(sweep.get(), 0)), other.get());

    SweepconfPtr equal(sweepconf_new_ppi(&kSector));
    sweepconf_add_rayconf(equal.get(), unheld.get());
    SweepconfPtr stranger(sweepconf_new_ppi(&kSector));
    // The stranger has no ray configuration, so it would not compare equal to the new one. The
    // result is null and not a failed assertion, which shows that the check for the sweep's own
    // configuration comes first.
    EXPECT_EQ(rsweep_swap_config(sweep.get(), equal.get(), stranger.get()), nullptr);
    EXPECT_EQ(rsweep_swap_config(sweep.get(), sc.get(), sc.get()), sc.get());
    EXPECT_EQ(rsweep_swap_config(sweep.get(), equal.get(), sc.get()), equal.get());
    EXPECT_EQ(rsweep_get_config(sweep.get()), equal.get());
    // Swapping the sweep configuration also moves the rays. The ray used other, and it now refers
    // to the equal counterpart that the new sweep configuration holds.
    EXPECT_EQ(rray_get_config(rsweep_get_ray(sweep.get(), 0)), unheld.get());
}

TEST(RadarSweepDeathTest, Preconditions) {
    EXPECT_DEATH(rsweep_new(nullptr), assertion("sconf != NULL"));
    EXPECT_DEATH(rsweep_delete(nullptr), assertion("sweep"));
    SweepconfPtr sc(sweepconf_new_ppi(&kSector));
    RayconfPtr a = rayconf_with(scale8(), 3);
    RayconfPtr b = rayconf_with(scale16(), 3);
    sweepconf_add_rayconf(sc.get(), a.get());
    SweepPtr sweep(rsweep_new(sc.get()));
    // The old configuration is the one held, so the call gets past that check and stops at the
    // comparison: the new one has a 16-bit scale and the old one an 8-bit scale.
    EXPECT_DEATH(rsweep_swap_rayconf(sweep.get(), b.get(), a.get()),
                 assertion("rayconf_compare(new_rconf, old_rconf)"));
    // The sector is the same as in sc, but an RHI configuration never equals a PPI one.
    SweepconfPtr rhi(sweepconf_new_rhi(&kSector));
    EXPECT_DEATH(rsweep_swap_config(sweep.get(), rhi.get(), sc.get()),
                 assertion("sweepconf_compare(new, old)"));
    // A configuration that a scan chains outlives its last outside reference
    // only through the scan: releasing it past that is caught.
    ScanPtr scan(rawscan_new(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    // The scan takes over the sweep and links both it and its configuration into its lists. The
    // two checks below depend on those links being in place.
    rawscan_add_sweep(scan.get(), sweep.release());
    // The extra releases happen in the child process that gtest starts for a death test, so the
    // references held by this process stay intact for the next check and for the normal cleanup.
    EXPECT_DEATH(
        {
            sweepconf* s = sc.get();
            for (int i = 0; i < 3; ++i) sweepconf_unref(s);
        },
        assertion("sconf->node.next == DLLIST_EMPTY_NEXT"));
    // A sweep still linked into a scan must not be deleted directly, since the list would keep
    // pointing at freed memory. Passing null asks for the first sweep of the scan, which is the
    // one added above.
    EXPECT_DEATH(rsweep_delete(rawscan_get_next_sweep(scan.get(), nullptr)),
                 assertion("sweep->node.next == DLLIST_EMPTY_NEXT"));
}

} // namespace
