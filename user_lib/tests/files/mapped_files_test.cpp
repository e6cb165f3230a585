// The mapped-file registry: opens mapped and into private blocks, the cache
// of read-only copies, write-back, and the refusals of imapclose.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "mapped_files.h"
#include "zarn/test/support.hpp"

namespace {

using zarn::test::read_file;
using zarn::test::write_file;

// Opens, changes and closes small files through the registry and compares the data seen in memory
// with the bytes on disk. Opened keeps the address, size and descriptor an open returned, and
// close_file() hands the same three back, since the registry checks them against its entry. Cache
// tests alter a file while keeping its size and modification time: old bytes on the next open then
// prove that a kept copy was used, new bytes that the file was read again. The cache limit and the
// mapping switch belong to the process, so the fixture sets both to 0 after each test.
struct Opened {
    void* data = nullptr;
    int32_t size = 0;
    int fd = -1;
    message_code rc = 0;
    std::string text() const {
        // Built from the size rather than up to a zero byte, because files made by imapcreate()
        // and /dev/zero consist of zeros.
        return data ? std::string(static_cast<const char*>(data), size) : std::string();
    }
};

// A requested size of -1 takes the size of the file itself; see
// SpecialFilesNeedARequestedSizeAndMapping for a file that has none.
Opened open_file(const std::string& path, bool write = false, int requested = -1) {
    Opened o;
    o.rc = imapopen_short(path.c_str(), write ? 1 : 0, &o.data, &o.size, &o.fd, requested);
    return o;
}

message_code close_file(const Opened& o) {
    return imapclose(o.data, o.size, o.fd);
}

// Rewrites the file with other bytes of the same length and puts its
// modification time back, so that only a re-read can see the change.
void change_behind_the_cache(const std::string& path, char fill) {
    struct stat st {};
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    write_file(path, std::string(static_cast<std::size_t>(st.st_size), fill));
    // The times are saved before the rewrite changed them, in the order utimensat() expects:
    // access, then modification.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class MappedFiles : public zarn::test::SandboxTest {
protected:
    void TearDown() override {
        // Frees the copies still kept, so that a later test cannot meet them.
        mapcache(0);
        mapmmap(0);
    }
};

TEST_F(MappedFiles, EmptyFileAndFullTableAreRefusedWithoutTakingAnEntry) {
    ASSERT_EQ(mapmmap(1), 1);
    write_file(box_.path("empty"), "");
    const Opened empty = open_file(box_.path("empty"));
    EXPECT_EQ(empty.rc, 0x6b0071u);
    // Refusals leave the defaults of Opened as they were: no address and no descriptor.
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.fd, -1);

    std::vector<Opened> open;
    // The table holds 160 entries. That all 160 opens succeed after the refused empty file shows
    // that the refusal used none up.
    for (int i = 0; i < 160; ++i) {
        const std::string path = box_.path("f" + std::to_string(i));
        write_file(path, "x" + std::to_string(i));
        open.push_back(open_file(path));
        ASSERT_EQ(open.back().rc, 1u) << i;
    }
    write_file(box_.path("one-more"), "y");
    EXPECT_EQ(open_file(box_.path("one-more")).rc, 0x6b0033u);
    // An early entry still shows its own content after the table has filled up.
    EXPECT_EQ(open[42].text(), "x42");
    // The table is shared by the whole process, so the entries must be given back for later tests.
    for (const Opened& o : open) EXPECT_EQ(close_file(o), 1u);
}

TEST_F(MappedFiles, ReadOnlyCopyIsReusedOnlyForTheSameFileUnchanged) {
    const std::string path = box_.path("scan.dat");
    const std::string original(100000, 'a');
    mapcache(1 << 20);

    // One second open of a file whose read-only copy is in the cache; reused says whether that
    // copy may serve it.
    struct Case {
        const char* what;
        bool write;
        int requested;
        bool touch_mtime;
        bool reused;
    };
    const Case cases[] = {
        {"same open again", false, -1, false, true},
        {"another requested size", false, 5000, false, false},
        {"opened for writing", true, -1, false, false},
        {"file modified since", false, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, original);
        const Opened first = open_file(path);
        ASSERT_EQ(first.rc, 1u);
        // The read-only copy stays in the cache after this close, which is what the second open
        // may find.
        ASSERT_EQ(close_file(first), 1u);
        change_behind_the_cache(path, 'b');
        if (c.touch_mtime) {
            // Null times set both stamps to the present, undoing the restored modification time.
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
        }
        const Opened again = open_file(path, c.write, c.requested);
        ASSERT_EQ(again.rc, 1u);
        const std::size_t n = c.requested < 0 ? original.size() : static_cast<std::size_t>(c.requested);
        // The disk holds only 'b' by now, so 'a' can come from the kept copy alone. With a
        // requested size of 5000, 5000 times 'b' is expected.
        EXPECT_EQ(again.text(), std::string(n, c.reused ? 'a' : 'b'));
        if (c.reused) {
            EXPECT_EQ(again.data, first.data);
        }
        ASSERT_EQ(close_file(again), 1u);
        // Emptying the cache before raising the limit again keeps one case's copy out of the next.
        mapcache(0);
        mapcache(1 << 20);
    }
}

