// The UDP receiver inside a network namespace of the test's own: nothing
// leaves it. Skipped where the namespace is refused.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ant_packet.h"
#include "ant_query.h"
#include "../support/ant_sandbox.hpp"
#include "qor_ipc.h"
#include "qor_sockets.h"

namespace zarn::antenna::test {
namespace {

// Sends real datagrams over loopback to the UDP receiver and checks which of them reach its pipe.
// The work happens in a forked child with a network namespace of its own: run() starts the
// receiver on a thread, probes until it listens, sends the records and stops it again. A second
// part reaches a receiver in another process through AntNetRcvOpen. The child collects its results
// in one text and hands it to the parent over a pipe, where it is compared as a whole. Exit status
// 77 from the child turns into a skip.
constexpr int kPort = 5555;
const char* const kGroup = "239.1.2.3";

// lo up with multicast and a route for 224.0.0.0/4: false when refused.
bool private_loopback() {
    // The plain call needs privilege; the second brings a new user namespace, which grants the
    // rights over the new network. A user namespace is refused to a process with several threads,
    // so this must run before run() starts its thread.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    struct ifreq ifr {};
    std::strcpy(ifr.ifr_name, "lo");
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    // The flags read above are kept and two are added; lo starts down in a new namespace.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_MULTICAST);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    struct rtentry rt {};
    auto* dst = reinterpret_cast<sockaddr_in*>(&rt.rt_dst);
    auto* mask = reinterpret_cast<sockaddr_in*>(&rt.rt_genmask);
    dst->sin_family = mask->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(0xE0000000u);
    mask->sin_addr.s_addr = htonl(0xF0000000u);
    rt.rt_flags = RTF_UP;
    char dev[] = "lo";
    rt.rt_dev = dev;
    ok = ok && ::ioctl(s, SIOCADDRT, &rt) == 0;
    ::close(s);
    // Each ioctl after a failed one is skipped through ok, but the socket is closed on that path
    // too.
    return ok;
}

// Builds one datagram: four length digits, a class byte, seven NULs, four destination bytes, then
// the payload. The length is passed apart from the payload so that a test can make them disagree;
// record(2, 'R', 0, "b") claims two bytes and carries one.
std::string record(int length_field, char cls, uint32_t dest, const std::string& payload) {
    char h[17] = {};
    std::snprintf(h, sizeof h, "%04d", length_field);
    std::string r(h, 4);
    r += std::string(1, cls) + std::string(7, '\0');
    // The bytes go in as they lie in memory, so dest must already be in network order.
    r.append(reinterpret_cast<const char*>(&dest), 4);
    return r + payload;
}

// Counted on the receiver's thread without a lock. run() resets it before the thread starts and
// reads it after join(), and no other order would do.
int callbacks = 0;
void count_callback(int c) {
    if (c == 'u') ++callbacks;
}

// registered equals the number of delivered bytes when the callback count fits, and -1 when it
// does not.
struct Outcome {
    std::string delivered;
    int registered = 0;
};

// Runs the receiver with the flags, makes sure it listens, sends the
// datagrams and an end record, and returns what reached the pipe.
Outcome run(uint16_t flags, const std::vector<std::string>& datagrams) {
    // Bit 2 wins over bit 1: flags 3 give 'X', 1 gives 'R' and 0 gives a NUL. The probe and end
    // records need the class this run lets through, or both waits would run out.
    const char cls = (flags & 2) != 0 ? 'X' : (flags & 1) != 0 ? 'R' : '\0';
    ant_net_rcv cfg{};
    std::strcpy(cfg.sgroup, kGroup);
    cfg.iport = kPort;
    cfg.iflags = flags;
    std::strcpy(cfg.sinterface, "lo");
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {};
    std::atomic<uint8_t> stop{0};
    callbacks = 0;
    // The thread holds references to locals of run(), so no return may come between here and
    // join().
    std::thread receiver([&] {
        AntNetRcvProcess(&cfg, pipefd[1], reinterpret_cast<volatile uint8_t*>(&stop), count_callback);
    });
    const int out = OpenUdpWriter(kPort, kGroup, "lo", 1);
    std::string got;
    // Collects pipe bytes into got until the marker shows up or the rounds run out. Each idle
    // round waits 20 ms, so 250 rounds give up after about five seconds. A non-empty resend goes
    // out again at the start of each round.
    auto read_until = [&](char marker, int rounds, const std::string& resend) {
        for (int i = 0; i < rounds; ++i) {
            if (!resend.empty()) ::send(out, resend.data(), resend.size(), 0);
            struct pollfd p {
                pipefd[0], POLLIN, 0
            };
            if (::poll(&p, 1, 20) == 1) {
                char b[2048];
                const ssize_t n = ::read(pipefd[0], b, sizeof b);
                if (n > 0) got.append(b, static_cast<std::size_t>(n));
                if (got.find(marker) != std::string::npos) return;
            }
        }
    };
    // A datagram sent before the receiver has joined the group is lost, so the probe is repeated
    // until one comes through.
    read_until('P', 250, record(1, cls, 0, "P"));
    const std::size_t probes = got.size();
    got.clear();
    for (const std::string& d : datagrams) ::send(out, d.data(), d.size(), 0);
    ::send(out, record(1, cls, 0, "E").data(), 17, 0);
    // 'E' went out once, behind the datagrams, so its arrival marks the end of what they
    // delivered. Nothing is resent here.
    read_until('E', 250, "");
    // The flag must be set before join(), which waits for the receiver to finish.
    stop = 1;
    receiver.join();
    ::close(out);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    Outcome o;
    // Probes still under way when got was cleared turn up here as well, so both markers are
    // dropped. A test payload must therefore not use 'P' or 'E'.
    for (char c : got)
        if (c != 'P' && c != 'E') o.delivered += c;
    // Every delivered record (one byte each) registered its sender once.
    o.registered = static_cast<std::size_t>(callbacks) == probes + got.size()
                       ? static_cast<int>(o.delivered.size())
                       : -1;
    return o;
}

class NetReceiver : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        ASSERT_EQ(init_sem_set(ANT_CLUSTER), MESSAGE_SUCCESS);
    }
};

