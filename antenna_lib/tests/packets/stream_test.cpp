// The pedestal byte stream over a pty, the segment FIFOs and the remote
// driver's link; the framings; the network records' writer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ant_cmd.h"
#include "ant_packet.h"
#include "../support/ant_sandbox.hpp"
#include "qor_ipc.h"
#include "qor_sockets.h"
#include "string_bytes.h"

namespace zarn::antenna::test {
namespace {

// Tests the link from raw bytes up to framed packets. The Stream tests call get_more_chars on a
// terminal, a closed pipe, the FIFOs in the segment and a TCP link, and check how it refills one
// buffer described by a consumed and a fill count. WriteInt is the opposite direction and picks
// its FIFO by whether the process is a simulator. The remaining tests cover the packet framings,
// the time stamps and the header that AntWriteNetwork puts before its data.
TEST(Framing, PacketTests) {
    // A binary packet ends in 0xFF, and a byte such as 0x80 between its first and last spoils it.
    // The text form needs both '\r' and '\n' at its end.
    const struct {
        std::vector<uint8_t> bytes;
        bool binary, text;
    } cases[] = {
        {{}, false, false},
        {{0xFF}, true, false},
        {{0x99, 0xFF}, true, false},
        {{0x82, 0x01, 0x7f, 0xFF}, true, false},
        {{0x82, 0x80, 0xFF}, false, false},
        {{0x82, 0x01, 0x02}, false, false},
        {{0x40, 0x38, '\r', '\n'}, false, true},
        {{0x40, 0x38, '\n'}, false, false},
        {{0x40, 0x39, '1', '\r', '\n'}, false, false},
    };
    for (const auto& c : cases) {
        // The first row has length 0, and data() of an empty vector may be null.
        const int n = static_cast<int>(c.bytes.size());
        EXPECT_EQ(lcheck_packet(c.bytes.data(), n) != 0, c.binary) << n;
        EXPECT_EQ(lcheck_packet_sa(c.bytes.data(), n) != 0, c.text) << n;
    }
    std::vector<uint8_t> p(46, 0);
    p[30] = 0x11;
    p[31] = 0x22;
    p[13] = 0x7f;
    p[14] = 0x7f;
    // Seven bits a byte, the low one first: 0x11 + 0x22 * 128 = 0x1111. Formats 2, 4 and 6 take
    // bytes 13 and 14 instead, where two times 0x7f gives 0x3fff; formats 3 and 5 give 0.
    EXPECT_EQ(iParseTimeStamp(p.data(), 1), 0x11 | (0x22 << 7));
    for (int16_t f : {2, 4, 6}) EXPECT_EQ(iParseTimeStamp(p.data(), f), 0x3fff);
    for (int16_t f : {3, 5}) EXPECT_EQ(iParseTimeStamp(p.data(), f), 0);
}

class Stream : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        ASSERT_EQ(init_sem_set(ANT_CLUSTER), MESSAGE_SUCCESS);
        g_ = antGlobal_c;
        // Both FIFOs lie in the segment and must be initialised before a test writes to them or
        // asks for their room.
        bfifo_init(g_->sim_status_fifo, sizeof g_->sim_status_fifo);
        bfifo_init(g_->sim_command_fifo, sizeof g_->sim_command_fifo);
        g_->setup.iInterfaceType = 0;
    }
    ant_global* g_ = nullptr;
    uint8_t buf_[1024] = {};
    // The bytes from consumed_ up to fill_ are still unread. get_more_chars moves them to the
    // front, sets consumed_ to 0 and appends what it reads.
    int consumed_ = 0, fill_ = 0;
};

TEST_F(Stream, PtyCompactsAndReads) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Without raw mode the terminal would hold the bytes back until a line end and could alter
    // some of them.
    struct termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ASSERT_EQ(::write(master, "\x82\x01\xff", 3), 3);
    std::memcpy(buf_, "abcdef", 6);
    fill_ = 6;
    // "abcd" is used up, so "ef" moves to the front and the three new bytes follow it, five in
    // total.
    consumed_ = 4;
    get_more_chars(slave, buf_, &consumed_, &fill_, 100);
    EXPECT_EQ(consumed_, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_), static_cast<std::size_t>(fill_)), "ef\x82\x01\xff");
    // Everything consumed: the buffer starts empty.
    consumed_ = fill_;
    ASSERT_EQ(::write(master, "Z", 1), 1);
    get_more_chars(slave, buf_, &consumed_, &fill_, 100);
    EXPECT_EQ(fill_, 1);
    EXPECT_EQ(buf_[0], 'Z');
    ::close(master);
    ::close(slave);
}

TEST_F(Stream, ClosedLinkEndsTheProcess) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    // On end of file get_more_chars ends its process with status 1, so it runs in a child. Status
    // 0 would mean that it had returned.
    const pid_t pid = ::fork();
    if (pid == 0) {
        get_more_chars(fds[0], buf_, &consumed_, &fill_, 10);
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    ::close(fds[0]);
}

TEST_F(Stream, SegmentFifosPairWithWriteInt) {
    // This process is no simulator: WriteInt feeds the command FIFO, and
    // a writer process (the simulated pedestal) fills the status FIFO.
    const int room = bfifo_free(g_->sim_command_fifo);
    // One byte more than fits: the write is refused as a whole and leaves the FIFO empty, while
    // exactly room bytes go in.
    std::vector<uint8_t> big(static_cast<std::size_t>(room + 1), 1);
    EXPECT_EQ(WriteInt(-1, big.data(), room + 1, "", 0), 0);
    EXPECT_EQ(bfifo_used(g_->sim_command_fifo), 0);
    EXPECT_EQ(WriteInt(-1, big.data(), room, "", 0), room);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const unsigned char b[5] = {0x82, 1, 2, 3, 0xff};
        ::_exit(bfifo_write_array(g_->sim_status_fifo, b, 5) == 5 ? 0 : 1);
    }
    // Reader and writer run side by side, so one to three bytes may have arrived; 3 is the most
    // this call may take.
    get_more_chars(-1, buf_, &consumed_, &fill_, 3);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_GE(fill_, 1);
    EXPECT_LE(fill_, 3);
    EXPECT_EQ(buf_[0], 0x82);
}

