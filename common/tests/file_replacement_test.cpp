// Whole-file replacement: the target holds the old or the new content and
// nothing in between, with no temporary file left, whatever step fails.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/file_replacement.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zarn/test/support.hpp"

namespace {

namespace fs = std::filesystem;
using zarn::common::Existing;
using zarn::common::FileReplacement;
using zarn::common::replace_file;
using zarn::test::read_file;
using zarn::test::write_file;

// Drives whole-file replacement on real files in a temporary directory that each test gets anew. A
// FileReplacement gathers content in a temporary file beside the target; commit() installs it at
// once, while prepare() hands it over as a PreparedFile for a later install(). Many tests also
// compare the directory's listing, so a stray temporary file fails them. Steps that change limits
// or user ids run in a child process. The owner tests need root and collect notes through a
// handler, and the last test sends data through a pipe held by UniqueFd.
class FileReplacementTest : public ::testing::Test {
protected:
    // The names in the directory, sorted: a temporary file left over shows.
    std::string listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.dir()))
            names.push_back(e.path().filename().string());
        // directory_iterator promises no order, so only sorted names can be compared with a fixed
        // string. Each name is followed by a space, hence "target " for a single file.
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names) out += n + " ";
        return out;
    }
    // Follows links, so a link gives the mode of the file behind it. The mask drops the file type
    // and keeps the permission, set-id and sticky bits.
    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    // Must stay ahead of target_, which is built from it: members are initialised in the order of
    // their declaration.
    zarn::test::TempDir dir_{"zarn-common-test"};
    std::string target_ = dir_.path("target");
};

TEST_F(FileReplacementTest, NewAndReplacedFiles) {
    // A fixed umask makes the expected mode independent of the caller's: 0666 without 022 is 0644.
    // It belongs to the whole process, so the old one is put back below.
    const mode_t mask = ::umask(022);
    replace_file(target_, "first");
    EXPECT_EQ(read_file(target_), "first");
    EXPECT_EQ(mode_of(target_), 0644u) << "0666 less the umask";
    ::chmod(target_.c_str(), 0640);
    replace_file(target_, "second");
    EXPECT_EQ(read_file(target_), "second");
    EXPECT_EQ(mode_of(target_), 0640u) << "the replaced file's permissions";
    ::umask(mask);
    EXPECT_EQ(listing(), "target ");
}

TEST_F(FileReplacementTest, UncommittedLeavesTheTargetAlone) {
    write_file(target_, "old");
    {
        FileReplacement out(target_);
        out.write("new, but never committed");
        EXPECT_NE(out.file(), target_);
        // rfind with position 0 can match at the very start only, so this is a prefix test.
        EXPECT_EQ(out.file().rfind(dir_.path(".target."), 0), 0u) << out.file();
        EXPECT_EQ(read_file(target_), "old") << "no reader sees the new content before commit";
    }
    EXPECT_EQ(read_file(target_), "old");
    EXPECT_EQ(listing(), "target ");
}

TEST_F(FileReplacementTest, FailedWriteThrowsAndLeavesNoTrace) {
    write_file(target_, "old");
    // In a child, because the size limit and the ignored signal would otherwise stay in force for
    // later tests.
    const auto r = zarn::test::run_in_child([&] {
        // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // write fail with EFBIG, which can then arrive as an exception.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            replace_file(target_, std::string(10000, 'x'));
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "%d|%s", e.code().value(), e.what());
        }
    });
    // The number before the first "|" is the error code. If nothing was thrown, the text is empty
    // and this check fails.
    EXPECT_EQ(r.err.substr(0, r.err.find('|')), std::to_string(EFBIG));
    EXPECT_NE(r.err.find("|cannot write " + dir_.path(".target.")), std::string::npos) << r.err;
    EXPECT_EQ(read_file(target_), "old");
    EXPECT_EQ(listing(), "target ");
}

TEST_F(FileReplacementTest, MissingDirectoryIsRefused) {
    try {
        replace_file(dir_.path("no/such/file"), "x");
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(std::string(e.what()).rfind(
                      "cannot create a temporary file beside " + dir_.path("no/such/file"), 0),
                  0u)
            << e.what();
    }
}

TEST_F(FileReplacementTest, ThroughALinkTheLinkedFileIsReplaced) {
    write_file(target_, "old");
    const std::string link = dir_.path("link");
    fs::create_symlink(target_, link);
    replace_file(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target_), "new");
    EXPECT_EQ(listing(), "link target ");
}

