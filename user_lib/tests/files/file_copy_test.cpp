// File copies: whole or not at all, and never a cancelled or failed copy
// reported as success.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "message_codes.h"
#include "qor_files.h"
#include "zarn/test/support.hpp"

namespace {

namespace fs = std::filesystem;
using zarn::test::exists;
using zarn::test::read_file;
using zarn::test::write_file;

// Runs the copy functions in a sandbox directory and judges a copy by the returned code, the bytes
// at the destination and the number of entries left in the directory. The fixture writes a
// 10000-byte source before each test and resets the two globals through which progress() counts
// its calls and asks for a cancel. A return of 1 is success. For failures, without_slot() clears
// bits 11 to 15 so that the rest compares with a constant, while modifier_of() gets the code with
// those bits still in it and extracts the path it names.
std::uint32_t without_slot(std::uint32_t code) {
    return code & ~0xF800u;
}

// Takes what stands between the last " <" and the final character of the message text. For "text
// <abc>" the size is 10 and open is 4, so substr(6, 3) gives "abc". Without a " <" the result is
// empty.
std::string modifier_of(std::uint32_t code) {
    char buf[160];
    std::string text = message_to_text_r(code, buf, sizeof buf, 0, nullptr);
    const std::size_t open = text.rfind(" <");
    return open == std::string::npos ? "" : text.substr(open + 2, text.size() - open - 3);
}

// The callback takes no argument, so its count and its cancel point have to be globals.
int g_calls = 0;
// 0 never cancels, because g_calls is already at least 1 when the two are compared.
int g_cancel_at = 0;
std::int16_t progress() {
    ++g_calls;
    return g_calls == g_cancel_at ? 1 : 0;
}

// The bytes repeat only after 251 positions, a prime, so a block lost or written at the wrong
// offset changes the content unless the shift is a multiple of 251.
std::string pattern_data(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251);
    return s;
}

class FileCopy : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        // The globals outlive a test, so a count left by an earlier one would shift the cancel
        // point of the next.
        g_calls = 0;
        g_cancel_at = 0;
        src_ = box_.path("src.bin");
        dst_ = box_.path("dst.bin");
        write_file(src_, pattern_data(10000));
    }
    // Only the files the test made: no temporary file left behind.
    std::size_t entries() const {
        std::size_t n = 0;
        // Does not descend: a subdirectory counts as one entry, whatever it holds.
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(box_.dir())) ++n;
        return n;
    }
    std::string src_;
    std::string dst_;
};

TEST_F(FileCopy, CopiesInBlocksAndCallsProgress) {
    EXPECT_EQ(qor_copy_file(dst_.c_str(), src_.c_str(), 0, progress), 1u);
    EXPECT_EQ(read_file(dst_), pattern_data(10000));
    EXPECT_EQ(g_calls, 3) << "after the 2nd and 3rd of 3 blocks, and once at the end";
    EXPECT_EQ(entries(), 2u);
}

TEST_F(FileCopy, NoOverwriteLeavesDestination) {
    write_file(dst_, "precious");
    const std::uint32_t rc = qor_copy_file(dst_.c_str(), src_.c_str(), 0, nullptr);
    // The low bits carry the errno: 0x11 is 17, EEXIST on Linux.
    EXPECT_EQ(without_slot(rc), 0x6a0011u);
    EXPECT_EQ(modifier_of(rc), dst_);
    EXPECT_EQ(read_file(dst_), "precious");
    EXPECT_EQ(without_slot(qor_copy_partial_file(dst_.c_str(), src_.c_str(), 0, 5)), 0x6a0011u);
    EXPECT_EQ(read_file(dst_), "precious");
}

TEST_F(FileCopy, OverwriteReplacesAndKeepsPermissions) {
    write_file(dst_, "old");
    ::chmod(dst_.c_str(), 0640);
    EXPECT_EQ(qor_copy_file(dst_.c_str(), src_.c_str(), 1, nullptr), 1u);
    EXPECT_EQ(read_file(dst_), pattern_data(10000));
    struct stat st {};
    ::stat(dst_.c_str(), &st);
    // The mask drops the file-type bits of st_mode. 0640 also differs from the 0644 that a new
    // file gets under the common umask 022, so a replacement with default permissions would show.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileCopy, LinkedDestinationReplacesTheFileNotTheLink) {
    fs::create_directory(box_.path("real"));
    const std::string file = box_.path("real/target.bin");
    write_file(file, "old");
    fs::create_symlink(file, dst_);
    EXPECT_EQ(qor_copy_file(dst_.c_str(), src_.c_str(), 1, nullptr), 1u);
    EXPECT_TRUE(fs::is_symlink(dst_));
    EXPECT_EQ(read_file(file), pattern_data(10000));
    // The link's target lies in a subdirectory, where entries() does not look, so a temporary file
    // left beside the target has to be counted here.
    EXPECT_EQ(std::distance(fs::directory_iterator(box_.path("real")), fs::directory_iterator()), 1);
}

