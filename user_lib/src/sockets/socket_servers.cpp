// Forking TCP servers: one child process per accepted link. A port still
// held (typically by a former server) makes the call return at once; after
// ten minutes of such calls one notice says so.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "detail/messages.hpp"
#include "qor_ipc.h"
#include "qor_sockets.h"
#include "ymds_time.h"

namespace {

namespace msg = zarn::user::msg;

// The test is "greater than", so the notice starts at 600000 ms, exactly ten minutes, and then
// reports 600000 / 60000 = 10.
constexpr std::uint32_t kNoticeAfterMs = 599999;
constexpr std::uint32_t kMsPerMinute = 60000;

// Remembers a run of calls that found the port taken. The first field means something only while
// in_use is true. Each kind of listener has one such record, whatever port it is called with.
struct PortMemory {
    bool in_use = false;
    std::uint32_t first = 0;
    bool notice_given = false;
};

PortMemory g_block_port;
PortMemory g_noblock_port;
// A signal handler receives only the signal number, so the event flag to set must reach on_sigio
// through a global.
volatile std::uint32_t g_listen_flag = 0;

// Reads errno, so it must come straight after the failing call, before a close() can change it.
void report(const char* modifier) {
    qor_signal(errno_to_message_va(errno, 1, "%s", modifier));
}

void report_test(unsigned n) {
    qor_signal_va(msg::kTestNumber, 1, n);
}

void on_sigio(int) {
    // The signal can land between a failed call and the test of its errno; restoring the value
    // keeps that test correct.
    const int saved = errno;
    qor_setef(g_listen_flag);
    errno = saved;
}

// The first failure starts the clock, later ones compare against it, and notice_given limits the
// message to one per run. The state lives between calls, so the caller has to keep retrying for
// the notice to appear.
void note_port_in_use(PortMemory& m) {
    std::uint32_t now = 0;
    getbtime(&now);
    if (!m.in_use) {
        m.first = now;
        m.notice_given = false;
    } else if (!m.notice_given) {
        const std::uint32_t elapsed = btimeGrace(now - m.first);
        if (elapsed > kNoticeAfterMs) {
            qor_signal_va(msg::kPortInUse, 1, elapsed / kMsPerMinute);
            m.notice_given = true;
        }
    }
    m.in_use = true;
}

// Binds any local address at the port. False (socket closed) when it
// cannot be had.
bool bind_port(int fd, int port, PortMemory& m, bool noblock) {
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    if (errno == EADDRINUSE) {
        if (::close(fd) != 0) {
            report(noblock ? "Parent(close3())" : "SocketListen(close())");
            if (noblock) report_test(1007);
        }
        note_port_in_use(m);
        return false;
    }
    report(noblock ? "bind()" : "SocketListen(bind())");
    ::close(fd);
    // Any other error ends the run of "in use" failures, so the ten minutes start afresh next
    // time.
    m.in_use = false;
    return false;
}

void serve(int listener, int conn, const struct sockaddr_in& peer, socket_accept_check check,
           socket_child_fn child, socket_parent_fn parent) {
    // The check runs in the parent before the fork. A negative result refuses the link, and its
    // positive value goes into the message: -8 reports 8. Zero or more is handed to both
    // callbacks.
    const int link = check != nullptr ? check(&peer) : 0;
    if (link < 0) {
        qor_signal_va(msg::kTooManyLinks, 1, -link);
        ::close(conn);
        return;
    }
    // Output still buffered at the fork would be copied into the child and written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        report_test(1001);
        report("fork()");
        ::close(conn);
        return;
    }
    if (pid == 0) {
        // The child drops its copy of the listening socket, or it would keep the port occupied
        // after the parent has gone.
        if (::close(listener) != 0) report("Child(close0())");
        if (child != nullptr) child(conn, &peer, link);
        if (::close(conn) != 0) report("Child(close1())");
        // _exit() does not flush stdio, so whatever the child callback printed has to be flushed
        // by hand.
        std::fflush(nullptr);
        ::_exit(0);
    }
    if (parent != nullptr) parent(pid, link);
    // The child owns its own copy. If the parent kept this one open, the peer would not see the
    // connection end when the child finishes.
    if (::close(conn) != 0) report("Parent(close2())");
}

int accept_one(int listener, struct sockaddr_in* peer) {
    socklen_t len = sizeof *peer;
    return ::accept(listener, reinterpret_cast<sockaddr*>(peer), &len);
}

// The flag is cleared before the caller goes back to accept(), so a connection arriving after that
// point sets it again and is not missed.
void sleep_on_flag(std::uint32_t flag) {
    qor_waitef(flag);
    qor_clref(flag);
}

} // namespace

extern "C" void SocketListenBlock(int port, socket_accept_check check, socket_child_fn child,
                                  socket_parent_fn parent) noexcept {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        report("socket()");
        g_block_port.in_use = false;
        return;
    }
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) report("setsockopt()");
    if (!bind_port(fd, port, g_block_port, false)) return;
    // Having got the port ends any earlier run of failures.
    g_block_port.in_use = false;
    if (::listen(fd, 5) != 0) {
        report("SocketListen()");
        ::close(fd);
        return;
    }
    for (;;) {
        struct sockaddr_in peer {};
        const int conn = accept_one(fd, &peer);
        if (conn < 0) {
            if (errno != EINTR) report("SocketListen()");
            continue;
        }
        serve(fd, conn, peer, check, child, parent);
    }
}

extern "C" void SocketListenNoBlock(int port, uint32_t event_flag, int (*keep_going)(void),
                                    socket_accept_check check, socket_child_fn child,
                                    socket_parent_fn parent) noexcept {
    // Stored before the handler is installed, so the first SIGIO already finds the right flag.
    g_listen_flag = event_flag;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        report("socket()");
        g_noblock_port.in_use = false;
        return;
    }
    struct sigaction act {};
    act.sa_handler = on_sigio;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    if (::sigaction(SIGIO, &act, nullptr) != 0) report("sigaction()");
    if (::fcntl(fd, F_SETOWN, ::getpid()) != 0) report("fcntl(F_SETOWN)");
    // F_SETFL replaces the status flags with O_ASYNC alone, so FIONBIO must come afterwards or
    // non-blocking mode would be lost.
    if (::fcntl(fd, F_SETFL, O_ASYNC) != 0) report("fcntl(F_SETFL)");
    int on = 1;
    if (::ioctl(fd, FIONBIO, &on) != 0) report("ioctl(FIONBIO)");
    if (!bind_port(fd, port, g_noblock_port, true)) return;
    g_noblock_port.in_use = false;
    if (::listen(fd, 5) != 0) {
        report("listen()");
        report_test(1005);
        ::close(fd);
        return;
    }
    sleep_on_flag(event_flag);
    // keep_going is asked before each accept, so a stop request takes effect only once the wait on
    // the flag has ended. A null function means serving without end.
    while (keep_going == nullptr || keep_going() != 0) {
        struct sockaddr_in peer {};
        const int conn = accept_one(fd, &peer);
        if (conn < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) report("accept()");
            // One signal may stand for several connections, so the loop sleeps only when accept()
            // has nothing more to give.
            sleep_on_flag(event_flag);
            continue;
        }
        serve(fd, conn, peer, check, child, parent);
    }
    if (::close(fd) != 0) {
        report("Parent(close3())");
        report_test(1007);
    }
    g_noblock_port.in_use = false;
}
