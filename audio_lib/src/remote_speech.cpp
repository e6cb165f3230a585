// Remote speech: one TCP connection a text, carrying its first 199
// characters and a NUL, in plain text. The peer is expected to say nothing;
// what it does say is shown by the SIGIO handler, which writes with write(2)
// only.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "detail/server.hpp"
#include "message_codes.h"

namespace zarn::audio::detail {

namespace {

// Delivers one text to the remote speech service over a fresh IPv4 connection, reporting failures
// without returning them. say_remotely resolves the host, connects, switches on signal-driven
// input, sends and closes. g_socket is the link to on_sigio: it is set before the handler goes in
// and cleared after the handler is out and the descriptor closed. It holds one descriptor, so
// calls must not overlap.
constexpr std::size_t kSentChars = 199;
constexpr std::size_t kPeerRead = 99;

volatile sig_atomic_t g_socket = -1;

void say(const char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

void on_sigio(int) {
    const int saved = errno;
    char buf[kPeerRead + 1];
    // SIGIO also announces room to send, so finding nothing to read is ordinary and passed over
    // below. One byte of buf stays free for the NUL.
    const ssize_t n = ::recv(g_socket, buf, kPeerRead, 0);
    if (n > 0) {
        buf[n] = '\0';
        say("recv read unknown message: '");
        say(buf);
        say("'\n");
    } else if (n == 0) {
        say("Link broken\n");
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        say("recv: ");
        // strerrordesc_np may be called in a signal handler, which strerror may not; it gives null
        // for an unknown number.
        say(strerrordesc_np(errno) != nullptr ? strerrordesc_np(errno) : "error");
        say("\n");
    }
    errno = saved;
}

bool handle_sigio(void (*handler)(int)) {
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    // Lets restartable system calls resume after the handler instead of failing with EINTR.
    act.sa_flags = SA_RESTART;
    return ::sigaction(SIGIO, &act, nullptr) == 0;
}

void close_tcpip(int fd) {
    // SIGIO is ignored before the close, so the handler cannot run on a closed descriptor. The
    // default action would not do, since on Linux it ends the process.
    if (!handle_sigio(SIG_IGN)) qor_signal(errno_to_message_va(errno, 1, "%s", "close_tcpip()"));
    if (::close(fd) != 0) qor_signal(errno_to_message_va(errno, 1, "%s", "close_tcpip()"));
    g_socket = -1;
}

} // namespace

void say_remotely(const RemoteTarget& target, std::string_view text) {
    struct addrinfo hints {};
    // IPv4 only, so the first result can be copied into a sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(target.host.c_str(), nullptr, &hints, &found);
    if (gai != 0 || found == nullptr) {
        std::fprintf(stderr, "gethostbyname: %s\n", ::gai_strerror(gai));
        return;
    }
    struct sockaddr_in peer {};
    std::memcpy(&peer, found->ai_addr, sizeof peer);
    ::freeaddrinfo(found);
    // No service was passed to getaddrinfo, so the port is filled in here. Only its low 16 bits
    // count: 65616 becomes 80.
    peer.sin_port = htons(static_cast<std::uint16_t>(target.port & 0xffff));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("socket");
        return;
    }
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) std::perror("setsockopt");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        std::perror("connect");
        if (::close(fd) != 0) std::perror("close");
        return;
    }
    g_socket = fd;
    if (!handle_sigio(on_sigio)) std::perror("sigaction");
    // Without an owner the kernel has no process to send SIGIO to, so this goes before O_ASYNC.
    if (::fcntl(fd, F_SETOWN, ::getpid()) != 0) std::perror("fcntl");
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_ASYNC) != 0) std::perror("fcntl");
    int nonblocking = 1;
    if (::ioctl(fd, FIONBIO, &nonblocking) != 0) std::perror("ioctl");

    // At most 200 bytes leave, NUL included: a text of 500 characters arrives as its first 199.
    std::string message(text.substr(0, std::min(text.size(), kSentChars)));
    message.push_back('\0');
    // A peer that has reset the connection gives EPIPE here, not a signal
    // that would end the server.
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) std::perror("send");
    close_tcpip(fd);
}

} // namespace zarn::audio::detail
