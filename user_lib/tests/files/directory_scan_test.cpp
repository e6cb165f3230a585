// The directory scan, wildcard matching, wildcard deletion and file lists.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "message_codes.h"
#include "qor_files.h"
#include "zarn/test/support.hpp"

namespace {

namespace fs = std::filesystem;
using zarn::test::write_file;

// Clears bits 11 to 15, which vary between messages, and keeps the facility above them and the
// number below: 0x6a1802 becomes 0x6a0002.
std::uint32_t without_slot(std::uint32_t code) {
    return code & ~0xF800u;
}

// Takes the text between the last " <" and the closing ">", or nothing if there is none. The 3
// subtracted stands for those three characters: in "x <ab>" the match is at 1, so two characters
// are taken from position 3.
std::string modifier_of(std::uint32_t code) {
    char buf[160];
    std::string text = message_to_text_r(code, buf, sizeof buf, 0, nullptr);
    const std::size_t open = text.rfind(" <");
    return open == std::string::npos ? "" : text.substr(open + 2, text.size() - open - 3);
}

// All entries of an open scan.
std::set<std::string> read_all(int size = 256) {
    // A set, because a directory yields its entries in no particular order.
    std::set<std::string> names;
    std::vector<char> buf(static_cast<std::size_t>(size));
    for (;;) {
        // If the call left this untouched, the cast would make it a huge position and substr would
        // throw, so a missing offset cannot pass unnoticed.
        int offset = -1;
        std::uint16_t found = 7;
        const std::uint32_t rc = qor_readdir(buf.data(), size, &offset, &found);
        EXPECT_EQ(rc, 1u);
        // Leaves on an error as well as at the end, so a failing scan cannot loop for ever.
        if (rc != 1 || found == 0) break;
        names.insert(std::string(buf.data()).substr(static_cast<std::size_t>(offset)));
    }
    return names;
}

// The working directory changed for a scope, and put back at its end.
class WorkingDirectory {
public:
    // The old directory is saved in the initializer, before the body moves away from it.
    explicit WorkingDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    // A copy would put the old directory back a second time, at the end of its own scope.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory() { fs::current_path(old_); }

private:
    fs::path old_;
};

class DirectoryScan : public zarn::test::SandboxTest {
protected:
    // The scan is shared by the whole process, so one left open by a test would make the next
    // qor_opendir fail. The result is ignored because usually none is open.
    void TearDown() override { qor_closedir(); }
};

TEST_F(DirectoryScan, OneScanAtATime) {
    EXPECT_EQ(qor_closedir(), 0x6b000fu);
    ASSERT_EQ(qor_opendir(box_.dir().c_str(), "*"), 1u);
    EXPECT_EQ(qor_opendir(box_.dir().c_str(), "*"), 0x6b0053u);
    EXPECT_EQ(qor_closedir(), 1u);
    EXPECT_EQ(qor_closedir(), 0x6b000fu);
    // The failed open must not count as a scan: the read below reports EBADF, and it sets found to
    // 0 although it started at 1.
    const std::uint32_t missing = qor_opendir(box_.path("nope").c_str(), "*");
    EXPECT_EQ(without_slot(missing), 0x6a0000u | ENOENT);
    EXPECT_EQ(modifier_of(missing), box_.path("nope"));
    int offset = 0;
    std::uint16_t found = 1;
    char buf[64];
    EXPECT_EQ(without_slot(qor_readdir(buf, sizeof buf, &offset, &found)), 0x6a0000u | EBADF);
    EXPECT_EQ(found, 0);
}

TEST_F(DirectoryScan, EntriesComeWithTheirDirectory) {
    fs::create_directory(box_.path("data"));
    write_file(box_.path("data/a.log"), "x");
    write_file(box_.path("data/b.txt"), "x");
    const fs::path old = fs::current_path();
    // Makes the relative name "data" resolve, so the test can check that entries carry the
    // directory as the caller wrote it.
    fs::current_path(box_.dir());
    ASSERT_EQ(qor_opendir("data", "*.log"), 1u);
    char buf[32];
    int offset = 0;
    std::uint16_t found = 0;
    EXPECT_EQ(qor_readdir(buf, sizeof buf, &offset, &found), 1u);
    EXPECT_STREQ(buf, "data/a.log");
    // The offset points at the bare name, past the five characters of "data/".
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(qor_readdir(buf, sizeof buf, &offset, &found), 1u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(qor_closedir(), 1u);
    ASSERT_EQ(qor_opendir("data/", "*"), 1u);
    EXPECT_EQ(read_all(), (std::set<std::string>{"a.log", "b.txt"})) << "no second slash, no . or ..";
    fs::current_path(old);
}

TEST_F(DirectoryScan, NamesThatDoNotFitAreRefusedNotCut) {
    fs::create_directory(box_.path("d"));
    write_file(box_.path("d/abcdef"), "x");
    write_file(box_.path("d/zz"), "x");
    const std::string dir = box_.path("d");
    const int exact = static_cast<int>(dir.size() + 1 + 6 + 1); // "dir/abcdef" and its NUL
    ASSERT_EQ(qor_opendir(dir.c_str(), "abcdef"), 1u);
    EXPECT_EQ(read_all(exact), (std::set<std::string>{"abcdef"})) << "a buffer exactly full";
    qor_closedir();

    ASSERT_EQ(qor_opendir(dir.c_str(), "*"), 1u);
    // One byte less than "dir/abcdef" needs with its final zero. The filler shows whether a
    // refused read really empties the buffer.
    std::vector<char> buf(static_cast<std::size_t>(exact - 1), '#');
    int offset = 0;
    std::uint16_t found = 0;
    std::set<std::string> seen;
    // Three calls cover the two names and the end of the scan, whichever name comes first.
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t rc = qor_readdir(buf.data(), exact - 1, &offset, &found);
        if (rc == 1 && found == 0) break;
        if (rc == 1) {
            seen.insert(buf.data() + offset);
        } else {
            EXPECT_EQ(without_slot(rc), 0x6a0000u | ENAMETOOLONG);
            EXPECT_EQ(modifier_of(rc), dir + "/abcdef");
            EXPECT_EQ(buf[0], '\0') << "never an unterminated or cut path";
            EXPECT_EQ(found, 0);
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"zz"})) << "the scan goes on after a refusal";
}

