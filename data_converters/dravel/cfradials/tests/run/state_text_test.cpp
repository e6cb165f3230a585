// The state's text keeps every byte: names of any bytes come back as they
// went in, through the file and through the entry search; texts the
// property tree library reads and writes read and write the same here; a
// state of this build with any one byte changed, an empty state, two keys
// on one line and a digest that does not fit are damage.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "state_text.hpp"
#include "volume_state.hpp"

#include "cfradial_sweep.hpp"

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"

#include <boost/property_tree/info_parser.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using zarn::test::read_file;
using zarn::test::write_file;

boost::posix_time::ptime at(const char* text) {
    return cfr2::string2ptime(text);
}

// Names a CfRadial file or a settings file can bring (a NUL ends a netCDF text).
std::vector<std::pair<std::string, std::string>> awkward_names() {
    std::vector<std::pair<std::string, std::string>> names;
    for (int c = 1; c < 0x20; ++c)
        names.push_back({"byte " + std::to_string(c), "a" + std::string(1, char(c)) + "b"});
    names.push_back({"DEL", "a\x7f"});
    names.push_back({"0xff", "\xff"});
    names.push_back({"the byte alone", "\x01"});
    names.push_back({"CR LF", "\r\n"});
    names.push_back({"quotes", "\"\"a \"b\""});
    names.push_back({"backslashes", "\\ \\\\ \\x41 \\n \\"});
    names.push_back({"braces", "{ } {"});
    names.push_back({"a directive", "#include \"/etc/passwd\""});
    names.push_back({"a comment", "; comment"});
    names.push_back({"blanks around", "  a  "});
    names.push_back({"tabs", "\ta\t"});
    names.push_back({"UTF-8", "Z\xc3\xbcrich \xe2\x80\x93 \xe9\x9b\xb7\xe8\xbe\xbe"});
    names.push_back({"empty", ""});
    std::string every;
    for (int i = 0; i < 20000; ++i) every.push_back(static_cast<char>(1 + i % 255));
    names.push_back({"20,000 bytes of every value", every});
    return names;
}

class StateText : public zarn::test::SandboxTest {
protected:
    StateText() {
        pt::ptree s;
        s.put("name", "VOL");
        s.put("type", "PPI");
        s.put("scan_step", "1.0");
        s.put("fixed_angle", "0.5 1.5");
        s.put("range", "5850 5850");
        task_ = std::make_unique<cfr2::volume_desc>(s);
    }

    std::string path_ = box_.path("cfr2volume.state");
    std::unique_ptr<cfr2::volume_desc> task_;
};

TEST_F(StateText, EveryNameComesBackByteForByte) {
    for (const auto& [what, name] : awkward_names()) {
        SCOPED_TRACE(what);
        fs::remove(path_);
        // Site and task name alike; an entry of plain names beside it.
        cfr2::volume_desc task = *task_;
        task.name = name;
        cfr2::record_sweep(path_, "plain", *task_, 0, at("2020-05-01T00:00:00Z"));
        cfr2::record_sweep(path_, name, task, 0, at("2020-05-01T01:00:00Z"));
        // Found again by its names: the sweep continues that volume.
        EXPECT_EQ(cfr2::record_sweep(path_, name, task, 1, at("2020-05-01T01:01:00Z")),
                  at("2020-05-01T01:00:00Z"));
        EXPECT_EQ(cfr2::record_sweep(path_, "plain", *task_, 1, at("2020-05-01T00:01:00Z")),
                  at("2020-05-01T00:00:00Z"));
        const std::string text = read_file(path_);
        pt::ptree tree;
        ASSERT_EQ(cfr2::read_state_text(text, tree), "") << text.substr(0, 400);
        ASSERT_EQ(tree.size(), 2u);
        EXPECT_TRUE(tree.get_child("task_1").get_child("site").data() == name);
        EXPECT_TRUE(tree.get_child("task_1").get_child("task").data() == name);
        EXPECT_EQ(tree.get_child("task_0").get_child("site").data(), "plain");
        // Nothing a name holds reaches the text raw: no control byte, no line of its own.
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_FALSE((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) << int(u);
        }
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * 11) << "eleven lines an entry";
        for (const auto& e : fs::directory_iterator(box_.dir()))
            EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos);
    }
}

TEST_F(StateText, NamesAsKeysAndValuesOfAnyLevelComeBack) {
    for (const auto& [what, name] : awkward_names()) {
        SCOPED_TRACE(what);
        pt::ptree tree;
        tree.push_back({name, pt::ptree(name)});
        // After a quoted key, a "\" would read as a continued line.
        tree.push_back({"quoted key", pt::ptree("\\" + name)});
        pt::ptree child;
        child.push_back({name, pt::ptree(name)});
        child.push_back({"x", pt::ptree()});
        tree.push_back({name, child});
        const std::string text = cfr2::write_info_text(tree);
        pt::ptree back;
        ASSERT_EQ(cfr2::read_info_text(text, back), "") << text.substr(0, 400);
        EXPECT_TRUE(back == tree);
        EXPECT_EQ(cfr2::write_info_text(back), text);
    }
}

