// Header builders against a reference built from the offset map by an
// independent script, and the small product helpers.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail/byte_fields.hpp"
#include "header_builders.h"
#include "../hex_text.hpp"
#include "zarn/test/support.hpp"

namespace {

using zarn::misc::detail::get;
using zarn::misc::detail::put;

// Builder and reference script start from the same random bytes, so a byte wrongly left alone or
// wrongly touched shows up like a miscalculated one. One site name fills sixteen characters and
// one is empty.
TEST(HeaderFromIngest, MatchesTheOffsetMapByteForByte) {
    std::mt19937 rng(106);
    struct Case {
        int type;
        std::int32_t y_scale;
        const char* site;
    };
    const Case cases[] = {{1, 100000, "Short site"},
                          {15, 100000, "Sixteen chars ok"},
                          {2, 25000, "RHI site"},
                          {2, 0, "RHI zero scale"},
                          {15, 3, "raw"},
                          {7, 5, ""}};
    for (const auto& c : cases) {
        std::vector<unsigned char> ingest(sizeof(ingest_header));
        for (auto& b : ingest) b = static_cast<unsigned char>(rng());
        put<std::int16_t>(ingest.data(), 626, 6); // a processor type of the plain noise formula
        product_hdr product;
        auto* bytes = reinterpret_cast<unsigned char*>(&product);
        for (std::size_t i = 0; i < sizeof product; ++i) bytes[i] = static_cast<unsigned char>(rng());
        put<std::int16_t>(&product, 24, static_cast<std::int16_t>(c.type));
        put<std::int32_t>(&product, 104, c.y_scale);
        const std::int16_t height = static_cast<std::int16_t>(rng() % 3000);
        // The builder works in place, so the starting header has to be saved as text before the
        // call, but after type and scale are set, or the script would begin from a different
        // header.
        const std::string before = hex(&product, sizeof product);
        HeaderFromIngestNoShare(&product, reinterpret_cast<const ingest_header*>(ingest.data()), c.site,
                                height);
        // The arguments are pasted into single-quoted Python literals, so a site name added to the
        // table must not hold a quote or a backslash. The empty first element of sys.argv stands
        // where the script name would be and puts the ingest bytes at index 1.
        const auto lines = zarn::test::python_lines(
            "import sys\nsys.argv = ['', '" + hex(ingest.data(), ingest.size()) + "', '" + before + "', '" +
            c.site + "', '" + std::to_string(height) +
            "']\nexec(open('" MISC_TEST_SCRIPTS "/products/header_reference.py').read())\n");
        ASSERT_EQ(lines.size(), 1u);
        const std::string ours = hex(&product, sizeof product);
        // Two hex digits stand for one byte, so byte 104 is found at characters 208 and 209.
        // Comparing byte by byte lets a failure name the header offset.
        for (std::size_t i = 0; i < sizeof product; ++i)
            ASSERT_EQ(ours.substr(2 * i, 2), lines[0].substr(2 * i, 2)) << "type " << c.type << " byte " << i;
    }
}

TEST(HeaderFromScratch, DefaultsWithAndWithoutTime) {
    product_hdr product;
    // The fill is neither zero nor blank, so the zeros and blanks expected below must have been
    // written by HeaderFromScratch.
    std::memset(&product, 0x5A, sizeof product);
    HeaderFromScratch(&product, nullptr, "Radar name 16 ch", "Site", "CFG");
    EXPECT_EQ(get<std::int16_t>(&product, 0), 27);
    EXPECT_EQ(get<std::int16_t>(&product, 2), 8);
    EXPECT_EQ(get<std::int32_t>(&product, 4), 640);
    EXPECT_EQ(get<std::int16_t>(&product, 10), 1);
    EXPECT_EQ(get<std::int16_t>(&product, 12), 26); // the configuration's header
    EXPECT_EQ(get<std::int32_t>(&product, 16), 320);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&product) + 406, 16), "Radar name 16 ch");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&product) + 332, 16), "Site            ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&product) + 74, 12), "CFG         ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&product) + 348, 8), std::string("10.1\0\0\0\0", 8));
    EXPECT_NE(get<std::uint16_t>(&product, 12 + 20 + 6), 0); // the current year
    for (std::size_t off : {364u, 368u, 372u, 624u, 628u})
        EXPECT_EQ(get<std::int32_t>(&product, off), 0) << off;
    EXPECT_EQ(get<std::int16_t>(&product, 404), 0);
    EXPECT_EQ(get<std::int16_t>(&product, 438), 0);
    EXPECT_EQ(get<std::int32_t>(&product, 452), 500);
    EXPECT_EQ(get<std::int16_t>(&product, 502), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&product) + 466, 12), std::string(12, ' '));

    full_time_spec time{};
    time.Ymds.iyear = 2026;
    time.Ymds.imon = 12;
    time.Ymds.iday = 17;
    time.iMinutesWest = -60;
    time.iLocalWest = -60;
    std::memcpy(time.sLocalTZName, "CET", 3);
    HeaderFromScratch(&product, &time, "R", "S", "N");
    EXPECT_EQ(get<std::uint16_t>(&product, 364 + 6), 2026);
    EXPECT_EQ(get<std::uint16_t>(&product, 12 + 32 + 6), 2026);
    EXPECT_EQ(get<std::uint16_t>(&product, 12 + 44 + 6), 2026);
    EXPECT_EQ(get<std::int16_t>(&product, 438), -60);
    EXPECT_STREQ(reinterpret_cast<char*>(&product) + 624, "CET");
}

