// The string items: escapes both ways, unquoted values, hidden strings,
// and the test and repair of non-printable characters.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>
#include <vector>

#include "../support/config_test_support.hpp"
#include "setup_engine.h"

namespace {

using configtest::describe;

std::string typeout(const char* field, int size, int flags = 0) {
    configtest::StringStream out;
    lim_opTypeoutString(field, size, out.get(), "p.s", flags);
    return out.text();
}

// Reads the value text into a field of size bytes; the field as a string of
// all its bytes, and the status.
struct Read {
    std::string field;
    std::string status;
    bool used;
};

Read readin(const std::string& value, int size, int flags = 0, int op = LIM_READ) {
    char slot[LIM_LINE_SIZE] = {};
    std::memcpy(slot, "p.s", 3);
    std::memcpy(slot + 4, value.data(), value.size());
    char* entry = slot;
    std::string field(static_cast<std::size_t>(size), '#');
    message_code status = MESSAGE_SUCCESS;
    lim_opReadinString(field.data(), size, &entry, &status, op, flags);
    return {field, describe(status), slot[200] != 0};
}

TEST(StringTypeout, EscapesWhatIsNotPrintable) {
    EXPECT_EQ(typeout("a\tb\"c\\d", 16), "p.s = \"a\\011b\\\"c\\\\d\"\n");
    EXPECT_EQ(typeout("caf\xe9", 16), "p.s = \"caf\\351\"\n");
    EXPECT_EQ(typeout("", 16), "p.s = \"\"\n");
    // Eight characters and no NUL: written whole, nothing past the field.
    const char full[9] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'X'};
    EXPECT_EQ(typeout(full, 8), "p.s = \"ABCDEFGH\"\n");
    lim_opTypeoutString("x", 2, nullptr, "p.s", 0);
}

TEST(StringRead, DecodesEscapesUpToTheClosingQuote) {
    EXPECT_EQ(readin("\"a\\011b\\\"c\\\\d\" trailing\n", 10).field, std::string("a\tb\"c\\d\0\0\0", 10));
    EXPECT_EQ(readin("\"caf\\351\"\n", 6).field, std::string("caf\xe9\0\0", 6));
    // Octal escapes take up to three digits and nothing more.
    EXPECT_EQ(readin("\"\\12x\\0y\"\n", 6).field, std::string("\nx\0y\0\0", 6));
    // The field is cut at its size, without a terminator.
    EXPECT_EQ(readin("\"abcdefgh\"\n", 4).field, "abcd");
    EXPECT_EQ(readin("\"\"\n", 4).field, std::string(4, '\0'));
}

TEST(StringRead, UnquotedValueKeepsNoTrailingBlanksOrNewline) {
    EXPECT_EQ(readin("10.0.0.255 \t\r\n", 20).field, std::string("10.0.0.255") + std::string(10, '\0'));
    EXPECT_EQ(readin("two words\n", 12).field, std::string("two words\0\0\0", 12));
    // A quoted value keeps its blanks; the line's newline is never part of it.
    EXPECT_EQ(readin("\" a \"\n", 5).field, std::string(" a \0\0", 5));
    EXPECT_EQ(readin("\"open ended\n", 12).field, std::string("open ended\0\0", 12));
}

TEST(StringRead, BadEscapeIsBadInputText) {
    const Read r = readin("\"ab\\9c\"\n", 8);
    EXPECT_EQ(r.status, "0x670005 <\"ab\\9c\">");
    EXPECT_EQ(r.field, std::string("ab\0\0\0\0\0\0", 8));
    EXPECT_EQ(readin("\"ab\\", 8).status, "0x670005 <\"ab\\>");
}

TEST(StringRead, ChangeRefusesItemsThatAreNotChangeable) {
    const Read r = readin("\"new\"\n", 8, 0, LIM_CHANGE);
    EXPECT_EQ(r.status, "0x670004 <p.s>");
    EXPECT_EQ(r.field, std::string(8, '#'));
    EXPECT_TRUE(r.used);
    EXPECT_EQ(readin("\"new\"\n", 4, LIM_FLAG_CHANGEABLE, LIM_CHANGE).field, "new" + std::string(1, '\0'));
}

TEST(HiddenString, EverySevenBitTextComesBackAndNoneStandsInClear) {
    std::vector<std::string> texts = {"secret", "aaaaaaaaaaaa"};
    for (int c = 1; c < 128; c += 30) {
        texts.emplace_back();
        for (int k = c; k < c + 30 && k < 128; ++k) texts.back() += static_cast<char>(k);
    }
    for (const std::string& plain : texts) {
        const std::string line = typeout(plain.c_str(), static_cast<int>(plain.size()), LIM_FLAG_HIDDEN);
        ASSERT_EQ(line.rfind("p.s = \"\\177", 0), 0u) << line;
        if (plain.size() < 20) {
            EXPECT_EQ(line.find(plain), std::string::npos) << line;
        }
        const Read r = readin(line.substr(6), static_cast<int>(plain.size()), LIM_FLAG_HIDDEN);
        EXPECT_EQ(r.status, "0x000001");
        EXPECT_EQ(r.field, plain);
    }
    EXPECT_EQ(typeout("", 12, LIM_FLAG_HIDDEN), "p.s = \"\\177\"\n");
    EXPECT_EQ(readin("\"\\177\"\n", 4, LIM_FLAG_HIDDEN).field, std::string(4, '\0'));
}

TEST(HiddenString, PlainTextAndEscapedMarkersAreStoredAsWritten) {
    EXPECT_EQ(readin("\"plain\"\n", 6, LIM_FLAG_HIDDEN).field, std::string("plain\0", 6));
    // Without the hidden flag the marker is an ordinary character.
    EXPECT_EQ(readin("\"\\177a\"\n", 3).field, std::string("\x7f"
                                                           "a\0",
                                                           3));
    // A bad escape of a hidden item does not show its text.
    EXPECT_EQ(readin("\"\\177ab\\9\"\n", 8, LIM_FLAG_HIDDEN).status, "0x670005 <p.s>");
}

TEST(StringTestRepair, CutsAtTheFirstNonPrintableByte) {
    char field[8] = {'a', 'b', '\x01', 'c', 'd', '\0', 'x', 'y'};
    configtest::StringStream report;
    lim_opTestRepairString(field, 8, report.get(), "p.s", 0);
    EXPECT_EQ(std::string(field, 8), std::string("ab\x01"
                                                 "cd\0xy",
                                                 8));
    lim_opTestRepairString(field, 8, report.get(), "p.s", 1);
    EXPECT_EQ(std::string(field, 8), std::string("ab\0\0\0\0\0\0", 8));
    EXPECT_EQ(report.text(), "p.s = 'ab'...\n"
                             "p.s = 'ab'...\n");
    char high[4] = {'\xe9', 'a', '\0', '\0'};
    lim_opTestRepairString(high, 4, nullptr, "p.s", 1);
    EXPECT_EQ(high[0], '\0');
    char fine[4] = {'a', 'b', 'c', 'd'};
    lim_opTestRepairString(fine, 4, nullptr, "p.s", 1);
    EXPECT_EQ(std::string(fine, 4), "abcd");
}

} // namespace
