// Serial lines over a pseudo-terminal and pipe pairs over named pipes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ipc_support.hpp"
#include "tty_devices.h"
#include "zarn/test/support.hpp"

namespace {

// Starts from zeros, so options a test does not set are off. Copying at most one byte less than
// the array leaves the final zero in place; a longer path would be cut.
tty_settings settings_for(const std::string& path) {
    tty_settings s{};
    std::strncpy(s.path, path.c_str(), sizeof s.path - 1);
    return s;
}

message_code open_path(tty_device* d, const std::string& path) {
    const tty_settings s = settings_for(path);
    return openTTYDev(d, &s);
}

// Waits until a newline arrives, the writer closes, or 127 characters are read. The newline stays
// in the result, and end of input gives an empty string.
std::string read_line(FILE* in) {
    char buf[128] = {};
    if (std::fgets(buf, sizeof buf, in) == nullptr) return "";
    return buf;
}

// Asks for the flags of each descriptor below 1024; the call fails with -1 on those that are not
// open. Comparing two counts shows a leak without knowing which descriptor leaked.
int open_descriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += ::fcntl(fd, F_GETFD) != -1;
    return n;
}

// Provides the two named pipes of one pair, which share a stem and differ in the final x or y.
// Opening either name gives one end of the pair.
class PipePairs : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        ::mkfifo(box_.path("line-x").c_str(), 0600);
        ::mkfifo(box_.path("line-y").c_str(), 0600);
    }
};

TEST_F(PipePairs, TwoEndsTalkBothWays) {
    tty_device x{}, y{};
    // Nobody holds the other end yet, and the same thread opens it next, so this call must return
    // without waiting for a peer.
    ASSERT_EQ(open_path(&x, box_.path("line-x")), 1u);
    ASSERT_EQ(open_path(&y, box_.path("line-y")), 1u);
    EXPECT_EQ(x.open, 1);
    EXPECT_EQ(x.terminal, 0);
    ASSERT_NE(x.write_stream, nullptr);
    ASSERT_NE(x.read_stream, nullptr);
    std::fputs("az 120.5\n", x.write_stream);
    // The text sits in the stream's buffer until flushed; without this the read below could wait
    // for a line that was never sent.
    std::fflush(x.write_stream);
    EXPECT_EQ(read_line(y.read_stream), "az 120.5\n");
    std::fputs("ok\n", y.write_stream);
    std::fflush(y.write_stream);
    EXPECT_EQ(read_line(x.read_stream), "ok\n");
    EXPECT_EQ(closeTTYDev(&x), 1u);
    EXPECT_EQ(closeTTYDev(&y), 1u);
    EXPECT_EQ(x.open, 0);
    EXPECT_EQ(closeTTYDev(&x), 1u) << "closed already";
}

// Opens the same end for writing alone and then for reading alone, expecting a null pointer for
// the unused stream. After that come two refusals, which must not leave descriptors behind.
TEST_F(PipePairs, OneDirectionAndRefusals) {
    tty_settings s = settings_for(box_.path("line-x"));
    s.write_only = 1;
    s.lock = 1;
    tty_device d{};
    ASSERT_EQ(openTTYDev(&d, &s), 1u);
    EXPECT_NE(d.write_stream, nullptr);
    EXPECT_EQ(d.read_stream, nullptr);
    EXPECT_EQ(d.settings.lock, 0) << "pipe pairs are not locked";
    EXPECT_EQ(closeTTYDev(&d), 1u);

    s.write_only = 0;
    s.read_only = 1;
    ASSERT_EQ(openTTYDev(&d, &s), 1u);
    EXPECT_EQ(d.write_stream, nullptr);
    EXPECT_NE(d.read_stream, nullptr);
    EXPECT_EQ(closeTTYDev(&d), 1u);

    // Counted after the device is closed, so the number holds nothing that belongs to an earlier
    // open.
    const int before = open_descriptors();
    zarn::test::write_file(box_.path("plain-y"), "");
    ::mkfifo(box_.path("plain-x").c_str(), 0600);
    // The plain-x half is a real pipe but plain-y is an ordinary file, so the pair is refused. The
    // mask removes the slot bits, leaving the fixed part of the code to compare.
    EXPECT_EQ(open_path(&d, box_.path("plain-y")) & ~MESSAGE_SLOT_MASK, 0x6b0050u);
    EXPECT_EQ(d.open, 0);
    EXPECT_TRUE(is_message_errno(open_path(&d, box_.path("gone-x")), ENOENT));
    EXPECT_EQ(open_descriptors(), before) << "nothing left open";
}