TEST_F(FileCopy, CancelledCopyIsAFailureAndLeavesNoTrace) {
    // The first call comes after the second block, so data has already been copied when the cancel
    // arrives.
    g_cancel_at = 1;
    std::uint32_t rc = qor_copy_file(dst_.c_str(), src_.c_str(), 0, progress);
    EXPECT_EQ(without_slot(rc), 0x6a0000u | ECANCELED);
    EXPECT_EQ(modifier_of(rc), dst_);
    EXPECT_FALSE(exists(dst_));
    EXPECT_EQ(entries(), 1u);

    write_file(dst_, "precious");
    // The count stands at 1 or more after the first copy and must restart for the cancel to fall
    // on the second call, after the last of the three blocks.
    g_calls = 0;
    g_cancel_at = 2;
    rc = qor_copy_file(dst_.c_str(), src_.c_str(), 1, progress);
    EXPECT_EQ(without_slot(rc), 0x6a0000u | ECANCELED);
    EXPECT_EQ(read_file(dst_), "precious") << "an interrupted overwrite keeps the old file";
    EXPECT_EQ(entries(), 2u);
}

TEST_F(FileCopy, FailedWriteIsReportedAndLeavesNoTrace) {
    // A file-size limit makes the write fail half way, inside the sandbox.
    const auto r = zarn::test::run_in_child([&] {
        // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // 6000 lies between nothing and the 10000 bytes of the source, so some data is accepted
        // before the failure.
        const struct rlimit limit { 6000, 6000 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::uint32_t rc = qor_copy_file(dst_.c_str(), src_.c_str(), 0, nullptr);
        std::fprintf(stderr, "%x|%s|%d", without_slot(rc), modifier_of(rc).c_str(), exists(dst_) ? 1 : 0);
    });
    EXPECT_EQ(r.err, "6a001b|" + dst_ + "|0"); // EFBIG
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileCopy, SourceAndDestinationFailures) {
    const std::string missing = box_.path("missing");
    std::uint32_t rc = qor_copy_file(dst_.c_str(), missing.c_str(), 0, nullptr);
    EXPECT_EQ(without_slot(rc), 0x6a0000u | ENOENT);
    // The message names the side that failed: the source here, the destination in the next case.
    EXPECT_EQ(modifier_of(rc), missing);
    const std::string nowhere = box_.path("no/dir/dst");
    rc = qor_copy_file(nowhere.c_str(), src_.c_str(), 1, nullptr);
    EXPECT_EQ(without_slot(rc), 0x6a0000u | ENOENT);
    EXPECT_EQ(modifier_of(rc), nowhere);
    fs::create_directory(box_.path("adir"));
    // A directory can be opened for reading on Linux, and only read() fails with EISDIR, so this
    // reaches the copy loop rather than the open.
    rc = qor_copy_file(dst_.c_str(), box_.path("adir").c_str(), 0, nullptr);
    EXPECT_EQ(without_slot(rc), 0x6a0000u | EISDIR) << "a read failure";
    EXPECT_FALSE(exists(dst_));
}

TEST_F(FileCopy, EmptySourceGivesEmptyDestination) {
    write_file(box_.path("empty"), "");
    EXPECT_EQ(qor_copy_file(dst_.c_str(), box_.path("empty").c_str(), 0, progress), 1u);
    EXPECT_TRUE(exists(dst_));
    EXPECT_EQ(read_file(dst_), "");
    // No block is large enough to count, so the one call is the one made at the end.
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(qor_copy_partial_file(box_.path("p").c_str(), box_.path("empty").c_str(), 0, 10), 1u);
    EXPECT_EQ(read_file(box_.path("p")), "");
}

TEST_F(FileCopy, PartialCopyTakesTheFirstBytes) {
    EXPECT_EQ(qor_copy_partial_file(dst_.c_str(), src_.c_str(), 0, 100), 1u);
    EXPECT_EQ(read_file(dst_), pattern_data(100));
    EXPECT_EQ(qor_copy_partial_file(dst_.c_str(), src_.c_str(), 1, 20000), 1u);
    EXPECT_EQ(read_file(dst_), pattern_data(10000)) << "a short source is copied whole";
    // A limit of 0 succeeds without creating a file, unlike an empty source with a limit of 10,
    // which gives an empty file.
    EXPECT_EQ(qor_copy_partial_file(box_.path("zero").c_str(), src_.c_str(), 0, 0), 1u);
    EXPECT_FALSE(exists(box_.path("zero")));
    const std::uint32_t rc = qor_copy_partial_file(dst_.c_str(), box_.path("missing").c_str(), 1, 10);
    EXPECT_EQ(without_slot(rc), 0x6a0000u | ENOENT);
    EXPECT_EQ(entries(), 2u);
}

TEST_F(FileCopy, SerialStreamsAreUnbuffered) {
    FILE* out = nullptr;
    // An ordinary file stands in for the device, so its content can be read back by path.
    const std::string dev = box_.path("tty");
    ASSERT_EQ(qor_init_serial(dev.c_str(), &out, 1), 1u);
    std::fputs("ping", out);
    // Must come before fclose(), which would flush a buffered stream and hide the difference.
    EXPECT_EQ(read_file(dev), "ping") << "no flush needed";
    std::fclose(out);
    FILE* in = nullptr;
    ASSERT_EQ(qor_init_serial(dev.c_str(), &in, 0), 1u);
    char buf[8] = {};
    // Asks for 8 bytes and gets the 4 of "ping", ending at end of file.
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, in), 4u);
    std::fclose(in);
    const std::uint32_t rc = qor_init_serial(box_.path("missing").c_str(), &in, 0);
    EXPECT_EQ(without_slot(rc), 0x6a0000u | ENOENT);
    EXPECT_EQ(modifier_of(rc), box_.path("missing"));
}

} // namespace
