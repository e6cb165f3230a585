// Ray intervals, step scales, message times and angle utilities.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "ray_helpers.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

using namespace tzkcfr2pb;
using ref = cfr2::file::angle_ref;

// Checks the small calculations that turn ray angles, times and pulse data into output values. The
// tests are mostly tables of inputs with expected results and call the helpers directly, without
// reading a file. NaN stands for a quantity that cannot be worked out, such as the width of a
// single ray, so comparisons go through same(), which lets NaN match NaN. Angles are in degrees
// except for the grid scale given to build_scan(), which is in radians.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A plain comparison would fail on two NaNs. Infinite values do not match even themselves here, as
// inf - inf is NaN.
bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) < 1e-9;
}

TEST(BuildScan, MeasuredAngles) {
    // With middle angles the edges lie halfway between neighbours, and the outer edges reuse the
    // nearest spacing: 10, 11 gives 9.5 to 10.5 for the first ray. With start or end angles the
    // missing outer edge is extrapolated in the same way, so start angles 0, 1, 2 end at 3. One or
    // two middle angles leave the edges NaN, and an unknown reference leaves the result empty.
    struct Case {
        const char* what;
        ref reference;
        std::vector<double> angles;
        std::vector<dinterval> want;
    } cases[] = {
        {"middle",
         ref::middle,
         {10, 11, 12, 13},
         {{9.5, 10, 10.5}, {10.5, 11, 11.5}, {11.5, 12, 12.5}, {12.5, 13, 13.5}}},
        {"middle across north",
         ref::middle,
         {358.5, 359.5, 0.5, 1.5},
         {{358, 358.5, 359}, {359, 359.5, 360}, {0, 0.5, 1}, {1, 1.5, 2}}},
        {"middle, two rays", ref::middle, {5, 6}, {{kNaN, 5, kNaN}, {kNaN, 6, kNaN}}},
        {"start", ref::start, {0, 1, 2}, {{0, 0.5, 1}, {1, 1.5, 2}, {2, 2.5, 3}}},
        {"end", ref::end, {5, 6, 7}, {{4, 4.5, 5}, {5, 5.5, 6}, {6, 6.5, 7}}},
        {"one ray", ref::middle, {42}, {{kNaN, 42, kNaN}}},
        {"no rays", ref::middle, {}, {}},
        {"unknown reference", static_cast<ref>(7), {1, 2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<dinterval> out(3); // replaced, not appended to
        // In measured mode the ray order and the grid scale are not needed, so both are passed
        // empty.
        build_scan(c.angles, {}, c.reference, out, scale{}, false);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // k.
        ASSERT_EQ(out.size(), c.want.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(same(out[k].start, c.want[k].start)) << out[k].start;
            EXPECT_TRUE(same(out[k].between, c.want[k].between)) << out[k].between;
            EXPECT_TRUE(same(out[k].stop, c.want[k].stop)) << out[k].stop;
        }
    }
}

TEST(BuildScan, RegularGridFollowsTheRayOrder) {
    std::vector<dinterval> out;
    // On a regular grid the measured angles 7, 8, 9 and the reference have no influence. Entry k
    // of the order names the ray that gets grid step k: order {2, 0, 1} gives ray 2 the step from
    // 0, ray 0 the step from 1 and ray 1 the step from 2. A step of pi/180 radians is 1 degree.
    build_scan({7, 8, 9}, {2, 0, 1}, ref::end, out, scale{0.0, std::numbers::pi / 180.0}, true);
    ASSERT_EQ(out.size(), 3u);
    // A stop lies one millionth of a degree below the next start, so neighbouring intervals do not
    // touch.
    EXPECT_TRUE(same(out[2].start, 0) && same(out[2].between, 0.5) && same(out[2].stop, 0.999999));
    EXPECT_TRUE(same(out[0].start, 1) && same(out[0].stop, 1.999999));
    EXPECT_TRUE(same(out[1].start, 2) && same(out[1].stop, 2.999999));

    // The order must hold an index from 0 to n - 1 for each of the n rays. Refused here are an
    // index past the end, a list shorter than the rays and a negative index.
    EXPECT_THROW(build_scan({1, 2}, {0, 2}, ref::middle, out, scale{0, 0.1}, true), std::out_of_range);
    EXPECT_THROW(build_scan({1, 2}, {0}, ref::middle, out, scale{0, 0.1}, true), std::out_of_range);
    EXPECT_THROW(build_scan({1, 2}, {-1, 0}, ref::middle, out, scale{0, 0.1}, true), std::out_of_range);
}

TEST(StepScale, RoundsToHundredths) {
    tzk::pb::input::StepScale s;
    // 0.125 is exact in binary and so a true tie: it rounds away from zero to 0.13, and -0.125
    // below to -0.13.
    set_step_scale(s, 0.125, 0.994999, 360);
    EXPECT_EQ(s.start(), 0.13);
    EXPECT_EQ(s.step(), 0.99);
    EXPECT_EQ(s.count(), 360);
    EXPECT_TRUE(s.has_start() && s.has_step() && s.has_count());
    // A NaN step, as a single ray has, must pass through the rounding unchanged.
    set_step_scale(s, -0.125, kNaN, 1);
    EXPECT_EQ(s.start(), -0.13);
    EXPECT_TRUE(std::isnan(s.step()));
}

TEST(PbTime, TruncatesAndMapsSpecialValues) {
    using boost::posix_time::ptime;
    const ptime epoch(boost::gregorian::date(1970, 1, 1));
    // Both parts are cut towards zero and share the sign: 1.500001 s before 1970 is -1 s and
    // -500001 us, not -2 s and a positive rest. The special values are the ends of the 64-bit
    // microsecond count split at a million, so +infinity, 9223372036854775807, becomes
    // 9223372036854 and 775807.
    struct Case {
        const char* what;
        ptime t;
        std::int64_t esec;
        std::int64_t usec;
    } cases[] = {
        {"epoch", epoch, 0, 0},
        {"half a second before", epoch - boost::posix_time::milliseconds(500), 0, -500000},
        {"before 1970", epoch - boost::posix_time::microseconds(1500001), -1, -500001},
        {"2020", ptime(boost::gregorian::date(2020, 5, 1), boost::posix_time::microseconds(1500)), 1588291200,
         1500},
        {"not a date-time", ptime(), 9223372036854, 775806},
        {"+infinity", ptime(boost::posix_time::pos_infin), 9223372036854, 775807},
        {"-infinity", ptime(boost::posix_time::neg_infin), -9223372036854, -775808},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pb_time p = to_pb_time(c.t);
        EXPECT_EQ(p.esec, c.esec);
        EXPECT_EQ(p.usec, c.usec);
    }
}

TEST(AngleUtilities, Table) {
    // The range is closed at both ends: positive whole turns stay 360, while negative ones give 0.
    EXPECT_EQ(to_360deg_range(-720), 0.0);
    EXPECT_EQ(to_360deg_range(720), 360.0);
    EXPECT_EQ(to_360deg_range(360), 360.0);
    EXPECT_EQ(to_360deg_range(-0.5), 359.5);
    // About 2.8 million turns: the result, 290, must stay accurate for angles far out of range.
    EXPECT_NEAR(to_360deg_range(1e9 + 10.0), std::fmod(1e9 + 10.0, 360.0), 1e-6);
    // Infinity has no place on the circle and is handed back as it is.
    EXPECT_TRUE(std::isinf(to_360deg_range(std::numeric_limits<double>::infinity())));
    EXPECT_EQ(round1p(0.45), 0.5);
    EXPECT_EQ(round1p(0.449), 0.4);
    EXPECT_EQ(round1p(-0.25), -0.3);
    EXPECT_EQ(round2p(0.125), 0.13);
    EXPECT_EQ(rad2deg(std::numbers::pi), 180.0);
    EXPECT_DOUBLE_EQ(rad2deg(1.0), 57.29577951308232);

    const pb_time a{10, 5};
    const pb_time b{10, 7};
    // Equal seconds are decided by the microseconds, in either argument order; the last check
    // shows that seconds weigh first.
    EXPECT_EQ(latest(a, b).usec, 7);
    EXPECT_EQ(latest(b, a).usec, 7);
    EXPECT_EQ(latest(pb_time{11, 0}, b).esec, 11);
}

TEST(Sector, SnapsToCircles) {
    const auto ramp = [](double first, double step, int n) {
        std::vector<double> a;
        for (int i = 0; i < n; ++i) a.push_back(first + i * step);
        return a;
    };
    std::vector<double> across_north = ramp(0.5, 1.0, 360);
    // The jump from 359.5 to 0.5 is -359. Averaged with the 358 steps of 1 it would give a mean
    // step of about -0.003 instead of 1.
    std::rotate(across_north.begin(), across_north.end() - 1, across_north.end()); // 359.5, 0.5, ...
    struct Case {
        const char* what;
        std::vector<double> angles;
        bool rhi;
        double start, step;
    } cases[] = {
        {"full circle from 0.5", ramp(0.5, 1.0, 360), false, 0.0, 1.0},
        {"wrap at north left out of the mean", across_north, false, 0.0, 1.0},
        // 361 rays 0 to 360: total 361 is not within half a step of 360.
        {"361 rays", ramp(0.0, 1.0, 361), false, 0.0, 1.0},
        {"90 degree sector keeps its start", ramp(10.0, 1.0, 90), false, 10.0, 1.0},
        {"one ray: no step", {42.0}, false, 42.0, kNaN},
        {"RHI half circle", ramp(0.2, 1.0, 180), true, 0.0, 1.0},
        // Total 91 is neither within a step of 180 nor strictly of 90.
        {"RHI 0 to 90 in 91 rays", ramp(0.0, 1.0, 91), true, 0.0, 1.0},
        {"RHI quarter circle", ramp(0.25, 0.5, 180), true, 0.0, 0.5},
        {"RHI from 10 keeps its start", ramp(10.0, 0.5, 180), true, 10.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The extent is step times ray count. 360 rays of 1 degree make a full circle, so a start
        // of 0.5 snaps to 0, while 90 rays from 10 are just a sector and keep their start. For an
        // RHI, 180 and 90 degrees are the extents that count, but a start as far off as 10 is kept
        // even when the extent is 90.
        const sector_scale s = compute_sector(c.angles, c.rhi);
        EXPECT_TRUE(same(s.start, c.start)) << s.start;
        EXPECT_TRUE(same(s.step, c.step)) << s.step;
        EXPECT_EQ(s.count, static_cast<std::int32_t>(c.angles.size()));
    }
}

TEST(Pulses, PrfAndUnambiguousVelocity) {
    struct Case {
        const char* what;
        std::vector<double> prts, frequencies, nyquist;
        double prf, unamb_velocity;
    } cases[] = {
        // PRF of 30 m/s at the default 5 GHz: 4 x 5e9 x 30 / 2.997925e8.
        {"nothing in the file", {}, {}, {}, 2001.3843, 30.0},
        {"PRT and frequency", {0.001}, {5.6e9}, {}, 1000.0, 13.38359375},
        {"Nyquist velocity first", {0.001}, {5.6e9}, {12.5}, 1000.0, 12.5},
        {"PRT without frequency", {0.001}, {}, {}, 1000.0, 30.0},
        // A zero PRT keeps the default PRF; the velocity still uses it.
        {"zero PRT", {0.0}, {5.6e9}, {}, 2001.3843, 2.997925e8 * 2001.3843 / (4 * 5.6e9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfr2::sweep sw;
        sw.prts = c.prts;
        sw.frequencies = c.frequencies;
        sw.nyquist_velocities = c.nyquist;
        // 30 m/s is the fallback velocity. A Nyquist velocity from the sweep wins; otherwise a
        // known frequency gives c * PRF / (4 * f), for example 2.997925e8 * 1000 / (4 * 5.6e9) =
        // 13.38359375.
        const pulse_values p = pulses_of(sw, 30.0);
        // The tolerance covers the expected default PRF, written with four decimals. That default
        // is worked out at 5 GHz even when the sweep gives 5.6 GHz, as the zero PRT case shows.
        EXPECT_NEAR(p.prf, c.prf, 1e-4);
        EXPECT_NEAR(p.unamb_velocity, c.unamb_velocity, 1e-6);
        EXPECT_EQ(p.frequency, c.frequencies.empty() ? 5e9 : c.frequencies[0]);
        EXPECT_EQ(p.pulse_width, 0.002);
    }
}

} // namespace
