// Positions, ray configurations and moments: the moment index, the
// equality rules of both builds (bit patterns, thresholds, filter text,
// attributes), the extended-header size, and the reference assertions.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "scan_test_support.hpp"

namespace {

using namespace rawscantest;

// The two kinds of position answer through the same calls: a fixed one has no navigation records
// and a moving one has no fixed record, and either request gives null.
TEST(RadarPosition, FixedAndMovingRecords) {
    const rposition_fixed site{0.8, 0.2, 10.0, 120.0};
    PositionPtr fixed(rposition_new_fixed(&site));
    PositionPtr zero(rposition_new_fixed(nullptr));
    PositionPtr moving(rposition_new_moving());
    rposition_fixed out{};
    EXPECT_EQ(rposition_get_type(fixed.get()), 0);
    EXPECT_EQ(rposition_get_fixed(fixed.get(), &out), &out);
    EXPECT_EQ(std::memcmp(&out, &site, sizeof site), 0);
    // A null record is accepted and stands for a position with zero values.
    EXPECT_EQ(rposition_get_fixed(zero.get(), &out)->altitude, 0.0);
    EXPECT_EQ(rposition_get_type(moving.get()), 1);
    EXPECT_EQ(rposition_get_fixed(moving.get(), &out), nullptr);
    rposition_nav nav;
    // The moving position has just been made and holds no records, so even index 0 is outside its
    // range.
    EXPECT_EQ(rposition_get_nav(moving.get(), 0, &nav), nullptr);
    EXPECT_EQ(rposition_get_nav(fixed.get(), 0, &nav), nullptr);
    const rposition_orientation o = rposition_get_orientation(fixed.get());
    EXPECT_EQ(o.value[0], 0.0);
    EXPECT_EQ(o.value[1], 0.0);
    // Pins the size of the record, so that a changed or added field is noticed here.
    EXPECT_EQ(sizeof(rposition_nav), 120u);
}

TEST(RadarPosition, EquivalenceIsBitForBit) {
    const rposition_fixed site{0.0, 0.2, 10.0, kNaN};
    rposition_fixed negative_zero = site;
    negative_zero.latitude = -0.0;
    PositionPtr a(rposition_new_fixed(&site));
    PositionPtr b(rposition_new_fixed(&site));
    PositionPtr c(rposition_new_fixed(&negative_zero));
    PositionPtr m1(rposition_new_moving());
    PositionPtr m2(rposition_new_moving());
    EXPECT_EQ(rposition_is_equiv(a.get(), b.get()), 1); // the same NaN
    EXPECT_EQ(rposition_is_equiv(a.get(), c.get()), 0);
    EXPECT_EQ(rposition_is_equiv(a.get(), m1.get()), 0);
    // Two moving positions without records are equal, while a moving and a fixed one never match,
    // as the line above shows.
    EXPECT_EQ(rposition_is_equiv(m1.get(), m2.get()), 1);
}

TEST(RadarPosition, ReferencesKeepItAlive) {
    // Creation gives one reference and rposition_ref a second, so two releases are needed; a
    // release of null is accepted.
    rposition* pos = rposition_new_fixed(nullptr);
    EXPECT_EQ(rposition_ref(pos), pos);
    rposition_unref(pos);
    rposition_unref(pos); // the last one: released (the leak check sees it)
    rposition_unref(nullptr);
}

TEST(RayConfig, ParametersAndMomentIndex) {
    RayconfPtr conf(rayconf_new(64, 2, 1000.0, 5.6e9, 13.3, 149.9, 8e-7, 71.5, -42.0, 0.012));
    EXPECT_EQ(rayconf_get_pulses_per_ray(conf.get()), 64);
    EXPECT_EQ(rayconf_get_tx_polarization(conf.get()), 2);
    EXPECT_EQ(rayconf_get_prf(conf.get()), 1000.0);
    EXPECT_EQ(rayconf_get_rf_freq(conf.get()), 5.6e9);
    EXPECT_EQ(rayconf_get_nyquist_vel(conf.get()), 13.3);
    EXPECT_EQ(rayconf_get_unamb_range(conf.get()), 149.9);
    EXPECT_EQ(rayconf_get_pulse_width(conf.get()), 8e-7);
    EXPECT_EQ(rayconf_get_radar_const(conf.get()), 71.5);
    EXPECT_EQ(rayconf_get_calib_const(conf.get()), -42.0);
    EXPECT_EQ(rayconf_get_gas_atten(conf.get()), 0.012);

    const rmoment_scale s = scale8();
    const rmoment_range_mask mask = range_mask(400, 1000.0, 250.0);
    // Types run from 1 to 31. Both neighbours of that range are refused with -1 and add nothing.
    EXPECT_EQ(rayconf_add_moment(conf.get(), 0, &mask, &s), -1);
    EXPECT_EQ(rayconf_add_moment(conf.get(), 32, &mask, &s), -1);
    EXPECT_EQ(rayconf_get_moments_count(conf.get()), 0u);
    // The result is the position in the order of adding, not the type: type 31 comes first and
    // gets 0, type 2 then gets 1.
    EXPECT_EQ(rayconf_add_moment(conf.get(), 31, &mask, &s), 0);
    EXPECT_EQ(rayconf_add_moment(conf.get(), 2, &mask, &s), 1);
    // The same type may be added twice and both moments are kept; the lookup by type then gives
    // index 2, while index 1 can still be reached by position.
    EXPECT_EQ(rayconf_add_moment(conf.get(), 2, &mask, &s), 2);
    EXPECT_EQ(rayconf_get_moments_count(conf.get()), 3u);
    EXPECT_EQ(rayconf_get_moment_index(conf.get(), 2), 2); // the later of the two
    EXPECT_EQ(rayconf_get_moment_index(conf.get(), 31), 0);
    // Types that cannot be added, such as 0, 32 and 100, give -1 just like 4, which is allowed but
    // not present.
    for (unsigned absent : {0u, 4u, 32u, 100u}) EXPECT_EQ(rayconf_get_moment_index(conf.get(), absent), -1);

    const rmoment* m = rayconf_get_moment(conf.get(), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(rmoment_get_raw_type(m), 2);
    // Name and units belong to custom moments, so a moment added by type has neither.
    EXPECT_EQ(rmoment_get_name(m), nullptr);
    EXPECT_EQ(rmoment_get_units(m), nullptr);
    rmoment_range_mask back{};
    EXPECT_EQ(rmoment_get_range_mask(m, &back)->bins, 400u);
    EXPECT_EQ(back.range_start, 1000.0);
    rmoment_scale scale_back;
    // Compares the whole scale, including fields that only one build has.
    EXPECT_EQ(std::memcmp(rmoment_get_scale(m, &scale_back), &s, sizeof s), 0);
    EXPECT_EQ(sizeof(rmoment_scale), kBuild.scale_size);
    // With three moments, index 3 is the first one past the end. A negative index and a null
    // configuration also give null.
    EXPECT_EQ(rayconf_get_moment(conf.get(), 3), nullptr);
    EXPECT_EQ(rayconf_get_moment(conf.get(), -1), nullptr);
    EXPECT_EQ(rayconf_get_moment(nullptr, 0), nullptr);
    EXPECT_EQ(rmoment_get_raw_type(nullptr), 0);
    EXPECT_EQ(rmoment_get_scale(nullptr, &scale_back), nullptr);
}

TEST(RayConfig, CustomMoments) {
    RayconfPtr conf = make_rayconf();
    const rmoment_range_mask mask = range_mask(10);
    // Name and units are both required. The refused adds use up no index, so the first valid one
    // below still gets 0.
    EXPECT_EQ(rayconf_add_custom_moment(conf.get(), "rain", nullptr, &mask), -1);
    EXPECT_EQ(rayconf_add_custom_moment(conf.get(), nullptr, "mm/h", &mask), -1);
    ASSERT_EQ(rayconf_add_custom_moment(conf.get(), "rain", "mm/h", &mask), 0);
    const rmoment* m = rayconf_get_moment(conf.get(), 0);
    EXPECT_EQ(rmoment_get_raw_type(m), RD_CUSTOM);
    EXPECT_STREQ(rmoment_get_name(m), "rain");
    EXPECT_STREQ(rmoment_get_units(m), "mm/h");
    rmoment_scale s;
    rmoment_get_scale(m, &s);
    // The caller gives no scale for a custom moment; it gets this one, with double as its format,
    // gain 1 and offset 0.
    EXPECT_EQ(s.bin_format, BITS_DOUBLE);
    EXPECT_EQ(s.gain, 1.0);
    EXPECT_EQ(s.offset, 0.0);
    EXPECT_EQ(s.nodata_code, 0);
    // Custom moments are not found by type, so callers must keep the index that the add returned.
    EXPECT_EQ(rayconf_get_moment_index(conf.get(), RD_CUSTOM), -1);
    // Its fixed scale makes two configurations with the same custom moment equal.
    RayconfPtr other = make_rayconf();
    rayconf_add_custom_moment(other.get(), "rain", "mm/h", &mask);
    EXPECT_EQ(rayconf_compare(conf.get(), other.get()), 1);
    RayconfPtr renamed = make_rayconf();
    // Only the units differ from the first configuration, and that alone makes them unequal.
    rayconf_add_custom_moment(renamed.get(), "rain", "m/s", &mask);
    EXPECT_EQ(rayconf_compare(conf.get(), renamed.get()), 0);
}

// One change to the second of two configurations that are equal before it.
struct RayconfChange {
    const char* what;
    // Works on the scale and range mask after the first configuration has been built from them, so
    // that only the second one gets the change.
    std::function<void(rmoment_scale&, rmoment_range_mask&)> change;
    bool main_equal;
    bool vesk_equal;
};

TEST(RayConfig, CompareMomentsFieldByField) {
    // The first entry changes nothing and shows that the pair is equal to begin with; without it,
    // a comparison that always failed would pass the other cases here.
    std::vector<RayconfChange> changes = {
        {"nothing", [](rmoment_scale&, rmoment_range_mask&) {}, true, true},
        {"gain -0.0 against 0.0", [](rmoment_scale& s, rmoment_range_mask&) { s.gain = -0.0; }, false, false},
        {"nodata code", [](rmoment_scale& s, rmoment_range_mask&) { s.nodata_code = 3; }, false, false},
        {"cyclic", [](rmoment_scale& s, rmoment_range_mask&) { s.cyclic = 1; }, false, false},
        {"format", [](rmoment_scale& s, rmoment_range_mask&) { s.bin_format = BITS_16; }, false, false},
        {"bins", [](rmoment_scale&, rmoment_range_mask& m) { m.bins = 11; }, false, false},
        {"range step -0.0", [](rmoment_scale&, rmoment_range_mask& m) { m.range_step = -0.0; }, false, false},
    };
    // The fields only one build's scales have.
    for (const ScaleFieldChange& c : scale_field_changes())
        changes.push_back(
            {c.what, [f = c.change](rmoment_scale& s, rmoment_range_mask&) { f(s); }, c.equal, c.equal});
    // The list now also holds the field changes of the build under test, with the same expectation
    // in both columns because they exist in this build alone.
    for (const RayconfChange& c : changes) {
        SCOPED_TRACE(c.what);
        rmoment_scale s = scale8();
        rmoment_range_mask mask = range_mask(10);
        // Set before either configuration is built, so both hold the same text unless the change
        // alters it.
        set_filter_text(s, "LOG SQI PMI");
        // Must come before the change: the scale and mask are still the original ones here.
        RayconfPtr a = rayconf_with(s, mask.bins);
        c.change(s, mask);
        // Built step by step because rayconf_with takes only the number of bins, and a change to
        // the range step would be lost.
        RayconfPtr b = make_rayconf();
        rayconf_add_moment(b.get(), 4, &mask, &s);
        const bool expected = kVesk ? c.vesk_equal : c.main_equal;
        EXPECT_EQ(rayconf_compare(a.get(), b.get()), expected ? 1 : 0);
        // Checked in both directions, since a comparison that walks only one side could miss a
        // difference.
        EXPECT_EQ(rayconf_compare(b.get(), a.get()), expected ? 1 : 0);
    }
}

TEST(RayConfig, CompareParametersAndAttributes) {
    // The same NaN in both is equal; moments in another order are not.
    RayconfPtr a(rayconf_new(32, 1, 1000.0, 5.6e9, 13.3, kNaN, 1e-6, 70.0, 0.0, 0.01));
    RayconfPtr b(rayconf_new(32, 1, 1000.0, 5.6e9, 13.3, kNaN, 1e-6, 70.0, 0.0, 0.01));
    // Differs from the other two only in the calibration constant, -0.0 against 0.0, which is
    // enough to make it unequal.
    RayconfPtr c(rayconf_new(32, 1, 1000.0, 5.6e9, 13.3, kNaN, 1e-6, 70.0, -0.0, 0.01));
    EXPECT_EQ(rayconf_compare(a.get(), b.get()), 1);
    EXPECT_EQ(rayconf_compare(a.get(), c.get()), 0);
    const rmoment_scale s = scale8();
    const rmoment_range_mask mask = range_mask(10);
    rayconf_add_moment(a.get(), 4, &mask, &s);
    rayconf_add_moment(a.get(), 9, &mask, &s);
    // The same two moments in reverse order: they are compared by position, so type 4 meets type 9
    // and the result is unequal.
    rayconf_add_moment(b.get(), 9, &mask, &s);
    rayconf_add_moment(b.get(), 4, &mask, &s);
    EXPECT_EQ(rayconf_compare(a.get(), b.get()), 0);

    RayconfPtr x = make_rayconf();
    RayconfPtr y = make_rayconf();
    EXPECT_EQ(rayconf_add_int(x.get(), "k", 1), 0);
    // Only x has an attribute set so far. Having a set on one side alone is a difference in both
    // directions and in both builds, even where extra attributes are allowed.
    EXPECT_EQ(rayconf_compare(x.get(), y.get()), 0);
    EXPECT_EQ(rayconf_compare(y.get(), x.get()), 0);
    rayconf_add_int(y.get(), "k", 1);
    EXPECT_EQ(rayconf_compare(x.get(), y.get()), 1);
    // In the second build the second configuration may hold more.
    rayconf_add_double(y.get(), "more", 1.0);
    EXPECT_EQ(rayconf_compare(x.get(), y.get()), kVesk ? 1 : 0);
    EXPECT_EQ(rayconf_compare(y.get(), x.get()), 0);
    // Neither the extended-header size nor the references take part.
    raycon_set_rayext_size(x.get(), 16);
    // The extra reference is given back at the end of the test; otherwise the smart pointer would
    // not drop the last one and the configuration would leak.
    rayconf_ref(x.get());
    RayconfPtr x2 = make_rayconf();
    rayconf_add_int(x2.get(), "k", 1);
    // x has an extended-header size of 16 and x2 none, yet they are equal.
    EXPECT_EQ(rayconf_compare(x.get(), x2.get()), 1);
    rayconf_unref(x.get());
}

TEST(RayConfig, AttributesWithoutAndWithASet) {
    RayconfPtr conf = make_rayconf();
    char text[8] = "x";
    // Before the first attribute is added there is no set, and an absent double reads as 0.0. Once
    // a set exists the same read gives NaN, as checked further down.
    EXPECT_EQ(rayconf_get_double(conf.get(), "absent"), 0.0);
    EXPECT_EQ(rayconf_is_defined(conf.get(), "absent"), 0);
    EXPECT_EQ(rayconf_get_string(conf.get(), "absent", text, sizeof text), nullptr);
    EXPECT_EQ(rayconf_add_string(conf.get(), "mode", "dual"), 0);
    // These adds return 0 for success and 1 for failure, unlike the cfgset functions, which return
    // the set or null. The first text is kept.
    EXPECT_EQ(rayconf_add_string(conf.get(), "mode", "single"), 1);
    EXPECT_EQ(rayconf_add_u64(conf.get(), "n", 7), 0);
    EXPECT_EQ(rayconf_add_int(conf.get(), "i", -3), 0);
    EXPECT_TRUE(std::isnan(rayconf_get_double(conf.get(), "absent")));
    EXPECT_EQ(rayconf_is_defined(conf.get(), "mode"), 1);
    EXPECT_STREQ(rayconf_get_string(conf.get(), "mode", text, sizeof text), "dual");
    EXPECT_EQ(rayconf_get_u64(conf.get(), "n"), 7u);
    EXPECT_EQ(rayconf_get_int(conf.get(), "i"), -3);
}

TEST(RayConfig, ExtendedHeaderSizeIsSetOnce) {
    RayconfPtr conf = make_rayconf();
    // Setting 0 is accepted and does not count as the one setting, so 64 can still follow; 128 is
    // then refused and 64 stays.
    EXPECT_EQ(raycon_set_rayext_size(conf.get(), 0), 0);
    EXPECT_EQ(raycon_set_rayext_size(conf.get(), 64), 0);
    EXPECT_EQ(raycon_set_rayext_size(conf.get(), 128), 1);
    EXPECT_EQ(rayconf_get_rayext_size(conf.get()), 64u);
}

TEST(RayConfigDeathTest, ReleasingAChainedConfigurationAsserts) {
    ScanPtr scan(rawscan_new("t", nullptr, nullptr, nullptr, 0, nullptr));
    // release() leaves the test holding one plain reference, which it has to give back itself at
    // the end.
    rayconf* rc = rayconf_with(scale8(), 4).release();
    SweepconfPtr sc(sweepconf_new_ppi(nullptr));
    sweepconf_add_rayconf(sc.get(), rc);
    // Adding the sweep links the ray configuration into the scan's chain; while it is linked,
    // dropping its last reference must assert, or the chain would point to freed memory.
    rawscan_add_sweep(scan.get(), rsweep_new(sc.get()));
    // The caller gives back more references than it holds; the scan's is the last.
    EXPECT_DEATH(
        {
            rayconf_unref(rc);
            rayconf_unref(rc);
            rayconf_unref(rc);
        },
        assertion("rconf->node.next == DLLIST_EMPTY_NEXT"));
    // The releases inside EXPECT_DEATH happened in a child process, so the count here is untouched
    // and the test's own reference is still to be given back, once.
    rayconf_unref(rc);
}

} // namespace