TEST_F(Stream, SimulatorSideTakesTheOtherFifos) {
    // A simulator process reads the commands and writes the status.
    const unsigned char cmd[2] = {0xF2, 0x01};
    // Written before the fork, so the command is already waiting when the child reads as
    // simulator.
    ASSERT_EQ(WriteInt(-1, cmd, 2, "", 0), 2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child inherits a client of another type, and a power-up with a different type is
        // refused until that one is closed. The exit codes 2, 3 and 4 tell which step failed.
        if (ant_close() != MESSAGE_SUCCESS || AntPowerUpMain(ANT_SIMR) != MESSAGE_SUCCESS || !lAntSimulator())
            ::_exit(2);
        uint8_t b[8];
        int consumed = 0, fill = 0;
        get_more_chars(-1, b, &consumed, &fill, 8);
        if (fill != 2 || b[0] != 0xF2) ::_exit(3);
        const unsigned char st[3] = {0x82, 0x05, 0xff};
        ::_exit(WriteInt(-1, st, 3, "", 0) == 3 ? 0 : 4);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(bfifo_used(g_->sim_command_fifo), 0);
    // The child is gone by now, but its three bytes stay in the segment.
    get_more_chars(-1, buf_, &consumed_, &fill_, 8);
    EXPECT_EQ(fill_, 3);
    EXPECT_EQ(buf_[1], 0x05);
}

TEST_F(Stream, RemoteDriverLink) {
    g_->setup.iInterfaceType = 2;
    // A loopback driver: listen, connect, accept.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one and getsockname() fetches it for connect().
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int sv[2];
    sv[0] = ::socket(AF_INET, SOCK_STREAM, 0);
    // The backlog of 1 lets connect() finish before accept() is called, so one thread can do both.
    ASSERT_EQ(::connect(sv[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    sv[1] = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(sv[1], 0);
    ::close(listener);
    // This pending entry is what get_more_chars sends to the driver before it takes the answer.
    antMakeHistoryEntry("cmd", 3, 0, &g_->aux_slots[0]);
    std::string update;
    std::string big(300, 'p');
    // A different first byte makes a lost or shifted start visible in the final comparison.
    big[0] = 'q';
    // The driver needs its own thread: get_more_chars sends the update and then waits for the
    // reply in a single call.
    std::thread driver([&] {
        int n = 0;
        void* got = ReadSocketPacketTcp(sv[1], &n, 0, 5000, nullptr);
        if (got != nullptr) update.assign(static_cast<char*>(got), static_cast<std::size_t>(n));
        // The buffer belongs to the caller and is released with free(), which accepts null after a
        // failed read.
        std::free(got);
        WriteSocketData1(sv[1], big.data(), static_cast<int>(big.size()), 0);
    });
    get_more_chars(sv[0], buf_, &consumed_, &fill_, 128);
    driver.join();
    EXPECT_EQ(update, "cmd");
    EXPECT_EQ(fill_, 128);
    // The rest comes over two more calls without another packet.
    get_more_chars(sv[0], buf_, &consumed_, &fill_, 128);
    // The 300 bytes arrive as 128 + 128 + 44, and fill_ grows because consumed_ stays 0.
    get_more_chars(sv[0], buf_, &consumed_, &fill_, 128);
    EXPECT_EQ(fill_, 300);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_), 300), big);
    ::close(sv[0]);
    ::close(sv[1]);
}

TEST(NetworkRecords, HeaderAndRefusal) {
    int sv[2];
    // Datagram sockets keep the record boundaries, so one recv() returns one whole record.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    const uint32_t dest = 0x0100007f;
    EXPECT_EQ(AntWriteNetwork(sv[0], "hello", 5, "Rtag", dest), 5);
    uint8_t d[64];
    // A header of 16 bytes plus the 5 of "hello", while AntWriteNetwork returns the payload length
    // alone.
    ASSERT_EQ(::recv(sv[1], d, sizeof d, 0), 21);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 4), "0005");
    EXPECT_EQ(std::memcmp(d + 4, "Rtag\0\0\0\0", 8), 0);
    uint32_t got = 0;
    std::memcpy(&got, d + 12, 4);
    EXPECT_EQ(got, dest);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d + 16), 5), "hello");
    // The tag field has eight bytes: a shorter tag is filled up with NULs and this longer one is
    // cut to "LONGTAGX".
    EXPECT_EQ(AntWriteNetwork(sv[0], "x", 1, "LONGTAGXYZ", 0), 1);
    ASSERT_EQ(::recv(sv[1], d, sizeof d, 0), 17);
    EXPECT_EQ(std::memcmp(d + 4, "LONGTAGX", 8), 0);
    // 10000 needs five digits and the length field has four, so nothing is written and the result
    // is 0.
    const std::vector<char> huge(10000, 'h');
    EXPECT_EQ(AntWriteNetwork(sv[0], huge.data(), 10000, "R", 0), 0);
    ::close(sv[0]);
    ::close(sv[1]);
}

} // namespace
} // namespace zarn::antenna::test
