// Setup files and memory text: defaults first, the directory argument and
// its checks, whole-or-nothing saves, the comparison of two records and
// the modification time of a configuration file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/config_test_support.hpp"
#include "../probe_kernel.hpp"

namespace {

using configtest::describe;
using zarn::test::read_file;
using zarn::test::write_file;

// Each test has its own Sandbox and starts from one of two records: defaults() to save or compare,
// dirty() to prove what a load stores.
class SetupFiles : public ::testing::Test {
protected:
    probe_setup defaults() {
        probe_setup s{};
        EXPECT_EQ(probe_limits("probe_setup", &s, LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
        // The second pass runs on a record that already holds the defaults of the first.
        EXPECT_EQ(probe_limits("probe_setup", &s, LIM_SET_DEFAULT, nullptr), MESSAGE_SUCCESS);
        return s;
    }
    // Records are compared through this text and not byte by byte, since bytes behind the end of a
    // string may differ between equal records.
    static std::string typeout(probe_setup& s) {
        configtest::StringStream out;
        EXPECT_EQ(probe_limits("probe_setup", &s, LIM_TYPEOUT_ALL, out.get()), MESSAGE_SUCCESS);
        return out.text();
    }
    // Every byte is 0x41, so a field that a load fails to store keeps an odd value and shows in
    // the checks.
    probe_setup dirty() {
        probe_setup s{};
        std::memset(&s, 0x41, sizeof s);
        return s;
    }

    zarn::test::Sandbox box_;
};

TEST_F(SetupFiles, SaveThenLoadGivesTheRecord) {
    probe_setup s = defaults();
    s.iCount = -12;
    std::strcpy(s.sName, "mast 2");
    s.iLinkCount = 1;
    std::strcpy(s.Link[0].sHost, "radar");
    ASSERT_EQ(lim_saveFile("probe.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    const std::string text = read_file(box_.path("probe.conf"));
    EXPECT_EQ(text.rfind("probe_setup.sVersion = \"10.1\"\nprobe_setup.lEnabled = 1\n", 0), 0u);
    probe_setup back = dirty();
    ASSERT_EQ(lim_loadFile("probe.conf", "probe_setup", &back, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(typeout(back), typeout(s));
    EXPECT_EQ(back.iCount, -12);
    EXPECT_STREQ(back.Link[0].sHost, "radar");
}

// The load stores the defaults even when no path can be built, so iTilt is -910 and not the 0x41
// filler. The save fails with the same code and creates nothing.
TEST_F(SetupFiles, LoadWithoutTheVariableStoresDefaults) {
    zarn::test::EnvScope unset;
    unset.unset("ZARN_CONFIG");
    probe_setup s = dirty();
    EXPECT_EQ(describe(lim_loadFile("probe.conf", "probe_setup", &s, probe_limits)),
              "0x6b004b <ZARN_CONFIG>");
    EXPECT_EQ(s.iTilt, -910);
    EXPECT_EQ(describe(lim_saveFile("probe.conf", "probe_setup", &s, probe_limits)),
              "0x6b004b <ZARN_CONFIG>");
    EXPECT_EQ(configtest::files_in(box_.dir()), std::vector<std::string>{});
}

TEST_F(SetupFiles, MissingFileGivesDefaultsAndTheErrnoCode) {
    probe_setup s = dirty();
    // The low digits hold errno, 2 for ENOENT. The path shows two slashes because the directory
    // value already ends in one and the load adds its own.
    EXPECT_EQ(describe(lim_loadFile("none.conf", "probe_setup", &s, probe_limits)),
              "0x6a0002 <" + box_.dir() + "//none.conf>");
    EXPECT_EQ(s.iTilt, -910);
}

// The defaults go in first, so iCount is 0 and not the filler when "bad" fails, while iTilt still
// takes its 7. The modifier is the path, which replaces the bad text that the engine reports for a
// value.
TEST_F(SetupFiles, BadValueKeepsWhatWasReadAndNamesThePath) {
    write_file(box_.path("p.conf"), "probe_setup.iTilt = 7\nprobe_setup.iCount = bad\n");
    probe_setup s = dirty();
    EXPECT_EQ(describe(lim_loadFileDir(box_.dir().c_str(), "p.conf", "probe_setup", &s, probe_limits)),
              "0x670005 <" + box_.path("p.conf") + ">");
    EXPECT_EQ(s.iTilt, 7);
    EXPECT_EQ(s.iCount, 0);
}

// "./cfg" is taken as a path, "" as the current directory and "PROBE_DIR" as the name of an
// environment variable; an unset variable fails with its name as the modifier.
TEST_F(SetupFiles, DirectoryArgumentIsLiteralOrAVariable) {
    probe_setup s = defaults();
    ::mkdir(box_.path("cfg").c_str(), 0755);
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    // The working directory belongs to the whole process, so it must be put back. Only EXPECT
    // checks stand between the two chdir calls, as a failed ASSERT would leave the test before the
    // second.
    ASSERT_EQ(::chdir(box_.dir().c_str()), 0);
    EXPECT_EQ(lim_saveFileDir("./cfg", "a.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(lim_saveFileDir("", "b.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(lim_loadFileDir("", "b.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_TRUE(zarn::test::exists(box_.path("cfg/a.conf")));
    EXPECT_TRUE(zarn::test::exists(box_.path("b.conf")));
    zarn::test::EnvScope menu;
    menu.set("PROBE_DIR", box_.path("cfg").c_str());
    EXPECT_EQ(lim_loadFileDir("PROBE_DIR", "a.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(describe(lim_loadFileDir("PROBE_NONE", "a.conf", "probe_setup", &s, probe_limits)),
              "0x6b004b <PROBE_NONE>");
}

// A slash, an empty name or ".." anywhere in the name is refused, so even "a..b" fails. The code
// ends in 0x16, which is 22, EINVAL.
TEST_F(SetupFiles, NamesAreNamesAndLongPathsAreRefused) {
    write_file(box_.path("x.conf"), "");
    probe_setup s = dirty();
    for (const char* name : {"../x.conf", "sub/x.conf", "..", "", "a..b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(describe(lim_loadFile(name, "probe_setup", &s, probe_limits)),
                  std::string("0x6a0016 <") + name + ">");
        EXPECT_EQ(s.iTilt, -910) << "the defaults are stored all the same";
        EXPECT_EQ(describe(lim_saveFile(name, "probe_setup", &s, probe_limits)),
                  std::string("0x6a0016 <") + name + ">");
        EXPECT_EQ(mtimeZarnConfigFile(name), -1);
    }
    // The padding makes the whole directory 200 characters long, whatever the length of the
    // sandbox path. The code ends in 0x24, which is 36, ENAMETOOLONG on Linux.
    const std::string dir = box_.dir() + "/" + std::string(200 - box_.dir().size() - 1, 'd');
    // (Modifiers this long are cut in the message text.)
    const auto code = [](message_code rc) { return rc & ~MESSAGE_SLOT_MASK; };
    EXPECT_EQ(code(lim_saveFileDir(dir.c_str(), "x.conf", "probe_setup", &s, probe_limits)), 0x6a0024u);
    EXPECT_EQ(code(lim_loadFileDir(dir.c_str(), "x.conf", "probe_setup", &s, probe_limits)), 0x6a0024u);
    const std::string name(350, 'n');
    EXPECT_EQ(code(lim_saveFileDir(box_.dir().c_str(), name.c_str(), "probe_setup", &s, probe_limits)),
              0x6a0024u);
    // A directory of 159 characters passes the length check, and the save then fails only because
    // it does not exist: ENOENT, 2.
    const std::string fits(159 - box_.dir().size() - 1, 'f');
    EXPECT_EQ(
        code(lim_saveFileDir((box_.dir() + "/" + fits).c_str(), "x.conf", "probe_setup", &s, probe_limits)),
        0x6a0002u)
        << "159 characters of directory fit";
    EXPECT_EQ(configtest::files_in(box_.dir()), std::vector<std::string>{"x.conf"});
}

TEST_F(SetupFiles, SaveReplacesTheFileWholeWithModeSixFortyLessTheUmask) {
    probe_setup s = defaults();
    const std::string path = box_.path("p.conf");
    write_file(path, "old text\n");
    ::chmod(path.c_str(), 0666);
    const mode_t old_mask = ::umask(022);
    EXPECT_EQ(lim_savePath(path.c_str(), "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The 0666 of the old file is not carried over. Umask 022 leaves 0640 as it is, since it
    // clears only write bits that are not set there.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A failing pass leaves the old file as it was, and no temporary file.
    write_file(path, "old text\n");
    // The kernel refuses the name "probe_set", which makes the pass fail before the old file is
    // replaced.
    EXPECT_EQ(describe(lim_savePath(path.c_str(), "probe_set", &s, probe_limits)), "0x670003 <" + path + ">");
    EXPECT_EQ(read_file(path), "old text\n");
    EXPECT_EQ(configtest::files_in(box_.dir()), std::vector<std::string>{"p.conf"});
    ::umask(old_mask);
    EXPECT_EQ(describe(lim_savePath(box_.path("no/p.conf").c_str(), "probe_setup", &s, probe_limits)),
              "0x6a0002 <" + box_.path("no/p.conf") + ">");
}

TEST_F(SetupFiles, WhatAKilledSaveLeftIsRemovedByTheNextSave) {
    probe_setup s = defaults();
    const std::string path = box_.path("p.conf");
    write_file(path, "old text\n");
    // Killed halfway through writing the new text.
    const auto killed = zarn::test::run_in_child([&] {
        lim_savePath(path.c_str(), "probe_setup", &s,
                     [](const char* name, void* record, uint32_t op, void* io) {
                         probe_limits(name, record, op, io);
                         // Text still in the stdio buffer would be lost with the process, so it is
                         // flushed to leave a temporary file with text in it.
                         std::fflush(static_cast<std::FILE*>(io));
                         ::kill(::getpid(), SIGKILL);
                         return MESSAGE_SUCCESS;
                     });
    });
    ASSERT_TRUE(WIFSIGNALED(killed.wait_status));
    EXPECT_EQ(read_file(path), "old text\n");
    const auto left = configtest::files_in(box_.dir());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(".p.conf.", 0), 0u) << left[0];
    EXPECT_NE(read_file(box_.path(left[0])).find("probe_setup.sVersion"), std::string::npos);
    // The owner named in the temporary file has ended: the next save, here
    // or in another program, removes it.
    EXPECT_EQ(lim_savePath(path.c_str(), "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(configtest::files_in(box_.dir()), std::vector<std::string>{"p.conf"});
}

// The link's target is relative to the link's own directory. lstat looks at the link itself, where
// stat would follow it, and so proves that the save did not put a plain file in its place.
TEST_F(SetupFiles, SaveThroughALinkReplacesTheLinkedFile) {
    probe_setup s = defaults();
    ::mkdir(box_.path("real").c_str(), 0755);
    write_file(box_.path("real/p.conf"), "old\n");
    ASSERT_EQ(::symlink("real/p.conf", box_.path("p.conf").c_str()), 0);
    ASSERT_EQ(lim_saveFile("p.conf", "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    struct stat st {};
    ASSERT_EQ(::lstat(box_.path("p.conf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(box_.path("real/p.conf")).find("probe_setup.iTilt = -910\n"), std::string::npos);
    EXPECT_EQ(configtest::files_in(box_.path("real")), std::vector<std::string>{"p.conf"});
}

TEST_F(SetupFiles, LoadFromMemoryAdvancesTheBuffer) {
    const std::string text = "probe_setup.iTilt = 5\nprobe_setup.iCount = 6";
    lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
    probe_setup s = dirty();
    ASSERT_EQ(lim_loadMemory(&buf, "probe_setup", &s, probe_limits), MESSAGE_SUCCESS);
    EXPECT_EQ(s.iTilt, 5);
    EXPECT_EQ(s.iCount, 6);
    // iOffset is not in the text, so -5 shows that a load from memory stores the defaults too.
    EXPECT_EQ(s.iOffset, -5);
    EXPECT_EQ(buf.length, 0);
    const std::string bad = "probe_setup.iCount = ?\n";
    lim_text_buffer b2{bad.data(), static_cast<std::int32_t>(bad.size())};
    EXPECT_EQ(describe(lim_loadMemory(&b2, "probe_setup", &s, probe_limits)), "0x670005 <probe_setup>");
}

// The format gets the item name, then the value of the first record, then that of the second.
// Link[6] is compared although the test never raises iLinkCount.
TEST_F(SetupFiles, DiffListsTheItemsThatDiffer) {
    probe_setup a = defaults();
    probe_setup b = a;
    std::strcpy(b.sName, "other");
    b.Link[6].iPort = 2000;
    configtest::StringStream out;
    ASSERT_EQ(lim_diffStructs(&a, &b, "probe_setup", probe_limits, "%s: %s -> %s\n", out.get()),
              MESSAGE_SUCCESS);
    EXPECT_EQ(out.text(), "probe_setup.sName: \"probe\" -> \"other\"\n"
                          "probe_setup.Link[6].iPort: 30740 -> 2000\n");
    configtest::StringStream none;
    ASSERT_EQ(lim_diffStructs(&a, &a, "probe_setup", probe_limits, "%s %s %s\n", none.get()),
              MESSAGE_SUCCESS);
    EXPECT_EQ(none.text(), "");
}

TEST_F(SetupFiles, DiffHidesPasswords) {
    probe_setup a = defaults();
    // iScheme is set before the copy, so both records agree on it and the password is the only
    // difference. The item is still listed by name, with both values masked.
    a.Feed[0].via.net.iScheme = 3;
    probe_setup b = a;
    std::strcpy(a.Feed[0].via.net.sPassword, "alpha");
    std::strcpy(b.Feed[0].via.net.sPassword, "beta");
    configtest::StringStream out;
    ASSERT_EQ(lim_diffStructs(&a, &b, "probe_setup", probe_limits, "%s|%s|%s\n", out.get()), MESSAGE_SUCCESS);
    EXPECT_EQ(out.text(), "probe_setup.Feed[0].via.net.sPassword|(hidden)|(hidden)\n");
}

TEST_F(SetupFiles, DiffOfALongStringComparesWholeLines) {
    probe_setup a = defaults();
    probe_setup b = a;
    // Escaped, the name runs past 199 characters of a line.
    std::memset(a.sName, '\x01', 19);
    // The two strings are alike for 18 bytes and differ only from the 19th on, so a comparison
    // that stopped early would list nothing.
    std::memset(b.sName, '\x01', 18);
    configtest::StringStream out;
    ASSERT_EQ(lim_diffStructs(&a, &b, "probe_setup", probe_limits, "%s\n", out.get()), MESSAGE_SUCCESS);
    EXPECT_EQ(out.text(), "probe_setup.sName\n");
}

TEST_F(SetupFiles, DiffSignalsAFailingTypeout) {
    configtest::Signals signals;
    probe_setup a = defaults();
    // The kernel refuses "nope", and the failure is both returned and signalled, once.
    EXPECT_EQ(describe(lim_diffStructs(&a, &a, "nope", probe_limits, "%s%s%s", nullptr)), "0x670003 <nope>");
    EXPECT_EQ(signals.seen(), std::vector<std::string>{"0x670003 <nope>"});
}

TEST_F(SetupFiles, ModificationTimeJoinsWithoutSeparator) {
    write_file(box_.path("m.conf"), "");
    struct stat st {};
    ASSERT_EQ(::stat(box_.path("m.conf").c_str(), &st), 0);
    EXPECT_EQ(mtimeZarnConfigFile("m.conf"), static_cast<int>(st.st_mtime));
    EXPECT_EQ(mtimeZarnConfigFile("none.conf"), -1);
    zarn::test::EnvScope glued;
    // The variable now lacks its final slash, so the directory and "m.conf" run together into one
    // name that does not exist, and the result is -1.
    glued.set("ZARN_CONFIG", box_.dir().c_str());
    EXPECT_EQ(mtimeZarnConfigFile("m.conf"), -1);
    zarn::test::EnvScope unset;
    unset.unset("ZARN_CONFIG");
    EXPECT_EQ(mtimeZarnConfigFile("m.conf"), -1);
}

} // namespace
