// Code-table lookups by prefix and the number conversion of group text.
#include <gtest/gtest.h>

#include "obz/conversion.hpp"
#include "obz/report_codes.hpp"

using namespace tzk::zarn;
using namespace tzk::zarn::obz;

// A row matches when its whole code starts the text, so "FEW015" finds FEW and the digits are
// ignored. "BK" matches nothing because the text is shorter than the code BKN, and empty text
// matches nothing either.
TEST(CodeTables, LookupIsByPrefixAndFindsTheFirstRow) {
    struct Case {
        const char* text;
        const char* code; // null: no row
        int value;
        const char* description;
    };
    const Case covers[] = {
        {"FEW015", "FEW", 1, "few clouds"},
        {"BKN", "BKN", 6, "broken clouds"},
        {"NSC", "NSC", 0, "no significant clouds"},
        {"SCT080", "SCT", 3, "scattered clouds"},
        {"OVC015CB", "OVC", 8, "overcast sky"},
        {"VV001", "VV", 9, "sky is obscured"},
        {"CLR", "CLR", 0, "clear sky"},
        {"BK", nullptr, 0, nullptr},
        {"", nullptr, 0, nullptr},
    };
    for (const Case& c : covers) {
        SCOPED_TRACE(c.text);
        const auto* row = get_element(cloud_cover_table, c.text);
        if (!c.code) {
            EXPECT_EQ(row, nullptr);
            // There is no row to read here, so the checks below must be skipped; they would
            // dereference null.
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->code, c.code);
        EXPECT_EQ(static_cast<int>(row->value), c.value);
        EXPECT_STREQ(row->description, c.description);
    }
}

TEST(CodeTables, IntensityAndGenusRows) {
    const auto* vc = get_element(intensity_table, "VCSH");
    ASSERT_NE(vc, nullptr);
    EXPECT_STREQ(vc->code, "VC");
    EXPECT_STREQ(vc->description, "in vicinity, ");
    EXPECT_EQ(get_element(intensity_table, "SHRA"), nullptr); // moderate has no code
    EXPECT_STREQ(get_element(intensity_table, "+SHRA")->code, "+");
    EXPECT_EQ(get_element(cloud_type_table, "T"), nullptr);
    EXPECT_EQ(get_element(cloud_type_table, "TCU")->value, CloudType::towering_cumulus);
    EXPECT_STREQ(get_element(cloud_type_table, "CB")->description, "cumulonumbus");
    EXPECT_STREQ(get_element(precipitation_table, "GS")->description, "small hail/snow pellets");
    // This search goes the other way, from enum value to row, and so reaches the moderate row that
    // no weather text leads to.
    EXPECT_STREQ(find_value(intensity_table, WIntensity::moderate)->description, "moderate");
    // The exact search takes no trailing text: "TSRA" fails where "TS" alone succeeds.
    EXPECT_EQ(find_exact(descriptor_table, "TSRA"), nullptr);
    EXPECT_EQ(find_exact(descriptor_table, "TS")->value, WDescriptor::thunderstorm);
}

// Leading blanks are skipped and whatever follows the number is ignored: "  -2.25e1x" reads
// -2.25e1, which is -22.5. A leading zero does not mean octal, so "080" is 80.
TEST(Str2val, ReadsTheLeadingNumber) {
    EXPECT_DOUBLE_EQ(str2val<double>("7.5"), 7.5);
    EXPECT_DOUBLE_EQ(str2val<double>("  -2.25e1x"), -22.5);
    EXPECT_EQ(str2val<unsigned int>("12abc"), 12u);
    EXPECT_EQ(str2val<unsigned int>("080"), 80u);
    EXPECT_EQ(str2val<unsigned int>("+3"), 3u);
}

// A negative or too large number is refused for an unsigned target, not wrapped around. The
// exception text quotes the input, so a caller can log which group failed.
TEST(Str2val, RefusesTextWithoutNumber) {
    for (const char* text : {"", "abc", "/", " ", "inf", "nan", "-1", "99999999999"}) {
        SCOPED_TRACE(text);
        try {
            (void)str2val<unsigned int>(text);
            ADD_FAILURE() << "no exception";
        } catch (const BadConversion& e) {
            EXPECT_EQ(std::string(e.what()), std::string("convert(\"") + text + "\")");
        }
    }
    // "1e999" is beyond the range of a double and is refused like text without digits, not turned
    // into infinity.
    for (const char* text : {"", "abc", "inf", "nan", "1e999", "."}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)str2val<double>(text), BadConversion);
    }
}