TEST_F(FileReplacementTest, ReplacingTheEntryNeverWritesThroughIt) {
    write_file(target_, "victim");
    const std::string link = dir_.path("link");
    fs::create_symlink(target_, link);
    const std::string fifo = dir_.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {link, fifo}) {
        SCOPED_TRACE(path);
        // Entry::replace puts a regular file in place of the entry itself. Nothing reads the FIFO
        // here, so a plain blocking open for writing would hang the test.
        FileReplacement out(path, 0, zarn::common::Entry::replace);
        EXPECT_FALSE(out.in_place());
        out.write("new");
        out.commit();
        // symlink_status looks at the entry itself. Following the link would find the regular
        // target and accept a link that was never replaced.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(read_file(path), "new");
    }
    EXPECT_EQ(read_file(target_), "victim");
    EXPECT_EQ(listing(), "fifo link target ");
}

TEST_F(FileReplacementTest, AFifoIsWrittenInPlace) {
    const std::string fifo = dir_.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing normally waits for a reader, so the reading side needs a thread
    // of its own.
    std::thread reader([&] { received = read_file(fifo); });
    {
        FileReplacement out(fifo);
        EXPECT_TRUE(out.in_place());
        out.write("through the pipe");
        out.commit();
    }
    // The block above has ended the writer by now. The reader returns only at end of file, which
    // comes once nothing holds the FIFO open for writing.
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_EQ(listing(), "fifo ");
}

TEST_F(FileReplacementTest, KeepingRefusesAnExistingTarget) {
    FileReplacement out(target_);
    out.write("late");
    // The target appears after out was constructed, so the refusal has to come from commit() and
    // not from an earlier check.
    write_file(target_, "there first");
    try {
        out.commit(Existing::keep);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(read_file(target_), "there first");
    FileReplacement fresh(dir_.path("fresh"));
    fresh.write("first");
    fresh.commit(Existing::keep);
    EXPECT_EQ(read_file(dir_.path("fresh")), "first");
}

// A process id that no process has: a child that has been reaped.
pid_t ended_process() {
    // The child leaves through _exit, which runs no exit handlers and flushes no stdio buffers
    // copied from the parent. Waiting for it matters: until it is reaped, a zombie still holds the
    // id.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST_F(FileReplacementTest, TemporaryNamesTellTheirOwner) {
    FileReplacement mine(target_);
    const std::string name = fs::path(mine.file()).filename().string();
    // ".target.<host>.<pid>.XXXXXX"
    const std::string pid = "." + std::to_string(::getpid()) + ".";
    ASSERT_EQ(name.rfind(".target.", 0), 0u) << name;
    // The name ends in a dot and six characters, 7 in all, and that dot also closes the process
    // id, hence the + 1. For id 123 the text sought is ".123.", 5 characters, starting 11 from the
    // end.
    EXPECT_EQ(name.substr(name.size() - 7 - pid.size() + 1, pid.size()), pid) << name;
    // An owner id given by the caller goes into the name instead of this process's own.
    FileReplacement theirs(target_, 4242);
    EXPECT_NE(theirs.file().find(".4242."), std::string::npos) << theirs.file();

    // A name too long for a temporary name is shortened there only.
    const std::string long_target = dir_.path(std::string(250, 'n'));
    // 250 characters fit the usual limit of 255 for a file name, but not with the leading dot,
    // host, process id and suffix added.
    replace_file(long_target, "long");
    EXPECT_EQ(read_file(long_target), "long");
}

TEST_F(FileReplacementTest, LeftoversOfEndedOwnersAreRemoved) {
    // What killed owners left: prepared, never installed.
    const auto leave = [&](const std::string& target, pid_t owner) {
        // The object is destroyed on return, yet prepare() has already passed the file on, so it
        // stays on disk as a killed owner would leave it.
        FileReplacement out(target, owner);
        out.write("left");
        return out.prepare().temporary;
    };
    const pid_t ended = ended_process();
    const std::string stale = leave(target_, ended);
    const std::string other = leave(dir_.path("other"), ended);
    // The parent and this process are both running, so the sweep for stale files has to spare
    // these two.
    const std::string live = leave(target_, ::getppid());
    const std::string own = leave(target_, ::getpid());
    // Names of this form but of another host, or of another form, are not ours.
    const std::string foreign = dir_.path(".target.otherhost." + std::to_string(ended) + ".AbC123");
    const std::string plain = dir_.path(".target.AbC123");
    write_file(foreign, "x");
    write_file(plain, "x");
    // ".target." has 8 characters, so substr(8) leaves host, process id and suffix. The directory
    // thus carries a complete temporary name with an ended owner, and the count of 2 below, for
    // stale and other, shows that it is not included.
    fs::create_directory(dir_.path(".dir." + fs::path(stale).filename().string().substr(8)));

    EXPECT_EQ(zarn::common::remove_stale_temporaries(dir_.dir()), 2u);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(other));
    for (const auto& kept : {live, own, foreign, plain}) EXPECT_TRUE(fs::exists(kept)) << kept;

    // A parent removes what its dead child wrote for it.
    EXPECT_EQ(zarn::common::remove_temporaries_of(dir_.dir(), ::getpid()), 1u);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(live));
    // A directory that does not exist counts as nothing to remove and throws nothing.
    EXPECT_EQ(zarn::common::remove_stale_temporaries(dir_.path("no such directory")), 0u);
}