TEST(TtyDevices, NoDeviceAndNotATerminal) {
    // An empty name, or one that begins with a blank or a tab, means that no device is configured:
    // opening succeeds, the device stays closed, and closing it succeeds too.
    for (const char* path : {"", " /dev/ttyS0", "\t"}) {
        tty_device d{};
        EXPECT_EQ(open_path(&d, path), 1u);
        EXPECT_EQ(d.open, 0);
        EXPECT_EQ(closeTTYDev(&d), 1u);
    }
    zarn::test::TempDir dir;
    zarn::test::write_file(dir.path("plain"), "");
    tty_device d{};
    const message_code rc = open_path(&d, dir.path("plain"));
    EXPECT_EQ(rc & ~MESSAGE_SLOT_MASK, 0x6b0051u);
    EXPECT_EQ(usertest::text_of(rc), "Device is not a TTY <" + dir.path("plain") + ">");
    tty_settings tty = settings_for("/dev/tty");
    tty.lock = 1;
    // The result is not checked, because a process without a controlling terminal cannot open
    // /dev/tty. The lock request has to be dropped either way.
    openTTYDev(&d, &tty);
    EXPECT_EQ(d.settings.lock, 0);
    closeTTYDev(&d);
}

// Gives each test a fresh pseudo-terminal. The device code opens the slave by name, the test plays
// the far end through the master, and the fixture's own slave descriptor lets it inspect the
// line's settings even after the device has been closed.
class SerialLines : public ::testing::Test {
protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        // Taken before any device is opened, as the reference for what closing has to restore.
        ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    }
    void TearDown() override {
        ::close(master_);
        ::close(slave_);
    }
    // TearDown also runs when SetUp fails, and -1 keeps it from closing descriptor 0 in that case.
    int master_ = -1, slave_ = -1;
    std::string path_;
    struct termios before_ {};
};