TEST_F(DirectoryScan, PathsAndPatternsMustFit) {
    // Relative to the sandbox, so that the length of TMPDIR does not matter:
    // a directory whose path is exactly 118 characters, with its "/" 119.
    const WorkingDirectory here(box_.dir());
    std::string dir;
    // Five parts of 21 characters make 105, and 13 more reach 118. Splitting the path keeps each
    // part within the limit on a single file name.
    for (int i = 0; i < 5; ++i) dir += std::string(20, 'p') + "/";
    dir += std::string(118 - dir.size(), 'q');
    ASSERT_EQ(dir.size(), 118u);
    fs::create_directories(dir);
    write_file(dir + "/f", "x");
    ASSERT_EQ(qor_opendir(dir.c_str(), "*"), 1u);
    char buf[200];
    int offset = 0;
    std::uint16_t found = 0;
    EXPECT_EQ(qor_readdir(buf, sizeof buf, &offset, &found), 1u);
    EXPECT_EQ(std::string(buf), dir + "/f");
    qor_closedir();
    // The slash is already there, so none is added and the 119 characters still fit.
    EXPECT_EQ(qor_opendir((dir + "/").c_str(), "*"), 1u);
    qor_closedir();

    // At 119 characters without a slash, the added separator would make 120, one more than is
    // accepted.
    const std::string longer = dir + "q";
    fs::create_directories(longer);
    const std::uint32_t rc = qor_opendir(longer.c_str(), "*");
    EXPECT_EQ(without_slot(rc), 0x6a0000u | ENAMETOOLONG) << "no room left for the separator";
    EXPECT_EQ(without_slot(qor_opendir(".", std::string(80, '*').c_str())), 0x6a0000u | ENAMETOOLONG);
    // The longest accepted pattern is 79 characters. This scan is left open for TearDown to close.
    EXPECT_EQ(qor_opendir(".", std::string(79, '*').c_str()), 1u);
}