// Texts of the property tree library's own writer, and hand-made ones that
// its reader takes, read the same here; its writer's text is this writer's
// for every name it writes back right.
TEST(InfoText, ReadsAndWritesAsThePropertyTreeLibrary) {
    const char* texts[] = {
        "task_0\n{\n    site \"Test Site\"\n    task VOL\n    type PPI\n}\n",
        "a 1 ; a comment\nb \"two\" \\\n  \"lines\"\nc\n{\n d \"\"\n}\n",
        "\"quoted key\" \"a\\tb\\\"c\\\\\"\nkey {\n  x y\n}\n",
        "k v\n{\n  child 1\n}\n",
        "e\\ts 1\n; only a comment\n\n   \n",
        "u Z\xc3\xbcrich\n",
        "}{\n",
        "a {\n",
        "a \"b\n",
        "a b\\q\n",
        "a \"b\" c\n",
        // Written back by the library as a quoted key and a value \r, which it then refuses.
        "s\"\r\"\r\"\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        pt::ptree theirs;
        bool they_read = true;
        try {
            std::istringstream in(text);
            pt::read_info(in, theirs);
        } catch (const pt::info_parser_error&) {
            they_read = false;
        }
        pt::ptree ours;
        const std::string why = cfr2::read_info_text(text, ours);
        if (std::string(text) == "a \"b\" c\n") {
            EXPECT_TRUE(they_read) << "two keys on one line, refused here";
            EXPECT_EQ(why, "line 1: two keys on one line");
            continue;
        }
        EXPECT_EQ(why.empty(), they_read) << why;
        if (!they_read) continue;
        EXPECT_TRUE(ours == theirs);
        std::ostringstream out;
        pt::write_info(out, theirs, pt::info_writer_make_settings(' ', 4));
        pt::ptree back;
        EXPECT_EQ(cfr2::read_info_text(cfr2::write_info_text(ours), back), "");
        EXPECT_TRUE(back == ours);
        if (std::string(text) == "s\"\r\"\r\"\n") {
            EXPECT_EQ(out.str(), "\"s\\\"\" \\r\n");
            EXPECT_EQ(cfr2::write_info_text(ours), "\"s\\\"\" \"\\r\"\n");
            continue;
        }
        EXPECT_EQ(cfr2::write_info_text(ours), out.str());
    }
}

TEST(InfoText, RefusesWhatNoStateHolds) {
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"#include \"/etc/hostname\"\n", "line 1 holds a directive"},
        {"a 1\n \r#include \"/etc/hostname\"\n", "line 2 holds a directive"},
        {"a\x01 1\n", "byte 1 is a control character"},
        {"a \"\x1f\"\n", "byte 3 is a control character"},
        {"task_0\n{\n    site A    task B\n}\n", "line 3: two keys on one line"},
        {"a \\x4\n", "line 1: two hex digits expected after \\x"},
        {"a \\y\n", "line 1: unknown escape sequence"},
        {[] {
             std::string deep;
             for (int i = 0; i < 9; ++i) deep += "k\n{\n";
             return deep;
         }(),
         "line 16: keys nested too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pt::ptree tree;
        EXPECT_EQ(cfr2::read_info_text(c.text, tree), c.why);
        EXPECT_TRUE(tree.empty());
    }
}

// A state as this build writes it with any one byte changed (any one bit
// flipped, or set to a byte of the syntax) does not read: the change is
// kept aside, a new state begun.
TEST_F(StateText, EveryChangedByteOfAStateIsDamage) {
    cfr2::record_sweep(path_, "A", *task_, 0, at("2020-05-01T00:00:00Z"));
    cfr2::record_sweep(path_, "B", *task_, 1, at("2020-05-01T01:00:00.5Z"));
    const std::string whole = read_file(path_);
    pt::ptree tree;
    ASSERT_EQ(cfr2::read_state_text(whole, tree), "");
    std::size_t passed = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        std::string values = " \t\n\r\"{};\\#0aZ";
        for (int bit = 0; bit < 8; ++bit) values.push_back(static_cast<char>(whole[i] ^ (1 << bit)));
        for (const char v : values) {
            if (v == whole[i]) continue;
            std::string changed = whole;
            changed[i] = v;
            if (cfr2::read_state_text(changed, tree).empty()) {
                ++passed;
                ADD_FAILURE() << "byte " << i << " set to " << int(v) << " reads:\n" << changed;
            }
        }
    }
    EXPECT_EQ(passed, 0u);
    // As a run meets it, at one change an offset.
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        std::string changed = whole;
        changed[i] = static_cast<char>(whole[i] ^ 0x01);
        write_file(path_, changed);
        cfr2::state_step step(path_, "B", *task_, 1, at("2020-05-01T02:00:00Z"));
        EXPECT_NE(step.damage(), "");
        EXPECT_EQ(step.volume_start(), at("2020-05-01T02:00:00Z")) << "begun anew";
    }
}

