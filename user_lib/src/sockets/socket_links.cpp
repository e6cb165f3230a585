// Client links over TCP or UNIX-domain stream sockets. The caller keeps a
// state word per link; each change of the peer's condition (stopped,
// unreachable, reachable again, resumed) is reported once, and only an
// unreachable host again on every try, flagged as a repeat.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "detail/messages.hpp"
#include "qor_sockets.h"

namespace {

namespace msg = zarn::user::msg;

// Travels in the same word as the argument count: kRepeatFlag | 1 is 0x20001, one argument with
// the flag set. It goes alone with a code that iMessageMod_va has already given its text.
constexpr std::uint32_t kRepeatFlag = 0x20000;

struct Names {
    const char* fn;
    // The number tells which call failed: "SocketConnectBlock(8)" stands for connect(), 10 for
    // socket().
    std::string step(int n) const { return std::string(fn) + "(" + std::to_string(n) + ")"; }
};

void report_os(int err, const std::string& modifier) {
    qor_signal(errno_to_message_va(err, 1, "%s", modifier.c_str()));
}

void reachable_notice(const char* host) {
    qor_signal_va(iMessageMod_va(msg::kHostReachable, 1, "%s", host), kRepeatFlag);
}

// The socket-file path of a UNIX-domain link, or empty when ZARN_KEYS is unset.
bool unix_address(int port, struct sockaddr_un* sun, socklen_t* len, std::string* path) {
    // No separator is added, so ZARN_KEYS must end with a slash to name a directory: "/k/" with
    // port 5000 gives /k/zarn_port5000. The port is cut to 16 bits, so 70000 becomes 4464.
    const char* keys = std::getenv("ZARN_KEYS");
    if (keys == nullptr) return false;
    *path = std::string(keys) + "zarn_port" + std::to_string(static_cast<std::uint16_t>(port));
    std::memset(sun, 0, sizeof *sun);
    sun->sun_family = AF_UNIX;
    // Leaves *len as the caller set it. connect_link starts it at 0 and takes a 0 after a true
    // result as a path that is too long.
    if (path->size() >= sizeof sun->sun_path) return true; // the caller refuses it
    std::memcpy(sun->sun_path, path->c_str(), path->size() + 1);
    *len = static_cast<socklen_t>(path->size() + 2);
    return true;
}

int fail(std::uint32_t* state, std::uint32_t to) {
    *state = to;
    return -1;
}

int connect_link(int family, const char* host, int port, void (*sigio)(int), std::uint32_t* state,
                 const Names& n) {
    const bool tcp = family == AF_INET;
    // The state from the last try decides what is reported, and each return stores the new one. A
    // TCP link that was up and is refused reports the stop, a second refusal says nothing, and the
    // next success reports the resume.
    const std::uint32_t was = *state;
    const char* name = host != nullptr ? host : "";
    struct sockaddr_storage addr {};
    socklen_t addr_len = 0;
    if (tcp) {
        struct addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* found = nullptr;
        if (host == nullptr || ::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
            if (was != SOCKET_LINK_FAILED) qor_signal(iMessageMod_va(msg::kHostUnresolved, 1, "%s", name));
            return fail(state, SOCKET_LINK_FAILED);
        }
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        // Only the first address found is tried. getaddrinfo() was given no service, so the port
        // is filled in separately.
        std::memcpy(in, found->ai_addr, sizeof *in);
        in->sin_port = htons(static_cast<std::uint16_t>(port));
        addr_len = sizeof *in;
        ::freeaddrinfo(found);
    } else {
        std::string path;
        auto* sun = reinterpret_cast<sockaddr_un*>(&addr);
        if (!unix_address(port, sun, &addr_len, &path)) {
            if (was != SOCKET_LINK_FAILED) qor_signal_va(msg::kVariableNotDefined, 1, "ZARN_KEYS");
            return fail(state, SOCKET_LINK_FAILED);
        }
        if (addr_len == 0) {
            // Cutting the path would reach another socket file.
            if (was != SOCKET_LINK_FAILED) report_os(ENAMETOOLONG, path);
            return fail(state, SOCKET_LINK_FAILED);
        }
    }
    const int fd = ::socket(tcp ? AF_INET : family, SOCK_STREAM, 0);
    if (fd < 0) {
        if (was != SOCKET_LINK_FAILED) report_os(errno, n.step(10));
        return fail(state, SOCKET_LINK_FAILED);
    }
    if (tcp) {
        const int one = 1;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) report_os(errno, n.step(1));
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), addr_len);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved because the reports and close() below may change errno.
        const int err = errno;
        std::uint32_t to = SOCKET_LINK_FAILED;
        // ENOENT is a UNIX-domain link whose socket file does not exist. A refusal proves that the
        // TCP host answers, so a host that was unreachable is reported reachable although the link
        // is not up. UNIX-domain links change state here without a report.
        if (err == ENOENT || err == ECONNREFUSED) {
            to = SOCKET_LINK_NOT_LISTENING;
            if (tcp && was == SOCKET_LINK_UP)
                qor_signal_va(msg::kNetServerStopped, 1, name);
            else if (tcp && (was == SOCKET_LINK_UNREACHABLE || was == SOCKET_LINK_FAILED))
                reachable_notice(name);
        } else if (err == ENETDOWN || err == ENETUNREACH || err == ETIMEDOUT || err == EHOSTUNREACH) {
            to = SOCKET_LINK_UNREACHABLE;
            if (tcp)
                qor_signal_va(iMessageMod_va(msg::kHostUnreachable, 1, "%s", name),
                              was == SOCKET_LINK_UNREACHABLE ? kRepeatFlag : 0);
        } else if (was != SOCKET_LINK_FAILED) {
            report_os(err, n.step(8));
        }
        if (::close(fd) != 0) report_os(errno, n.step(9));
        return fail(state, to);
    }
    if (sigio != nullptr) {
        // The handler must be in place before O_ASYNC is set, because the default action of SIGIO
        // ends the process. A process has one SIGIO handler, so a later connect replaces it for
        // earlier links too.
        struct sigaction act {};
        act.sa_handler = sigio;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        if (::sigaction(SIGIO, &act, nullptr) != 0) report_os(errno, n.step(2));
        if (::fcntl(fd, F_SETOWN, ::getpid()) != 0) report_os(errno, n.step(3));
        if (::fcntl(fd, F_SETFL, O_ASYNC) != 0) report_os(errno, n.step(4));
        // Must follow F_SETFL, which sets the status flags to O_ASYNC alone and would clear a
        // non-blocking mode set before it.
        int on = 1;
        if (::ioctl(fd, FIONBIO, &on) != 0) report_os(errno, n.step(7));
    }
    if (tcp) {
        if (was == SOCKET_LINK_NOT_LISTENING)
            qor_signal_va(msg::kNetServerResumed, kRepeatFlag | 1, name);
        else if (was == SOCKET_LINK_UNREACHABLE || was == SOCKET_LINK_FAILED)
            reachable_notice(name);
    }
    *state = SOCKET_LINK_UP;
    return fd;
}

