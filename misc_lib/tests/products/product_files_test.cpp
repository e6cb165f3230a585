// Product directories, site lookups, start names and display texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_types.h"
#include "message_codes.h"
#include "product_files.h"
#include "zarn/test/support.hpp"

namespace {

// Entries fill the table from index 0 and the remaining slots stay zero, which the lookups treat
// as empty. strncpy pads with NULs but adds none to a name that fills its field, so such a name is
// stored unterminated.
site_setup table_of(std::initializer_list<std::pair<const char*, const char*>> entries) {
    site_setup t{};
    int i = 0;
    for (const auto& [n16, n3] : entries) {
        std::strncpy(t.sites[i].site_name16, n16, sizeof t.sites[i].site_name16);
        std::strncpy(t.sites[i].site_name3, n3, sizeof t.sites[i].site_name3);
        ++i;
    }
    return t;
}

TEST(SiteLookups, TableOfFallbacks) {
    // Entry 2 is empty but has a stale short name; entry 3 repeats the local
    // site's long name.
    site_setup t = table_of({{"Local Site", "LOC"}, {"Far Away", "FAR"}, {"", "OLD"}, {"Local Site", "DUP"}});
    EXPECT_STREQ(sitename16_to_name3("Far Away", &t), "FAR");
    EXPECT_STREQ(sitename16_to_name3("Nowhere", &t), "LOC"); // unknown: the local site
    EXPECT_STREQ(sitename16_to_name3("", &t), "LOC");
    EXPECT_STREQ(sitename16_to_name3("Local Site", &t), "DUP"); // entry 0 is not searched
    EXPECT_STREQ(sitename16_to_name3("Far Away", nullptr), "XXX");
    EXPECT_EQ(sitename16_to_num("Far Away", &t), 1);
    // Number 0 means both the local site and not found, so a caller can't tell the two apart by
    // the number.
    EXPECT_EQ(sitename16_to_num("Nowhere", &t), 0);
    EXPECT_EQ(sitename16_to_num("Far Away", nullptr), 0);
    EXPECT_STREQ(sitename3_to_name16("FAR", &t), "Far Away");
    EXPECT_STREQ(sitename3_to_name16("ZZZ", &t), "XXXXXXXXXXXXXXXX"); // unknown: no local fallback
    EXPECT_STREQ(sitename3_to_name16("OLD", &t), "XXXXXXXXXXXXXXXX"); // empty entries skipped
    EXPECT_STREQ(sitename3_to_name16("LOC", &t), "XXXXXXXXXXXXXXXX");
    EXPECT_EQ(sitename3_to_num("DUP", &t), 3);
    EXPECT_EQ(sitename3_to_num("OLD", &t), 0);
    EXPECT_STREQ(sitenum_to_name16(0, &t), "Local Site");
    EXPECT_STREQ(sitenum_to_name16(2, &t), "XXXXXXXXXXXXXXXX");
    EXPECT_STREQ(sitenum_to_name16(128, &t), "XXXXXXXXXXXXXXXX");
    EXPECT_STREQ(sitenum_to_name3(1, &t), "FAR");
    EXPECT_STREQ(sitenum_to_name3(2, &t), "XXX");
    EXPECT_STREQ(sitenum_to_name3(200, &t), "XXX");
    EXPECT_STREQ(sitenum_to_name3(0, nullptr), "XXX");

    site_setup stale = table_of({{"", "STA"}});
    EXPECT_STREQ(sitenum_to_name3(0, &stale), "STA"); // even an empty entry 0
    EXPECT_STREQ(sitenum_to_name16(0, &stale), "XXXXXXXXXXXXXXXX");
}

TEST(SiteLookups, FullLengthFieldsCompareWhole) {
    site_setup t{};
    std::memset(t.sites[5].site_name16, 'A', sizeof t.sites[5].site_name16); // no NUL in the field
    std::memcpy(t.sites[5].site_name3, "AAAA", 4);
    // Twenty letters match this entry and twenty-one do not, so an unterminated field must be
    // compared at its full length and the searched name must end there too. The four-letter short
    // name follows the same rule: AAA is a prefix and finds nothing.
    EXPECT_EQ(sitename16_to_num(std::string(20, 'A').c_str(), &t), 5);
    EXPECT_EQ(sitename16_to_num(std::string(21, 'A').c_str(), &t), 0);
    EXPECT_EQ(sitename3_to_num("AAAA", &t), 5);
    EXPECT_EQ(sitename3_to_num("AAA", &t), 0);
}

// No range is checked here, so the tests can pass month 123 or day 200. The non-zero imills shows
// whether a function clears that field.
ymds_time time_of(int year, int mon, int day, int sec) {
    ymds_time t{};
    t.iyear = static_cast<std::uint16_t>(year);
    t.imon = static_cast<std::uint16_t>(mon);
    t.iday = static_cast<std::uint16_t>(day);
    t.isec = static_cast<std::uint32_t>(sec);
    t.imills = 0x0A5A;
    return t;
}

// Names go through two independent checks: lParseStartname must give back what went in, and
// Python's formatting of the same values must give the same text. The fixed seed makes a failure
// repeatable.
TEST(StartNames, RandomNamesMatchPythonAndParseBack) {
    std::mt19937 rng(26);
    const char* sites[] = {"ABC", "AB", "X", "QWE"};
    std::string script = "rows = [\n";
    std::vector<std::string> ours;
    for (int i = 0; i < 200; ++i) {
        const char* site = sites[rng() % 4];
        // Names keep two digits of the year, so the range is the hundred years that parse back
        // uniquely: 50 is read as 1950 and 49 as 2049.
        const int year = 1950 + static_cast<int>(rng() % 100);
        const int mon = 1 + static_cast<int>(rng() % 12);
        // The day is drawn without regard to the month, so 31 February can occur; formatter and
        // parser must both accept it.
        const int day = 1 + static_cast<int>(rng() % 31);
        const int sec = static_cast<int>(rng() % 86400);
        const int version = i % 3 == 0 ? 0 : static_cast<int>(rng() % 100);
        const ymds_time t = time_of(year, mon, day, sec);
        char buffer[ZARN_START_NAME_MAX + 1];
        ASSERT_EQ(lZarnStartNameV(buffer, site, &t, version), 0);
        ours.push_back(buffer);
        script += "('" + std::string(site) + "'," + std::to_string(year % 100) + "," + std::to_string(mon) +
                  "," + std::to_string(day) + "," + std::to_string(sec) + "," + std::to_string(version) +
                  "),\n";

        char parsed_site[8];
        ymds_time back = time_of(0, 0, 0, 0);
        back.imills = 0x1234;
        int parsed_version = -1;
        ASSERT_EQ(lParseStartname(buffer, parsed_site, sizeof parsed_site, &back, &parsed_version), 0)
            << buffer;
        // Short sites are padded on the left to three characters and the parser keeps the blanks:
        // X comes back as two blanks and X.
        EXPECT_EQ(std::string(parsed_site), std::string(3 - std::strlen(site), ' ') + site);
        EXPECT_EQ(back.iyear, year);
        EXPECT_EQ(back.imon, mon);
        EXPECT_EQ(back.iday, day);
        EXPECT_EQ(back.isec, static_cast<std::uint32_t>(sec));
        EXPECT_EQ(back.imills, 0x1234); // left as it was
        EXPECT_EQ(parsed_version, version);
    }
    // Seconds of the day are split as in 3661 // 3600 = 1, 3661 // 60 % 60 = 1 and 3661 % 60 = 1.
    // The version joins the tuple only when the format has a V part, as Python raises an error for
    // a left-over argument.
    script += "]\n"
              "for s, y, mo, d, t, v in rows:\n"
              "    f = '%3s%2.2d%2.2d%2.2d%2.2d%2.2d%2.2d.' if v == 0 else "
              "'%3s%2.2d%2.2d%2.2d%2.2d%2.2d%2.2dV%2.2d.'\n"
              "    a = (s, y, mo, d, t // 3600, t // 60 % 60, t % 60) + (() if v == 0 else (v,))\n"
              "    print(f % a)\n";
    const auto lines = zarn::test::python_lines(script);
    ASSERT_EQ(lines.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], lines[i]) << i;
}