TEST_F(FileReplacementTest, TheFirstReplacementInADirectoryRemovesLeftovers) {
    std::string left;
    {
        FileReplacement out(target_, ended_process());
        out.write("left");
        left = out.prepare().temporary;
    }
    // Moved into a directory this process has not written to yet.
    const std::string sub = dir_.path("sub");
    fs::create_directory(sub);
    const std::string stale = sub + "/" + fs::path(left).filename().string();
    // The file name carries the owner, so the leftover is just as stale after the move.
    fs::rename(left, stale);
    // The target b has nothing to do with the leftover's target, so the cleaning covers the
    // directory and not just temporary files of the same target.
    replace_file(sub + "/b", "b");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(read_file(sub + "/b"), "b");
}

TEST_F(FileReplacementTest, PreparedFilesWaitForTheirInstall) {
    write_file(target_, "old");
    zarn::common::PreparedFile prepared;
    {
        FileReplacement out(target_);
        out.write("new");
        prepared = out.prepare();
    }
    // Destroyed after prepare(), the object leaves the file to the caller.
    EXPECT_TRUE(fs::exists(prepared.temporary));
    EXPECT_EQ(prepared.target, target_);
    EXPECT_EQ(read_file(target_), "old");
    zarn::common::install(prepared);
    EXPECT_EQ(read_file(target_), "new");
    EXPECT_EQ(listing(), "target ");

    // Keeping: an existing target is refused, the temporary file stays.
    FileReplacement again(target_);
    again.write("newer");
    const zarn::common::PreparedFile keep = again.prepare(Existing::keep);
    // prepare() accepted the existing target; the choice to keep it travels in the PreparedFile
    // and takes effect only here.
    EXPECT_THROW(zarn::common::install(keep), std::system_error);
    EXPECT_TRUE(fs::exists(keep.temporary));
    ::unlink(keep.temporary.c_str());
    // Nothing to rename for a file written in place.
    EXPECT_NO_THROW(zarn::common::install(zarn::common::PreparedFile{}));
}

// Owners of the tests' files: no account of this machine has these ids.
constexpr uid_t kUser = 47011;
constexpr gid_t kGroup = 47012;
constexpr gid_t kOtherGroup = 47013;

// mode holds permission bits without the file type, as owner_of masks them. The defaulted
// comparison lets one EXPECT_EQ check all three values.
struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};

