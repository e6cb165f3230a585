// Header mapping: fixed text fields, time stamps (against Python's
// calendar.timegm, in two zones), scans from ingest headers, and the
// identity a scan writes into ingest and product headers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "binary_angles.h"
#include "model/objects.hpp"
#include "rawprod/raw_product.hpp"
#include "rawscan_io.h"
#include "scan_test_support.hpp"
#include "ymds_time.h"
#include "zarn/test/support.hpp"

namespace {

namespace d = zarn::rawscan::detail;
using namespace rawscantest;
using Bytes = std::vector<unsigned char>;

// The copy goes through memcpy because the offset may not be aligned for T. As many bytes are
// written as T has, so callers spell out the width, as in set<std::int16_t>; a plain int literal
// would write four bytes and run into the next field. There is no bounds check.
template <class T>
void set(Bytes& b, std::size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}
// Counterpart of set. T cannot be deduced from the arguments, so each call names it, and its
// signedness decides how the bits read: -120 written as int16_t has to be read back as int16_t.
template <class T>
T at(const Bytes& b, std::size_t offset) {
    T v;
    std::memcpy(&v, &b[offset], sizeof v);
    return v;
}
// Takes exactly n bytes, blanks and NULs included, so a comparison covers the padding of a field
// as well as its text.
std::string text_at(const Bytes& b, std::size_t offset, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(&b[offset]), n);
}

// fstr2cstr turns a fixed-length field into a C string and cstr2fstr does the reverse; both return
// their destination.
TEST(FixedFields, BlankPaddedTextsAndBack) {
    struct Case {
        const char* field;
        int len;
        const char* text;
    };
    // Trailing blanks go and inner ones stay. A NUL ends the text at once: "AB\0CD" gives "AB",
    // while in "AB \0" the blank stands before the NUL and is kept. Length 0 gives an empty text
    // without reading the field.
    const Case to_text[] = {
        {"AB  ", 4, "AB"},   {"    ", 4, ""},     {"A B ", 4, "A B"}, {"ABCDEF", 4, "ABCD"},
        {"AB\0CD", 5, "AB"}, {"AB \0", 4, "AB "}, {"XY", 0, ""},
    };
    for (const Case& c : to_text) {
        SCOPED_TRACE(c.field);
        char dst[16];
        // The fill makes a forgotten terminator visible: without a NUL from fstr2cstr the text
        // would run on into the z's and the comparison would fail.
        std::memset(dst, 'z', sizeof dst);
        EXPECT_EQ(fstr2cstr(dst, c.field, c.len), dst);
        EXPECT_STREQ(dst, c.text);
    }
    const Case to_field[] = {{"AB  ", 4, "AB"}, {"ABCD", 4, "ABCDEF"}, {"    ", 4, ""}};
    for (const Case& c : to_field) {
        SCOPED_TRACE(c.text);
        char dst[8];
        std::memset(dst, 'z', sizeof dst);
        EXPECT_EQ(cstr2fstr(dst, c.text, c.len), dst);
        // Five bytes are compared for a field of four. The fifth must still be the fill, since a
        // NUL there would overwrite the neighbouring field of a real header.
        EXPECT_EQ(std::string(dst, 5), std::string(c.field, 4) + "z") << "no NUL after the field";
    }
    // A null destination comes back as null, and a null source leaves the destination as it was.
    EXPECT_EQ(fstr2cstr(nullptr, "A", 1), nullptr);
    char dst[4] = "xy";
    EXPECT_EQ(cstr2fstr(dst, nullptr, 2), dst);
    EXPECT_STREQ(dst, "xy");
}

// Milliseconds and flags share imills: values up to 999 fit below 0x400, where the flag bits used
// by these tests begin. Callers therefore combine them with |.
ymds_time ymds(int year, int month, int day, std::uint32_t seconds, std::uint16_t mills) {
    ymds_time t{};
    t.iyear = static_cast<std::uint16_t>(year);
    t.imon = static_cast<std::uint16_t>(month);
    t.iday = static_cast<std::uint16_t>(day);
    t.isec = seconds;
    t.imills = mills;
    return t;
}