TEST_F(SerialLines, LineIsSetRawAndPutBack) {
    struct Case {
        int baud;
        uint8_t parity;
        speed_t speed;
    };
    // A rate that is not in the supported set falls to the next lower one: 100000 becomes 57600,
    // 230400 becomes 115200 and 599 becomes 300. Zero stays B0.
    const Case cases[] = {
        {9600, 2, B9600}, {100000, 1, B57600}, {115200, 0, B115200}, {230400, 0, B115200},
        {599, 0, B300},   {1200, 0, B1200},    {0, 0, B0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        tty_settings s = settings_for(path_);
        s.baud = c.baud;
        s.parity = c.parity;
        // Asking for an interrupt character keeps signal handling on in an otherwise raw line,
        // which the ISIG and VINTR checks below rely on.
        s.interrupt_char = 3;
        tty_device d{};
        ASSERT_EQ(openTTYDev(&d, &s), 1u);
        EXPECT_EQ(d.terminal, 1);
        struct termios t {};
        ASSERT_EQ(::tcgetattr(slave_, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // A pseudo-terminal keeps 8 bits without parity whatever is asked,
        // so the parity bits cannot be seen here.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_NE(t.c_lflag & ISIG, 0u);
        EXPECT_EQ(t.c_cc[VINTR], 3);
        // A read waits for at least one byte instead of returning empty.
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(closeTTYDev(&d), 1u);
        // The device's descriptor is gone by now, so the line is read through the fixture's slave.
        ASSERT_EQ(::tcgetattr(slave_, &t), 0);
        EXPECT_EQ(t.c_lflag, before_.c_lflag) << "put back";
        EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before_));
    }
}

TEST_F(SerialLines, DataBothWaysDrainAndFlush) {
    tty_settings s = settings_for(path_);
    s.baud = 38400;
    tty_device d{};
    ASSERT_EQ(openTTYDev(&d, &s), 1u);
    std::fputs("P\r\n", d.write_stream);
    // There is no fflush before this, so draining has to push out the stream's buffer as well as
    // wait for the line; otherwise the read on the master would find nothing.
    drainTxTTYDev(&d);
    char buf[16] = {};
    ASSERT_EQ(::read(master_, buf, 3), 3);
    // With output processing on, the newline could be sent as a carriage return and a newline, and
    // the three bytes read would differ.
    EXPECT_EQ(std::string(buf, 3), "P\r\n") << "raw: no output processing";
    ASSERT_EQ(::write(master_, "junk", 4), 4);
    // Waits until the junk has reached the slave side. Flushing before it arrived would discard
    // nothing, and the check after it would fail.
    ASSERT_EQ(lReadAvailFD(d.fd, 5000), 1);
    flushRxTTYDev(&d);
    EXPECT_EQ(lReadAvailFD(d.fd, 0), 0) << "thrown away";
    ASSERT_EQ(::write(master_, "R\n", 2), 2);
    // Had any junk survived the flush, it would stand in front of this line.
    EXPECT_EQ(read_line(d.read_stream), "R\n");
    EXPECT_EQ(lWriteFreeFD(d.fd, 0), 1);
    EXPECT_EQ(closeTTYDev(&d), 1u);
}

TEST_F(SerialLines, LockedLineIsRefusedToOtherProcesses) {
    tty_settings s = settings_for(path_);
    s.lock = 1;
    s.keep_settings = 1;
    tty_device d{};
    ASSERT_EQ(openTTYDev(&d, &s), 1u);
    // The attempt is made from a child so that the lock is tested between processes. The child
    // reports whether it saw the expected refusal with its device left closed, and 0 from wait
    // means that it did.
    usertest::Child other([&] {
        tty_device mine{};
        return (openTTYDev(&mine, &s) & ~MESSAGE_SLOT_MASK) == 0x6b0019u && mine.open == 0;
    });
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(closeTTYDev(&d), 1u);
    // The same settings, lock included, must work for another process once the first holder has
    // closed.
    usertest::Child after([&] {
        tty_device mine{};
        return openTTYDev(&mine, &s) == 1u && closeTTYDev(&mine) == 1u;
    });
    EXPECT_EQ(after.wait(), 0) << "released at closing";
}

TEST_F(SerialLines, LocalModeIsSetByTheProgramWithoutAShell) {
    zarn::test::TempDir dir;
    zarn::test::EnvScope env;
    const std::string stty = dir.path("stty");
    for (const int status : {0, 3}) {
        SCOPED_TRACE(status);
        // The script records its arguments one to a line, so an argument that had been split or
        // joined would change the number of lines read back.
        zarn::test::write_file(stty, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.path("args") + "'\nexit " +
                                         std::to_string(status) + "\n");
        ::chmod(stty.c_str(), 0755);
        env.set("ZARN_STTY", stty);
        tty_device d{};
        const message_code rc = open_path(&d, path_);
        EXPECT_EQ(zarn::test::read_lines(dir.path("args")),
                  (std::vector<std::string>{"-F", path_, "clocal"}));
        if (status == 0) {
            EXPECT_EQ(rc, 1u);
            EXPECT_EQ(closeTTYDev(&d), 1u);
        } else {
            EXPECT_EQ(rc & ~MESSAGE_SLOT_MASK, 0x6b0051u);
        }
    }
    // The program now succeeds whatever it is given, so the error below has to come from opening
    // the device itself.
    zarn::test::write_file(stty, "#!/bin/sh\nexit 0\n");
    tty_device d{};
    // Through a shell the semicolon would start a second command, touch, and create the file
    // "made". Its absence at the end shows that no shell saw the name.
    const std::string odd = dir.path("a b;touch ") + dir.path("made");
    EXPECT_TRUE(is_message_errno(open_path(&d, odd), ENOENT)) << "the name is one argument, not a command";
    EXPECT_FALSE(zarn::test::exists(dir.path("made")));
}

TEST(ReadAvail, NoInputNoWait) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // A wait of 0 asks about the present state and returns at once; an empty pipe has nothing to
    // read but has room to write.
    EXPECT_EQ(lReadAvailFD(p[0], 0), 0);
    EXPECT_EQ(lWriteFreeFD(p[1], 0), 1);
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    EXPECT_EQ(lReadAvailFD(p[0], -1), 1);
    ::close(p[0]);
    ::close(p[1]);
}

} // namespace
