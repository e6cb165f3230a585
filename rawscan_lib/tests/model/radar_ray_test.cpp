// Rays: their defaults, the conversions between stored codes and physical
// values (the examples, the range edges, a zero gain, every 8- and 16-bit
// code round-tripping), native values, moments added later, copies, the
// extended header, and the swap and position rules.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "scan_test_support.hpp"

namespace {

using namespace rawscantest;

// Exercises the C interface of a ray through small helpers that build one, store bins and read
// them back as doubles or as raw codes. Most tests follow one path: a configuration with one or
// more moments, a ray made from it, a store through rray_set_dat (physical values) or
// rray_set_from_native (stored codes), then a read through the other form. The remaining tests
// cover what surrounds the bins, namely the extended header, the index, the position and the
// configuration a ray refers to. A configuration needs its moments before a ray can be made from
// it, and moments added afterwards are served only after a further store.
RayPtr new_ray(const RayconfPtr& conf) {
    return RayPtr(rray_new(conf.get(), nullptr, nullptr, nullptr, nullptr, -1));
}

// A failed read gives an empty vector, which a caller notices through at(0) throwing or through a
// size check. The copy is taken before out goes away, so the result does not depend on the record.
std::vector<double> values_of(const rray* ray, int i) {
    RayData out;
    if (rray_get_dat(ray, i, &out.d) == nullptr) return {};
    return std::vector<double>(out.values(), out.values() + out.d.bins);
}

// Code must have the width of the moment's stored format, because the untyped data pointer is cast
// without a check. Asking for 16-bit codes from an 8-bit moment would read past its bins.
template <class Code>
std::vector<Code> codes_of(const rray* ray, int i) {
    RayData out;
    if (rray_get_native(ray, i, &out.d) == nullptr) return {};
    const auto* p = static_cast<const Code*>(out.d.data);
    return std::vector<Code>(p, p + out.d.bins);
}

// Stores one value into a one-bin moment of the scale and reads its code.
unsigned stored_code(const rmoment_scale& s, double v) {
    RayconfPtr conf = rayconf_with(s, 1);
    RayPtr ray = new_ray(conf);
    const radar_ray_data in = lend(BITS_DOUBLE, &v, 1);
    EXPECT_EQ(rray_set_dat(ray.get(), 0, &in), 0);
    return s.bin_format == BITS_8 ? codes_of<std::uint8_t>(ray.get(), 0).at(0)
                                  : codes_of<std::uint16_t>(ray.get(), 0).at(0);
}

// NaN compares unequal to itself, so EXPECT_EQ could not confirm an expected NaN. Infinities do
// compare equal and take the ordinary branch.
void expect_same_value(double got, double want) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << got;
    else
        EXPECT_EQ(got, want);
}

TEST(RadarRay, NewRayDefaults) {
    RayconfPtr empty = make_rayconf();
    EXPECT_EQ(rray_new(nullptr, nullptr, nullptr, nullptr, nullptr, -1), nullptr);
    // A configuration that has no moments yet gives no ray, just as a null configuration does.
    EXPECT_EQ(new_ray(empty), nullptr);
    RayconfPtr conf = rayconf_with(scale8(), 6);
    RayPtr ray = new_ray(conf);
    ASSERT_NE(ray, nullptr);
    for (const rray_angle& a : {rray_get_azimuth(ray.get()), rray_get_elevation(ray.get())}) {
        EXPECT_TRUE(std::isnan(a.start));
        EXPECT_TRUE(std::isnan(a.centre));
        EXPECT_TRUE(std::isnan(a.end));
    }
    // The record starts at 9 s and 9 us so that the zeros checked below must have been written by
    // rray_get_time.
    timeval t = tv(9, 9);
    rray_get_time(ray.get(), &t);
    EXPECT_EQ(t.tv_sec, 0);
    EXPECT_EQ(t.tv_usec, 0);
    EXPECT_EQ(rray_get_index(ray.get()), -1);
    EXPECT_EQ(rray_get_position(ray.get()), nullptr);
    EXPECT_EQ(rray_get_config(ray.get()), conf.get());
    // Nothing stored yet: every bin holds the no-data code.
    EXPECT_EQ(codes_of<std::uint8_t>(ray.get(), 0), std::vector<std::uint8_t>(6, 0));
    for (double v : values_of(ray.get(), 0)) EXPECT_TRUE(std::isnan(v));
}

