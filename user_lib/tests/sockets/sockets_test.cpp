// Socket links and packets on loopback and socket pairs: the framing, slow
// and vanishing peers, replies, the link states and their notices, forking
// servers and UDP.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/clock_seam.hpp"
#include "../support/ipc_support.hpp"
#include "qor_ipc.h"
#include "qor_sockets.h"

namespace {

using usertest::Child;
using usertest::Reports;
using Clock = std::chrono::steady_clock;

// Two connected stream descriptors in one process. What a writer sends at one end is at once
// readable at the other, so a test can check the exact bytes without a thread or a server. Either
// end can be closed early to play a vanished peer, and the destructor closes whatever is still
// open.
class Pair {
public:
    Pair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd_); }
    ~Pair() {
        close_a();
        close_b();
    }
    int a() const { return fd_[0]; }
    int b() const { return fd_[1]; }
    void close_a() {
        if (fd_[0] >= 0) ::close(fd_[0]);
        // -1 marks the end as closed, so the destructor, which calls close_a again, does not close
        // a number that may since belong to another descriptor.
        fd_[0] = -1;
    }
    void close_b() {
        if (fd_[1] >= 0) ::close(fd_[1]);
        fd_[1] = -1;
    }
    std::string drain_b() {
        std::string out;
        char buf[256];
        ssize_t n;
        // MSG_DONTWAIT ends the loop once the queue is empty, where a plain recv would block
        // because end a is still open. The result is empty when nothing was waiting.
        while ((n = ::recv(fd_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

private:
    int fd_[2] = {-1, -1};
};

struct Packet {
    std::string payload;
    bool got = false;
    bool timed_out = false;
};

// Calls the TCP reader and turns its out-parameters into values a test can compare. The reader
// hands over a malloc'd buffer or null; the bytes are copied out by length, so a payload may
// contain NULs, and the buffer is freed here.
Packet read_packet(int fd, int timeout_ms = 2000, int dump = 0) {
    Packet p;
    int length = -1;
    // 9 is neither of the flag's two meanings. As just 1 counts as a timeout below, a flag the
    // reader left untouched reads as "not timed out".
    uint8_t timed_out = 9;
    void* data = ReadSocketPacketTcp(fd, &length, dump, timeout_ms, &timed_out);
    p.got = data != nullptr;
    if (data) p.payload.assign(static_cast<char*>(data), static_cast<std::size_t>(length));
    p.timed_out = timed_out == 1;
    std::free(data);
    return p;
}

TEST(SocketPackets, WritersFrameTheirPayload) {
    Pair pair;
    EXPECT_EQ(WriteSocketData1(pair.a(), "12345", 5, 0), 1u);
    // The frame is the payload length as eight decimal digits, then the payload: 5 bytes give
    // "00000005" and 13 bytes on the wire.
    EXPECT_EQ(pair.drain_b(), "0000000512345");
    EXPECT_EQ(WriteSocketString(pair.a(), "abc", 0), 1u);
    // A string is sent with its terminating NUL, which the length counts: "abc" is 4 bytes, 12
    // with the header. The explicit 12 keeps the NUL in the expected string.
    EXPECT_EQ(pair.drain_b(), std::string("00000004abc\0", 12));
    const std::string ten(10, 'p'), twenty(20, 'q');
    // Two buffers go out as one packet under one header, 10 + 20 = 30, so the receiver cannot tell
    // where the first part ended.
    EXPECT_EQ(WriteSocketData2(pair.a(), ten.data(), 10, twenty.data(), 20, 0), 1u);
    EXPECT_EQ(pair.drain_b(), "00000030" + ten + twenty);
}

TEST(SocketPackets, ReaderTakesWholePacketsAndRefusesBadLengths) {
    zarn::test::EnvScope env;
    // Lowers the cap so that the 17-byte case exceeds it by one. The cap applies to the payload
    // length in the header, not to the eight header digits.
    env.set("ZARN_SOCKET_MAX_PACKET", "16");
    struct Case {
        const char* what;
        std::string wire;
        bool got;
        std::string payload;
        const char* report; // with dump on (the line's newline is not shown)
    };
    // The first wire string carries "next" after its 3-byte payload, and those bytes must not end
    // up in the packet. "-0000005" is a readable number, so it is refused for its value of -5 and
    // not as a parse error.
    const Case cases[] = {
        {"a packet", "00000003abcnext", true, "abc", nullptr},
        {"no number", "abcdefgh", false, "", "Read1 Size parse 'abcdefgh'."},
        {"zero length", "00000000", false, "", "Read1 Invalid size 0."},
        {"negative", "-0000005", false, "", "Read1 Invalid size -5."},
        {"beyond the cap", "00000017" + std::string(17, 'x'), false, "", "Packet overflow '00000017'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair;
        ASSERT_EQ(::send(pair.b(), c.wire.data(), c.wire.size(), 0), static_cast<ssize_t>(c.wire.size()));
        Reports reports;
        // Dump is on, so a good packet yields one dump line. A refused packet yields one error
        // line and no dump, which is why both branches below expect exactly one report.
        const Packet p = read_packet(pair.a(), 2000, 1);
        EXPECT_EQ(p.got, c.got);
        EXPECT_EQ(p.payload, c.payload);
        if (c.report) {
            ASSERT_EQ(reports.all().size(), 1u);
            EXPECT_EQ(reports.all()[0].text, c.report);
        } else {
            ASSERT_EQ(reports.all().size(), 1u) << "the dump of the packet";
            EXPECT_EQ(reports.all()[0].text, "ReadSocketPacketTcp 3 bytes:abc");
        }
    }
}

// A loopback TCP link: a listener of the test's own and one connection.
class Loopback {
public:
    Loopback() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a {};
        a.sin_family = AF_INET;
        // sin_port stays 0 from the initializer, so the kernel picks a free port. getsockname
        // below reads it back, which lets tests run side by side without a fixed number.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 5);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Loopback() { ::close(listener_); }
    int port() const { return port_; }
    // The kernel completes connections into the listen queue, so a test may connect first and call
    // this afterwards in the same thread.
    int accept() { return ::accept(listener_, nullptr, nullptr); }

private:
    int listener_ = -1;
    int port_ = 0;
};

// A port that nothing listens on (bound and let go at once).
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

TEST(SocketPackets, PeerSendingOneByteAtATimeIsReadWhole) {
    Loopback server;
    uint32_t state = 0;
    const int client = SocketConnectBlock(AF_INET, "127.0.0.1", server.port(), &state);
    ASSERT_GE(client, 0);
    const int peer = server.accept();
    const std::string payload(300, 'r');
    // The sender runs in a child process because the test itself is busy reading. The child
    // inherits the descriptor peer, and returning true shows up as wait status 0.
    Child slow([&] {
        const std::string wire = "00000300" + payload;
        for (char c : wire) {
            if (::send(peer, &c, 1, 0) != 1) return false;
            // 8 + 300 bytes at 200 microseconds apiece take at least about 62 ms, well inside the
            // 2000 ms that read_packet allows.
            qor_microSleep(200); // lets each byte travel alone
        }
        return true;
    });
    const Packet p = read_packet(client);
    EXPECT_TRUE(p.got);
    EXPECT_EQ(p.payload, payload);
    EXPECT_EQ(slow.wait(), 0);
    ::close(peer);
    SocketDisconnect(client);
}

TEST(SocketPackets, LargePacketOnANonBlockingSocketIsSentWhole) {
    Pair pair;
    // A small send buffer and a non-blocking socket make a 1 MiB send stop part way. The writer
    // has to wait for room and go on from where it stopped instead of returning a short or failed
    // send.
    const int small = 4096;
    ::setsockopt(pair.a(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::fcntl(pair.a(), F_SETFL, O_NONBLOCK);
    std::string payload(1 << 20, '\0');
    // 7 is odd, so the byte pattern repeats only after 256 bytes. A lost, repeated or shifted
    // piece shows in the comparison unless its size is a multiple of 256.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    // The reader must run beside the writer: the payload does not fit the socket buffers, so the
    // write cannot finish until somebody drains the other end.
    Child reader([&] {
        const Packet p = read_packet(pair.b(), 5000);
        return p.got && p.payload == payload;
    });
    EXPECT_EQ(WriteSocketData1(pair.a(), payload.data(), static_cast<int>(payload.size()), 0), 1u);
    EXPECT_EQ(reader.wait(), 0);
}

TEST(SocketPackets, PeerClosingMidPacketOrSilent) {
    {
        Pair pair;
        // The header promises 10 bytes, 3 follow, and the shutdown then gives the reader an end of
        // stream. That must come back as a connection reset, not as a timeout or a 3-byte packet.
        ASSERT_EQ(::send(pair.b(), "00000010abc", 11, 0), 11);
        ::shutdown(pair.b(), SHUT_WR);
        Reports reports;
        const Packet p = read_packet(pair.a());
        EXPECT_FALSE(p.got);
        EXPECT_FALSE(p.timed_out);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_TRUE(is_message_errno(reports.all()[0].code, ECONNRESET));
    }
    {
        // Here end b stays open and sends nothing, so the wait can end only by the time limit.
        Pair pair;
        const auto start = Clock::now();
        const Packet p = read_packet(pair.a(), 100);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_FALSE(p.got);
        EXPECT_TRUE(p.timed_out);
        // The limit of 100 ms is checked with 1 ms of slack below for rounding and 2 seconds above
        // for a busy machine.
        EXPECT_GE(ms, 99.0);
        EXPECT_LT(ms, 2100.0);
        // A silent peer gives the acknowledgement reader the same code that CheckSocketAck returns
        // below for a missing or malformed reply.
        EXPECT_EQ(ReadSocketAck(pair.a(), 0, 50), 0x6b001eu);
    }
}

TEST(SocketPackets, WriteToAVanishedPeerFailsWithoutEndingTheProcess) {
    struct sigaction dfl {
    }, old{};
    // Puts back the default action, which ends the process on SIGPIPE. With the signal ignored by
    // the test runner, a writer that raises it would pass unnoticed. The earlier action is
    // restored before the check.
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, &old);
    Pair pair;
    pair.close_b();
    const message_code rc = WriteSocketString(pair.a(), "still here", 0);
    ::sigaction(SIGPIPE, &old, nullptr);
    EXPECT_TRUE(is_message_errno(rc, EPIPE)) << std::hex << rc;
}

// Checks how a reply is judged: it counts as an acknowledgement if it starts with "Ack", as a peer
// error if it is "Nak|" and a text, and as invalid otherwise, a missing reply included.
TEST(SocketReplies, AcknowledgementsAndPeerErrors) {
    struct Case {
        std::string reply;
        bool none;
        message_code code;
        std::string text;
    };
    // The 26 bytes are "Nak|" (4), the text (17), a NUL and "junk" (4). The expected text ends at
    // the NUL, so bytes after it must not reach the message.
    const Case cases[] = {
        {"Ack", false, 1, ""},
        {"Ack and more", false, 1, ""},
        {std::string("Nak|gain out of range\0junk", 26), false, 0x6b0003, " <gain out of range>"},
        {"Nak", false, 0x6b001e, ""},
        {"Ac", false, 0x6b001e, ""},
        {"", true, 0x6b001e, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const message_code rc =
            CheckSocketAck(c.none ? nullptr : c.reply.data(), static_cast<int>(c.reply.size()));
        // The slot bits are masked off because the expected codes are written without them. The
        // text lookup below takes the unmasked code.
        EXPECT_EQ(rc & ~MESSAGE_SLOT_MASK, c.code);
        if (!c.text.empty()) {
            EXPECT_EQ(usertest::text_of(rc), c.text);
        }
    }
    Pair pair;
    ASSERT_EQ(WriteSocketString(pair.b(), "Ack", 0), 1u);
    EXPECT_EQ(ReadSocketAck(pair.a(), 0, 1000), 1u);
}

TEST(SocketReplies, DumpLine) {
    Reports reports;
    // An unprintable byte is shown as a dot, and a second length of 7 is shown as "4/7". The octal
    // escape ends after three digits, so "c" is a character of its own and the data is 4 bytes
    // long.
    DumpSocketPacket("WriteSocketData2", "ab\001c", 4, 7);
    const std::string sixty(60, 'z');
    // A second length of -1 leaves out the "/n" part. The count still says 60 while the text is
    // cut to 50 characters.
    DumpSocketPacket("X", sixty.data(), 60, -1);
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].text, "WriteSocketData2 4/7 bytes:ab.c");
    EXPECT_EQ(reports.all()[1].text, "X 60 bytes:" + std::string(50, 'z'));
}

// The caller's state word is what keeps notices from repeating: a connect reads the old state,
// stores the new one and reports when they differ. Here 0 means connected, 1 refused and 3 an
// unusable address, and the wording of a good connect depends on the state it replaces.
TEST(SocketLinks, StateChangesAreReportedOnce) {
    const int port = free_port();
    uint32_t state = 0;
    Reports reports;
    EXPECT_EQ(SocketConnectBlock(AF_INET, "127.0.0.1", port, &state), -1);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(SocketConnectBlock(AF_INET, "127.0.0.1", port, &state), -1);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].text, "Network Server has been stopped on node 127.0.0.1");

    reports.clear();
    // A null address moves the state from 1 to 3 and is reported; the second call finds 3 already
    // there and stays quiet.
    EXPECT_EQ(SocketConnectBlock(AF_INET, nullptr, port, &state), -1);
    EXPECT_EQ(SocketConnectBlock(AF_INET, nullptr, port, &state), -1);
    EXPECT_EQ(state, 3u);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].code & ~MESSAGE_SLOT_MASK, 0x6b0029u);

    Loopback server;
    reports.clear();
    // The state is still 3 from the null address, so success is announced as "reachable". With
    // state 1 before the call, as set below, it is announced as "resumed".
    int fd = SocketConnectBlock(AF_INET, "127.0.0.1", server.port(), &state);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].text, "Remote host is reachable <127.0.0.1>");
    EXPECT_EQ(reports.all()[0].flags, 0x20000u);
    SocketDisconnect(fd);

    state = 1;
    reports.clear();
    fd = SocketConnectBlock(AF_INET, "127.0.0.1", server.port(), &state);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].text, "Network Server has resumed on node 127.0.0.1");
    EXPECT_EQ(reports.all()[0].flags, 0x20000u);
    SocketDisconnect(fd);
}

