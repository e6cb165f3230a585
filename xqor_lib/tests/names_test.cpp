// The child-name builders: the names a resource file addresses, and names
// that would not fit their buffers cut, never written past them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "xqor.h"

namespace {

TEST(Names, PrefixSuffixAndIndex) {
    EXPECT_STREQ(pstrcat("mode", "btn"), "modebtn");
    const struct {
        int index;
        const char* name;
    } cases[] = {{0, "modebtn0"},   {7, "modebtn7"}, {9, "modebtn9"},  {10, "modebtn10"}, {12, "modebtn12"},
                 {99, "modebtn99"}, {-1, "modebtn"}, {100, "modebtn"}, {12345, "modebtn"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(pstridx(pstrcat("mode", "btn"), c.index), c.name) << c.index;
    }
}

TEST(Names, BuffersAreDistinct) {
    char* indexed = pstridx(pstrcat("mode", "btn"), 3);
    char* joined = pstrcat("other", "lst");
    EXPECT_NE(indexed, joined);
    EXPECT_STREQ(indexed, "modebtn3");
    EXPECT_STREQ(joined, "otherlst");
    // Each builder may be given its own result.
    EXPECT_STREQ(pstrcat(pstrcat("a", "b"), "c"), "abc");
    EXPECT_STREQ(pstridx(pstridx("x", 1), 2), "x12");
}

TEST(Names, LongNamesAreCutInsideTheBuffers) {
    const std::string p70(70, 'p');
    const std::string s20(20, 's');
    const std::string cat = pstrcat(p70.c_str(), s20.c_str());
    EXPECT_EQ(cat, p70 + std::string(9, 's'));
    EXPECT_EQ(pstrcat(std::string(200, 'q').c_str(), "lst"), std::string(79, 'q'));

    // A long prefix gives way to the digits: the series stays distinct.
    const std::string p200(200, 'p');
    EXPECT_EQ(pstridx(p200.c_str(), 5), std::string(94, 'p') + "5");
    EXPECT_EQ(pstridx(p200.c_str(), 42), std::string(93, 'p') + "42");
    EXPECT_EQ(pstridx(p200.c_str(), 420), std::string(95, 'p'));
    EXPECT_EQ(std::strlen(pstridx(std::string(95, 'p').c_str(), 1)), 95u);
}

} // namespace
