// Binary angles, mid-points and sectors, the BCD word and the latitude and
// longitude texts.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "binary_angles.h"

namespace {

// Checks binary angles, in which a full turn is 65536 units for Bin2 and 2^32 for Bin4, so that
// integer wrap-around is the wrap of the circle. Conversions are tested at chosen edges, against a
// plain remainder written out in the test, and by round trips over all 65536 Bin2 values.
// Mid-point and sector tests then use arcs that cross 0. The last tests format latitudes and
// longitudes through the helpers lat() and lon() and parse such texts back to degrees.
TEST(BinaryAngles, EdgeValues) {
    EXPECT_EQ(iBin2FromFDeg(90), 16384);
    // 359.999 * 182.0444 is 65535.82, which rounds to 65536.
    EXPECT_EQ(iBin2FromFDeg(359.999), 0) << "65536 kept in 16 bits";
    // -5 degrees is -910.2 units, rounded to -910, and 65536 - 910 = 64626 = 0xFC72.
    EXPECT_EQ(iBin2FromFDeg(-5), 0xFC72);
    EXPECT_EQ(iBin2FromFDeg(360.0 * 1000 + 90), 16384) << "many turns wrap like the integer";
    EXPECT_EQ(iBin2FromFDeg(NAN), 0);
    EXPECT_EQ(iBin2FromFDeg(INFINITY), 0);
    EXPECT_EQ(iBin2FromRadian(-1.570796326794895), 0xC000);
    // Half a turn stays +180, and the next unit up becomes negative: the range is above -180 up to
    // 180.
    EXPECT_DOUBLE_EQ(fDegFromBin2(0x8000), 180.0);
    EXPECT_NEAR(fDegFromBin2(0x8001), -179.9945, 1e-4);
    EXPECT_NEAR(fElDegFromBin2(0xFC72), -5.0, 1e-2);
    // The elevation form splits the circle elsewhere, at 270 rather than 180, so 0xC000 stays 270
    // while 0xFC72 becomes about -5.
    EXPECT_DOUBLE_EQ(fElDegFromBin2(0xC000), 270.0);
    EXPECT_DOUBLE_EQ(fRadianFromBin2(0xC000), -16384 / 10430.378350470464);

    EXPECT_EQ(iBin4FromFDeg(-90), 0xC0000000u);
    EXPECT_EQ(iBin4FromFDeg(360), 0u);
    EXPECT_EQ(iBin4FromFDeg(-1e-300), 0u) << "just below 0 is a whole turn, which wraps";
    EXPECT_EQ(iBin4FromRadian(3.14159265358979), 0x80000000u);
    EXPECT_DOUBLE_EQ(fDegFromBin4(0x80000001u), 0x80000001u / 11930464.711111112 - 360);
    EXPECT_DOUBLE_EQ(fElDegFromBin4(0xC0000000u), 270.0);
    // In radians half a turn comes out as minus pi, unlike the +180 of the degree form.
    EXPECT_DOUBLE_EQ(fRadianFromBin4(0x80000000u), -2147483648.0 / 683565275.5764323);
}

// Around a turn either way (where the remainder is the value itself or
// needs the division) and far out, against the plain remainder.
TEST(BinaryAngles, Bin2WrapsAsThePlainRemainder) {
    auto plain = [](double deg) {
        double m = std::fmod(std::floor(deg * 182.04444444444445 + 0.5), 65536.0);
        // fmod() keeps the sign of its first argument, so negative angles are raised by one turn.
        // The value is then a whole number from 0 to 65535, which the casts keep.
        if (m < 0) m += 65536.0;
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(m));
    };
    for (const double base : {0.0, 360.0, -360.0, 720.0, -720.0, 3.6e8, -3.6e8}) {
        // One Bin2 unit is about 0.0055 degrees, so steps of 0.001 over 0.6 degrees either side
        // pass many rounding edges.
        for (int step = -600; step <= 600; ++step) {
            const double deg = base + step * 0.001;
            ASSERT_EQ(iBin2FromFDeg(deg), plain(deg)) << deg;
        }
    }
    // 359.99725 degrees is 65535.4994 units, just short of the half that would round up to a whole
    // turn.
    for (const double deg : {-0.0, 1e-300, -1e-300, 359.99725, -359.99725, 1e15, -1e15, 1e300})
        EXPECT_EQ(iBin2FromFDeg(deg), plain(deg)) << deg;
}