int guarded_connect(int family, const char* host, int port, void (*sigio)(int), std::uint32_t* state,
                    const char* fn) {
    // Without a state word each call starts from 0, so a change since an earlier try cannot be
    // noticed.
    std::uint32_t ignored = 0;
    if (state == nullptr) state = &ignored;
    try {
        return connect_link(family, host, port, sigio, state, Names{fn});
    } catch (...) {
        *state = SOCKET_LINK_FAILED;
        return -1;
    }
}

// Stands in for a null handler, which connect_link would take as a request for a blocking link.
void ignore_sigio(int) {}

} // namespace

extern "C" int SocketConnectBlock(int family, const char* host, int port, uint32_t* state) noexcept {
    return guarded_connect(family, host, port, nullptr, state, "SocketConnectBlock");
}

extern "C" int SocketConnectNoBlock(int family, const char* host, int port, void (*sigio_handler)(int),
                                    uint32_t* state) noexcept {
    return guarded_connect(family, host, port, sigio_handler != nullptr ? sigio_handler : ignore_sigio, state,
                           "SocketConnectNoBlock");
}

extern "C" void SocketDisconnect(int fd) noexcept {
    // The disposition belongs to the process, not to fd. The next SocketConnectNoBlock installs a
    // handler again.
    std::signal(SIGIO, SIG_IGN);
    if (fd != 0) ::close(fd);
}