TEST(Wildcards, WholeNameMatch) {
    struct Case {
        const char* pattern;
        const char* name;
        int expected;
    };
    // The pattern has to cover the whole name: "?" takes exactly one character, "*" takes any
    // number including none, and case counts. So "?*.cat" refuses ".cat", where nothing is left
    // for the "?".
    const Case cases[] = {
        {"?*.cat", "x.cat", 1}, {"?*.cat", ".cat", 0},   {"*", "", 1},           {"", "", 1},
        {"", "a", 0},           {"a*b*c", "aXbYbZc", 1}, {"a*b*c", "aXbYbZ", 0}, {"*.log", "A.LOG", 0},
        {"??", "ab", 1},        {"??", "abc", 0},        {"*x*", "ab", 0},       {"a**", "a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        EXPECT_EQ(qor_fnmatch(c.pattern, c.name), c.expected);
    }
}

TEST_F(DirectoryScan, WildcardDeleteTakesPassesOfForty) {
    // More than two passes' worth: 40 + 40 + 20, so the deletion has to go on after a full pass
    // until no match remains.
    for (int i = 0; i < 100; ++i) write_file(box_.path("f" + std::to_string(i) + ".tmp"), "x");
    write_file(box_.path("keep.dat"), "x");
    EXPECT_EQ(qor_delete_file_wild(box_.dir().c_str(), "*.tmp"), 1u);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(box_.dir())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"keep.dat"});
    // No match counts as success, not as a missing file.
    EXPECT_EQ(qor_delete_file_wild(box_.dir().c_str(), "*.tmp"), 1u) << "nothing to delete";
    EXPECT_EQ(qor_closedir(), 0x6b000fu) << "no scan left open";
}

TEST_F(DirectoryScan, WildcardDeleteStopsAtTheFirstFailure) {
    fs::create_directory(box_.path("sub.tmp"));
    // The entry inside keeps the matching directory from being removed, which gives the ENOTEMPTY
    // expected below.
    write_file(box_.path("sub.tmp/inner"), "x");
    const std::uint32_t rc = qor_delete_file_wild(box_.dir().c_str(), "*.tmp");
    EXPECT_EQ(without_slot(rc), 0x6a0000u | ENOTEMPTY);
    EXPECT_EQ(modifier_of(rc), box_.path("sub.tmp"));
    EXPECT_EQ(without_slot(qor_delete_file(box_.path("gone").c_str())), 0x6a0000u | ENOENT);
}

TEST_F(DirectoryScan, FileListsAreSortedBaseNames) {
    for (const char* name : {"b.dat", "a.dat", "c.txt", "README", "a.b.c"}) write_file(box_.path(name), "x");
    struct Case {
        const char* pattern;
        std::uint16_t ascending;
        const char* expected;
    };
    // Each base name is cut at its first dot and preceded by a blank, so "a.b.c" and "a.dat" both
    // give "a" and duplicates stay. README has no dot and is left out.
    const Case cases[] = {
        {"*", 1, " a a b c"},
        {"*", 0, " c b a a"},
        {"*.dat", 1, " a b"},
        {"*.none", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char* list = sfilelist(box_.dir().c_str(), c.pattern, c.ascending);
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list, c.expected);
        // The list is allocated for the caller, who frees it, even when it is empty.
        std::free(list);
    }
    // A directory that cannot be opened gives an empty list, not a null pointer, so it looks the
    // same as a pattern without matches.
    char* missing = sfilelist(box_.path("nope").c_str(), "*", 1);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing, "");
    std::free(missing);
}

} // namespace