TEST_F(MappedFiles, PathsThatEndAlikeAreDifferentFiles) {
    mapcache(1 << 20);
    // The tail is 40 characters long with its slash, and both contents are 10 bytes, so neither
    // the end of the path nor the size tells the two files apart.
    const std::string tail = "/a-name-of-forty-characters-exactly-0001";
    ASSERT_EQ(::mkdir(box_.path("one").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(box_.path("two").c_str(), 0700), 0);
    write_file(box_.path("one") + tail, "first file");
    write_file(box_.path("two") + tail, "other file");
    const Opened a = open_file(box_.path("one") + tail);
    ASSERT_EQ(close_file(a), 1u);
    const Opened b = open_file(box_.path("two") + tail);
    EXPECT_EQ(b.text(), "other file");
    ASSERT_EQ(close_file(b), 1u);
}

TEST_F(MappedFiles, CacheLimitFreesCopies) {
    mapcache(1 << 20);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(box_.path("c" + std::to_string(i)));
        write_file(paths.back(), std::string(1000, 'a'));
        ASSERT_EQ(close_file(open_file(paths.back())), 1u);
        // From here a kept copy would still give 'a', which makes the freeing visible below.
        change_behind_the_cache(paths.back(), 'b');
    }
    // Lowering the limit is enough to drop copies that are already kept.
    mapcache(0);
    for (const std::string& p : paths) {
        const Opened o = open_file(p);
        EXPECT_EQ(o.text(), std::string(1000, 'b')) << "read again after the cache was emptied";
        ASSERT_EQ(close_file(o), 1u);
    }
}

TEST_F(MappedFiles, OnlyWritableCopiesAreWrittenBack) {
    for (const int mapped : {0, 1}) {
        SCOPED_TRACE(mapped ? "mapped" : "private copy");
        mapmmap(static_cast<uint16_t>(mapped));
        const std::string path = box_.path("w");
        // Rewritten in each round, since the round before left "AB" in the file.
        write_file(path, "0123456789");
        const Opened rw = open_file(path, true);
        ASSERT_EQ(rw.rc, 1u);
        std::memcpy(rw.data, "AB", 2);
        ASSERT_EQ(close_file(rw), 1u);
        EXPECT_EQ(read_file(path), "AB23456789");
        // Skipped when mapped: a store into pages mapped without write permission raises SIGSEGV,
        // while a private block can be changed in memory, and the point is that the change stays
        // there.
        if (!mapped) {
            const Opened ro = open_file(path);
            std::memcpy(ro.data, "zz", 2);
            ASSERT_EQ(close_file(ro), 1u);
            EXPECT_EQ(read_file(path), "AB23456789");
        }
    }
}

TEST_F(MappedFiles, CloseRefusesWhatDoesNotMatch) {
    const std::string path = box_.path("r");
    write_file(path, "abc");
    const Opened o = open_file(path, true);
    ASSERT_EQ(o.rc, 1u);
    // Each refusal has its own code: 0x34 for a wrong size, 0x32 for a wrong descriptor, 0x2d for
    // an address that is not in the table.
    EXPECT_EQ(imapclose(o.data, o.size + 1, o.fd), 0x6b0034u);
    EXPECT_EQ(imapclose(o.data, o.size, o.fd + 1), 0x6b0032u);
    int other = 0;
    EXPECT_EQ(imapclose(&other, o.size, o.fd), 0x6b002du);
    EXPECT_EQ(imapclose(o.data, o.size, o.fd), 1u) << "still open after the refusals";
    // The successful close removed the entry, so the same address is now as unknown as &other was.
    EXPECT_EQ(imapclose(o.data, o.size, o.fd), 0x6b002du);
}

