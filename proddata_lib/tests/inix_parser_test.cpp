// INI reader and writer: accepted texts, every error with its line, the
// writer's order and checks, and round trips.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "inix_parser.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using boost::property_tree::ptree;
using boost::property_tree::ini_parser::ini_parser_error;
namespace ini = boost::property_tree::ini_parser;

// "key=value" for leaves, "key{...}" for nodes with children, ";"-separated.
std::string dump(const ptree& tree) {
    // A node counts as a leaf when it has no children, so data on a node that also has children is
    // not shown. Nested nodes are dumped recursively, in tree order.
    std::string out;
    for (const auto& [key, child] : tree) {
        if (!out.empty()) out += ';';
        out += key;
        if (child.empty()) {
            out += '=' + child.data();
        } else {
            out += '{' + dump(child) + '}';
        }
    }
    return out;
}

// Parse errors pass through to the caller as ini_parser_error.
ptree read_text(const std::string& text) {
    std::istringstream in(text);
    ptree tree;
    ini::read_ini(in, tree);
    return tree;
}

struct ReadCase {
    const char* text;
    const char* tree;
};

TEST(IniRead, AcceptedTexts) {
    // A line is split at its first '=', and blanks around key and value are dropped. A ';' starts
    // a comment only at the start of a line, so later in the line it belongs to the value.
    // Sections without keys leave no node, text after ']' is ignored, and an empty section name is
    // accepted.
    const ReadCase cases[] = {
        {"a=1", "a=1"}, // no final newline
        {"a=1\r\nb = 2\r\n", "a=1;b=2"},
        {"   \n\t\n; comment\n# comment\na=1\n", "a=1"},
        {"a=x ; not a comment\n", "a=x ; not a comment"},
        {"[a]\n[b]\nk=v\n", "b{k=v}"},
        {"[a]\nk=v\n[empty]\n", "a{k=v}"},
        {"k=v=w\n", "k=v=w"},
        {"k=\n", "k="},
        {"[  sec one  ] trailing text\nk=v\n", "sec one{k=v}"},
        {"[]\nk=v\n", "{k=v}"},
        {"data.type = 3\n", "data.type=3"},
        {"top=1\n[s]\nk=1\n[t]\nk=2\n", "top=1;s{k=1};t{k=2}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dump(read_text(c.text)), c.tree);
    }
}

TEST(IniRead, KeyWithDotsIsOneChild) {
    const ptree tree = read_text("[s]\ndata.type=3\n");
    // The child is reached through begin() because get("data.type") would treat the dot as a path
    // separator and look for type below data.
    const ptree& s = tree.get_child("s");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s.begin()->first, "data.type");
}

struct ErrorCase {
    const char* text;
    const char* what;
};

