// The key = value parser: what each kind of line stores, sections, the
// selection of conf_par_next, several files, and the locale bracket.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf_par.h"
#include "dp_mask.h"
#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

using zarn::test::Sandbox;
using zarn::test::write_file;

using ParserPtr = std::unique_ptr<conf_par, decltype(&conf_par_delete)>;

// The result may be null. unique_ptr then skips its deleter, and tests that use the parser's
// fields straight away assert on it first.
ParserPtr new_parser() {
    return ParserPtr(conf_par_new(), &conf_par_delete);
}

// Keeps NULL apart from an empty string, which the expected lists rely on: "|k|1" is an item of
// the unnamed section, "~|k|1" one with no section at all. Building a std::string from NULL would
// be undefined.
std::string field(const char* s) {
    return s == nullptr ? "~" : s;
}

// Every stored item as "section|key|value|comment", NULL as "~".
std::vector<std::string> stored(const conf_par& p) {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < p.count; ++i) {
        const conf_par_item& it = p.items[i];
        out.push_back(field(it.section) + "|" + field(it.key) + "|" + field(it.value) + "|" +
                      field(it.comment));
    }
    return out;
}

// What conf_par_next hands out from the start, as "section|key|value".
std::vector<std::string> handed_out(conf_par* p, const char* section) {
    // The cursor lives in the parser, so without the rewind a second call on the same parser would
    // start at the end and return nothing.
    conf_par_rewind(p);
    std::vector<std::string> out;
    while (const conf_par_item* it = conf_par_next(p, section)) {
        out.push_back(field(it->section) + "|" + field(it->key) + "|" + field(it->value));
    }
    // The search passes over items it does not hand out, so the cursor ends at the count even when
    // no item matched the section.
    EXPECT_EQ(static_cast<std::uint64_t>(p->cursor), p->count);
    return out;
}

// One input text with the items and the exact stderr output it must give. An err left empty means
// that parsing must print nothing.
struct LineCase {
    const char* what;
    std::string text;
    std::vector<std::string> items;
    std::string err = "";
};

// googletest finds this overload by argument-dependent lookup and shows the case's description
// when a test fails.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.what;
}

class ConfParLines : public ::testing::TestWithParam<LineCase> {
protected:
    Sandbox box_;
};