TEST(RadarRay, GivenAnglesTimeAndPosition) {
    RayconfPtr conf = rayconf_with(scale8(), 2);
    PositionPtr pos(rposition_new_fixed(nullptr));
    const rray_angle az{0.1, 0.15, 0.2};
    const rray_angle el{0.01, 0.01, 0.01};
    const timeval t = tv(1700000000, 250000);
    RayPtr ray(rray_new(conf.get(), &az, &el, &t, pos.get(), 4));
    EXPECT_EQ(rray_get_azimuth(ray.get()).centre, 0.15);
    EXPECT_EQ(rray_get_elevation(ray.get()).end, 0.01);
    timeval back{};
    EXPECT_EQ(rray_get_time(ray.get(), &back)->tv_usec, 250000);
    EXPECT_EQ(rray_get_position(ray.get()), pos.get());
    // The setter returns the index it was given, unlike rray_set_time below, which returns 0 for
    // success.
    EXPECT_EQ(rray_set_index(ray.get(), 7), 7);
    EXPECT_EQ(rray_get_index(ray.get()), 7);
    EXPECT_EQ(rray_set_time(ray.get(), &t), 0);
}

TEST(RadarRay, CodesToValues) {
    RayconfPtr conf = rayconf_with(scale8(), 4);
    RayPtr ray = new_ray(conf);
    // One code for each decoding rule of the scale: 0 is no data and reads as NaN, 1 is the
    // threshold code and reads as minus infinity, and the others are linear. With gain 0.5 and
    // offset -32, code 100 gives 100 * 0.5 - 32 = 18 and code 255 gives 95.5.
    const std::uint8_t codes[4] = {0, 1, 100, 255};
    const radar_ray_data in = lend(BITS_8, codes, 4);
    ASSERT_EQ(rray_set_from_native(ray.get(), 0, &in), 0);
    RayData out;
    // On success the call returns the very record it was given, so the pointer serves as the
    // status.
    ASSERT_EQ(rray_get_dat(ray.get(), 0, &out.d), &out.d);
    EXPECT_EQ(out.d.type, BITS_DOUBLE); // also for an 8-bit moment
    EXPECT_EQ(out.d.bins, 4u);
    EXPECT_TRUE(std::isnan(out.values()[0]));
    EXPECT_EQ(out.values()[1], -kInf);
    EXPECT_EQ(out.values()[2], 18.0);
    EXPECT_EQ(out.values()[3], 95.5);

    // No data wins when both codes are equal; an 8-bit moment never
    // matches a code field above 255.
    struct Case {
        unsigned nodata, threshold;
        double code0;
    };
    // All three cases decode code 0. With 256 as the no-data or threshold code, cutting the field
    // to 8 bits would make it 0 and give NaN or minus infinity, whereas the expected result is the
    // linear 0 * 0.5 - 32 = -32. Code 0 also lies below min_code 2, which shows that decoding does
    // not apply that limit.
    for (const Case& c : {Case{0, 0, kNaN}, Case{256, 1, -32.0}, Case{300, 256, -32.0}}) {
        RayconfPtr other = rayconf_with(code_scale(BITS_8, 0.5, -32.0, c.nodata, c.threshold, 2, 255), 1);
        RayPtr r = new_ray(other);
        const std::uint8_t zero = 0;
        const radar_ray_data z = lend(BITS_8, &zero, 1);
        rray_set_from_native(r.get(), 0, &z);
        expect_same_value(values_of(r.get(), 0).at(0), c.code0);
    }
}