// The flags act independently. 0x800 marks UTC and switches the minutes west off; 0x400 takes an
// hour off, with or without 0x800. West minutes are added to reach UTC, so 60 gives +3600 and -120
// gives -7200.
TEST(TimeStamps, FlagsAndMinutesWest) {
    struct Case {
        const char* what;
        std::uint16_t mills;
        int west;
        long shift;
        long usec;
    };
    const Case cases[] = {
        {"UTC with 250 ms ignores the minutes west", 0x800 | 250, 60, 0, 250000},
        {"local with 60 minutes west", 0, 60, 3600, 0},
        {"local daylight-saving time", 0x400 | 7, -120, -3600 - 7200, 7000},
        {"UTC flagged daylight-saving", 0x800 | 0x400, 300, -3600, 0},
        {"local flag of the zone only", 0x1000, 0, 0, 0},
    };
    const ymds_time base = ymds(2024, 5, 1, 12 * 3600, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ymds_time t = base;
        t.imills = c.mills;
        timeval out{};
        EXPECT_EQ(ymds_to_timeval(&out, &t, c.west), 0);
        // 1714564800 is 2024-05-01 12:00:00 UTC, the base stamp read without any shift. For the
        // daylight-saving row the result is 3600 + 7200 = 10800 seconds earlier.
        EXPECT_EQ(out.tv_sec, 1714564800L + c.shift);
        EXPECT_EQ(out.tv_usec, c.usec);
    }
}

// ymds_to_timeval must depend on the record alone and not on the zone of the process. The same
// stamps and the same expected values are therefore used under both TZ settings.
TEST(TimeStamps, AgainstCalendarTimegmInTwoZones) {
    // Around the daylight-saving changes of 2023 in Europe and at the ends
    // of days and years.
    struct Stamp {
        int y, m, d;
        std::uint32_t sec;
        std::uint16_t mills;
        int west;
    };
    // Six days, six times of day and four flag combinations make 144 stamps, all with 123 ms and
    // -120 minutes west, so a flag that leaked into the milliseconds would show in tv_usec.
    std::vector<Stamp> stamps;
    const int days[][3] = {{2023, 3, 26}, {2023, 10, 29}, {2023, 12, 31},
                           {2024, 2, 29}, {1970, 1, 1},   {2038, 1, 19}};
    for (const auto& day : days)
        for (std::uint32_t sec : {0u, 3599u, 3600u, 7200u, 10799u, 86399u})
            for (std::uint16_t flags : {0, 0x400, 0x800, 0xC00})
                stamps.push_back(
                    {day[0], day[1], day[2], sec, static_cast<std::uint16_t>(flags | 123), -120});

    // The script prints one line per stamp, in the order of the vector, so expected[i] belongs to
    // stamps[i]. C++ writes the masked flags as plain numbers, which Python takes as true when
    // they are not zero.
    std::ostringstream script;
    script << "import calendar\n";
    for (const Stamp& s : stamps)
        script << "print(calendar.timegm((" << s.y << "," << s.m << "," << s.d << "," << s.sec / 3600 << ","
               << (s.sec / 60) % 60 << "," << s.sec % 60 << ")) - (3600 if " << (s.mills & 0x400)
               << " else 0)"
               << " + (0 if " << (s.mills & 0x800) << " else " << s.west * 60 << "))\n";
    const std::vector<std::string> expected = zarn::test::python_lines(script.str());
    // A failed or shortened Python run stops here; the loop below indexes expected by the position
    // of the stamp.
    ASSERT_EQ(expected.size(), stamps.size());

    for (const char* zone : {"UTC", "Europe/Helsinki"}) {
        SCOPED_TRACE(zone);
        zarn::test::EnvScope env;
        env.set("TZ", zone);
        // The C library takes over a changed TZ when tzset is called, hence the call after setting
        // the variable and again after restoring it, so that later tests in this process see the
        // former zone.
        tzset();
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            const Stamp& s = stamps[i];
            const ymds_time t = ymds(s.y, s.m, s.d, s.sec, s.mills);
            timeval out{};
            ymds_to_timeval(&out, &t, s.west);
            ASSERT_EQ(std::to_string(out.tv_sec), expected[i])
                << s.y << "-" << s.m << "-" << s.d << " " << s.sec;
            ASSERT_EQ(out.tv_usec, 123000);
        }
        env.restore();
        tzset();
    }
}