TEST_F(NetReceiver, FiltersAndDeliversInPrivateNamespace) {
    // A failed expectation in the child would not reach the parent's test result, so the child
    // reports text and the parent does the checking.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        if (!private_loopback()) ::_exit(77);
        const uint32_t own = htonl(0x7f000001u), other = htonl(0x0a000001u);
        std::string text;
        Outcome o = run(1, {
                               record(0, 'R', 0, ""),                        // 16 bytes: too small
                               record(1, 'R', 0, "a"),                       // delivered
                               record(2, 'R', 0, "b"),                       // length mismatch
                               "00x1" + record(1, 'R', 0, "c").substr(4),    // non-digit
                               record(1457, 'R', 0, std::string(1457, 'd')), // 1473 bytes: cut
                               record(1, 'X', 0, "e"),                       // other class
                               record(1, 'R', other, "f"),                   // other host
                               record(1, 'R', own, "g"),                     // own host
                           });
        text += o.delivered + "/" + std::to_string(o.registered) + ";";
        // Flags 3 let class 'X' through and drop 'R'; flags 0 below pass the NUL class alone.
        o = run(3, {record(1, 'R', 0, "h"), record(1, 'X', 0, "i")});
        text += o.delivered + "/" + std::to_string(o.registered) + ";";
        o = run(0, {record(1, 'R', 0, "j"), record(1, '\0', 0, "k")});
        text += o.delivered + "/" + std::to_string(o.registered) + ";";
        // The forked receiver: its pid, its pipe.
        ant_net_rcv cfg{};
        std::strcpy(cfg.sgroup, kGroup);
        cfg.iport = kPort;
        cfg.iflags = 1;
        std::strcpy(cfg.sinterface, "lo");
        int child = -1;
        const int in = AntNetRcvOpen(&cfg, &child);
        const int out = OpenUdpWriter(kPort, kGroup, "lo", 1);
        const std::string r = record(1, 'R', 0, "z");
        char b = 0;
        // Resent for the same reason as the probe in run(). A poll that times out goes round
        // again, while end of file or a read error leaves the loop with b still 0.
        for (int i = 0; i < 250 && b != 'z'; ++i) {
            ::send(out, r.data(), r.size(), 0);
            struct pollfd p {
                in, POLLIN, 0
            };
            if (::poll(&p, 1, 20) == 1 && ::read(in, &b, 1) != 1) break;
        }
        text += std::string(1, b) + (child > 0 ? "+" : "-");
        // The receiver inherited report[1]. If it lived on with that copy open, the parent's read
        // loop would not see the end of the pipe.
        if (child > 0) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
        const ant_net_host& h = antGlobal_c->net_hosts[0];
        text += h.ihost == own ? ";own" : ";none";
        if (::write(report[1], text.data(), text.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char b[256];
    ssize_t n;
    while ((n = ::read(report[0], b, sizeof b)) > 0) text.append(b, static_cast<std::size_t>(n));
    ::close(report[0]);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    // Must come before the comparison, since a child without a namespace leaves the text empty.
    if (WIFEXITED(st) && WEXITSTATUS(st) == 77) GTEST_SKIP() << "no private network namespace here";
    // Of the eight records in the first run just "a" and "g" pass, each with one callback; "z+" is
    // the forked receiver's byte and a valid pid.
    EXPECT_EQ(text, "ag/2;i/1;k/1;z+;own");
}

} // namespace
} // namespace zarn::antenna::test