// The code is (value - offset) / gain truncated toward zero, then limited: a result above max_code
// becomes max_code, one below min_code becomes the threshold code, and NaN becomes the no-data
// code. For 18.3 on the 8-bit scale this is 50.3 / 0.5 = 100.6, stored as 100. For -31.8 it is
// 0.4, so 0, which is below min_code 2 and is stored as 1.
TEST(RadarRay, ValuesToCodes) {
    struct Case {
        const char* what;
        rmoment_scale scale;
        double value;
        unsigned code;
    };
    // Dividing by a zero gain gives an infinity whose sign follows value - offset, and 0 / 0 gives
    // NaN at the offset itself. That is why 11, 9 and 10 end as max_code, the threshold code and
    // no data.
    const rmoment_scale zero_gain = code_scale(BITS_8, 0.0, 10.0, 0, 1, 2, 255);
    // With a negative gain the code rises as the value falls: 99 gives (99 - 100) / -0.5 = 2.
    // Infinite values still go by their own sign and not by the sign of the quotient, so plus
    // infinity is expected at max_code 1000 although dividing it by -0.5 gives minus infinity.
    const rmoment_scale falling = code_scale(BITS_16, -0.5, 100.0, 0, 1, 2, 1000);
    const Case cases[] = {
        {"100.6 truncated", scale8(), 18.3, 100},
        {"k = 0 below min_code", scale8(), -31.8, 1},
        {"min_code itself", scale8(), -31.0, 2},
        {"max_code itself", scale8(), 95.5, 255},
        {"above max_code", scale8(), 1000.0, 255},
        {"+infinity", scale8(), kInf, 255},
        {"-infinity", scale8(), -kInf, 1},
        {"NaN", scale8(), kNaN, 0},
        {"huge", scale8(), 1e300, 255},
        {"huge negative", scale8(), -1e300, 1},
        {"negative quotient truncated toward zero", code_scale(BITS_8, 0.5, -32.0, 0, 1, 0, 255), -32.4, 0},
        {"zero gain, above the offset", zero_gain, 11.0, 255},
        {"zero gain, below the offset", zero_gain, 9.0, 1},
        {"zero gain, at the offset", zero_gain, 10.0, 0},
        {"falling scale", falling, 99.0, 2},
        {"falling scale, +infinity", falling, kInf, 1000},
        {"falling scale, -infinity", falling, -kInf, 1},
        {"16-bit code", scale16(), 0.0, 32768},
        {"16-bit above the 8-bit range", scale16(), 300.0, 62768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stored_code(c.scale, c.value), c.code);
    }
}

// Code c -> value -> code c, for every code of a scale whose gain and
// offset are exact binary fractions.
template <class Code>
void expect_round_trip(const rmoment_scale& s, std::size_t codes) {
    RayconfPtr conf = rayconf_with(s, codes);
    RayPtr ray = new_ray(conf);
    std::vector<Code> all(codes);
    for (std::size_t c = 0; c < codes; ++c) all[c] = static_cast<Code>(c);
    const radar_ray_data native = lend(s.bin_format, all.data(), codes);
    ASSERT_EQ(rray_set_from_native(ray.get(), 0, &native), 0);
    const std::vector<double> values = values_of(ray.get(), 0);
    const radar_ray_data in = lend(BITS_DOUBLE, values.data(), values.size());
    ASSERT_EQ(rray_set_dat(ray.get(), 0, &in), 0);
    EXPECT_EQ(codes_of<Code>(ray.get(), 0), all);
}

TEST(RadarRay, EveryCodeRoundTrips) {
    expect_round_trip<std::uint8_t>(scale8(), 256);
    // A gain of 1/256 is a power of two, so each product and quotient is exact. The top code 65535
    // maps to 127.99609375 and back.
    expect_round_trip<std::uint16_t>(code_scale(BITS_16, 1.0 / 256, -128.0, 0, 1, 2, 65535), 65536);
}

TEST(RadarRay, NativeValuesFillTheRestWithNoData) {
    RayconfPtr conf = make_rayconf();
    const rmoment_range_mask mask = range_mask(5);
    // The no-data code is 7 rather than 0, so the filled bins can't be mistaken for memory that
    // was merely zeroed.
    const rmoment_scale s16 = code_scale(BITS_16, 0.01, 0.0, 7, 1, 2, 65535);
    const rmoment_scale sd = code_scale(BITS_DOUBLE, 1.0, 0.0, 0, 0, 0, 0);
    rayconf_add_moment(conf.get(), 9, &mask, &s16);
    rayconf_add_moment(conf.get(), 10, &mask, &sd);
    RayPtr ray = new_ray(conf);
    const std::uint16_t codes[3] = {10, 20, 30};
    const double values[3] = {1.5, -2.5, 3.5};
    const radar_ray_data in16 = lend(BITS_16, codes, 3);
    const radar_ray_data ind = lend(BITS_DOUBLE, values, 3);
    EXPECT_EQ(rray_set_from_native(ray.get(), 0, &in16), 0);
    // A moment of doubles takes native input as it is. It has no code to mark missing bins, so the
    // two bins after the input are filled with NaN.
    EXPECT_EQ(rray_set_from_native(ray.get(), 1, &ind), 0);
    EXPECT_EQ(codes_of<std::uint16_t>(ray.get(), 0), (std::vector<std::uint16_t>{10, 20, 30, 7, 7}));
    const std::vector<double> d = values_of(ray.get(), 1);
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[2], 3.5);
    EXPECT_TRUE(std::isnan(d[3]) && std::isnan(d[4]));

    // Longer input keeps the first bins, through either store.
    const std::uint16_t many[7] = {1, 2, 3, 4, 5, 6, 7};
    const radar_ray_data long16 = lend(BITS_16, many, 7);
    EXPECT_EQ(rray_set_from_native(ray.get(), 0, &long16), 0);
    EXPECT_EQ(codes_of<std::uint16_t>(ray.get(), 0), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    const double more[7] = {0, 1, 2, 3, 4, 5, 6};
    const radar_ray_data longd = lend(BITS_DOUBLE, more, 7);
    EXPECT_EQ(rray_set_dat(ray.get(), 1, &longd), 0);
    EXPECT_EQ(values_of(ray.get(), 1), (std::vector<double>{0, 1, 2, 3, 4}));
}