TEST_P(ConfParLines, StoresWhatTheLineHolds) {
    const LineCase& c = GetParam();
    const std::string path = box_.path("a.conf");
    write_file(path, c.text);
    ParserPtr p = new_parser();
    // Checked before the capture starts, because a failed assertion returns at once and would
    // leave stderr captured.
    ASSERT_NE(p, nullptr);
    ::testing::internal::CaptureStderr();
    // Holds for the cases with a bad section header too: the parser reports the line on stderr,
    // carries on and still returns 0.
    EXPECT_EQ(conf_par_parse(p.get(), path.c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(stored(*p), c.items);
}

const std::string kSection200(200, 's');
// 700 + 5 + 795 = 1500 characters. The " = " in the middle would show up as a key and value of its
// own if the tail of a long comment were read as a new line.
const std::string kLong1500 = std::string(700, 'x') + " = y " + std::string(795, 'z');

// Lines without a usable assignment still store an item with the current section and NULL fields,
// while blank lines and empty comments store none: four lines give three items in "nothing to hand
// out". A section header is stored as an item as well. In "sections" the unclosed "[name" stores
// nothing and leaves the section set by "[]", so w lands in the unnamed one. A header item holds
// the full 200-character name, but the items below it carry only the first 127.
INSTANTIATE_TEST_SUITE_P(
    Edges, ConfParLines,
    ::testing::Values(
        LineCase{"comment after value", "key = value # note\n", {"|key|value| note"}},
        LineCase{"no blanks, CR LF", "key=value\nkey = value\r\n", {"|key|value|~", "|key|value|~"}},
        LineCase{
            "nothing to hand out", "key =\n= value\n \t \nno assignment\n", {"|~|~|~", "|~|~|~", "|~|~|~"}},
        LineCase{"comment character ends the value", "path = /a#b\n", {"|path|/a|b"}},
        LineCase{
            "comment only, empty comment", "# only\n#\n  # indented\n", {"|~|~| only", "|~|~| indented"}},
        LineCase{"assignment runs and inner blanks",
                 "a = b = c\na == b\na = = b\nmy key = two words  \n",
                 {"|a|b = c|~", "|a|b|~", "|a|= b|~", "|my key|two words|~"}},
        LineCase{"sections",
                 "x = 0\n[ name extra ]\ny = 1\n[]\nz = 2\n[name\nw = 3\n",
                 {"|x|0|~", "name|~|~|~", "name|y|1|~", "|~|~|~", "|z|2|~", "|w|3|~"},
                 "bad section\n"},
        LineCase{"bad header keeps its comment and the section",
                 "[s]\n[t # open\nk = v\n",
                 {"s|~|~|~", "s|~|~| open", "s|k|v|~"},
                 "bad section\n"},
        LineCase{"text after the bracket is not read", "[s] k = v\n", {"s|~|~|~"}},
        LineCase{"section of 200 characters",
                 "[" + kSection200 + "]\nk = v\n",
                 {kSection200 + "|~|~|~", kSection200.substr(0, 127) + "|k|v|~"}},
        LineCase{"last line without newline", "a = 1\nb = 2", {"|a|1|~", "|b|2|~"}},
        LineCase{"a line of 1500 characters stays one line",
                 "#" + kLong1500 + "\nk = " + std::string(1500, 'v') + "\n",
                 {"|~|~|" + kLong1500, "|k|" + std::string(1500, 'v') + "|~"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return "Case" + std::to_string(info.index); });

class ConfPar : public zarn::test::SandboxTest {
protected:
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = box_.path(name);
        write_file(path, text);
        return path;
    }
};

TEST_F(ConfPar, NewParserHasTheDefaults) {
    ParserPtr p = new_parser();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->assign_chars, "=");
    EXPECT_STREQ(p->blank_chars, " \t");
    EXPECT_STREQ(p->comment_chars, "#");
    EXPECT_STREQ(p->line_end_chars, "\n\r");
    EXPECT_EQ(p->capacity, 16u);
    EXPECT_EQ(p->count, 0u);
    EXPECT_EQ(p->cursor, 0);
    EXPECT_EQ(p->saved_locale, nullptr);
    EXPECT_EQ(p->locale_cleared, 0u);
    // Deleting NULL must be accepted.
    conf_par_delete(nullptr);
}

// A NULL section selects every section, "" only the items above the first header, and names match
// by case, so "S" finds nothing. Header and comment items are stored but not handed out.
TEST_F(ConfPar, NextSelectsBySectionAndKeepsDuplicatesInOrder) {
    const std::string path = file("a.conf", "k = 0\n[s]\nk = 1\n# c\nk = 2\n[t]\nk = 3\n");
    ParserPtr p = new_parser();
    ASSERT_EQ(conf_par_parse(p.get(), path.c_str()), 0);
    EXPECT_EQ(handed_out(p.get(), nullptr), (std::vector<std::string>{"|k|0", "s|k|1", "s|k|2", "t|k|3"}));
    EXPECT_EQ(handed_out(p.get(), ""), (std::vector<std::string>{"|k|0"}));
    EXPECT_EQ(handed_out(p.get(), "s"), (std::vector<std::string>{"s|k|1", "s|k|2"}));
    EXPECT_EQ(handed_out(p.get(), "S"), (std::vector<std::string>{}));
}

TEST_F(ConfPar, SecondFileFollowsTheFirstInTheUnnamedSection) {
    const std::string one = file("one.conf", "[s]\na = 1\n");
    const std::string two = file("two.conf", "b = 2\n[s]\nc = 3\n");
    ParserPtr p = new_parser();
    ASSERT_EQ(conf_par_parse(p.get(), one.c_str()), 0);
    // Item 0 is the header and item 1 is a = 1, so this call skips one item and leaves the cursor
    // at 2.
    ASSERT_NE(conf_par_next(p.get(), nullptr), nullptr);
    ASSERT_EQ(conf_par_parse(p.get(), two.c_str()), 0);
    // Parsing moves neither the count back nor the cursor.
    EXPECT_EQ(p->cursor, 2);
    ASSERT_NE(conf_par_next(p.get(), nullptr), nullptr);
    EXPECT_STREQ(p->items[2].section, "");
    EXPECT_EQ(handed_out(p.get(), nullptr), (std::vector<std::string>{"s|a|1", "|b|2", "s|c|3"}));
}

// Forty items need three steps of 16, hence 48; doubling would have given 64.
TEST_F(ConfPar, GrowsSixteenSlotsAtATime) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    ParserPtr p = new_parser();
    ASSERT_EQ(conf_par_parse(p.get(), file("a.conf", text).c_str()), 0);
    EXPECT_EQ(p->count, 40u);
    EXPECT_EQ(p->capacity, 48u);
    EXPECT_STREQ(p->items[39].value, "39");
}

TEST_F(ConfPar, RefusesAMissingPathAndLeavesTheParserAsItWas) {
    // A file by the old fallback name must not be opened in its place.
    write_file(box_.path("garbage.conf"), "k = v\n");
    const std::string cwd = std::filesystem::current_path();
    // A relative "garbage.conf" would now be found. The checks up to the restore are EXPECTs, so a
    // failure cannot leave the process in the sandbox directory.
    std::filesystem::current_path(box_.dir());
    ParserPtr p = new_parser();
    EXPECT_EQ(conf_par_parse(p.get(), nullptr), 1);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(conf_par_parse(p.get(), box_.path("absent.conf").c_str()), 1);
    // A directory is refused like an absent file.
    EXPECT_EQ(conf_par_parse(p.get(), box_.dir().c_str()), 1);
    EXPECT_EQ(p->count, 0u);
    EXPECT_EQ(conf_par_parse(nullptr, box_.path("garbage.conf").c_str()), 1);
}

TEST_F(ConfPar, ConfigReplacesOnlyTheSetsGiven) {
    ParserPtr p = new_parser();
    // NULL keeps the blank set, while ":" and ";" replace "=" and "#". The line "b = 2 # d" then
    // has neither an assignment nor a comment, and gives an item with NULL fields.
    conf_par_config(p.get(), 7, ":", nullptr, ";");
    EXPECT_EQ(p->mode, 7u);
    EXPECT_STREQ(p->blank_chars, " \t");
    ASSERT_EQ(conf_par_parse(p.get(), file("a.conf", "a: 1 ; c\nb = 2 # d\n").c_str()), 0);
    EXPECT_EQ(stored(*p), (std::vector<std::string>{"|a|1| c", "|~|~|~"}));
}

TEST_F(ConfPar, AppendCopiesThePresentFields) {
    ParserPtr p = new_parser();
    std::string key = "k";
    const conf_par_item item{nullptr, key.data(), const_cast<char*>("v"), nullptr};
    // The seventeenth append goes beyond the initial 16 slots, so growth is covered here too.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(conf_par_append(p.get(), &item), 0);
    // Changes the caller's buffer after the appends; the stored key must still read "k".
    key[0] = 'x';
    EXPECT_EQ(p->count, 17u);
    EXPECT_EQ(stored(*p)[16], "~|k|v|~");
    // An item without a section matches no section name.
    EXPECT_EQ(handed_out(p.get(), "").size(), 0u);
    EXPECT_EQ(handed_out(p.get(), nullptr).size(), 17u);
    EXPECT_EQ(conf_par_store(p.get()), 1);
}

} // namespace