class UnixLinks : public zarn::test::SandboxTest {};

TEST_F(UnixLinks, ConnectToTheSocketFileOfThePort) {
    // The library builds the path from ZARN_KEYS, "zarn_port" and the port number, so the listener
    // must be bound to this exact name for the connect to find it.
    const std::string path = box_.path("zarn_port7");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 2), 0);
    uint32_t state = 0;
    // 65536 + 7 is 0x10007, whose low 16 bits are 7, so the link goes to zarn_port7.
    const int fd = SocketConnectNoBlock(AF_UNIX, nullptr, 65536 + 7, nullptr, &state);
    ASSERT_GE(fd, 0) << "the port is taken as 16 bits";
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_EQ(WriteSocketString(peer, "Ack", 0), 1u);
    EXPECT_EQ(ReadSocketAck(fd, 0, 2000), 1u) << "non-blocking, still read whole";
    ::close(peer);
    SocketDisconnect(fd);
    ::close(listener);

    Reports reports;
    // No socket file exists for port 8. The state becomes 1 as for a refused TCP link, but without
    // a notice.
    EXPECT_EQ(SocketConnectBlock(AF_UNIX, nullptr, 8, &state), -1);
    EXPECT_EQ(state, 1u) << "nobody at zarn_port8";
    EXPECT_TRUE(reports.all().empty());

    zarn::test::EnvScope env;
    // The directory is 102 characters and "zarn_port7" adds 10, which makes 112 and exceeds the
    // 108 bytes of sun_path on Linux. It must be refused with state 3, not cut short.
    env.set("ZARN_KEYS", "/" + std::string(100, 'k') + "/");
    state = 0;
    EXPECT_EQ(SocketConnectBlock(AF_UNIX, nullptr, 7, &state), -1);
    EXPECT_EQ(state, 3u);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_TRUE(is_message_errno(reports.all()[0].code, ENAMETOOLONG)) << reports.all()[0].text;
    env.unset("ZARN_KEYS");
    state = 0;
    EXPECT_EQ(SocketConnectBlock(AF_UNIX, nullptr, 7, &state), -1);
    EXPECT_EQ(state, 3u);
    // The reports were not cleared after the long path, so the last entry is the one to look at.
    EXPECT_EQ(reports.all().back().text, "Environment variable 'ZARN_KEYS' not defined");
}

