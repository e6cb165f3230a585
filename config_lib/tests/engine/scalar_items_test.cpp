// The number items: reading a line's value, range tests and repairs, and
// their report lines.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "../support/config_test_support.hpp"
#include "setup_engine.h"

namespace {

using configtest::describe;

// One line slot as the line table holds it: the name, NUL, the value text.
struct Line {
    char slot[LIM_LINE_SIZE] = {};
    // Reads take the address of this pointer, as a search of the sorted table would give it. It
    // points into this object's own slot, so a Line must not be copied.
    char* entry = slot;
    // The slot is zero filled, so the NULs after the name and after the value are already there.
    // For "p.x" the value starts at byte 4.
    Line(const std::string& name, const std::string& value) {
        std::memcpy(slot, name.data(), name.size());
        std::memcpy(slot + name.size() + 1, value.data(), value.size());
    }
    bool used() const { return slot[200] != 0; }
};

struct ReadCase {
    const char* value;
    int op;
    int flags;
    double expected;
    const char* status;
};

// A refused value leaves kOld. A plain read stores 500 despite the limits 0 to 100, a strict read
// refuses it, and LIM_CHANGE takes 50 only with LIM_FLAG_CHANGEABLE.
TEST(ScalarRead, TakesTheLongestNumberInTheCLocale) {
    const double kOld = 7;
    const ReadCase cases[] = {
        {"= 12abc\n", LIM_READ, 0, 12, "0x000001"},
        {"abc\n", LIM_READ, 0, kOld, "0x670005 <abc>"},
        {"1,5\n", LIM_READ, 0, 1, "0x000001"},
        {"  = =\t-2.5E+1\n", LIM_READ_MEMORY, 0, -25, "0x000001"},
        {"500\n", LIM_READ, 0, 500, "0x000001"},
        {"500\n", LIM_READ_STRICT, 0, kOld, "0x670007 <p.x>"},
        {"50\n", LIM_CHANGE, 0, kOld, "0x670004 <p.x>"},
        {"50\n", LIM_CHANGE, LIM_FLAG_CHANGEABLE, 50, "0x000001"},
        {"INF\n", LIM_READ, 0, std::numeric_limits<double>::infinity(), "0x000001"},
        {"-inf\n", LIM_READ_STRICT, 0, kOld, "0x670007 <p.x>"},
        {"0x10\n", LIM_READ, 0, 16, "0x000001"},
        {"\n", LIM_READ, 0, kOld, "0x670005 <>"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.value);
        Line line("p.x", c.value);
        message_code status = MESSAGE_SUCCESS;
        EXPECT_EQ(flim_opReadinScalar("p.x", &line.entry, &status, c.op, c.flags, kOld, 0, 100), c.expected);
        EXPECT_EQ(describe(status), c.status);
        // Even a refused value marks its line as used, so the line does not also count as unknown.
        EXPECT_TRUE(line.used());
    }
}

// Ordered comparisons with NaN are false, so neither limit rejects it. The check uses isnan
// because NaN does not equal itself.
TEST(ScalarRead, NanPassesTheRangeOfAStrictRead) {
    Line line("p.x", "nan\n");
    message_code status = MESSAGE_SUCCESS;
    EXPECT_TRUE(std::isnan(flim_opReadinScalar("p.x", &line.entry, &status, LIM_READ_STRICT, 0, 1, 0, 100)));
    EXPECT_EQ(status, MESSAGE_SUCCESS);
}

// The kept 3 lies outside 0 to 1: without a line there is no range check, even in a strict read.
TEST(ScalarRead, WithoutLineKeepsTheValue) {
    message_code status = MESSAGE_SUCCESS;
    EXPECT_EQ(flim_opReadinScalar("p.x", nullptr, &status, LIM_READ_STRICT, 0, 3, 0, 1), 3);
    EXPECT_EQ(status, MESSAGE_SUCCESS);
}

struct TestCase {
    double value, lo, hi;
    const char* report;
};

// Each limit is tested on its own, and a NaN limit rejects nothing: with limits NaN and 10, 11 is
// reported but -11 is not.
TEST(ScalarTest, ReportsValuesOutsideTheLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TestCase cases[] = {
        {5, 0, 10, ""},
        {-1, 0, 10, "p.x = -1  (range 0 to 10)\n"},
        {1234567, 0, 10, "p.x = 1.23457E+06  (range 0 to 10)\n"},
        {nan, 0, 10, ""},
        {11, nan, 10, "p.x = 11  (range NAN to 10)\n"},
        {-11, nan, 10, ""},
        {0.5, 0.75, 1, "p.x = 0.5  (range 0.75 to 1)\n"},
    };
    for (const TestCase& c : cases) {
        SCOPED_TRACE(c.value);
        configtest::StringStream report;
        message_code status = MESSAGE_SUCCESS;
        lim_opTestScalar("p.x", report.get(), &status, c.value, c.lo, c.hi);
        const std::string text = report.text();
        EXPECT_EQ(text, c.report);
        EXPECT_EQ(describe(status), text.empty() ? "0x000001" : "0x670007 <p.x>");
    }
}

struct RepairCase {
    double value, lo, hi, def;
    double repaired;
    const char* report;
};

// With limits 0 to 1, both 7 and -3 become 1 although the default is 0. In the other ranges the
// default is stored, so 250 in 0 to 200 becomes 24.
TEST(ScalarRepair, ReplacesOutOfRangeValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RepairCase cases[] = {
        {7, 0, 1, 0, 1, "p.x changed from 7 to 1\n"},
        {-3, 0, 1, 0, 1, "p.x changed from -3 to 1\n"},
        {1, 0, 1, 0, 1, ""},
        {250, 0, 200, 24, 24, "p.x changed from 250 to 24\n"},
        {nan, 0, 200, 24, nan, ""},
        {0.25, 0.5, 2, 1, 1, "p.x changed from 0.25 to 1\n"},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.value);
        configtest::StringStream report;
        const double v = flim_opRepairScalar("p.x", report.get(), c.value, c.lo, c.hi, c.def);
        if (std::isnan(c.repaired))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_EQ(v, c.repaired);
        EXPECT_EQ(report.text(), c.report);
    }
    // A null report stream drops the message but not the repair.
    EXPECT_EQ(flim_opRepairScalar("p.x", nullptr, 9, 0, 1, 0), 1);
}

} // namespace