TEST(Helpers, RawMaskLevelsAndDwell) {
    // Six different values make a swapped word show up. The second word goes to offset 20 rather
    // than 4, and the sixth to 36; those in between are covered by reading the mask back.
    dsp_data_mask mask{{1, 2, 3, 4, 5, 6}}, back{};
    unsigned char psi[80] = {};
    PutRawPsiMask(psi, &mask);
    EXPECT_EQ(get<std::uint32_t>(psi, 0), 1u);
    EXPECT_EQ(get<std::uint32_t>(psi, 20), 2u);
    EXPECT_EQ(get<std::uint32_t>(psi, 36), 6u);
    GetRawPsiMask(&back, psi);
    EXPECT_EQ(std::memcmp(&mask, &back, sizeof mask), 0);

    // The fields give a lowest level of 1000, a step of 500, 10 levels and surfaces of 20 by 30
    // pixels at 16 bits, which is 1200 bytes per surface.
    product_configuration pcf{};
    put<std::int16_t>(&pcf, 12, 3);
    put<std::int32_t>(&pcf, 168, 1000);
    put<std::int32_t>(&pcf, 96, 500);
    put<std::int32_t>(&pcf, 108, 10);
    put<std::int32_t>(&pcf, 100, 20);
    put<std::int32_t>(&pcf, 104, 30);
    put<std::int16_t>(&pcf, 130, 16);
    struct Level {
        std::int32_t want, height, offset;
    };
    // The wanted height goes to the nearest level, halves upwards: 1240 is 0.48 steps up and gives
    // 1000, 1250 is 0.5 steps up and gives 1500 with an offset of one surface. Heights beyond
    // either end take the end level, so 999999 gives 1000 + 9 * 500 = 5500.
    for (const Level& l : {Level{1240, 1000, 0}, Level{1250, 1500, 1200}, Level{999999, 5500, 9 * 1200},
                           Level{-5000, 1000, 0}}) {
        unsigned char request[16] = {};
        put(request, 12, l.want);
        std::int32_t offset = -1;
        EXPECT_EQ(iGet3DHeight(&pcf, request, &offset), l.height) << l.want;
        EXPECT_EQ(offset, l.offset) << l.want;
    }
    EXPECT_EQ(i2d_surface_count(&pcf), 10);
    put<std::int32_t>(&pcf, 108, 99);
    EXPECT_EQ(i2d_surface_count(&pcf), 50);
    put<std::int16_t>(&pcf, 12, 1);
    EXPECT_EQ(i2d_surface_count(&pcf), 1);

    struct Dwell {
        int type;
        std::size_t offset;
        std::int32_t value;
        int want;
    };
    // For type 7, 60 gives a full hour, 61 is taken as seconds, and 3601 is cut to 3600. Type 1
    // gets the hour although the same bytes hold 61.
    for (const Dwell& d :
         {Dwell{7, 6, 60, 3600}, Dwell{7, 6, 61, 61}, Dwell{7, 6, 3601, 3600}, Dwell{1, 6, 61, 3600}}) {
        unsigned char u[80] = {};
        put<std::uint16_t>(u, d.offset, static_cast<std::uint16_t>(d.value));
        EXPECT_EQ(iGetRainDwellSeconds(d.type, u), d.want) << d.type << " " << d.value;
    }
    unsigned char rainn[80] = {};
    put<std::int16_t>(rainn, 10, 2);
    put<std::uint16_t>(rainn, 6, 30);
    put<std::int32_t>(rainn, 24, 1800);
    // Two hours make 7200 seconds. The 30 from offset 6 is added while offset 24 holds 1800, but
    // not once it holds 3600.
    EXPECT_EQ(iGetRainDwellSeconds(8, rainn), 7200 + 30);
    put<std::int32_t>(rainn, 24, 3600);
    EXPECT_EQ(iGetRainDwellSeconds(8, rainn), 7200);
    unsigned char catchment[80] = {};
    put<std::int32_t>(catchment, 4, 1);
    put<std::uint16_t>(catchment, 44, 900);
    // The 900 at offset 44 counts only after offset 52 is set: first 3600, then 3600 + 900 = 4500.
    EXPECT_EQ(iGetRainDwellSeconds(13, catchment), 3600);
    put<std::int32_t>(catchment, 52, 1);
    EXPECT_EQ(iGetRainDwellSeconds(13, catchment), 4500);
}

