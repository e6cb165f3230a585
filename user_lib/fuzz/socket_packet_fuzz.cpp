// Fuzz target: what a peer sends on a socket link, read packet by packet
// as the processor and antenna links read it, each payload checked as a
// reply. The reader must take only whole packets, never read past what it
// allocated, and refuse lengths it cannot hold.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "qor_sockets.h"

namespace {

int quiet(std::uint32_t, std::uint32_t, va_list*) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        setenv("ZARN_SOCKET_MAX_PACKET", "65536", 1);
        qor_establish_opt(quiet, "socket_packet_fuzz", 0);
        return true;
    }();
    (void)once;
    if (size > 60000) return 0; // what one socket buffer holds without a reader
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fds[1], data + sent, size - sent, 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);
    for (;;) {
        int length = 0;
        void* payload = ReadSocketPacketTcp(fds[0], &length, 1, 1000, nullptr);
        if (payload == nullptr) break;
        if (length <= 0) std::abort();
        CheckSocketAck(payload, length);
        std::free(payload);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