TEST(RadarRay, FloatMomentsHaveNoNativeForm) {
    RayconfPtr conf = rayconf_with(code_scale(BITS_FLOAT, 1.0, 0.0, 0, 0, 0, 0), 3);
    RayPtr ray = new_ray(conf);
    const double values[2] = {0.1, -2.0};
    const radar_ray_data in = lend(BITS_DOUBLE, values, 2);
    EXPECT_EQ(rray_set_dat(ray.get(), 0, &in), 0);
    const std::vector<double> back = values_of(ray.get(), 0);
    ASSERT_EQ(back.size(), 3u);
    // The value passes through single precision on its way in, so it returns as the double nearest
    // to nothing better than 0.1f. Comparing with plain 0.1 would fail.
    EXPECT_EQ(back[0], static_cast<double>(0.1f));
    EXPECT_EQ(back[1], -2.0);
    EXPECT_TRUE(std::isnan(back[2]));
    RayData out;
    ASSERT_EQ(rray_get_native(ray.get(), 0, &out.d), &out.d);
    EXPECT_EQ(out.d.type, BITS_FLOAT);
    // The native read succeeds and names the type but hands over no bins, so a caller has to look
    // at the count and not just at the returned pointer.
    EXPECT_EQ(out.d.bins, 0u);
    const float f[1] = {1.0f};
    const radar_ray_data nf = lend(BITS_FLOAT, f, 1);
    // This refusal is -1, distinct from the 1 that both stores return for a moment position
    // outside the ray.
    EXPECT_EQ(rray_set_from_native(ray.get(), 0, &nf), -1);
}

TEST(RadarRay, MomentPositionsOutsideTheRay) {
    RayconfPtr conf = rayconf_with(scale8(), 2);
    RayPtr ray = new_ray(conf);
    RayData out;
    const double v[1] = {1.0};
    const radar_ray_data in = lend(BITS_DOUBLE, v, 1);
    // The ray has one moment, so 0 is its only valid position and these two lie directly on either
    // side of it.
    for (int i : {-1, 1}) {
        EXPECT_EQ(rray_get_dat(ray.get(), i, &out.d), nullptr);
        EXPECT_EQ(rray_get_native(ray.get(), i, &out.d), nullptr);
        EXPECT_EQ(rray_set_dat(ray.get(), i, &in), 1);
        EXPECT_EQ(rray_set_from_native(ray.get(), i, &in), 1);
    }
    EXPECT_EQ(out.d.data, nullptr); // untouched
}

TEST(RadarRay, MomentsAddedLaterGetBuffersOnTheNextStore) {
    RayconfPtr conf = rayconf_with(scale8(), 2);
    RayPtr ray = new_ray(conf);
    const rmoment_range_mask mask = range_mask(3);
    const rmoment_scale s16 = code_scale(BITS_16, 1.0, 0.0, 9, 1, 2, 100);
    ASSERT_EQ(rayconf_add_moment(conf.get(), 9, &mask, &s16), 1);
    ASSERT_EQ(rayconf_add_moment(conf.get(), 11, &mask, &s16), 2);
    RayData out;
    // The ray was made when the configuration had one moment, so position 1 has no buffer yet. A
    // read does not create it, but the store below does so for both new moments.
    EXPECT_EQ(rray_get_dat(ray.get(), 1, &out.d), nullptr);
    const double v[1] = {50.0};
    const radar_ray_data in = lend(BITS_DOUBLE, v, 1);
    EXPECT_EQ(rray_set_dat(ray.get(), 2, &in), 0);
    EXPECT_EQ(codes_of<std::uint16_t>(ray.get(), 2), (std::vector<std::uint16_t>{50, 9, 9}));
    // The other new moment got its buffer too, at no data.
    EXPECT_EQ(codes_of<std::uint16_t>(ray.get(), 1), (std::vector<std::uint16_t>{9, 9, 9}));
}

