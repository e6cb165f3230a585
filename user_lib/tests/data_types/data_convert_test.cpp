// Value conversion: every stored value of every type there and back, the
// types' edge values, scales, the floating counts, whole rays between the
// two widths and the colour-scale limits.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "data_convert.h"
#include "data_types/value_rules.hpp"
#include "radar_geometry.h"

namespace {

// Works in hundredths of a centimetre for the wavelength: 531 is 5.31 cm, and 1000 * 0.0531 / 4
// gives the 13.275 m/s. Only the unit flags vary between callers, so expected numbers built on
// 13.275 and 5.31 hold for each record made here.
data_convert record(int flags = 0) {
    data_convert rec;
    FillDataConvert(&rec, 1000, 0, 531, 0, flags); // Nyquist 13.275 m/s, wavelength 5.31 cm
    return rec;
}

TEST(DataConvert, FillingTheRecord) {
    data_convert rec;
    // Filling the record with 0xAB first makes a field that FillDataConvert leaves alone show up
    // as garbage instead of passing as a lucky zero.
    std::memset(&rec, 0xAB, sizeof rec);
    FillDataConvert(&rec, 1000, 1, 531, 2, 0x3000);
    EXPECT_DOUBLE_EQ(rec.nyquist_velocity, 13.275);
    // The width is half the velocity interval: 13.275 / 2 = 6.6375.
    EXPECT_DOUBLE_EQ(rec.nyquist_width, 6.6375);
    EXPECT_DOUBLE_EQ(rec.wavelength, 5.31);
    EXPECT_EQ(rec.unit_flags, 0x3000);
    EXPECT_EQ(rec.classes[0].class_type, 0);
    EXPECT_EQ(rec.classes[0].bit_count, 8);
    EXPECT_EQ(rec.classes[0].spare, 0) << "the record is cleared first";
    EXPECT_EQ(rec.classes[1].class_type, 255);
    EXPECT_EQ(rec.classes[1].bit_count, 0);

    // Two real classes followed by four entries of type 255 with no bits, the same marking the
    // plain fill gives an unused class slot above.
    const enum_convert list[6] = {{0, 0, 4, 0},   {1, 4, 4, 0},   {255, 0, 0, 0},
                                  {255, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}};
    FillDataConvertClasses(&rec, 1200, 0, 1020, 0, 0, 12345, list);
    EXPECT_DOUBLE_EQ(rec.nyquist_velocity, fNyquistVelocity(1200, 0, 1020, 0));
    // The caller's class list has to arrive byte for byte, unused entries included.
    EXPECT_EQ(std::memcmp(rec.classes, list, sizeof list), 0);
}

// [first, last] of the stored values that come back unchanged.
struct RoundTrip {
    int code;
    int flags;
    // These are int because a range may run past 16 bits: 0x17FFF stands for the word 0x7FFF after
    // the cast to 16 bits.
    int first, last;
};

// One row per code, with a second row where a unit flag changes the arithmetic. Ranges such as 1
// to 254 leave out end words that do not return as themselves. The signed types run from 0x8001 to
// 0x17FFF, which the cast folds into 0x8001..0xFFFF (negative) and then 0..0x7FFF, so 0x8000 is
// the one word left out.
constexpr RoundTrip kRoundTrips[] = {
    {1, 0, 0, 254},           {2, 0, 0, 254},           {3, 0, 1, 254},           {4, 0, 1, 254},
    {5, 0, 1, 254},           {7, 0, 0, 254},           {8, 0, 0, 65534},         {9, 0, 0, 65534},
    {10, 0, 0, 65534},        {11, 0, 1, 65534},        {12, 0, 0, 65534},        {13, 0, 1, 65534},
    {13, 0x1000, 1, 65534},   {14, 0, 1, 254},          {15, 0, 0, 65534},        {16, 0, 1, 254},
    {17, 0, 1, 254},          {18, 0, 1, 254},          {19, 0, 1, 254},          {20, 0, 1, 65534},
    {21, 0, 0, 65534},        {22, 0, 0, 65534},        {23, 0, 1, 65534},        {24, 0, 1, 65534},
    {25, 0, 1, 254},          {26, 0, 0, 65534},        {27, 0, 1, 254},          {28, 0, 0, 65534},
    {29, 0, 1, 254},          {30, 0, 1, 65534},        {31, 0, 0, 65534},        {32, 0, 1, 253},
    {32, 0x2000, 1, 253},     {33, 0, 1, 65534},        {35, 0, 1, 254},          {36, 0, 0x8001, 0x17FFF},
    {37, 0, 0, 65534},        {37, 0x1000, 0, 65534},   {38, 0, 1, 254},          {39, 0, 1, 254},
    {40, 0, 0x8001, 0x17FFF}, {41, 0, 0x8001, 0x17FFF}, {42, 0, 0x8001, 0x17FFF}, {43, 0, 0, 3599},
    {44, 0, 0, 3599},         {45, 0, 1, 65534},        {46, 0, 1, 254},          {47, 0, 1, 65534},
    {48, 0, 1, 254},          {49, 0, 1, 65534},        {50, 0, 1, 254},          {51, 0, 1, 65534},
    {52, 0, 1, 254},          {53, 0, 1, 65534},        {54, 0, 1, 65534},        {55, 0, 1, 254},
    {56, 0, 1, 65534},        {57, 0, 1, 254},          {58, 0, 0, 65534},        {59, 0, 0, 65534},
    {60, 0, 0, 65534},        {60, 0x2000, 0, 65534},   {61, 0, 0, 254},          {62, 0, 0, 65534},
    {63, 0, 0, 254},          {64, 0, 0, 65534},        {65, 0, 0, 254},          {66, 0, 0, 65534},
    {67, 0, 1, 254},          {68, 0, 1, 65534},        {69, 0, 1, 65534},        {70, 0, 1, 65534},
    {71, 0, 0, 254},          {72, 0, 0, 65534},        {73, 0, 0, 254},          {74, 0, 0, 65534},
    {75, 0, 1, 254},          {76, 0, 1, 65534},        {77, 0, 0, 254},          {78, 0, 0, 65534},
    {79, 0, 0, 254},          {80, 0, 0, 65534},        {81, 0, 1, 254},          {82, 0, 1, 65534},
    {83, 0, 1, 254},          {84, 0, 1, 65534},        {85, 0, 1, 254},          {86, 0, 1, 65534},
    {87, 0, 1, 254},          {88, 0, 1, 65534},
};

TEST(DataConvert, EveryStoredValueComesBack) {
    // Indexed by code, so it needs 89 entries for codes up to 88; a row with a higher code needs a
    // larger vector.
    std::vector<bool> seen(89, false);
    for (const RoundTrip& t : kRoundTrips) {
        SCOPED_TRACE(testing::Message() << "code " << t.code << " flags " << t.flags);
        const data_convert rec = record(t.flags);
        seen[static_cast<std::size_t>(t.code)] = true;
        // The counter must stay an int: a 16-bit one could never pass 65535, and it could not
        // reach the signed types' upper bound at all.
        for (int v = t.first; v <= t.last; ++v) {
            const auto s = static_cast<std::uint16_t>(v);
            ASSERT_EQ(iuser_to_data(t.code, &rec, fdata_to_user(s, t.code, &rec)), s) << v;
        }
        // Whatever comes in, the stored form stays within the type's values.
        const int top = idata_resolution(t.code) == 8 ? 255 : 65535;
        // Signed types are left out because their words do not grow with the value: for code 41
        // the word 0xFF9C means -1.0, so an unsigned comparison with the maximum says nothing.
        const bool signed_type = t.code == 36 || t.code == 40 || t.code == 41 || t.code == 42;
        for (int v = 0; v <= top && !signed_type; ++v) {
            const std::uint16_t back =
                iuser_to_data(t.code, &rec, fdata_to_user(static_cast<std::uint16_t>(v), t.code, &rec));
            ASSERT_LE(back, idata_max_value(t.code)) << v;
        }
    }
    // Checks the table itself: each code from 1 to 88 must have a row, except 6 and 34, which must
    // have none. A new code without a row fails here.
    for (int c = 1; c <= 88; ++c) EXPECT_EQ(seen[static_cast<std::size_t>(c)], c != 6 && c != 34) << c;
}

TEST(DataConvert, SpecialStoredValues) {
    const data_convert rec = record();
    struct Case {
        int code;
        std::uint16_t stored, back;
    };
    // Words outside the round-trip ranges and where they land. Mostly they move to the nearest
    // ordinary word, such as 255 to 254. The angles wrap instead: code 16 has 254 steps to its
    // period, so 0 lies one step below 1 and comes back as 254, while 255 comes back as 1. Word 0
    // of code 13 reads as a huge amount and so returns as the top word.
    const Case cases[] = {
        {2, 255, 254},        {3, 0, 1},
        {3, 255, 254},        {4, 0, 1},
        {16, 0, 254},         {16, 255, 1},
        {18, 0, 1},           {13, 0, 0xFFFE},
        {13, 0xFFFF, 0xFFFE}, {31, 0xFFFF, 0xFFFE},
        {37, 0xFFFF, 0xFFFE}, {36, 0x8000, 0x8001},
        {41, 0x8000, 0x8001}, {43, 3600, 0},
        {43, 9999, 0},        {24, 0, 65534},
        {24, 65535, 1},       {45, 0, 1},
        {9, 65535, 65534},    {14, 0, 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(iuser_to_data(k.code, &rec, fdata_to_user(k.stored, k.code, &rec)), k.back)
            << k.code << " " << k.stored;
    }
    // Codes with no conversion, inside the code range and on both sides of it, share one neutral
    // answer: value 0.0, word 1, scale 1 and start 0. Callers have to ask bDataCanConvert to tell
    // these from real results.
    for (int code : {0, 6, 34, 89, 1000, -1}) {
        EXPECT_EQ(fdata_to_user(77, code, &rec), 0.0) << code;
        EXPECT_EQ(iuser_to_data(code, &rec, 5.5), 1) << code;
        EXPECT_EQ(fDataScalePerBit(code, &rec), 1.0);
        EXPECT_EQ(fDataStartValue(code, &rec), 0.0);
        EXPECT_EQ(bDataCanConvert(code), 0);
    }
    EXPECT_EQ(bDataCanConvert(88), 1);
    EXPECT_EQ(bDataCanConvert(1), 1);
}

TEST(DataConvert, EdgeValues) {
    data_convert rec = record();
    // Code 2 has half-unit steps with zero at 64, so -32 gives 64 - 64 = 0 and 95 gives 64 + 190 =
    // 254.
    EXPECT_EQ(iuser_to_data(2, &rec, -32), 0);
    EXPECT_EQ(iuser_to_data(2, &rec, 95), 254);
    EXPECT_EQ(fdata_to_user(64, 2, &rec), 0.0);
    EXPECT_EQ(iuser_to_data(9, &rec, -400), 0);
    EXPECT_EQ(iuser_to_data(9, &rec, 400), 0xFFFE);
    EXPECT_EQ(fdata_to_user(32768, 9, &rec), 0.0);
    // Code 9 counts hundredths from 32768: (1 - 32768) / 100 = -327.67. It needs nothing from the
    // record, so a null one still gives the true value.
    EXPECT_DOUBLE_EQ(fdata_to_user(1, 9, nullptr), -327.67);

    rec.nyquist_velocity = 16;
    // Velocity is stored as 128 plus 127 steps per Nyquist interval. A speed of 100 is far beyond
    // 16 and is held to 254, although word 255 still reads as the full 16.
    EXPECT_EQ(iuser_to_data(3, &rec, 0), 128);
    EXPECT_EQ(iuser_to_data(3, &rec, 100), 254);
    // Without a record there is no interval to scale by, and the result is the zero-velocity word
    // 128 rather than the low end.
    EXPECT_EQ(iuser_to_data(3, nullptr, 5), 128);
    EXPECT_DOUBLE_EQ(fdata_to_user(255, 3, &rec), 16);
    EXPECT_EQ(fdata_to_user(255, 3, nullptr), 0.0);
    // A zero interval would mean dividing by zero; velocity then stores as 128 and, below, width
    // as its smallest word 1.
    rec.nyquist_velocity = 0;
    EXPECT_EQ(iuser_to_data(3, &rec, 5), 128);
    rec.nyquist_width = 0;
    EXPECT_EQ(iuser_to_data(4, &rec, 5), 1);

    EXPECT_EQ(iuser_to_data(43, &rec, 359.96), 0) << "3599.6 rounds to 3600";
    EXPECT_EQ(iuser_to_data(43, &rec, -1), 0);
    EXPECT_EQ(iuser_to_data(43, &rec, 359.94), 3599);
    EXPECT_EQ(iuser_to_data(18, &rec, 1), 254);
    EXPECT_EQ(iuser_to_data(18, &rec, 0), 1);
    EXPECT_EQ(fdata_to_user(0, 18, &rec), 0.0);
    EXPECT_EQ(iuser_to_data(14, &rec, 0), 128);
    EXPECT_EQ(iuser_to_data(14, nullptr, 3), 128);
    EXPECT_EQ(fdata_to_user(128, 14, &rec), 0.0);
    EXPECT_EQ(fdata_to_user(200, 14, nullptr), 0.0);
    // Code 14 depends on the wavelength and is mirrored about 128: one step either side is 0.25
    // divided by 5.31, with opposite signs.
    EXPECT_DOUBLE_EQ(fdata_to_user(129, 14, &rec), 0.25 / 5.31);
    EXPECT_DOUBLE_EQ(fdata_to_user(127, 14, &rec), -0.25 / 5.31);

    EXPECT_EQ(iuser_to_data(13, &rec, 0.0001), 2) << "the count 2";
    EXPECT_DOUBLE_EQ(fdata_to_user(2, 13, &rec), 0.0001);
    const data_convert inches = record(0x1000);
    // With the inches flag the caller's value is in inches, so 0.0001 mm is passed as 0.0001 /
    // 25.4 and must reach the same word 2.
    EXPECT_EQ(iuser_to_data(13, &inches, 0.0001 / 25.4), 2);
    EXPECT_DOUBLE_EQ(fdata_to_user(2, 13, &inches), 0.0001 / 25.4);
    EXPECT_EQ(iuser_to_data(13, &rec, -5), 1);
    EXPECT_EQ(iuser_to_data(37, &rec, -5), 0);
    EXPECT_EQ(iuser_to_data(31, &rec, -5), 0);
    EXPECT_EQ(iuser_to_data(37, &inches, 1), iuser_to_data(37, &rec, 25.4));

    const data_convert kft = record(0x2000);
    // 3.28 thousand feet * 0.3048 is 0.99974 km, which rounds to 10 steps of 0.1 km; word 1 is
    // zero, hence 11. Reading 11 back gives exactly 1 km in thousands of feet, not the 3.28 that
    // went in.
    EXPECT_EQ(iuser_to_data(32, &kft, 3.28), 11);
    EXPECT_NEAR(fdata_to_user(11, 32, &kft), 1.0 / 0.3048, 1e-12);
    EXPECT_EQ(iuser_to_data(32, &rec, 30), 253);
    EXPECT_EQ(iuser_to_data(36, &rec, -40), 0x8001);
    // -1 is -100 hundredths, and -100 in 16-bit two's complement is 0xFF9C.
    EXPECT_EQ(iuser_to_data(41, &rec, -1), 0xFF9C);
    EXPECT_DOUBLE_EQ(fdata_to_user(0xFF9C, 41, &rec), -1.0);
    EXPECT_EQ(iuser_to_data(16, &rec, -90), iuser_to_data(16, &rec, 90)) << "phase taken modulo 180";
    EXPECT_EQ(iuser_to_data(24, &rec, 400), iuser_to_data(24, &rec, 40)) << "and modulo 360";
    EXPECT_EQ(iuser_to_data(20, &rec, -0.5), 1);
    EXPECT_EQ(iuser_to_data(20, &rec, 2), 65534);
    EXPECT_DOUBLE_EQ(fuser_max_value(2, &rec), 95);
    // The largest word of code 32 is 253, and (253 - 1) * 0.1 = 25.2.
    EXPECT_DOUBLE_EQ(fuser_max_value(32, &rec), 25.2);

    // A physical value that is not a number stores as the lowest value.
    for (int code = 1; code <= 88; ++code) {
        // NaN compares false with everything, so limits written as plain comparisons can let it
        // through to the integer conversion. The loop asks only that the word stays in range; the
        // exact lowest word is checked for two codes below.
        const std::uint16_t s = iuser_to_data(code, &rec, NAN);
        EXPECT_LE(s, idata_max_value(code)) << code;
    }
    EXPECT_EQ(iuser_to_data(2, &rec, NAN), 0);
    EXPECT_EQ(iuser_to_data(5, &rec, NAN), 1);
    EXPECT_EQ(iuser_to_data(9, &rec, INFINITY), 65534);
}

TEST(DataConvert, ThousandsOfFeetInvertBothWays) {
    const data_convert kft = record(0x2000);
    // Here the kilofeet flag multiplies by 0.3048 on the way out, whereas code 32 divides by it.
    // Word 32868 is 100 hundredths, or 1, and reads as 0.3048; storing has to undo the same
    // factor.
    EXPECT_DOUBLE_EQ(fdata_to_user(32768 + 100, 60, &kft), 0.3048);
    EXPECT_EQ(iuser_to_data(60, &kft, 0.3048), 32768 + 100);
    EXPECT_DOUBLE_EQ(fDataScalePerBit(60, &kft), 0.003048);
    // The start carries the unit factor too: -327.68 * 0.3048 = -99.876864. That is why the sweep
    // below stays within 99, where no value is held to an end.
    EXPECT_DOUBLE_EQ(fDataStartValue(60, &kft), -99.876864);
    for (double x = -99; x < 99; x += 0.731) {
        const double back = fdata_to_user(iuser_to_data(60, &kft, x), 60, &kft);
        // Rounding to the nearest word can miss by at most half a step, and a step is 0.01 *
        // 0.3048; the extra 1e-12 covers floating-point error.
        ASSERT_NEAR(back, x, 0.003048 / 2 + 1e-12) << x;
    }
    for (double x = 0; x < 25; x += 0.0731) {
        ASSERT_NEAR(fdata_to_user(iuser_to_data(32, &kft, x), 32, &kft), x, 0.1 / 0.3048 / 2 + 1e-12) << x;
    }
}

// The single values take each code's directions from a table and hold
// and round without branches; the plain forms resolve the rule on every
// call. They agree to the bit for every code (and codes past the table),
// every stored value, and physical values at, next to and halfway between
// the stored values' own, past the ends, infinite and not a number, with
// every unit flag and without a record.
TEST(DataConvert, SingleValuesMatchThePlainRules) {
    namespace detail = zarn::user::detail;
    const data_convert records[] = {record(), record(DATA_UNITS_INCHES), record(DATA_UNITS_KFEET)};
    // The null record comes first, so the fallback for a missing record is compared in the same
    // way as the three real ones.
    const data_convert* recs[] = {nullptr, &records[0], &records[1], &records[2]};
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Includes the smallest subnormal, both zeros and values around and beyond the 32-bit unsigned
    // range, where a conversion to an integer count would overflow if it were not limited first.
    const double extremes[] = {0.0,          -0.0,   kInf,   -kInf, std::numeric_limits<double>::quiet_NaN(),
                               1e300,        -1e300, 5e-324, 0.5,   -0.5,
                               4294967295.5, 1e12};
    // Compares bytes because == would treat 0.0 and -0.0 as equal and a NaN as different from
    // itself.
    const auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::vector<int> codes;
    // Goes two codes past each end of the range, and the two large codes added below would expose
    // a table lookup without a bounds check.
    for (int code = -2; code <= DB_LAST_CODE + 2; ++code) codes.push_back(code);
    codes.push_back(255);
    codes.push_back(1 << 20);
    for (const data_convert* rec : recs) {
        const detail::Context c = detail::context_of(rec);
        for (const int code : codes) {
            SCOPED_TRACE(testing::Message() << "code " << code << " flags " << (rec ? rec->unit_flags : -1));
            const detail::Rule rule = detail::rule_of(code);
            // Mismatches are counted and checked once per code and record, as a separate
            // expectation for each of the many thousands of inputs would be slow and flood the
            // log.
            int differ = 0;
            const auto check = [&](double x) {
                differ += iuser_to_data(code, rec, x) != detail::data_value(rule, x, c);
            };
            double before = detail::user_value(rule, 0, c);
            for (int s = 0; s <= 0xFFFF; ++s) {
                const double x = detail::user_value(rule, static_cast<std::uint16_t>(s), c);
                differ += !same_bits(fdata_to_user(static_cast<std::uint16_t>(s), code, rec), x);
                check(x);
                // Each word below 300, and so the whole 8-bit range, gets the neighbour and
                // midpoint checks; above that one word in four does.
                if (s % 4 == 0 || s < 300) {
                    check(std::nextafter(x, kInf));
                    check(std::nextafter(x, -kInf));
                    // The midpoint between two neighbouring words is where rounding switches from
                    // one to the other, so it is tried exactly and one representable step to
                    // either side.
                    const double half = before + (x - before) / 2;
                    check(half);
                    check(std::nextafter(half, kInf));
                    check(std::nextafter(half, -kInf));
                }
                // Has to be updated on each pass, not only when midpoints are tested, or the next
                // midpoint would lie between words that are not neighbours.
                before = x;
            }
            for (const double x : extremes) check(x);
            EXPECT_EQ(differ, 0);
        }
    }
}

TEST(DataConvert, LinearScales) {
    const data_convert rec = record();
    // Codes whose value is start + word * scale. The signed types are missing because their words
    // wrap at 0x8000, and code 13 because its words are floating counts.
    const int linear[] = {1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 15, 16, 17, 20, 21, 22,
                          23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 35, 38, 39, 43, 44, 45, 47,
                          49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65,
                          66, 67, 68, 69, 71, 72, 73, 74, 76, 77, 78, 79, 80, 82};
    for (int code : linear) {
        const double scale = fDataScalePerBit(code, &rec);
        const double start = fDataStartValue(code, &rec);
        const int top = idata_max_value(code);
        // Starts at 1 since word 0 need not lie on the line; the step of 7 samples the range and,
        // being odd, does not keep hitting the same low bits.
        for (int s = 1; s <= top; s += 7) {
            ASSERT_NEAR(fdata_to_user(static_cast<std::uint16_t>(s), code, &rec), start + s * scale,
                        1e-9 * (1 + s * scale))
                << code << " " << s;
        }
    }
    const data_convert kft = record(0x2000);
    EXPECT_NEAR(fdata_to_user(40000, 60, &kft),
                fDataStartValue(60, &kft) + 40000 * fDataScalePerBit(60, &kft), 1e-9);
    EXPECT_DOUBLE_EQ(fDataScalePerBit(3, &rec), 13.275 / 127);
    // Word 0 lies 128 steps below zero velocity and a step is Nyquist / 127, so the start is
    // -128/127 of the interval, slightly beyond it.
    EXPECT_DOUBLE_EQ(fDataStartValue(3, &rec), -1.0078740157480315 * 13.275);
    // Without a record the velocity scale falls back to 1 and so does its start, unlike the start
    // of 0 given for a code with no conversion.
    EXPECT_EQ(fDataScalePerBit(3, nullptr), 1.0);
    EXPECT_EQ(fDataStartValue(3, nullptr), 1.0);
    EXPECT_EQ(fDataScalePerBit(4, nullptr), 1.0);
    EXPECT_DOUBLE_EQ(fDataStartValue(14, &rec), -150 / 5.31);
    EXPECT_EQ(fDataStartValue(14, nullptr), -150.0);
    EXPECT_EQ(fDataScalePerBit(13, &rec), 0.000244140625);
    EXPECT_EQ(fDataStartValue(13, &rec), -0.0001);
    EXPECT_EQ(fDataStartValue(70, &rec), 0.0);
    EXPECT_EQ(fDataStartValue(36, &rec), -32.768);
    EXPECT_EQ(fDataScalePerBit(88, &rec), 7.629743793203424e-06);
}

TEST(FloatingCounts, Words) {
    // In a word with a non-zero top digit e, the low 12 bits follow an implied leading 1 and are
    // shifted left by e - 1: 0x2234 is 0x1234 << 1 = 0x2468. The largest ordinary word, 0xFFFE, is
    // 0x1FFE << 14 = 0x7FF8000. 0xFFFF is kept for the count 0xFFFFFFFF, so larger counts stop at
    // 0xFFFE.
    const std::uint32_t counts[] = {0x1234,    0x2468,    0xFFFFFFFFu, 0x8000000, 0x7FF8000,
                                    0x7FFBFFF, 0x7FFC000, 0x7FFFFFF,   0};
    std::uint16_t words[9];
    rain_long_to_file(counts, 9, words);
    const std::uint16_t want[] = {0x1234, 0x2234, 0xFFFF, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(words[i], want[i]) << std::hex << counts[i];
    EXPECT_EQ(rain_file_to_long(0x2234), 0x2468u);
    EXPECT_EQ(rain_file_to_long(0xFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(rain_file_to_long(0xFFFE), 0x7FF8000u);
    // A zero or negative count must write nothing, so the marker value 7 has to survive both
    // calls.
    std::uint16_t untouched = 7;
    rain_long_to_file(counts, 0, &untouched);
    rain_long_to_file(counts, -3, &untouched);
    EXPECT_EQ(untouched, 7);

    // Every word comes back; every count gives the word just below it.
    for (unsigned w = 0; w < 65536; ++w) {
        const std::uint32_t c = rain_file_to_long(static_cast<std::uint16_t>(w));
        std::uint16_t back = 0;
        rain_long_to_file(&c, 1, &back);
        ASSERT_EQ(back, w);
    }
    // Grows by about a quarter each time, which visits each magnitude in few steps. The product c
    // * 5 cannot overflow 32 bits because c stays below 0x8000000.
    for (std::uint32_t c = 0; c < 0x8000000u; c = c * 5 / 4 + 1) {
        std::uint16_t w = 0;
        rain_long_to_file(&c, 1, &w);
        ASSERT_NE(w, 0xFFFF) << std::hex << c << ": never the sentinel below 0xFFFFFFFF";
        ASSERT_LE(rain_file_to_long(w), c);
        // Together with the check above this pins the word exactly: its count is not above c and
        // the next word's is. The top word is left out because the word after it is the sentinel,
        // not a larger count.
        if (w < 0xFFFE) {
            ASSERT_GT(rain_file_to_long(static_cast<std::uint16_t>(w + 1)), c);
        }
    }
    // The top counts just below 0x8000000 store as the largest ordinary word.
    for (std::uint32_t c = 0x7FFC000; c <= 0x7FFFFFF; ++c) {
        std::uint16_t w = 0;
        rain_long_to_file(&c, 1, &w);
        ASSERT_EQ(w, 0xFFFE) << std::hex << c;
    }
    const data_convert rec = record();
    EXPECT_EQ(iuser_to_data(37, &rec, 0x7FFD000 / 1000.0), 0xFFFE);
    EXPECT_EQ(iuser_to_data(13, &rec, 0x7FFD000 / 10000.0), 0xFFFE);
    EXPECT_EQ(iuser_to_data(37, &rec, 1e300), 0xFFFE);
    // Code 13 stores one more than the amount in ten-thousandths, so 4294967294 becomes the count
    // 0xFFFFFFFF, which the plain packing would turn into 0xFFFF.
    EXPECT_EQ(iuser_to_data(13, &rec, 4294967294.0 / 10000.0), 0xFFFE)
        << "the count 0xFFFFFFFF is no sentinel here";
    EXPECT_EQ(iuser_to_data(31, &rec, 1e300), 0xFFFE);
}

// The 16-bit to 8-bit and 8-bit to 16-bit rays against the single-value
// conversions through the physical value, for every code and input.
TEST(RayConversion, ThroughPhysicalValues) {
    const data_convert rec = record();
    std::vector<std::uint16_t> in16(65536);
    for (unsigned v = 0; v < 65536; ++v) in16[v] = static_cast<std::uint16_t>(v);
    std::vector<std::uint8_t> in8(256);
    for (unsigned v = 0; v < 256; ++v) in8[v] = static_cast<std::uint8_t>(v);
    std::vector<std::uint8_t> out8(65536);
    std::vector<std::uint16_t> out16(256);
    for (int code = 0; code <= 89; ++code) {
        // These six codes have their own direct scaling rather than going through the physical
        // value, and are covered by VelocityAndWidthScalings.
        if (code == 3 || code == 4 || code == 17 || code == 10 || code == 11 || code == 22) continue;
        SCOPED_TRACE(code);
        const int partner = idata_alt_type(code);
        if (idata_resolution(code) == 16) {
            convert_alt_data(code, 65536, in16.data(), out8.data(), &rec);
            // Word 0 is not converted through its physical value: it stays 0 in the other width,
            // which is checked on its own after the loop.
            for (unsigned v = 1; v < 65536; ++v) {
                const auto want = static_cast<std::uint8_t>(
                    iuser_to_data(partner, &rec, fdata_to_user(in16[v], code, &rec)));
                ASSERT_EQ(out8[v], want) << v;
            }
            EXPECT_EQ(out8[0], 0);
            // A short ray takes the path without tables.
            std::vector<std::uint8_t> short8(100);
            // Starts at 32700 so that the hundred words straddle 32768, the zero point of the
            // offset types, and must equal the long ray's results at the same places.
            convert_alt_data(code, 100, in16.data() + 32700, short8.data(), &rec);
            for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(short8[i], out8[32700 + i]) << i;
        } else {
            convert_alt_data(code, 256, in8.data(), out16.data(), &rec);
            for (unsigned v = 1; v < 256; ++v) {
                ASSERT_EQ(out16[v], iuser_to_data(partner, &rec, fdata_to_user(in8[v], code, &rec))) << v;
            }
            EXPECT_EQ(out16[0], 0);
            std::vector<std::uint16_t> short16(100);
            convert_alt_data(code, 100, in8.data() + 100, short16.data(), &rec);
            for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(short16[i], out16[100 + i]) << i;
        }
    }
}

// Rays of a type whose conversion reads the record: whatever tables are
// kept between calls, each ray follows its own record.
TEST(RayConversion, KeptTablesFollowTheRecord) {
    data_convert c_band;
    data_convert s_band;
    FillDataConvert(&c_band, 1000, 0, 531, 0, 0);
    FillDataConvert(&s_band, 1000, 0, 1070, 0, 0);
    std::vector<std::uint8_t> in8(300);
    std::vector<std::uint16_t> in16(5000);
    // 7 is odd, so the low byte of i * 7 takes all 256 values within the first 256 entries, zero
    // among them.
    for (std::size_t i = 0; i < in8.size(); ++i) in8[i] = static_cast<std::uint8_t>(i * 7);
    // Centred on the zero point, from 30268 to 35267. There is no zero word in it, so the 16-bit
    // check below needs no special case.
    for (std::size_t i = 0; i < in16.size(); ++i) in16[i] = static_cast<std::uint16_t>(32768 - 2500 + i);
    std::vector<std::uint16_t> out16(in8.size());
    std::vector<std::uint8_t> out8(in16.size());
    // Mixes repeats with changes in both directions, so a table kept from the previous ray is
    // reused where the record is the same and would give wrong words if it outlived a change of
    // wavelength.
    const data_convert* order[] = {&c_band, &c_band, &c_band, &s_band, &c_band, &s_band, &s_band, &c_band};
    for (const data_convert* rec : order) {
        ConvertDataFrom8(DB_KDP, static_cast<int>(in8.size()), in8.data(), out16.data(), rec);
        for (std::size_t i = 0; i < in8.size(); ++i) {
            const std::uint16_t want =
                in8[i] == 0 ? 0 : iuser_to_data(DB_KDP2, rec, fdata_to_user(in8[i], DB_KDP, rec));
            ASSERT_EQ(out16[i], want) << rec->wavelength << " " << i;
        }
        ConvertDataFrom16(DB_KDP2, static_cast<int>(in16.size()), in16.data(), out8.data(), rec);
        for (std::size_t i = 0; i < in16.size(); ++i) {
            const auto want =
                static_cast<std::uint8_t>(iuser_to_data(DB_KDP, rec, fdata_to_user(in16[i], DB_KDP2, rec)));
            ASSERT_EQ(out8[i], want) << rec->wavelength << " " << i;
        }
    }
}

TEST(RayConversion, VelocityAndWidthScalings) {
    data_convert rec = record();
    rec.nyquist_velocity = 16;
    rec.nyquist_width = 8;
    const std::uint8_t v8[] = {0, 1, 128, 200, 255};
    std::uint16_t v16[5];
    std::vector<std::uint8_t> long8(300);
    std::vector<std::uint16_t> long16(300);
    // Repeats the five values over 300 gates, so that the long ray's results can be compared with
    // those of a ray of only five.
    for (std::size_t i = 0; i < long8.size(); ++i) long8[i] = v8[i % 5];
    ConvertDataFrom8(3, 300, long8.data(), long16.data(), &rec);
    ConvertDataFrom8(3, 5, v8, v16, &rec);
    for (std::size_t i = 0; i < long8.size(); ++i) ASSERT_EQ(long16[i], v16[i % 5]) << "through the table";
    for (int i = 0; i < 5; ++i) {
        const std::uint16_t want =
            v8[i] == 0
                ? 0
                : static_cast<std::uint16_t>(std::floor((v8[i] - 128) * 100 * 16.0 / 127 + 0.5) + 0x8000);
        EXPECT_EQ(v16[i], want) << int(v8[i]);
    }
    EXPECT_EQ(v16[2], 0x8000);
    ConvertDataFrom8(17, 5, v8, v16, &rec);
    EXPECT_EQ(v16[4], 0x8000 + 7500) << "75 m/s in hundredths";
    ConvertDataFrom8(4, 5, v8, v16, &rec);
    // Width counts 256ths of its interval: 200 * 800 / 256 = 625 hundredths. Without a record,
    // below, the width becomes 0.
    EXPECT_EQ(v16[3], std::floor(200 * 100 * 8 / 256.0 + 0.5));
    ConvertDataFrom8(4, 5, v8, v16, nullptr);
    EXPECT_EQ(v16[3], 0);

    // 16 to 8 bits: within the Nyquist interval as the 8-bit rule has it,
    // beyond it held to the ends instead of wrapping around.
    const std::uint16_t w16[] = {0, 32768, 32768 + 810, 32768 - 810, 32768 + 1600, 32768 + 5000, 32768 - 5000,
                                 1, 65535};
    std::uint8_t w8[10];
    std::memset(w8, 0xEE, sizeof w8);
    ConvertDataFrom16(10, 9, w16, w8, &rec);
    const int want10[] = {0, 128, 128 + 64, 128 - 64, 254, 254, 1, 1, 254};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(w8[i], want10[i]) << w16[i];
    EXPECT_EQ(w8[9], 0xEE) << "nothing past the count";
    // Corrected velocity: 0.59 m/s a step, so +-75 m/s.
    const std::uint16_t c16[] = {0, 32768, 32768 + 810, 32768 + 5000, 32768 + 20000, 32768 - 20000};
    ConvertDataFrom16(22, 6, c16, w8, &rec);
    EXPECT_EQ(w8[1], 128);
    // The step is 7500 / 127 = 59.055 hundredths whatever the record's interval is: 810 gives 14
    // steps and 5000 gives 85, while 20000 is held to the end.
    EXPECT_EQ(w8[2], static_cast<int>(std::floor(810 / 59.05511811023622 + 0.5)) + 128);
    EXPECT_EQ(w8[3], 128 + 85);
    EXPECT_EQ(w8[4], 254);
    EXPECT_EQ(w8[5], 1);
    data_convert still = rec;
    still.nyquist_velocity = 0;
    ConvertDataFrom16(10, 3, w16, w8, &still);
    EXPECT_EQ(w8[1], 128) << "no interval: zero velocity";
    // With a zero interval only zero velocity stays at 128; a positive speed goes to the top word.
    EXPECT_EQ(w8[2], 254);

    const std::uint16_t wide[] = {0, 1, 100, 300, 400, 1000, 60000};
    std::uint8_t narrow[8];
    std::memset(narrow, 0xEE, sizeof narrow);
    ConvertDataFrom16(11, 7, wide, narrow, &rec); // k = 256 / 800
    // 1 * 0.32 would round to 0, which is kept for a zero input, so it is raised to 1; 1000 * 0.32
    // = 320 is held to 254.
    const int want11[] = {0, 1, 32, 96, 128, 254, 254};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(narrow[i], want11[i]) << wide[i];
    EXPECT_EQ(narrow[7], 0xEE);
    ConvertDataFrom16(11, 3, wide, narrow, nullptr);
    EXPECT_EQ(narrow[2], 1) << "no width: the smallest";
}

TEST(RayConversion, OddCountsWriteOnlyTheCount) {
    const data_convert rec = record();
    const std::uint16_t in[3] = {32768, 33000, 40000};
    // The fourth byte is a guard: a loop that handled gates in pairs or blocks would overwrite it
    // when given three.
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ConvertDataFrom16(9, 3, in, out, &rec);
    EXPECT_EQ(out[0], 64);
    EXPECT_EQ(out[3], 0xEE);
    ConvertDataFrom16(9, 0, in, out, &rec);
    ConvertDataFrom16(9, -1, in, out, &rec);
    EXPECT_EQ(out[3], 0xEE);
    std::uint16_t wide[2] = {0xEEEE, 0xEEEE};
    const std::uint8_t narrow[1] = {128};
    ConvertDataFrom8(13, 1, narrow, wide, &rec);
    EXPECT_EQ(wide[0], 1) << "a code without a partner";
    EXPECT_EQ(wide[1], 0xEEEE);
}

TEST(ScaleLimits, StartAndStep) {
    EXPECT_EQ(fDataScaleStepLimit(56, 0.5), 1);
    EXPECT_EQ(fDataScaleStartLimit(59, -300), -273.15);
    EXPECT_EQ(fDataScaleStartLimit(14, 1e9), 1e9);
    EXPECT_EQ(fDataScaleStartLimit(200, -1e9), -1e9);
    // A NaN limit comes out as the upper bound, for the start and for the step alike, so it does
    // not reach the colour scale.
    EXPECT_EQ(fDataScaleStartLimit(2, NAN), 96);
    EXPECT_EQ(fDataScaleStepLimit(2, NAN), 50);
    struct Case {
        std::uint16_t code;
        double lo_start, hi_start, lo_step, hi_step;
    };
    // Each row gives the lowest and highest start, then the lowest and highest step. Code 3 allows
    // a step of 0, unlike the other rows.
    const Case cases[] = {
        {1, -32, 96, 0.1, 50},      {66, -32, 96, 0.1, 50},       {3, -327, 327, 0, 20},
        {41, -327, 327, 0.1, 20},   {11, 0, 100, 0.1, 20},        {12, -8, 8, 0.1, 8},
        {13, 0, 500, 0.1, 100},     {59, -273.15, 327, 0.1, 100}, {82, 0, 1, 0.1, 1},
        {29, 0, 255, 1, 128},       {30, 0, 65535, 1, 128},       {32, 0, 25, 0.1, 10},
        {70, 0, 65, 0.1, 65},       {35, -25, 25, 0.1, 25},       {36, -32, 32, 0.1, 32},
        {37, 0, 10000, 0.1, 10000}, {40, 0, 32, 0.1, 32},         {45, 0, 60, 0.1, 60},
        {68, 0, 60, 0.1, 10},       {86, 0, 5, 0.02, 0.5},        {88, -0.1, 0.4, 0.002, 0.05}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        EXPECT_EQ(fDataScaleStartLimit(k.code, -1e9), k.lo_start);
        EXPECT_EQ(fDataScaleStartLimit(k.code, 1e9), k.hi_start);
        EXPECT_EQ(fDataScaleStepLimit(k.code, -1e9), k.lo_step);
        EXPECT_EQ(fDataScaleStepLimit(k.code, 1e9), k.hi_step);
        const double mid = (k.lo_start + k.hi_start) / 2;
        // A start already inside the range must come back unchanged, hence the exact comparison
        // with the midpoint.
        EXPECT_EQ(fDataScaleStartLimit(k.code, mid), mid);
    }
    EXPECT_EQ(fDataScaleStepLimit(60, 1e9), 50);
    EXPECT_EQ(fDataScaleStartLimit(60, -1e9), -32);
    EXPECT_EQ(fDataScaleStepLimit(14, 1e9), 1e9) << "no limits";
}

} // namespace