TEST(StartNames, LimitedFields) {
    struct Case {
        const char* site;
        int mon, day, sec, version;
        const char* want;
        int result;
    };
    // Result 1 says that a number was changed to fit its two digits, though the name is still
    // written: 150 becomes 99, -3 becomes 00, and month 123 becomes 99, not 12. Cutting ABCDEFG to
    // ABC is not reported.
    const Case cases[] = {
        {"AB", 5, 6, 3661, 0, " AB260506010101.", 0},
        {"ABC", 5, 6, 0, 150, "ABC260506000000V99.", 1},
        {"ABC", 5, 6, 0, -3, "ABC260506000000V00.", 1},
        {"ABC", 123, 6, 0, 7, "ABC269906000000V07.", 1},
        {"ABC", 1, 200, 0, 0, "ABC260199000000.", 1},
        {"ABCDEFG", 1, 2, 0, 99, "ABC260102000000V99.", 0}, // never longer than 19
    };
    for (const auto& c : cases) {
        const ymds_time t = time_of(2026, c.mon, c.day, c.sec);
        char buffer[ZARN_START_NAME_MAX + 1 + 8];
        // Without a NUL written by the function the comparison would run on into the # fill and
        // fail.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(lZarnStartNameV(buffer, c.site, &t, c.version), c.result) << c.want;
        EXPECT_STREQ(buffer, c.want);
    }
    const ymds_time t = time_of(2026, 1, 2, 0);
    char buffer[ZARN_START_NAME_MAX + 1];
    EXPECT_EQ(lZarnStartName(buffer, "ABC", &t), 0);
    EXPECT_STREQ(buffer, "ABC260102000000.");
}