TEST(RadarRay, CopyKeepsValuesButNotIndexOrHeader) {
    RayconfPtr conf = make_rayconf();
    const rmoment_range_mask mask = range_mask(3);
    rayconf_add_custom_moment(conf.get(), "rain", "mm/h", &mask);
    raycon_set_rayext_size(conf.get(), 8);
    PositionPtr pos(rposition_new_fixed(nullptr));
    const timeval t = tv(100, 5);
    RayPtr ray(rray_new(conf.get(), nullptr, nullptr, &t, pos.get(), 2));
    const double v[3] = {0.5, kNaN, 12.25};
    const radar_ray_data in = lend(BITS_DOUBLE, v, 3);
    // The values are exact in binary, so the comparisons on the copy can be exact as well.
    rray_set_dat(ray.get(), 0, &in);
    rray_set_index(ray.get(), 4);
    // Exactly the configured 8 bytes matter here. The array that receives the header has no room
    // for a terminator.
    rray_add_rayext(ray.get(), "12345678");
    EXPECT_EQ(rray_new_copy(nullptr), nullptr);
    RayPtr copy(rray_new_copy(ray.get()));
    ASSERT_NE(copy, nullptr);
    const std::vector<double> back = values_of(copy.get(), 0);
    EXPECT_EQ(back[0], 0.5);
    EXPECT_TRUE(std::isnan(back[1]));
    EXPECT_EQ(back[2], 12.25);
    EXPECT_EQ(rray_get_index(copy.get()), -1);
    char header[8];
    EXPECT_EQ(rray_get_rayext(copy.get(), header), nullptr);
    EXPECT_EQ(rray_get_position(copy.get()), pos.get());
    timeval back_t{};
    EXPECT_EQ(rray_get_time(copy.get(), &back_t)->tv_usec, 5);
}

TEST(RadarRay, ExtendedHeaderIsCopiedOnce) {
    RayconfPtr none = rayconf_with(scale8(), 1);
    RayPtr plain = new_ray(none);
    char dst[16] = {};
    // With no header size configured the call still returns 0, so its result does not tell whether
    // a header was kept. Only the read does.
    EXPECT_EQ(rray_add_rayext(plain.get(), "abcd"), 0);
    EXPECT_EQ(rray_get_rayext(plain.get(), dst), nullptr);

    RayconfPtr small = rayconf_with(scale8(), 1);
    raycon_set_rayext_size(small.get(), 4);
    RayPtr ray = new_ray(small);
    EXPECT_EQ(rray_get_rayext(ray.get(), dst), nullptr);
    rray_add_rayext(ray.get(), "abcd");
    // The first header stays: a later add changes nothing, as the read of abcd shows.
    rray_add_rayext(ray.get(), "wxyz");
    EXPECT_EQ(rray_get_rayext(ray.get(), dst), dst);
    EXPECT_EQ(std::string(dst, 4), "abcd");
    EXPECT_EQ(rray_get_rayext(ray.get(), nullptr), nullptr);

    // An equal configuration swapped in may declare a larger header; the
    // ray gives what it holds and never reads past its copy.
    RayconfPtr large = rayconf_with(scale8(), 1);
    raycon_set_rayext_size(large.get(), 16);
    ASSERT_EQ(rray_swap_config(ray.get(), large.get(), small.get()), large.get());
    // The fill shows how far the read writes. Four bytes are replaced and the other twelve keep
    // their dots.
    std::memset(dst, '.', sizeof dst);
    EXPECT_EQ(rray_get_rayext(ray.get(), dst), dst);
    EXPECT_EQ(std::string(dst, 16), "abcd............");
}