TEST(DisplayTime, Conversions) {
    ymds_time local{};
    local.iyear = 2026;
    local.imon = 6;
    local.iday = 1;
    local.isec = 12 * 3600;
    local.imills = YMDS_FLG_DST;
    ymds_time out{};
    int minutes = 0;
    // Daylight saving takes an hour off the 300 minutes west, leaving 240, so 12:00 local becomes
    // 16:00 UTC.
    BuildDisplayYmds(&out, &minutes, DISPLAY_TZ_CONVERT | DISPLAY_UTC, &local, 300);
    EXPECT_EQ(minutes, 240);
    EXPECT_EQ(out.isec, 16u * 3600);
    EXPECT_EQ(out.imills, YMDS_FLG_UTC);

    ymds_time utc = out;
    // YMDS_FLG_LDST on a UTC time says that local time has daylight saving; the way back therefore
    // uses 240 minutes as well and ends at 12:00 with the DST flag set.
    utc.imills = YMDS_FLG_UTC | YMDS_FLG_LDST;
    BuildDisplayYmds(&out, &minutes, DISPLAY_TZ_CONVERT, &utc, 300);
    EXPECT_EQ(minutes, -240);
    EXPECT_EQ(out.isec, 12u * 3600);
    EXPECT_EQ(out.imills, YMDS_FLG_LDST | YMDS_FLG_DST);

    BuildDisplayYmds(&out, &minutes, DISPLAY_UTC, &local, 300); // no conversion asked
    EXPECT_EQ(minutes, 0);
    EXPECT_EQ(std::memcmp(&out, &local, sizeof out), 0);

    product_hdr product{};
    std::memcpy(reinterpret_cast<char*>(&product) + 44, &local, sizeof local);
    put<std::int16_t>(&product, 438, 300);
    put<std::int16_t>(&product, 404, 300);
    std::memcpy(reinterpret_cast<char*>(&product) + 624, "EST", 3);
    char zone[16] = {};
    // With conversion the zone text is UTC and the minutes are 300 - 60; with no flags the
    // header's own zone name comes out and the shift is 0.
    BuildDisplayTime(&out, zone, &minutes, DISPLAY_TZ_CONVERT | DISPLAY_UTC, &product);
    EXPECT_STREQ(zone, "UTC");
    EXPECT_EQ(minutes, 240);
    BuildDisplayTime(&out, zone, &minutes, 0, &product);
    EXPECT_STREQ(zone, "EST");
    EXPECT_EQ(minutes, 0);
}

} // namespace