TEST_F(StateText, DamageThatParsesIsNamed) {
    cfr2::record_sweep(path_, "A", *task_, 0, at("2020-05-01T00:00:00Z"));
    cfr2::record_sweep(path_, "B", *task_, 0, at("2020-05-01T01:00:00Z"));
    const std::string whole = read_file(path_);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = whole;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string digest_line = whole.substr(whole.find("    state_crc32c"), 26);
    struct Case {
        const char* what;
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"empty", "", "it is empty"},
        {"blank", " \n\n; a comment\n", "it holds no keys"},
        {"a site renamed", replaced("site A", "site C"), "its digest does not match its entries"},
        {"a time changed", replaced("T01:00:00Z", "T01:00:01Z"), "its digest does not match its entries"},
        {"blanks changed", replaced("    task", "\ttask"), "its text is not as written for its entries"},
        {"a comment added", replaced("type PPI\n", "type PPI ; note\n"), "its text is not as written"},
        {"the digest under another name", replaced("state_crc32c", "state_crc32C"), "unknown key"},
        {"a digest that is none", replaced(digest_line, "    state_crc32c 1234567\n"), "is not a digest"},
        {"the digest before the count",
         replaced("    entries_in_file 2\n" + digest_line, digest_line + "    entries_in_file 2\n"),
         "state_crc32c is not its last key"},
        {"one entry without digest", replaced(digest_line, ""), "1 of its 2 entries have no state_crc32c"},
        {"an entry of an earlier build appended",
         whole + "task_2\n{\n    site C\n    task VOL\n    type PPI\n    last_fixed_angle 0.5\n"
                 "    start_time 2020-05-01T03:00:00Z\n    last_time 2020-05-01T03:00:00Z\n}\n",
         "1 of its 3 entries have no state_crc32c"},
        {"two lines joined", replaced("PPI\n    last", "PPI    last"), "two keys on one line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pt::ptree tree;
        const std::string why = cfr2::read_state_text(c.text, tree);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_TRUE(tree.empty());
    }
}

// The lock has a file of its own: a run that fails before it writes the
// state leaves no state file, and the empty state file an earlier build's
// lock left is damage.
TEST_F(StateText, TheLockHasAFileOfItsOwn) {
    {
        cfr2::state_step step(path_, "A", *task_, 0, at("2020-05-01T00:00:00Z"));
        EXPECT_TRUE(fs::exists(path_ + ".lock"));
    }
    EXPECT_FALSE(fs::exists(path_));
    write_file(path_, "");
    cfr2::state_step step(path_, "A", *task_, 0, at("2020-05-01T00:00:00Z"));
    EXPECT_EQ(step.damage(), "it is empty");
    step.commit();
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(box_.dir()))
        if (e.path().filename().string().starts_with("cfr2volume.state.damaged-")) {
            ++kept;
            EXPECT_EQ(fs::file_size(e.path()), 0u);
        }
    EXPECT_EQ(kept, 1u);
    // A lock file this user may only read (another user's) locks as well;
    // root opens any file read-write, so for root it is only the next run.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod((path_ + ".lock").c_str(), 0444), 0);
    }
    EXPECT_EQ(cfr2::record_sweep(path_, "A", *task_, 1, at("2020-05-01T00:01:00Z")),
              at("2020-05-01T00:00:00Z"));
}

TEST_F(StateText, AMissingStateFolderIsMade) {
    const std::string deep = box_.path("a/b/c/cfr2volume.state");
    const mode_t mask = ::umask(022);
    cfr2::record_sweep(deep, "A", *task_, 0, at("2020-05-01T00:00:00Z"));
    ::umask(mask);
    for (const char* dir : {"a", "a/b", "a/b/c"}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(fs::status(box_.path(dir)).permissions(), fs::perms(0755));
    }
    EXPECT_NE(read_file(deep).find("site A\n"), std::string::npos);

    // Where it cannot be made, the run is refused with the folder and why.
    write_file(box_.path("file"), "");
    try {
        cfr2::record_sweep(box_.path("file/sub/cfr2volume.state"), "A", *task_, 0,
                           at("2020-05-01T00:00:00Z"));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot make the state folder " + box_.path("file/sub") + ": Not a directory");
    }
}

} // namespace