TEST_F(MappedFiles, CreateMakesANewFileOfZeros) {
    for (const int mapped : {0, 1}) {
        SCOPED_TRACE(mapped ? "mapped" : "private copy");
        mapmmap(static_cast<uint16_t>(mapped));
        // The file outlives the round and imapcreate() refuses an existing one, so each round
        // needs its own name.
        const std::string path = box_.path("new" + std::to_string(mapped));
        Opened o;
        ASSERT_EQ(imapcreate(path.c_str(), 64, &o.data, &o.size, &o.fd), 1u);
        EXPECT_EQ(o.size, 64);
        EXPECT_EQ(o.text(), std::string(64, '\0'));
        std::memcpy(o.data, "hdr", 3);
        ASSERT_EQ(close_file(o), 1u);
        // The 3 bytes stored in memory reach the file at close, followed by the 61 zeros left of
        // the 64.
        EXPECT_EQ(read_file(path), "hdr" + std::string(61, '\0'));

        Opened again;
        EXPECT_EQ(imapcreate(path.c_str(), 64, &again.data, &again.size, &again.fd) & ~MESSAGE_SLOT_MASK,
                  errno_to_message(EEXIST));
        EXPECT_EQ(again.data, nullptr);
        EXPECT_EQ(read_file(path).size(), 64u) << "the existing file is left alone";
    }
}

TEST_F(MappedFiles, CreateThatFailsLeavesNoFileBehind) {
    const std::string path = box_.path("too-big");
    const auto r = zarn::test::run_in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // The file asked for is 1 << 20, or 1048576 bytes, far over the limit of 4096, so growing
        // it fails. This runs in a child because the limit could not be raised again without
        // privileges.
        const struct rlimit small = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        Opened o;
        const message_code rc = imapcreate(path.c_str(), 1 << 20, &o.data, &o.size, &o.fd);
        std::fprintf(stderr, "%d", is_message_errno(rc, EFBIG) ? 1 : 0);
    });
    EXPECT_EQ(r.err, "1");
    EXPECT_FALSE(zarn::test::exists(path));
    Opened o;
    // A size of 0 is refused as EINVAL, in line with the empty file that imapopen_short() refuses.
    EXPECT_TRUE(is_message_errno(imapcreate(path.c_str(), 0, &o.data, &o.size, &o.fd), EINVAL));
    EXPECT_FALSE(zarn::test::exists(path));
}

TEST_F(MappedFiles, ModificationTimeOfTheLastFileRead) {
    const std::string path = box_.path("dated");
    write_file(path, "x");
    // UTIME_OMIT leaves the access time alone; only the modification time is set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}}; // 14 Nov 2023 22:13:20 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const Opened o = open_file(path);
    ASSERT_EQ(o.rc, 1u);
    ymds_time t{};
    MapGetYmds(&t, 1);
    EXPECT_EQ(t.iyear, 2023);
    EXPECT_EQ(t.imon, 11);
    EXPECT_EQ(t.iday, 14);
    // isec counts from midnight: 79200 + 780 + 20 = 80000, the remainder of 1700000000 divided by
    // 86400.
    EXPECT_EQ(t.isec, 22u * 3600 + 13 * 60 + 20);
    // The low ten bits hold the milliseconds, 0 here because the time was set with 0 nanoseconds.
    EXPECT_EQ(t.imills & 0x3FF, 0);
    ASSERT_EQ(close_file(o), 1u);
}

TEST_F(MappedFiles, SpecialFilesNeedARequestedSizeAndMapping) {
    Opened o;
    // A device reports no size of its own, so the caller has to give one. Even then a private copy
    // is refused with another code, and only mapping succeeds.
    EXPECT_EQ(open_file("/dev/zero").rc, 0x6b006fu);
    EXPECT_EQ(open_file("/dev/zero", false, 4096).rc, 0x6b006eu);
    mapmmap(1);
    o = open_file("/dev/zero", false, 4096);
    ASSERT_EQ(o.rc, 1u);
    EXPECT_EQ(o.size, 4096);
    EXPECT_EQ(o.text(), std::string(4096, '\0'));
    EXPECT_GE(o.fd, 0);
    EXPECT_EQ(close_file(o), 1u);
    EXPECT_EQ(open_file(box_.path("missing")).rc & ~MESSAGE_SLOT_MASK, errno_to_message(ENOENT));
}

} // namespace