TEST(BinaryAngles, EveryBin2SurvivesDegreesAndRadians) {
    for (unsigned a = 0; a < 65536; ++a) {
        const auto b = static_cast<std::uint16_t>(a);
        ASSERT_EQ(iBin2FromFDeg(fPDegFromBin2(b)), b) << a;
        ASSERT_EQ(iBin2FromFDeg(fDegFromBin2(b)), b) << a;
        ASSERT_EQ(iBin2FromFDeg(fElDegFromBin2(b)), b) << a;
        ASSERT_EQ(iBin2FromRadian(fRadianFromBin2(b)), b) << a;
        const double deg = fDegFromBin2(b);
        ASSERT_TRUE(deg > -180 && deg <= 180) << a;
        const double el = fElDegFromBin2(b);
        ASSERT_TRUE(el > -90 && el <= 270) << a;
        // A Bin2 shifted up 16 bits is the same Bin4 angle.
        ASSERT_EQ(iBin4FromFDeg(fPDegFromBin2(b)), a << 16) << a;
    }
}

TEST(BinaryAngles, Bin4FromDegreesIsEvenAndRoundsHalfUp) {
    for (double deg = -720; deg <= 720; deg += 0.37) {
        const std::uint32_t v = iBin4FromFDeg(deg);
        // The result is twice a number rounded to 31 bits, so its lowest bit is 0. The factor
        // 5965232.3556 below is 2^31 / 360.
        ASSERT_EQ(v & 1u, 0u) << deg;
        double d = std::fmod(deg, 360.0);
        if (d < 0) d += 360;
        const double expected = 2 * std::floor(d * 5965232.355555556 + 0.5);
        // Just under 360 degrees the expected value can reach 2^32, which a 32-bit integer cannot
        // hold. The 64-bit step makes it wrap to 0.
        ASSERT_EQ(v, static_cast<std::uint32_t>(static_cast<std::uint64_t>(expected))) << deg;
        ASSERT_EQ(iBin4FromRadian(deg / 57.29577951308238) & 1u, 0u) << deg;
    }
}

TEST(BinaryAngles, MidPointsAndSectors) {
    EXPECT_EQ(iBin2NarrowMidPt(0xFF00, 0x0100), 0);
    EXPECT_EQ(iBin2OrderedMidPt(0xFF00, 0x0100), 0);
    EXPECT_EQ(iBin2NarrowMidPt(0x0100, 0xFF00), 0);
    // The ordered form goes upward from the first angle: from 0x0100 to 0xFF00 is 0xFE00, half of
    // it 0x7F00, which ends at 0x8000. The narrow form takes the short arc across 0 whichever end
    // comes first.
    EXPECT_EQ(iBin2OrderedMidPt(0x0100, 0xFF00), 0x8000);
    EXPECT_EQ(iBin2NarrowMidPt(0x1000, 0x1003), 0x1001) << "halves of odd arcs go down";

    // b is placed against the arc that runs upward from a to c. At the ends inside is -1 or 1
    // while encompassed is 0; off the arc both give the sign of the nearer end, -1 for a. in_row
    // is 1 on the arc, ends included.
    struct Case {
        std::uint16_t a, b, c;
        int inside, encompassed;
        std::int16_t in_row;
    };
    // In the rows across 0, 0x8000 is 0x7F00 from both ends, and the tie goes to a. 0x7000 is
    // nearer to c, 0x9000 nearer to a.
    const Case cases[] = {
        {100, 100, 200, -1, 0, 1},
        {100, 200, 200, 1, 0, 1},
        {100, 150, 200, 0, 0, 1},
        {100, 99, 200, -1, -1, 0},
        {100, 201, 200, 1, 1, 0},
        {0xFF00, 0x0010, 0x0100, 0, 0, 1},
        {0xFF00, 0x8000, 0x0100, -1, -1, 0},
        {0xFF00, 0x7000, 0x0100, 1, 1, 0},
        {0xFF00, 0x9000, 0x0100, -1, -1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << " " << k.b << " " << k.c);
        EXPECT_EQ(binside(k.a, k.b, k.c), k.inside);
        EXPECT_EQ(binEncompased(k.a, k.b, k.c), k.encompassed);
        EXPECT_EQ(lbin2_in_a_row(k.a, k.b, k.c), k.in_row);
    }
}