TEST(StartNames, ParseFailuresClearEverything) {
    const char* bad[] = {
        "ABC261306000000.",         // month 13
        "ABC260532000000.",         // day 32
        "ABC260506240000.",         // hour 24
        "ABC26050600000",           // too short
        "ABC2605060000x0.",         // not a digit
        "ABC260506000000V9x.",      // bad version
        "V12",                      // "V" but far too short
        "TOOLONGSITE260506000000.", // site part not shorter than its buffer
    };
    for (const char* name : bad) {
        // The outputs start non-empty so that clearing them shows. Unlike a successful parse, a
        // failed one also zeroes imills, which time_of sets to 0x0A5A.
        char site[8] = "junk";
        ymds_time t = time_of(2020, 1, 1, 5);
        int version = 7;
        EXPECT_EQ(lParseStartname(name, site, sizeof site, &t, &version), 1) << name;
        const ymds_time zero{};
        EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0) << name;
        EXPECT_STREQ(site, "") << name;
        EXPECT_EQ(version, 0) << name;
    }
    // The name ends at its first period; the rest is the caller's.
    char site[8];
    ymds_time t{};
    int version = 0;
    ASSERT_EQ(lParseStartname("XYZ490101235959V05.RAWABCD", site, sizeof site, &t, &version), 0);
    EXPECT_STREQ(site, "XYZ");
    EXPECT_EQ(t.iyear, 2049);
    EXPECT_EQ(t.isec, 86399u);
    EXPECT_EQ(version, 5);
}

TEST(DisplayTexts, Table) {
    EXPECT_STREQ(sdevice_name(6, 0), "ARCHIVE1");
    // The printed number is one more than the index, so index 11 gives WINDOW12; an unknown type
    // keeps its number and becomes UNKNOWN.
    EXPECT_STREQ(sdevice_name(3, 11), "WINDOW12");
    EXPECT_STREQ(sdevice_name(9, 0), "UNKNOWN1");
    EXPECT_STREQ(sdevice_name(-1, 0), "UNKNOWN1");
    EXPECT_STREQ(sProcessMode(3), "Running");
    EXPECT_STREQ(sProcessMode(10), "Retrieve");
    EXPECT_STREQ(sProcessMode(11), "???????");
    EXPECT_STREQ(sProcessMode(-1), "???????");
    EXPECT_STREQ(sDeviceStatus(6), "NoZARN");
    EXPECT_STREQ(sDeviceStatus(4), "??????");
    EXPECT_STREQ(sDeviceStatus(7), "??????");
    // The second argument comes first, as two digits, followed by the data name of the first.
    EXPECT_EQ(std::string(sIngestEnd(2, 3)), std::string("03") + sdata_name6(2));
    EXPECT_EQ(std::string(sIngestEnd(9, 12)), std::string("12") + sdata_name6(9));
}

class ProductDirs : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        user_lib_nls_init();
    }
};

// set_product_dir ends the process itself with code 1. The exit(0) after the call is reached if it
// returns, which fails the first two cases; the last one uses 3 and 4 so that its own verdict
// can't be mistaken for that exit.
TEST_F(ProductDirs, ReadOnceAndExitOnUnsetOrOverlong) {
    // Each case runs in a child, so the cache starts empty.
    EXPECT_EXIT(
        {
            setenv("ZARN_PRODUCT", "/data/product", 1);
            unsetenv("ZARN_PRODUCT_RAW");
            set_product_dir(15, nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Environment variable 'ZARN_PRODUCT_RAW' not defined");
    EXPECT_EXIT(
        {
            setenv("ZARN_PRODUCT", std::string(80, 'd').c_str(), 1);
            set_product_dir(1, nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "ZARN_PRODUCT");
    // Type 1 doesn't read ZARN_PRODUCT_RAW, so the change to /changed before the first raw request
    // still counts; after that the value is kept and /later is ignored. 15 + 65536 has the same
    // low 16 bits as 15 and gives the raw directory.
    EXPECT_EXIT(
        {
            setenv("ZARN_PRODUCT", std::string(79, 'd').c_str(), 1);
            setenv("ZARN_PRODUCT_RAW", "/raw", 1);
            char dir[PRODUCT_DIR_MAX + 1];
            const bool first = std::strlen(set_product_dir(1, dir)) == 79 && std::strlen(dir) == 79;
            setenv("ZARN_PRODUCT_RAW", "/changed", 1);
            const bool raw = std::strcmp(set_product_dir(15 + 65536, nullptr), "/changed") == 0;
            setenv("ZARN_PRODUCT_RAW", "/later", 1);
            const bool kept =
                std::strcmp(set_product_dir(15, dir), "/changed") == 0 && std::strcmp(dir, "/changed") == 0;
            std::exit(first && raw && kept ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

} // namespace