// timeval_to_ymds cuts microseconds to whole milliseconds: 999999 becomes 999 and returns as
// 999000. It marks the record as UTC, so the 500 minutes west given on the way back must have no
// effect.
TEST(TimeStamps, UtcRecordsOfSecondsAndBack) {
    for (const time_t seconds : {time_t{0}, time_t{951782400}, time_t{1714564800 + 86399}}) {
        ymds_time t{};
        EXPECT_EQ(timeval_to_ymds(&t, seconds, 999999), 0);
        EXPECT_EQ(t.imills, 0x800 | 999);
        timeval back{};
        ymds_to_timeval(&back, &t, 500);
        EXPECT_EQ(back.tv_sec, seconds);
        EXPECT_EQ(back.tv_usec, 999000);
    }
    ymds_time t{};
    timeval_to_ymds(&t, 951782400 + 3661, 0); // 2000-02-29 01:01:01
    EXPECT_EQ(t.iyear, 2000);
    EXPECT_EQ(t.imon, 2);
    EXPECT_EQ(t.iday, 29);
    EXPECT_EQ(t.isec, 3661u);
}

// A task's ingest header with a site, a task and heights.
Bytes ingest_header(int ground, int antenna, std::int32_t altitude_cm) {
    // The tests treat the header as raw bytes at fixed offsets; 4884 is its full size and the 23
    // at offset 0 is the structure number the reader insists on. Bytes not set here stay zero.
    Bytes h(4884, 0);
    set<std::int16_t>(h, 0, 23);
    set<std::uint32_t>(h, 180, iBin4FromRadian(1.0));
    set<std::uint32_t>(h, 184, iBin4FromRadian(0.5));
    set<std::int16_t>(h, 188, static_cast<std::int16_t>(ground));
    set<std::int16_t>(h, 190, static_cast<std::int16_t>(antenna));
    set<std::int32_t>(h, 200, altitude_cm);
    std::memcpy(&h[2068], "VOLSCAN     ", 12);
    std::memcpy(&h[2080], "Long range", 10); // NUL-filled, as written
    // The site name fills its 16 bytes with blanks and has no NUL, while the description above
    // ends in NULs. The reader has to cope with both kinds of padding.
    std::memcpy(&h[162], "Kumpula         ", 16);
    const ymds_time t = ymds(2024, 5, 1, 3600, 0x800 | 500);
    std::memcpy(&h[100], &t, sizeof t);
    // If the reader applied these minutes, the time would move by 7200 seconds. The 0x800 flag in
    // the record above has to prevent that.
    set<std::int16_t>(h, 178, -120);
    return h;
}