// Connects to a server that is starting, without sleeping.
int connect_when_up(int port) {
    const auto start = Clock::now();
    // Starting at 1 makes a refusal "no change", so the retries do not report a stopped server
    // again and again.
    uint32_t state = 1;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        const int fd = SocketConnectBlock(AF_INET, "127.0.0.1", port, &state);
        if (fd >= 0) return fd;
        // Gives the processor to the server's process, which may not have reached its listen call
        // yet.
        sched_yield();
    }
    return -1;
}

int g_links = 0;
// Decides in the listening process whether a new connection is served: the value becomes the link
// number that answer receives, and a negative one closes the connection. The count carries over
// from link to link, so the first three get 1, 2 and 3 and the fourth is refused with -8.
int count_links(const struct sockaddr_in* peer) {
    if (peer->sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return -1;
    ++g_links;
    return g_links == 4 ? -8 : g_links;
}
// Answers one packet with "Ack <link> <pid>".
void answer(int fd, const struct sockaddr_in*, int link) {
    // The request's content is not looked at, and the reply is sent even when no packet came. The
    // pid in it lets the client see which process answered.
    int length = 0;
    void* p = ReadSocketPacketTcp(fd, &length, 0, 5000, nullptr);
    std::free(p);
    WriteSocketString(fd, ("Ack " + std::to_string(link) + " " + std::to_string(::getpid())).c_str(), 0);
}

// Sends one request and returns the reply's bytes, including the NUL that the string writer sends.
// An empty result means that the write failed or no packet arrived.
std::string ask(int fd) {
    if (WriteSocketString(fd, "status", 0) != 1u) return "";
    return read_packet(fd, 5000).payload;
}

TEST(SocketServers, ForkingServerServesClientsAtOnce) {
    Reports quiet;
    const int port = free_port();
    Child server([&] {
        // Ignoring SIGCHLD lets the kernel discard finished children, so the server need not wait
        // for them and leaves no zombies.
        std::signal(SIGCHLD, SIG_IGN);
        SocketListenBlock(port, count_links, answer, nullptr);
        // Reached only if the listen call comes back, which counts as a failure for this server.
        return false;
    });
    std::vector<int> clients;
    clients.push_back(connect_when_up(port));
    ASSERT_GE(clients[0], 0);
    for (int i = 0; i < 2; ++i) clients.push_back(SocketConnectBlock(AF_INET, "127.0.0.1", port, nullptr));
    std::vector<std::string> pids;
    // All three are connected before any is answered: each has a child of its own.
    for (std::size_t i = clients.size(); i-- > 0;) {
        // The links are asked in reverse order, 3, 2, 1. A server that handled one link at a time
        // would sit waiting for the first client's request, and the question on link 3 would go
        // unanswered.
        const std::string reply = ask(clients[i]);
        ASSERT_EQ(reply.substr(0, 6), "Ack " + std::to_string(i + 1) + " ") << reply;
        pids.push_back(reply.substr(6));
    }
    EXPECT_NE(pids[0], pids[1]);
    EXPECT_NE(pids[1], pids[2]);
    EXPECT_NE(pids[0], std::to_string(server.pid()));
    const int refused = SocketConnectBlock(AF_INET, "127.0.0.1", port, nullptr);
    EXPECT_EQ(read_packet(refused, 5000).got, false) << "the fourth link is closed unserved";
    for (int fd : clients) SocketDisconnect(fd);
    SocketDisconnect(refused);
}

class SocketServersNoBlock : public usertest::IpcTest {};

int g_served = 0;
// Tells the server whether to go on: true until two links have been counted, after which the
// listen call returns.
int two_links() {
    return g_served < 2;
}
// Counts in the listening process, not in the forked child that answers. Otherwise two_links and
// the final check in the server would not see the change.
void served(pid_t, int) {
    ++g_served;
}

TEST_F(SocketServersNoBlock, SleepsOnTheFlagAndStopsWhenAsked) {
    Reports quiet;
    const std::string cluster = key_name("listen_cluster");
    const int port = free_port();
    Child server([&] {
        std::signal(SIGCHLD, SIG_IGN);
        // The semaphore set has to exist and be initialised before the server can sleep on the
        // flag 0x30000 that is passed to the listen call.
        if (create_sem_set(cluster.c_str(), 0, 1, 0x30000) != 1u || init_sem_set(0x30000) != 1u) return false;
        SocketListenNoBlock(port, 0x30000, two_links, nullptr, answer, served);
        return g_served == 2;
    });
    for (int i = 0; i < 2; ++i) {
        const int fd = connect_when_up(port);
        ASSERT_GE(fd, 0);
        // No callback numbers the links here (the null argument), so answer gets link 0.
        EXPECT_EQ(ask(fd).substr(0, 6), "Ack 0 ");
        SocketDisconnect(fd);
    }
    EXPECT_EQ(server.wait(), 0) << "the server returned after two links";
}

TEST(SocketServers, PortInUseNoticeAfterTenMinutes) {
    // Bound but not listening, which is enough to make the library's own bind to this port fail.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    Reports reports;
    const long t0 = 1700000000;
    // Seconds since the first failed try. Up to 599 the ten minutes (600) are not over; 601 brings
    // the notice. 660 and 1300 must stay quiet, although 1300 is more than ten minutes after the
    // notice.
    const long calls[] = {0, 60, 300, 599, 601, 660, 1300};
    for (long s : calls) {
        usertest::fake_clock::set(t0 + s, 0);
        SocketListenBlock(port, nullptr, nullptr, nullptr); // returns: the port is held
    }
    // Goes back to the real clock, since the set time would otherwise stay in force for later
    // tests in this process.
    usertest::fake_clock::clear();
    ::close(holder);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].text, "Port in use for over 10 minutes");
}