TEST(RadarRay, SwapConfigOnlyFromTheRaysOwn) {
    RayconfPtr a = rayconf_with(scale8(), 2);
    RayconfPtr b = rayconf_with(scale8(), 2);
    RayconfPtr c = rayconf_with(scale8(), 2);
    RayPtr ray = new_ray(a);
    // The arguments are the ray, the new configuration and the old one. The old one is matched by
    // identity, so c is refused although it equals a, and the ray is left unchanged.
    EXPECT_EQ(rray_swap_config(ray.get(), b.get(), c.get()), nullptr);
    EXPECT_EQ(rray_get_config(ray.get()), a.get());
    EXPECT_EQ(rray_swap_config(ray.get(), b.get(), a.get()), b.get());
    EXPECT_EQ(rray_get_config(ray.get()), b.get());
    a.reset(); // the ray no longer holds a: released here, not at the ray's end
}

TEST(RadarRay, SetPositionKeepsTheSamePositionAlive) {
    RayconfPtr conf = rayconf_with(scale8(), 1);
    rposition* p = rposition_new_fixed(nullptr);
    RayPtr ray(rray_new(conf.get(), nullptr, nullptr, nullptr, p, 0));
    rposition_unref(p); // the ray holds the only reference
    // Setting the position the ray already holds must not drop the last reference before taking
    // the new one, or p would be freed while still in use. The type read below touches p to bring
    // that out under a memory checker.
    EXPECT_EQ(rray_set_position(ray.get(), p, 3), 0);
    EXPECT_EQ(rray_get_position(ray.get()), p);
    EXPECT_EQ(rposition_get_type(p), 0);
    // This releases the last reference, so p must not be used after this line.
    EXPECT_EQ(rray_set_position(ray.get(), nullptr, 5), 0);
    EXPECT_EQ(rray_get_position(ray.get()), nullptr);
}

TEST(RadarRay, CallersRecordIsReused) {
    RayconfPtr conf = rayconf_with(scale8(), 100);
    RayPtr ray = new_ray(conf);
    RayData out;
    rray_get_dat(ray.get(), 0, &out.d);
    // The capacity is in bytes: 100 bins of 8-byte doubles.
    EXPECT_EQ(out.d.capacity, 800u);
    void* first = out.d.data;
    RayconfPtr shorter = rayconf_with(scale8(), 10);
    RayPtr small = new_ray(shorter);
    // Ten 8-bit codes need 10 bytes, so the 800-byte buffer is kept and only the type and bin
    // count change. The buffer belongs to the record and not to a ray, which lets one record serve
    // several rays.
    rray_get_native(small.get(), 0, &out.d);
    EXPECT_EQ(out.d.data, first);
    EXPECT_EQ(out.d.capacity, 800u);
    EXPECT_EQ(out.d.bins, 10u);
    EXPECT_EQ(out.d.type, BITS_8);
}

// The DeathTest suffix makes gtest run this suite before the others. Each death statement runs in
// a child process, so conf and ray are unchanged from one check to the next. The expected texts
// are the asserted expressions themselves, so rewording an assertion in the library means updating
// it here.
TEST(RadarRayDeathTest, Preconditions) {
    RayconfPtr conf = rayconf_with(scale8(), 2);
    RayPtr ray = new_ray(conf);
    const std::uint16_t codes[2] = {3, 4};
    const radar_ray_data wrong = lend(BITS_16, codes, 2);
    EXPECT_DEATH(rray_set_from_native(ray.get(), 0, &wrong), assertion("bin_type == dray->type"));
    EXPECT_DEATH(rray_swap_config(ray.get(), conf.get(), conf.get()), assertion("old != new"));
    EXPECT_DEATH(rray_swap_config(ray.get(), nullptr, conf.get()), assertion("new != NULL"));
    // Three bins against two make the moments differ. The swap demands matching moments because
    // the ray keeps its stored bins.
    RayconfPtr longer = rayconf_with(scale8(), 3);
    EXPECT_DEATH(rray_swap_config(ray.get(), longer.get(), conf.get()), assertion("same_moments(new, old)"));
    RayconfPtr unknown = rayconf_with(code_scale(BITS_UNKNOWN, 1.0, 0.0, 0, 0, 0, 0), 2);
    EXPECT_DEATH(new_ray(unknown), assertion("ray->config->moment[i].scale.bin_format != BITS_UNKNOWN"));
}

} // namespace
