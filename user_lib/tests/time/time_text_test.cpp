// Time texts (each into a buffer of exactly its stated size), parsing and
// the time-stamped line logger.
#include <cstdio>
#include <cstring>
#include <string>

#include "message_codes.h"
#include "../support/clock_seam.hpp"
#include "zarn/test/support.hpp"
#include "ymds_time.h"

namespace {

// Runs write into a buffer of exactly size bytes followed by sentinels.
template <class Write>
std::string exact(std::size_t size, Write write) {
    // The caller's size must stay below 64, so that the sentinel at buf[size] still lies inside
    // the array.
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    write(buf);
    // The two checks together pin the terminator to the last byte of the stated size: for size 9
    // the text has 8 characters, byte 8 is the zero and byte 9 still holds '#'.
    EXPECT_EQ(buf[size], '#') << "wrote past " << size << " bytes";
    EXPECT_EQ(std::strlen(buf), size - 1) << "the text fills its buffer";
    return buf;
}

TEST(TimeText, ClockTexts) {
    // 359999 is 99 * 3600 + 59 * 60 + 59, the last second whose hours fit two digits; one more
    // gives 100 hours, and each field turns to stars.
    EXPECT_EQ(exact(9, [](char* b) { shhmmss_r(359999, b); }), "99:59:59");
    EXPECT_EQ(exact(9, [](char* b) { shhmmss_r(360000, b); }), "**:**:**");
    EXPECT_EQ(exact(9, [](char* b) { shhmmss_r(47045, b); }), "13:04:05");
    EXPECT_EQ(exact(9, [](char* b) { shhmmss_r(90000, b); }), "25:00:00") << "hours not reduced";
    EXPECT_EQ(exact(6, [](char* b) { shhmm_r(47045, b); }), "13:04");
    EXPECT_EQ(exact(6, [](char* b) { shhmm_r(4000000, b); }), "**:**");
    // The clock and the milliseconds are checked for range separately: 1000 stars out only the
    // last three places, and 360000 seconds below stars out only the clock.
    EXPECT_EQ(exact(13, [](char* b) { shhmmssmmm_r(0, 1000, b); }), "00:00:00.***");
    EXPECT_EQ(exact(13, [](char* b) { shhmmssmmm_r(47045, 7, b); }), "13:04:05.007");
    EXPECT_EQ(exact(13, [](char* b) { shhmmssmmm_r(360000, 7, b); }), "**:**:**.007");
    // 93784 is 86400 + 2 * 3600 + 3 * 60 + 4; the 4 seconds are dropped. The day is padded with a
    // blank, not a zero.
    EXPECT_EQ(exact(10, [](char* b) { sddhhmm_r(93784, b); }), " 1D 02:03");
    EXPECT_EQ(exact(10, [](char* b) { sddhhmm_r(8639999, b); }), "99D 23:59");
    EXPECT_EQ(exact(10, [](char* b) { sddhhmm_r(8640000, b); }), " *D **:**");
}

TEST(TimeText, DateTexts) {
    EXPECT_EQ(exact(12, [](char* b) { sddmonyyyy_r(2024, 1, 5, b); }), " 5 JAN 2024");
    EXPECT_EQ(exact(12, [](char* b) { sddmonyyyy_r(2024, 12, 31, b); }), "31 DEC 2024");
    // Uncut, the text would be " 5 xxx 12345", 12 characters and a terminator, one byte more than
    // the buffer holds.
    EXPECT_EQ(exact(12, [](char* b) { sddmonyyyy_r(12345, 13, 5, b); }), " 5 xxx 1234") << "cut to 11";
    EXPECT_STREQ(sMonth3(0), "xxx");
    EXPECT_STREQ(sMonth3(6), "JUN");
    // The milliseconds share their field with higher bits: 0x1400 is set beside the 7, and the
    // texts below must still show .007.
    const ymds_time t{47045, static_cast<std::uint16_t>(0x1400 | 7), 2024, 1, 5};
    EXPECT_EQ(exact(21, [&](char* b) { shhmmssddmonyyyy_r(&t, b); }), "13:04:05  5 JAN 2024");
    EXPECT_EQ(exact(25, [&](char* b) { shhmmssmmm_ddmonyyyy(&t, b); }), "13:04:05.007  5 JAN 2024");
    EXPECT_EQ(exact(18, [&](char* b) { shhmmddmonyyyy_r(&t, b); }), "13:04  5 JAN 2024");
    serv_ymds_time s;
    ServFromYmds(&s, &t);
    // Truncation, not rounding, is expected: 7.999 ms still prints as .007.
    s.iusec += 999; // microseconds below a millisecond do not show
    EXPECT_EQ(exact(21, [&](char* b) { shhmmssddmonyyyy_serv_r(&s, b); }), "13:04:05  5 JAN 2024");
    EXPECT_EQ(exact(25, [&](char* b) { shhmmssmmm_ddmonyyyy_serv(&s, b); }), "13:04:05.007  5 JAN 2024");
    EXPECT_EQ(exact(18, [&](char* b) { shhmmddmonyyyy_serv_r(&s, b); }), "13:04  5 JAN 2024");
}

TEST(TimeText, Parsing) {
    struct Case {
        const char* text;
        int hms;
        int dhms;
    };
    // Absent fields count as 0, and the two parsers weigh the first field differently: "12.30" is
    // 12 h 30 min to ihhmmss but 12 days 30 h to iddhhmmss. In "1D02:03:04" ihhmmss takes 1, 3 and
    // 4 (3784), as the 02 stuck to the D is lost to it, while iddhhmmss reads all four fields.
    // 596523:14:7 is exactly 2147483647 seconds, so one second more gives 0.
    const Case cases[] = {
        {"13:04:05", 47045, 13 * 86400 + 4 * 3600 + 5 * 60},
        {"1 2 3 4", 3723, 93784},
        {"1D 02:03:04", 3723, 93784},
        {"1D02:03:04", 3784, 93784},
        {"12.30", 45000, 12 * 86400 + 30 * 3600},
        {"5", 18000, 5 * 86400},
        {"", 0, 0},
        {"  ,::  ", 0, 0},
        {"01:00:00        99", 3600, 86400}, // beyond 15 characters
        // Results and fields beyond an int are refused as no number, never wrapped.
        {"999999:0:0", 0, 0},
        {"596523:14:7", 2147483647, 0},
        {"596523:14:8", 0, 0},
        {"-596523:-14:-8", -2147483647 - 1, 0},
        {"99999999999:0:1", 0, 0},
        {"24855 3:14:7", 89478194, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ihhmmss(c.text), c.hms);
        EXPECT_EQ(iddhhmmss(c.text), c.dhms);
    }
    // Only the first three letters count, in either case; fewer than three match no month.
    for (const char* m : {"jan", "January", "JAN 5", "jAn"}) EXPECT_EQ(imonth_from_txt(m), 1) << m;
    EXPECT_EQ(imonth_from_txt("dec"), 12);
    EXPECT_EQ(imonth_from_txt("ja"), 0);
    EXPECT_EQ(imonth_from_txt("xyz"), 0);
}

TEST(TimeText, ParseFullStamps) {
    ymds_time t{1, 0x1234, 1, 1, 1};
    shmsdmy_to_ymds("13:04:05 5 JAN 2024", &t);
    EXPECT_EQ(t.isec, 47045u);
    EXPECT_EQ(t.iday, 5);
    EXPECT_EQ(t.imon, 1);
    EXPECT_EQ(t.iyear, 2024);
    EXPECT_EQ(t.imills, 0x1234) << "milliseconds and flags are left alone";
    // Commas separate as well as blanks and colons do, and a field after the year is ignored.
    shmsdmy_to_ymds("23,59,59,31,dec,1999,extra", &t);
    EXPECT_EQ(t.isec, 86399u);
    EXPECT_EQ(t.imon, 12);
    EXPECT_EQ(t.iyear, 1999);
    shmsdmy_to_ymds("13:04:05 5 JAN", &t);
    EXPECT_EQ(t.isec, 0u);
    EXPECT_EQ(t.iyear + t.imon + t.iday, 0);
    // A time of day, day or year that the record cannot hold gives the same
    // result as too few fields, never a wrapped number.
    for (const char* text :
         {"999999:0:0 5 JAN 2024", "24:00:00 5 JAN 2024", "0:0:-1 5 JAN 2024", "0:0:0 32 JAN 2024",
          "0:0:0 5 JAN 65536", "0:0:99999999999 5 JAN 2024", "0:-1:0 5 JAN 2024"}) {
        SCOPED_TRACE(text);
        // The record is refilled with non-zero values for each text; otherwise the zeros left by
        // the text before would pass the checks.
        t = ymds_time{1, 0x1234, 1, 1, 1};
        shmsdmy_to_ymds(text, &t);
        EXPECT_EQ(t.isec, 0u);
        EXPECT_EQ(t.iyear + t.imon + t.iday, 0);
        EXPECT_EQ(t.imills, 0x1234);
    }
    // These are the largest time of day and year accepted; 24:00:00 and 65536 above are just past
    // them.
    shmsdmy_to_ymds("23:59:59 31 JAN 65535", &t);
    EXPECT_EQ(t.isec, 86399u);
    EXPECT_EQ(t.iyear, 65535);

    // 0 to 49 count from 2000 and 50 to 100 from 1900; anything outside 0 to 100 gives 0.
    EXPECT_EQ(iYearFromFile(0), 2000);
    EXPECT_EQ(iYearFromFile(49), 2049);
    EXPECT_EQ(iYearFromFile(50), 1950);
    EXPECT_EQ(iYearFromFile(100), 2000);
    EXPECT_EQ(iYearFromFile(101), 0);
    EXPECT_EQ(iYearFromFile(-1), 0);
}

class LoggingPrintfTest : public zarn::test::SandboxTest {};

TEST_F(LoggingPrintfTest, PrefixesTheLocalTime) {
    const std::string log = box_.path("log.txt");
    const auto r = zarn::test::run_in_child([&] {
        // Berlin is an hour ahead of UTC in January, so 12:04:05 is logged as 13:04:05; the 7500
        // microseconds are cut to .007.
        usertest::ZoneScope zone("Europe/Berlin");
        usertest::fake_clock::set(1704456245, 7500); // 2024-01-05 12:04:05.0075 UTC
        FILE* f = std::fopen(log.c_str(), "w");
        const logging_target to_file{1, 0, f};
        const logging_target to_both{1, 1, f};
        LoggingPrintf(nullptr, "first\n");
        LoggingPrintf(&to_file, "second");
        LoggingPrintf(&to_both, "third\n");
        // Closing flushes the buffered lines, which the test reads back from the file after the
        // child has ended.
        std::fclose(f);
    });
    // "second" is missing here because its target names the file alone; a null target writes to
    // standard error.
    EXPECT_EQ(r.err, " 5 JAN 2024 13:04:05.007:first\n 5 JAN 2024 13:04:05.007:third\n");
    // The logger adds no newline of its own, so the stamp of "third" follows "second" on the same
    // line.
    EXPECT_EQ(zarn::test::read_file(log), " 5 JAN 2024 13:04:05.007:second 5 JAN 2024 13:04:05.007:third\n");
}

} // namespace