TEST(UdpSockets, WriterAndReaderOnLoopback) {
    // Port 0 lets the kernel choose; getsockname then tells the writer where to send.
    const int reader = OpenUdpReader(0, "127.0.0.1", "lo", nullptr, 0);
    ASSERT_GE(reader, 0);
    struct sockaddr_in a {};
    socklen_t len = sizeof a;
    ::getsockname(reader, reinterpret_cast<sockaddr*>(&a), &len);
    const int writer = OpenUdpWriter(ntohs(a.sin_port), "127.0.0.1", "lo", 2);
    ASSERT_GE(writer, 0);
    // The length field and the two parts travel as separate datagrams, and the reader joins them:
    // 3 + 4 = 7 bytes, "antenna".
    ASSERT_EQ(WriteSocketData2(writer, "ant", 3, "enna", 4, 0), 1u) << "three datagrams";
    int length = 0;
    uint32_t sender = 0;
    uint8_t timed_out = 0;
    void* p = ReadSocketPacketUdp(reader, &length, 0, &sender, 2000, &timed_out);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(p), static_cast<std::size_t>(length)), "antenna");
    // The sender's address comes back in network byte order, hence the htonl.
    EXPECT_EQ(sender, htonl(INADDR_LOOPBACK));
    std::free(p);
    // Four bytes cannot hold the eight-digit length. The reader must give up on that datagram
    // alone and leave the packet behind it in the queue.
    ASSERT_EQ(::send(writer, "0000", 4, 0), 4);
    ASSERT_EQ(WriteSocketString(writer, "next", 0), 1u);
    EXPECT_EQ(ReadSocketPacketUdp(reader, &length, 0, &sender, 2000, &timed_out), nullptr)
        << "a datagram too short for the length field";
    p = ReadSocketPacketUdp(reader, &length, 0, &sender, 2000, &timed_out);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(static_cast<char*>(p), "next") << "the following packet is whole";
    std::free(p);
    ::close(writer);
    ::close(reader);

    // Run in a child because these messages go to standard error, which is captured there. Both
    // opens must fail with -1 after naming the bad address.
    const auto r = zarn::test::run_in_child([] {
        const int w = OpenUdpWriter(9, "300.1.1.1", "lo", 2);
        const int r = OpenUdpReader(9, "x", "lo", nullptr, 0);
        std::fprintf(stderr, "%d %d", w, r);
    });
    EXPECT_EQ(r.err,
              "Syntax error in  broadcast address '300.1.1.1'\nSyntax error in read address 'x'\n-1 -1");
}