TEST(BinaryAngles, BcdWord) {
    // Four decimal digits in tenths of a degree: 0x1234 reads as 1234, or 123.4 degrees.
    EXPECT_EQ(iBin2FromBcd(0x1234), iBin2FromFDeg(123.4));
    EXPECT_EQ(iBin2FromBcd(0x3599), iBin2FromFDeg(359.9));
    EXPECT_EQ(iBin2FromBcd(0x0900), iBin2FromFDeg(90));
    EXPECT_EQ(iBin2FromBcd(0xC000), 0) << "bits above 13 are not read";
}

std::string lat(double deg) {
    char buf[16];
    // The fill keeps stray zero bytes on the stack from ending the text, so the zero must come
    // from the function.
    std::memset(buf, '#', sizeof buf);
    sLatFromDegrees(buf, sizeof buf, deg);
    return buf;
}

std::string lon(double deg) {
    char buf[16];
    sLonFromDegrees(buf, sizeof buf, deg);
    return buf;
}

TEST(LatLonText, FormatsDegreesAndTenthsOfMinutes) {
    EXPECT_EQ(lat(-33.5), " 33 30.0'S");
    EXPECT_EQ(lat(60.175), " 60 10.5'N");
    // Values beyond the pole are held at 90, and NAN gives 90 N as well. Longitudes are held at
    // 180 in the same way.
    EXPECT_EQ(lat(90.2), " 90  0.0'N");
    EXPECT_EQ(lat(-90), " 90  0.0'S");
    EXPECT_EQ(lat(NAN), " 90  0.0'N");
    EXPECT_EQ(lat(0), "  0  0.0'N");
    EXPECT_EQ(lat(5.99999), "  6  0.0'N") << "minutes that round to 60 carry";
    EXPECT_EQ(lon(181), "180  0.0'E");
    EXPECT_EQ(lon(-122.25), "122 15.0'W");
    EXPECT_EQ(lon(179.99), "179 59.4'E");

    // 11 bytes are exactly enough: ten characters and the terminating zero.
    char rad[11];
    sLatFromRadian(rad, sizeof rad, -33.5 / 57.29577951308238);
    EXPECT_STREQ(rad, " 33 30.0'S");
    sLonFromRadian(rad, sizeof rad, 1.0);
    EXPECT_STREQ(rad, " 57 17.7'E");

    char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    sLatFromDegrees(small, 4, 12.0);
    // The text is cut after 4 bytes and no zero is added, hence the comparison by length instead
    // of as a C string.
    EXPECT_EQ(std::string(small, 6), " 12 xx") << "at most len bytes";
}

TEST(LatLonText, ReadsDegreesMinutesSeconds) {
    struct Case {
        const char* text;
        double deg;
    };
    // The second text is split into two literals because the digits of 30 would otherwise be read
    // as part of the \xB0 escape. The last one shows that a fourth number is ignored.
    const Case cases[] = {
        {"45 30 00 W", -45.5},
        {"12\xB0"
         "30'",
         12.5},
        {"45N", 45.0},
        {"  33 30.0'S", -33.5},
        {"10 30 36\"", 10.51},
        {"+7 6", 7.1},
        {"w", -0.0},
        {"", 0.0},
        {"1 2 3 4", 1 + 2 / 60.0 + 3 / 3600.0},
    };
    for (const Case& k : cases) EXPECT_NEAR(fDegFromText(k.text), k.deg, 1e-12) << k.text;
    EXPECT_EQ(fDegFromText(nullptr), 0.0);

    // Only the first 79 characters are read: the W as the 80th does not count.
    std::string long_text = "20";
    // 2 + 76 = 78 characters so far, so the 1 is the 79th and is still read as minutes.
    long_text.append(76, ' ');
    long_text += "1W";
    EXPECT_DOUBLE_EQ(fDegFromText(long_text.c_str()), 20 + 1 / 60.0);
    EXPECT_DOUBLE_EQ(fDegFromText(lat(-33.5).c_str()), -33.5) << "reads what it writes";
}

} // namespace