Owner owner_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// gtest uses this to print a failed comparison as, say, 47011:47012 640. std::dec at the end
// matters because std::oct would otherwise stay set for later numbers on the same stream.
std::ostream& operator<<(std::ostream& os, const Owner& o) {
    return os << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

// The handler set in SetUp captures nothing and therefore writes here. SetUp empties it so that
// notes from an earlier test do not count.
std::string g_notes;

class OwnerTest : public FileReplacementTest {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs; clearing the
        // handler there must work even if none was set.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand files to other users";
        g_notes.clear();
        zarn::common::set_note_handler([](const std::string& note) { g_notes += note + "\n"; });
    }
    void TearDown() override { zarn::common::set_note_handler(nullptr); }

    // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
    void make_owned(const std::string& path, uid_t uid, gid_t gid, mode_t mode) const {
        write_file(path, "old");
        ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
        // The mode comes after the owner because chown may clear the set-user-ID and set-group-ID
        // bits.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
};

// Root over a file of another user (a chain's state, a setup): owner,
// group and mode stay, whichever way the file is replaced.
TEST_F(OwnerTest, RootKeepsOwnerGroupAndMode) {
    const std::string link = dir_.path("link");
    // The relative "target" is resolved from the link's own directory, not from the current one.
    ASSERT_EQ(::symlink("target", link.c_str()), 0);
    const struct {
        const char* name;
        std::function<void()> replace;
    } cases[] = {
        {"replace_file", [&] { replace_file(target_, "new"); }},
        {"prepare and install",
         [&] {
             FileReplacement out(target_);
             out.write("new");
             zarn::common::install(out.prepare());
         }},
        {"through a link", [&] { replace_file(link, "new"); }},
        {"set_mode",
         [&] {
             FileReplacement out(target_);
             out.write("new");
             out.set_mode(0600);
             out.commit();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_owned(target_, kUser, kGroup, 0640);
        c.replace();
        EXPECT_EQ(read_file(target_), "new");
        // A mode set explicitly wins over the replaced file's 0640, while owner and group are
        // still kept.
        const mode_t mode = std::string(c.name) == "set_mode" ? 0600 : 0640;
        EXPECT_EQ(owner_of(target_), (Owner{kUser, kGroup, mode}));
        EXPECT_TRUE(fs::is_symlink(link));
    }
    // Root could give everything back in each case, so there was nothing to tell.
    EXPECT_EQ(g_notes, "");
    // A new file is this process's, as before.
    const std::string fresh = dir_.path("fresh");
    replace_file(fresh, "x");
    EXPECT_EQ(owner_of(fresh).uid, 0u);
    EXPECT_EQ(listing(), "fresh link target ");
}

// A process that may not give the owner (or the group) still replaces the
// file, and says so; a group of its own it gives.
TEST_F(OwnerTest, WhatMayNotBeGivenIsToldAndTheFileReplaced) {
    // The child drops root and then has to create its temporary file here, in a directory that
    // root made.
    ASSERT_EQ(::chmod(dir_.dir().c_str(), 0777), 0);
    // after is the expected result and told says whether a note is due. In the first case the file
    // of 47012 ends up with 47011, since a process without privilege cannot give files away. In
    // the second, kOtherGroup can be given because the child belongs to it.
    const struct {
        const char* name;
        uid_t file_uid;
        gid_t file_gid;
        Owner after;
        bool told;
    } cases[] = {
        {"another user's file", kUser + 1, kGroup, {kUser, kGroup, 0664}, true},
        {"its own file in a group of its own", kUser, kOtherGroup, {kUser, kOtherGroup, 0664}, false},
        {"its own file in a foreign group", kUser, kGroup + 100, {kUser, kGroup, 0664}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_owned(target_, c.file_uid, c.file_gid, 0664);
        const auto r = zarn::test::run_in_child([&] {
            // kUser, in kGroup with kOtherGroup beside it.
            const gid_t groups[] = {kOtherGroup};
            // Groups go first: once the user id has changed, the right to change them is gone.
            // Real, effective and saved ids all change, so the child cannot return to root, while
            // the parent stays root for the next make_owned.
            if (::setgroups(1, groups) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
                ::setresuid(kUser, kUser, kUser) != 0)
                throw std::runtime_error("cannot become the test's user");
            // The child has its own copy of memory, so a note added to g_notes there would never
            // reach the parent. Standard output does, as r.out.
            zarn::common::set_note_handler(
                [](const std::string& note) { std::printf("%s\n", note.c_str()); });
            replace_file(target_, "new");
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(target_), "new");
        EXPECT_EQ(owner_of(target_), c.after);
        if (c.told) {
            const std::string want = "cannot keep the owner and group " + std::to_string(c.file_uid) + ":" +
                                     std::to_string(c.file_gid) + " of " + target_ + " (they are now " +
                                     std::to_string(c.after.uid) + ":" + std::to_string(c.after.gid) +
                                     "): Operation not permitted\n";
            EXPECT_EQ(r.out, want);
        } else {
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_EQ(listing(), "target ");
}

TEST(UniqueFd, WritesAllAndReadsToTheEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    zarn::common::UniqueFd in(fds[0]);
    const std::string big(200000, 'b'); // more than a pipe holds
    std::string got;
    {
        zarn::common::UniqueFd out(fds[1]);
        // write_all blocks once the pipe is full, so it needs a thread beside the one that drains
        // the pipe.
        std::thread writer([&] {
            EXPECT_EQ(zarn::common::write_all(out.get(), big), 0);
            // A pipe reports end of file only when no writing end is open. Without this close(),
            // read_to_end would wait forever and join() would never be reached.
            EXPECT_EQ(out.close(), 0);
        });
        EXPECT_EQ(zarn::common::read_to_end(in.get(), got), 0);
        writer.join();
        EXPECT_FALSE(out.ok());
    }
    EXPECT_EQ(got, big);
    // The move passes the descriptor on and leaves in empty, so only one of the two objects closes
    // it.
    zarn::common::UniqueFd moved(std::move(in));
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(moved.get(), fds[0]);
}

} // namespace
