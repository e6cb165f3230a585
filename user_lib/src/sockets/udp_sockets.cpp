// UDP writers and readers for broadcast, multicast and unicast.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qor_sockets.h"

namespace {

// The message is made before close(), which could change errno. Returning -1 lets callers clean up
// and leave in one statement.
int failed(int fd, const char* modifier) {
    qor_signal(errno_to_message_va(errno, 1, "%s", modifier));
    ::close(fd);
    return -1;
}

// The interface's IPv4 address, or false.
bool interface_address(int fd, const char* name, struct in_addr* out) {
    struct ifreq req {};
    // The structure is zeroed and at most 15 characters are copied, so the 16-byte name stays
    // terminated. A null name becomes an empty one.
    std::strncpy(req.ifr_name, name != nullptr ? name : "", 15);
    if (::ioctl(fd, SIOCGIFADDR, &req) != 0) return false;
    *out = reinterpret_cast<const sockaddr_in&>(req.ifr_addr).sin_addr;
    return true;
}

// Takes numeric IPv4 addresses only, without name lookup. A null text fails like a malformed one.
bool parse(const char* text, int port, struct sockaddr_in* a) {
    std::memset(a, 0, sizeof *a);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(port));
    return text != nullptr && ::inet_aton(text, &a->sin_addr) != 0;
}

} // namespace

// Bit 0 of flags selects multicast; without it, bit 1 turns the broadcast permission off. So 0 is
// broadcast, 1 and 3 are multicast and 2 is plain unicast. The caller owns the returned socket.
extern "C" int OpenUdpWriter(int port, const char* address, const char* interface_name, int flags) noexcept {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        qor_signal(errno_to_message_va(errno, 1, "%s", "socket()"));
        return -1;
    }
    if ((flags & 1) != 0) {
        // Multicast datagrams start with a time to live of 5, which limits how many routers they
        // can pass.
        const unsigned char ttl = 5;
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
            return failed(fd, "setsockopt()");
        struct in_addr ifaddr {};
        if (!interface_address(fd, interface_name, &ifaddr)) return failed(fd, "ioctl()");
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr) != 0)
            return failed(fd, "setsockopt()");
    } else if ((flags & 2) == 0) {
        const int one = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
            return failed(fd, "setsockopt()");
    }
    struct sockaddr_in to {};
    if (!parse(address, port, &to)) {
        std::fprintf(stderr, "Syntax error in  broadcast address '%s'\n", address ? address : "");
        ::close(fd);
        return -1;
    }
    // Connecting a UDP socket sends nothing; it fixes the destination, so the packet writers can
    // use send() without an address.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return failed(fd, "connect()");
    return fd;
}

// Bit 0 of flags joins a multicast group, and bit 1 leaves out address reuse. The interface
// address is stored only when bit 0 is set, so otherwise the caller's variable keeps its old
// value.
extern "C" int OpenUdpReader(int port, const char* address, const char* interface_name,
                             uint32_t* interface_address_out, int flags) noexcept {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        qor_signal(errno_to_message_va(errno, 1, "%s", "socket()"));
        return -1;
    }
    if ((flags & 2) == 0) {
        // Address reuse has to be set before bind() to have an effect on it.
        const int one = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
            return failed(fd, "setsockopt()");
    }
    struct sockaddr_in at {};
    if (!parse(address, port, &at)) {
        std::fprintf(stderr, "Syntax error in read address '%s'\n", address ? address : "");
        ::close(fd);
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return failed(fd, "bind()");
    if ((flags & 1) != 0) {
        struct in_addr ifaddr {};
        if (!interface_address(fd, interface_name, &ifaddr)) return failed(fd, "ioctl()");
        if (interface_address_out != nullptr) *interface_address_out = ifaddr.s_addr;
        struct ip_mreq group {};
        // The address the socket was bound to is also the group, so for multicast the address
        // argument must be a group address.
        group.imr_multiaddr = at.sin_addr;
        group.imr_interface = ifaddr;
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0)
            return failed(fd, "setsockopt()");
    }
    return fd;
}