TEST(ScanFromIngestHeader, PositionTextsAndTime) {
    struct Case {
        int ground, antenna;
        std::int32_t altitude_cm;
        double altitude;
    };
    // The centimetre altitude counts when it lies less than a metre from ground plus antenna
    // height, as it then only adds the fraction: 11099 against 110 m is 0.99 m off and gives
    // 110.99. At 11110 the gap is 1.10 m, so the sum 110 wins; the same happens for 0.
    const Case cases[] = {
        {100, 10, 11050, 110.5}, {100, 10, 11011, 110.11}, {100, 10, 10901, 109.01}, {100, 10, 11099, 110.99},
        {100, 10, 0, 110.0},     {100, 10, 11110, 110.0},  {0, 0, 99, 0.99},         {-5, 3, -200, -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude_cm);
        const Bytes h = ingest_header(c.ground, c.antenna, c.altitude_cm);
        ScanPtr scan(rawscan_new_from_ingest_header(h.data()));
        ASSERT_TRUE(scan);
        rposition_fixed fixed{};
        ASSERT_NE(rposition_get_fixed(rawscan_get_position(scan.get()), &fixed), nullptr);
        EXPECT_DOUBLE_EQ(fixed.altitude, c.altitude);
        EXPECT_EQ(fixed.height, c.antenna);
        // Angles are stored as 32-bit fractions of a circle, with a step of about 1.5e-9 radians,
        // so they return close to the input but not exactly.
        EXPECT_NEAR(fixed.latitude, 1.0, 1e-8);
        EXPECT_NEAR(fixed.longitude, 0.5, 1e-8);
    }
    const Bytes h = ingest_header(100, 10, 11050);
    ScanPtr scan(rawscan_new_from_ingest_header(h.data()));
    char text[96];
    EXPECT_STREQ(rawscan_get_name(scan.get(), text, sizeof text), "VOLSCAN");
    EXPECT_STREQ(rawscan_get_info(scan.get(), text, sizeof text), "Long range");
    EXPECT_STREQ(rawscan_get_site_name(scan.get(), text, sizeof text), "Kumpula");
    timeval stamp{};
    rawscan_get_time_stamp(scan.get(), &stamp);
    EXPECT_EQ(stamp.tv_sec, 1714525200L) << "a UTC record: the minutes west do not apply";
    EXPECT_EQ(stamp.tv_usec, 500000);
}

// EXPECT_DEATH runs the call in a child process and looks for the word in its error output, so the
// test process itself goes on.
TEST(ScanFromIngestHeaderDeathTest, AnotherStructureIsAProgrammingError) {
    Bytes h = ingest_header(0, 0, 0);
    set<std::int16_t>(h, 0, 27);
    EXPECT_DEATH(rawscan_new_from_ingest_header(h.data()), "Assertion");
}

// Antenna height 10.4 m and altitude 110.5 m have fractions on purpose: the headers hold whole
// metres, 10 for the antenna and 100 for the ground, next to an altitude of 11050 cm.
ScanPtr named_scan(const char* name, const char* site = "Kumpula") {
    const rposition_fixed fixed{1.0, -0.5, 10.4, 110.5};
    return ScanPtr(rawscan_new(name, "A description", site, nullptr, 0, &fixed));
}