TEST(IniRead, ErrorsCarryLineAndLeaveTreeUnchanged) {
    const ErrorCase cases[] = {
        {"a=1\n[sec\n", "<unspecified file>(2): unmatched '['"},
        {"a=1\n[a]\nk=v\n", "<unspecified file>(2): duplicate section name"},
        {"[s]\nk=v\n[s]\n", "<unspecified file>(3): duplicate section name"},
        {"\n\njust text\n", "<unspecified file>(3): '=' character not found in line"},
        {"=v\n", "<unspecified file>(1): key expected"},
        {"[s]\nk=1\nk = 2\n", "<unspecified file>(3): duplicate key name"},
        {"k=1\n[s]\nk=2\nk=3", "<unspecified file>(4): duplicate key name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ptree tree;
        // Existing content shows whether a failed read touched the tree. The reader may replace it
        // only once the whole text has parsed, even where good lines precede the error.
        tree.put("old", "kept");
        std::istringstream in(c.text);
        try {
            ini::read_ini(in, tree);
            ADD_FAILURE() << "no error";
        } catch (const ini_parser_error& e) {
            EXPECT_STREQ(e.what(), c.what);
            // With a stream there is no file name: the exception holds an empty one, and the
            // placeholder appears only in the message.
            EXPECT_EQ(e.filename(), "");
        }
        EXPECT_EQ(dump(tree), "old=kept");
    }
}

TEST(IniRead, ReadErrorOnFailedStream) {
    std::istringstream in("a=1\n");
    in.setstate(std::ios::badbit);
    ptree tree;
    // A stream that is not good reads nothing and is not an error.
    ini::read_ini(in, tree);
    EXPECT_TRUE(tree.empty());

    // A stream buffer that throws makes getline fail without reaching the end.
    struct FailingBuf : std::streambuf {
        // istream catches this exception and sets badbit without rethrowing, as its exception mask
        // is empty by default. The reader thus sees a failure without end of file, which is how it
        // tells an error from the normal end of input.
        int underflow() override { throw std::runtime_error("device gone"); }
    } buf;
    std::istream bad(&buf);
    try {
        ini::read_ini(bad, tree);
        ADD_FAILURE() << "no error";
    } catch (const ini_parser_error& e) {
        EXPECT_STREQ(e.what(), "<unspecified file>(1): read error");
    }
}

TEST(IniRead, ReplacesWholeContent) {
    ptree tree;
    tree.put("old", "x");
    std::istringstream in("new=y\n");
    ini::read_ini(in, tree);
    EXPECT_EQ(dump(tree), "new=y");
}

std::string write_text(const ptree& tree) {
    std::ostringstream out;
    ini::write_ini(out, tree);
    return out.str();
}

// b follows the section in the tree but must be written ahead of it, since a key after [sec] would
// be read back as part of that section. A node without children, such as empty, is written as a
// key even if its name suggests a section.
TEST(IniWrite, TopLevelKeysFirstThenSections) {
    ptree tree;
    tree.push_back({"a", ptree("1")});
    ptree section;
    section.push_back({"k", ptree("v w")});
    // push_back takes x.y as one key, whereas put would split it at the dot into two levels.
    section.push_back({"x.y", ptree("")});
    tree.push_back({"sec", section});
    tree.push_back({"b", ptree("2")});
    tree.push_back({"empty", ptree("leaf data")});
    EXPECT_EQ(write_text(tree), "a=1\nb=2\nempty=leaf data\n[sec]\nk=v w\nx.y=\n");
}

TEST(IniWrite, Errors) {
    ptree deep;
    // The path creates s, k and x, one level more than section and key can express.
    deep.put_child("s.k.x", ptree("1")); // three levels
    ptree rooted("root data");
    ptree mixed;
    mixed.push_back({"s", ptree("data")});
    mixed.back().second.push_back({"k", ptree("v")});
    ptree dup_root;
    dup_root.push_back({"a", ptree("1")});
    // push_back allows equal keys side by side, while put would overwrite the first value.
    dup_root.push_back({"a", ptree("2")});

    struct Case {
        const char* name;
        const ptree* tree;
        const char* what;
        // Text already in the stream when the error is thrown. The writer does not take it back:
        // the deep tree fails only after its section line is out, the other three before any
        // output.
        const char* written;
    } cases[] = {
        {"deep", &deep, "<unspecified file>: ptree is too deep", "[s]\n"},
        {"root data", &rooted, "<unspecified file>: ptree has data on root", ""},
        {"mixed", &mixed, "<unspecified file>: mixed data and children", ""},
        {"duplicate root keys", &dup_root, "<unspecified file>: duplicate key", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        try {
            ini::write_ini(out, *c.tree);
            ADD_FAILURE() << "no error";
        } catch (const ini_parser_error& e) {
            EXPECT_STREQ(e.what(), c.what);
            // Writer errors have no input line, so the number is 0 and the message carries none in
            // parentheses.
            EXPECT_EQ(e.line(), 0u);
        }
        EXPECT_EQ(out.str(), c.written);
    }
}

TEST(IniWrite, DuplicateInSectionFailsBeforeLaterTopLevelKeys) {
    ptree tree;
    tree.push_back({"a", ptree("1")});
    ptree section;
    section.push_back({"k", ptree("1")});
    section.push_back({"k", ptree("2")});
    tree.push_back({"s", section});
    tree.push_back({"b", ptree("2")});
    std::ostringstream out;
    EXPECT_THROW(ini::write_ini(out, tree), ini_parser_error);
    // The section's keys are checked when the walk over the top level reaches s, after a is
    // written but before b. Neither b nor the [s] line gets out.
    EXPECT_EQ(out.str(), "a=1\n");
}

TEST(IniWrite, CheckDupes) {
    ptree tree;
    EXPECT_NO_THROW(ini::check_dupes(tree));
    // The keys are unsorted and overlap as text, which must not count as a duplicate. The second
    // ab is not next to the first, so comparing neighbours in tree order would miss it.
    tree.push_back({"b", ptree()});
    tree.push_back({"ab", ptree()});
    tree.push_back({"a", ptree()});
    EXPECT_NO_THROW(ini::check_dupes(tree));
    tree.push_back({"ab", ptree()});
    EXPECT_THROW(ini::check_dupes(tree), ini_parser_error);
}

TEST(IniRoundTrip, WrittenTextReadsBackToSameTree) {
    // Already in the writer's own form, with top-level keys first and no blanks around '=', so the
    // output can be compared character by character.
    const std::string text = "name=cfr2volume\nappend_log=true\npath=/a;b=c\n"
                             "[task1]\nname=PPI 1\nfixed_angle=0.5 1.5 2.5\n[task2]\ntype=RHI\n";
    const ptree tree = read_text(text);
    EXPECT_EQ(write_text(tree), text);
    EXPECT_EQ(dump(read_text(write_text(tree))), dump(tree));
}

} // namespace