// Runs body in a child inside a network namespace of its own, where
// loopback is down until the body brings it up; the child's standard
// error is the transcript. Exit status 77 when no namespace can be made.
zarn::test::ProcessResult in_own_network(const std::function<void()>& body) {
    return zarn::test::run_in_child([&] {
        // Leaves without running the test program's exit handlers; the callers turn status 77 into
        // a skipped test.
        if (::unshare(CLONE_NEWNET) != 0) std::_Exit(77);
        body();
    });
}

void loopback_up() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq r {};
    std::strcpy(r.ifr_name, "lo");
    ::ioctl(s, SIOCGIFFLAGS, &r);
    // Adds to the flags just read, so those already set survive. IFF_MULTICAST is for the
    // multicast test, as loopback does not normally carry it.
    r.ifr_flags |= IFF_UP | IFF_MULTICAST;
    ::ioctl(s, SIOCSIFFLAGS, &r);
    ::close(s);
}

// The reports are gathered in the child's memory, which the parent cannot see, so they are written
// to the captured stream. Five hex digits show the flags: 0x20000 prints as "20000".
void print_reports(const Reports& reports) {
    for (const auto& r : reports.all()) std::fprintf(stderr, "%05x %s\n", r.flags, r.text.c_str());
}

TEST(SocketLinksOwnNetwork, HostDownThenUpThenServing) {
    const auto r = in_own_network([] {
        Reports reports;
        uint32_t state = 0;
        const int port = 5555;
        // With loopback down the host is unreachable, state 2. Once it is up, the same port
        // refuses, state 1: the host is back although nobody serves there, so the notice is
        // "reachable" and not "stopped".
        for (int i = 0; i < 2; ++i) SocketConnectBlock(AF_INET, "127.0.0.1", port, &state);
        std::fprintf(stderr, "state %u\n", state);
        loopback_up();
        for (int i = 0; i < 2; ++i) SocketConnectBlock(AF_INET, "127.0.0.1", port, &state);
        std::fprintf(stderr, "state %u\n", state);
        Loopback server; // on the next free port: move the link there
        state = 1;
        const int fd = SocketConnectBlock(AF_INET, "127.0.0.1", server.port(), &state);
        std::fprintf(stderr, "state %u fd %s\n", state, fd >= 0 ? "ok" : "none");
        // Printed last, so the transcript has the three state lines first and then the notices in
        // the order they were made.
        print_reports(reports);
    });
    if (r.status == 77) GTEST_SKIP() << "no network namespace may be made here";
    EXPECT_EQ(r.err, "state 2\n"
                     "state 1\n"
                     "state 0 fd ok\n"
                     "00000 Remote host is unreachable <127.0.0.1>\n"
                     "20000 Remote host is unreachable <127.0.0.1>\n"
                     "20000 Remote host is reachable <127.0.0.1>\n"
                     "20000 Network Server has resumed on node 127.0.0.1\n");
}

TEST(UdpSocketsOwnNetwork, MulticastOnLoopback) {
    const auto r = in_own_network([] {
        loopback_up();
        uint32_t ifaddr = 0;
        const int reader = OpenUdpReader(6000, "239.1.2.3", "lo", &ifaddr, 1);
        const int writer = OpenUdpWriter(6000, "239.1.2.3", "lo", 1);
        // Leaves the transcript empty, so the comparison in the parent fails.
        if (reader < 0 || writer < 0) return;
        WriteSocketString(writer, "antenna record", 0);
        int length = 0;
        uint32_t sender = 0;
        void* p = ReadSocketPacketUdp(reader, &length, 0, &sender, 2000, nullptr);
        std::fprintf(stderr, "%s from %s on %s", p ? static_cast<char*>(p) : "nothing",
                     inet_ntoa(in_addr{sender}), inet_ntoa(in_addr{ifaddr}));
        std::free(p);
    });
    if (r.status == 77) GTEST_SKIP() << "no network namespace may be made here";
    EXPECT_EQ(r.err, "antenna record from 127.0.0.1 on 127.0.0.1");
}

} // namespace
