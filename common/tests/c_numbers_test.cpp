// Whole-text number reads against a table, the 17-digit text against
// printf's "%.17g" in the "C" locale, and both under a locale with a decimal
// comma.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/c_numbers.hpp"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"

namespace {

using zarn::common::all_blank;
using zarn::common::all_digits;
using zarn::common::number_text;
using zarn::common::read_number;

// Checks number reading and writing against fixed tables and against the C library. read_number
// gives an empty optional for text it refuses, so one table can state values and refusals alike;
// number_text is compared with snprintf and then read back. The locale test runs in a child
// process because setlocale and the environment act on the whole process. The last two tests pin
// down the character classes, for which empty text passes.
struct DoubleCase {
    const char* text;
    std::optional<double> want;
};

TEST(ReadNumber, DoublesTakeTheWholeText) {
    const DoubleCase cases[] = {
        {"12.5", 12.5}, {" 12.5 ", 12.5}, {"\t-3\n", -3.0}, {"+3", 3.0},   {"-.5", -0.5},
        {"5.", 5.0},    {"1e3", 1000.0},  {"1E-2", 0.01},   {"007", 7.0},  {"-0", -0.0},
        {"", {}},       {"  ", {}},       {".", {}},        {"-", {}},     {"+-1", {}},
        {"--1", {}},    {"1,5", {}},      {"12abc", {}},    {"1 2", {}},   {"inf", {}},
        {"-inf", {}},   {"nan", {}},      {"0x10", {}},     {"1e999", {}}, {"1e", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = read_number<double>(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.want);
            // -0.0 == 0.0 is true, so only the sign bit shows whether "-0" kept its sign.
            EXPECT_EQ(std::signbit(*got), std::signbit(*c.want));
        }
    }
    EXPECT_EQ(read_number<float>("52.1"), 52.1f);
    EXPECT_FALSE(read_number<float>("1e39")) << "beyond float";
}

TEST(ReadNumber, IntegersStayInTheirRange) {
    EXPECT_EQ(read_number<int>(" 42 "), 42);
    EXPECT_EQ(read_number<int>("+42"), 42);
    EXPECT_EQ(read_number<int>("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_FALSE(read_number<int>("2147483648"));
    EXPECT_FALSE(read_number<int>("12.5"));
    EXPECT_FALSE(read_number<int>("+-5"));
    EXPECT_FALSE(read_number<int>(".5"));
    EXPECT_EQ(read_number<std::uint32_t>("4294967295"), 4294967295u);
    EXPECT_FALSE(read_number<std::uint32_t>("-1"));
    // The value 0 would fit; the minus sign alone makes the unsigned read refuse.
    EXPECT_FALSE(read_number<std::uint32_t>("-0"));
    EXPECT_EQ(read_number<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
}

TEST(NumberText, SeventeenDigitsAsPrintfWritesThem) {
    const double values[] = {0.0,   -0.0,  0.1,       1.0 / 3.0,           5.14444,
                             612.0, 1e300, -2.5e-308, 123456789012345678.0};
    for (const double v : values) {
        char want[64];
        std::snprintf(want, sizeof want, "%.17g", v);
        EXPECT_EQ(number_text(v), want);
        EXPECT_EQ(read_number<double>(number_text(v)), v) << "reads back";
    }
    EXPECT_EQ(number_text(2.5, 6), "2.5");
    // Six significant digits, not six decimals: two before the point leave four after it.
    EXPECT_EQ(number_text(47.37691234, 6), "47.3769");
}

TEST(NumberText, TheProcessLocaleDoesNotMatter) {
    zarn::test::TempDir dir;
    const std::string locale = zarn::test::make_comma_locale(dir.dir());
    if (locale.empty()) GTEST_SKIP() << "localedef cannot build a test locale (package locales)";
    const auto r = zarn::test::run_in_child([&] {
        ::setenv("LOCPATH", dir.dir().c_str(), 1);
        // Without the locale the child ends with no output, so the comparison below fails instead
        // of passing under a decimal point.
        if (std::setlocale(LC_ALL, locale.c_str()) == nullptr) return;
        // printf's own "0,5" proves that the comma locale is active; the other fields show that
        // number_text and read_number keep to the point.
        std::fprintf(stderr, "%.1f|%s|%d|%d", 0.5, number_text(0.5).c_str(),
                     read_number<double>("0.5") == 0.5, read_number<double>("0,5").has_value());
    });
    EXPECT_EQ(r.err, "0,5|0.5|1|0");
}

TEST(AllDigits, OnlyDecimalDigits) {
    EXPECT_TRUE(all_digits(""));
    EXPECT_TRUE(all_digits("0123456789"));
    EXPECT_FALSE(all_digits("12a"));
    EXPECT_FALSE(all_digits(" 1"));
    EXPECT_FALSE(all_digits("-1"));
    EXPECT_FALSE(all_digits("\xd9\xa5")) << "no other scripts' digits";
}

TEST(AllBlank, OnlyTheSixBlanks) {
    EXPECT_TRUE(all_blank(""));
    EXPECT_TRUE(all_blank(" \t\n\v\f\r"));
    EXPECT_FALSE(all_blank(" a "));
    // The explicit length keeps the NUL in the view. Built from the literal alone, the view would
    // be empty and count as blank.
    EXPECT_FALSE(all_blank(std::string_view("\0", 1)));
    EXPECT_FALSE(all_blank("\xa0")) << "no-break space is no C blank";
}

} // namespace