// The letter index counts from A, so 2 gives _C and 24 gives _Y; -1 adds nothing. The field has 12
// bytes, so a longer name is cut to 10 to make room for the suffix, which is never lost. The main
// build also turns the name into capitals.
TEST(FinalizeGroup, TaskNamesWithGroupLetters) {
    struct Case {
        const char* name;
        int letter;
        const char* main_build;
        const char* vesk_build;
    };
    const Case cases[] = {
        {"volscan", 2, "VOLSCAN_C   ", "volscan_C   "},
        {"ABCDEFGHIJKL", 0, "ABCDEFGHIJ_A", "ABCDEFGHIJ_A"},
        {"ABCDEFGHIJKL", -1, "ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {"abcdefghijklmnop", -1, "ABCDEFGHIJKL", "abcdefghijkl"},
        {"ppi", 24, "PPI_Y       ", "ppi_Y       "},
        {"", 0, "_A          ", "_A          "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d::data_scan group;
        ScanPtr scan = named_scan(c.name);
        EXPECT_EQ(d::data_scan_finalize(&group, scan.get(), c.letter), 0);
        const Bytes h(group.ingest_hdr, group.ingest_hdr + 4884);
        EXPECT_EQ(text_at(h, 2068, 12), kVesk ? c.vesk_build : c.main_build);
    }
}

// Fields are filled with junk or given values that are too long beforehand, so that both the
// cutting and the clearing of leftovers can be seen.
TEST(FinalizeGroup, SiteDescriptionAttributesAndPosition) {
    d::data_scan group;
    std::memset(group.ingest_hdr + 2080, 'x', 80);
    // The header field has 16 bits, so only the low part of the count arrives: 65539 becomes 3.
    group.sweep_count = 65536 + 3;
    ScanPtr scan = named_scan("volscan", "A site name longer than 16");
    rawscan_add_int(scan.get(), "ZARN Scan Local Time Offset", -120);
    rawscan_add_string(scan.get(), "ZARN Scan Local Time Name", "EEST-long-name");
    rawscan_add_double(scan.get(), "isotherm_0C", 2.5);
    d::data_scan_finalize(&group, scan.get(), -1);
    const Bytes h(group.ingest_hdr, group.ingest_hdr + 4884);
    // The name is cut at 16 bytes with no NUL, and it goes into the header twice, at 162 and at
    // 144.
    EXPECT_EQ(text_at(h, 162, 16), "A site name long");
    EXPECT_EQ(text_at(h, 144, 16), "A site name long");
    EXPECT_EQ(text_at(h, 2080, 14), std::string("A description\0", 14));
    EXPECT_EQ(h[2080 + 79], 0) << "NUL-filled after the description";
    EXPECT_EQ(at<std::int16_t>(h, 160), -120);
    EXPECT_EQ(text_at(h, 236, 8), "EEST-lon");
    // The height is stored in metres above an offset of 32768: 2.5 km gives 32768 + 2500 = 35268.
    EXPECT_EQ(at<std::uint16_t>(h, 232), 35268);
    EXPECT_EQ(at<std::uint32_t>(h, 180), iBin4FromRadian(1.0));
    EXPECT_EQ(at<std::uint32_t>(h, 184), iBin4FromRadian(-0.5));
    EXPECT_EQ(at<std::int32_t>(h, 200), 11050);
    EXPECT_EQ(at<std::int16_t>(h, 190), 10);
    EXPECT_EQ(at<std::int16_t>(h, 188), 100);
    EXPECT_EQ(at<std::uint16_t>(h, 1430), 3);

    struct Iso {
        double km;
        int field;
    };
    // The sum wraps at 16 bits: 40 km gives 32768 + 40000 = 72768, less 65536 is 7232. Infinity
    // and NaN have no such value, and the 1234 already in the field has to stay.
    for (const Iso c :
         {Iso{-0.1, 32668}, Iso{0.0, 32768}, Iso{40.0, 7232}, Iso{kNaN, 1234}, Iso{kInf, 1234}}) {
        SCOPED_TRACE(c.km);
        d::data_scan g;
        std::memcpy(g.ingest_hdr + 232, "\xd2\x04", 2); // 1234
        ScanPtr s = named_scan("x");
        rawscan_add_double(s.get(), "isotherm_0C", c.km);
        d::data_scan_finalize(&g, s.get(), -1);
        std::uint16_t v;
        std::memcpy(&v, g.ingest_hdr + 232, 2);
        EXPECT_EQ(v, c.field);
    }
}

// Without a fixed position there is no split into ground and antenna. The whole altitude of 21.6 m
// becomes the antenna height, rounded to 22, with the ground at 0; the 7 set beforehand shows that
// this zero is really written.
TEST(FinalizeGroup, AMovingPositionGivesItsAltitudeAsAntennaHeight) {
    ScanPtr scan(rawscan_new("ship", nullptr, "Sea", nullptr, 1, nullptr));
    rposition_nav nav{};
    nav.latitude = 0.25;
    nav.longitude = 0.75;
    nav.altitude = 21.6;
    rawscan_get_position(scan.get())->nav.push_back(nav);
    d::data_scan group;
    std::memcpy(group.ingest_hdr + 188, "\x07\x00", 2);
    d::data_scan_finalize(&group, scan.get(), -1);
    const Bytes h(group.ingest_hdr, group.ingest_hdr + 4884);
    EXPECT_EQ(at<std::uint32_t>(h, 180), iBin4FromRadian(0.25));
    EXPECT_EQ(at<std::int32_t>(h, 200), 2160);
    EXPECT_EQ(at<std::int16_t>(h, 190), 22);
    EXPECT_EQ(at<std::int16_t>(h, 188), 0);

    // For the moving scan the product's position fields are cleared and not filled. The 0xAB
    // pattern separates bytes set to zero from bytes left alone, and the marks at 143 and 160 show
    // that clearing does not spill over.
    Bytes p(640, 0xAB);
    rawscan_fill_prod_radpos(p.data(), scan.get());
    EXPECT_EQ(at<std::uint32_t>(p, 440), 0u);
    EXPECT_EQ(at<std::uint32_t>(p, 444), 0u);
    EXPECT_EQ(at<std::int32_t>(p, 124), 0);
    EXPECT_EQ(at<std::int32_t>(p, 128), 0);
    for (const auto& [off, n] :
         {std::pair{144, 8}, std::pair{152, 4}, std::pair{158, 1}, std::pair{544, 16}, std::pair{572, 8}})
        for (int k = 0; k < n; ++k) EXPECT_EQ(p[static_cast<std::size_t>(off + k)], 0) << off + k;
    EXPECT_EQ(p[143], 0xAB);
    EXPECT_EQ(p[160], 0xAB);
}

constexpr char kName[17] = "product name 16b"; // the 16 bytes of a product name

// A scan whose first ray configuration has the given processor values.
ScanPtr scan_with(double prf, double rf, double pulse_width, int tx) {
    // The parameters are the values the product header tests vary; the rest is fixed. The sector
    // is 360 steps of 0.0174532925 radians, one degree each, so a full circle. rawscan_add_sweep
    // returns the sweep it was given on success.
    ScanPtr scan = named_scan("volscan");
    RayconfPtr rc(rayconf_new(40, tx, prf, rf, 13.3, 150, pulse_width, 70, -40, 0.011));
    const rmoment_range_mask mask = range_mask(10);
    const rmoment_scale scale = scale8();
    rayconf_add_moment(rc.get(), 4, &mask, &scale);
    const sweep_sector sector{0.0, 0.0174532925, 360};
    SweepconfPtr sc(sweepconf_new_ppi(&sector));
    sweepconf_add_rayconf(sc.get(), rc.get());
    rsweep* sweep = rsweep_new(sc.get());
    EXPECT_EQ(rawscan_add_sweep(scan.get(), sweep), sweep);
    return scan;
}

TEST(ProductHeader, FieldsFromTheScan) {
    ScanPtr scan = scan_with(1000.4, 5.6246e9, 2e-6, 4);
    Bytes p(640, 0);
    // Starting from all ones shows that unwanted bits are cleared too; merely setting bits would
    // leave 0xFFFF.
    set<std::uint16_t>(p, 98, 0xFFFF);
    char name[16];
    // Exactly 16 bytes and no NUL: the name is a fixed-size field, and filling the header must not
    // look for a terminator.
    std::memcpy(name, "PRODUCT-NAME-16B", 16);
    rawscan_fill_prod_header(p.data(), scan.get(), name, 30);
    EXPECT_EQ(at<std::int16_t>(p, 0), 27);
    EXPECT_EQ(at<std::int16_t>(p, 2), 8);
    EXPECT_EQ(at<std::int32_t>(p, 4), 0);
    EXPECT_EQ(at<std::uint16_t>(p, 98), 0x6082);
    EXPECT_EQ(text_at(p, 86, 12), "volscan     ");
    EXPECT_EQ(text_at(p, 332, 16), "PRODUCT-NAME-16B");
    EXPECT_EQ(text_at(p, 348, 8), std::string("10.1\0\0\0\0", 8));
    EXPECT_EQ(text_at(p, 422, 16), "Kumpula         ");
    EXPECT_EQ(at<std::int16_t>(p, 450), 10);
    EXPECT_EQ(at<std::int16_t>(p, 448), 100);
    EXPECT_EQ(at<std::int32_t>(p, 452), 1000);
    EXPECT_EQ(at<std::int16_t>(p, 464), 40);
    // Pulse width is in hundredths of a microsecond, so 2e-6 s gives 200. The wavelength is in
    // hundredths of a centimetre: the speed of light over 5.6246 GHz is 5.33 cm, hence 533.
    EXPECT_EQ(at<std::int32_t>(p, 456), 200);
    EXPECT_EQ(at<std::int32_t>(p, 480), 533);
    EXPECT_EQ(at<std::int16_t>(p, 504), 2);
    EXPECT_EQ(at<std::int16_t>(p, 502), 1);
    // The height is relative to the reference passed as the last argument: about 110 m less 30
    // leaves 80.
    EXPECT_EQ(at<std::int16_t>(p, 616), 80);
    EXPECT_EQ(at<std::int32_t>(p, 128), 0) << "not an RHI product";

    struct Pol {
        int tx, task;
    };
    // The transmit codes do not map in order: 3 stays 3, 4 becomes 2, 2 becomes 1, and both 1 and
    // 0 become 0.
    for (const Pol c : {Pol{3, 3}, Pol{4, 2}, Pol{2, 1}, Pol{1, 0}, Pol{0, 0}}) {
        ScanPtr s = scan_with(1000, 5.6e9, 1e-6, c.tx);
        Bytes q(640, 0);
        rawscan_fill_prod_header(q.data(), s.get(), name, 0);
        EXPECT_EQ(at<std::int16_t>(q, 504), c.task) << c.tx;
    }
}

// The fields start with values other than zero to tell "left alone" from "set to 0". A frequency
// that is NaN keeps the old wavelength, while an unusable PRF or pulse width is written as 0.
TEST(ProductHeader, ValuesThatAreNoNumbers) {
    ScanPtr scan = scan_with(kNaN, kNaN, kInf, 1);
    Bytes p(640, 0);
    set<std::int32_t>(p, 480, 777);
    set<std::int32_t>(p, 452, 5);
    set<std::int32_t>(p, 456, 5);
    rawscan_fill_prod_header(p.data(), scan.get(), kName, 0);
    EXPECT_EQ(at<std::int32_t>(p, 480), 777) << "no frequency: the wavelength stays";
    EXPECT_EQ(at<std::int32_t>(p, 452), 0);
    EXPECT_EQ(at<std::int32_t>(p, 456), 0);
}

// In an RHI product the radar's vertical place is given in thousandths of a pixel: 110 m is 11000
// cm, over 500 cm a pixel makes 22 pixels, so 22000. With reference 10 it is 10000 / 300, so
// 33333. A pixel size of 0 must give 0 and not divide.
TEST(ProductHeader, RadarHeightInAnRhiGrid) {
    struct Case {
        std::int32_t pixel_cm;
        int reference;
        std::int32_t y;
        std::int16_t height;
    };
    for (const Case c : {Case{500, 0, 22000, 110}, Case{300, 10, 33333, 100}, Case{0, 0, 0, 110}}) {
        SCOPED_TRACE(c.pixel_cm);
        const rposition_fixed fixed{0, 0, 10, 110};
        ScanPtr scan(rawscan_new("rhi", nullptr, "site", nullptr, 0, &fixed));
        Bytes p(640, 0);
        // The 2 makes this an RHI product. With 0 there, as in the test of the scan fields, the
        // position at 128 stays 0.
        set<std::int16_t>(p, 24, 2);
        set<std::int32_t>(p, 104, c.pixel_cm);
        set<std::int32_t>(p, 128, 99);
        rawscan_fill_prod_header(p.data(), scan.get(), kName, c.reference);
        EXPECT_EQ(at<std::int16_t>(p, 616), c.height);
        EXPECT_EQ(at<std::int32_t>(p, 128), c.y);
    }
}

} // namespace
