// Network records of the antenna daemons and the forked UDP receiver.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "ant_log.h"
#include "ant_packet.h"
#include "ant_query.h"
#include "detail/messages.hpp"
#include "detail/net_record.hpp"
#include "qor_ipc.h"
#include "qor_sockets.h"
#include "string_bytes.h"

namespace {

namespace msg = zarn::antenna::msg;

// Frames payloads for the network, routes outgoing data to a fifo, a framed record or a plain
// descriptor, and receives UDP records in a loop that can run in a forked child. The receiver
// checks each datagram, strips its header, writes the payload to a descriptor and then registers
// the sender's address. When forked, the child writes into a pipe and the parent reads the
// payloads from the other end. Log texts are translated before they are formatted.
const char* tr(const char* text) {
    return dgettext("ostrane-wr-common-", text);
}

template <typename... A>
void log_line(const char* format, A... args) {
    char text[ANT_LOG_LINE];
    // Without arguments the text goes through "%s", so a percent sign in it is not taken as a
    // conversion.
    if constexpr (sizeof...(A) == 0) {
        std::snprintf(text, sizeof text, "%s", tr(format));
    } else {
        // A translation must keep the same conversions in the same order, since args are matched
        // to it.
        std::snprintf(text, sizeof text, tr(format), args...);
    }
    antWriteLog(text);
}

// Carries on after short writes and interrupts. On false, part of the data may already have been
// written.
bool write_all(int fd, const uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

// Returns length only when header and payload went out whole, otherwise 0. An empty payload still
// sends its header, and also returns 0.
extern "C" int AntWriteNetwork(int fd, const void* payload, int length, const char* tag,
                               uint32_t destination) noexcept {
    // Four digits describe 9999 bytes at most; more would spill into the tag.
    if (length < 0 || length > 9999 || (length > 0 && payload == nullptr)) return 0;
    // Layout: bytes 0-3 length in decimal digits, 4-11 tag, 12-15 destination. The extra byte
    // leaves room for a terminator, and the zero fill covers a null tag.
    char header[ANT_NET_HEADER + 1] = {};
    // A length of 57 becomes "0057"; the terminator lands on byte 4, where the tag then overwrites
    // it.
    std::snprintf(header, sizeof header, "%04d", length);
    // A tag of eight characters or more fills the field with no terminator; a shorter one is
    // padded with zeros.
    if (tag != nullptr) std::strncpy(header + 4, tag, 8);
    std::memcpy(header + 12, &destination, 4);
    // One writev keeps header and payload together, so a datagram socket sends them as a single
    // datagram.
    struct iovec io[2] = {{header, ANT_NET_HEADER},
                          {const_cast<void*>(payload), static_cast<std::size_t>(length)}};
    const ssize_t n = ::writev(fd, io, 2);
    return n == ANT_NET_HEADER + length ? length : 0;
}

// A descriptor of -1 selects the in-memory fifo, and interface type 3 the framed record; anything
// else is a plain write, whose result may be -1 or less than length.
extern "C" int WriteInt(int fd, const void* data, int length, const char* tag,
                        uint32_t destination) noexcept {
    ant_global* g = antGlobal_c;
    if (fd == -1) {
        if (g == nullptr || length < 0) return -1;
        void* fifo = lAntSimulator() != 0 ? static_cast<void*>(g->sim_status_fifo)
                                          : static_cast<void*>(g->sim_command_fifo);
        // Room is checked first, so that data is not queued in part; 0 tells the caller that
        // nothing was taken.
        if (bfifo_free(fifo) < length) return 0;
        if (length == 0) return 0;
        return bfifo_write_array(fifo, static_cast<const unsigned char*>(data), length) == length ? length
                                                                                                  : 0;
    }
    if (g != nullptr && g->setup.iInterfaceType == 3)
        return AntWriteNetwork(fd, data, length, tag, destination);
    ssize_t n;
    do {
        n = ::write(fd, data, static_cast<std::size_t>(length));
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

extern "C" message_code AntNetRcvProcess(const ant_net_rcv* cfg, int out, const volatile uint8_t* stop,
                                         void (*host_callback)(int)) noexcept {
    if (cfg == nullptr) return errno_to_message(EINVAL);
    // A null stop pointer means that the receiver runs until a receive error.
    auto stopped = [stop] { return stop != nullptr && *stop != 0; };
    log_line("NETRCV: Process Starting");
    uint32_t local = 0;
    int sock;
    for (;;) {
        sock = OpenUdpReader(cfg->iport, cfg->sgroup, cfg->sinterface, &local, 1);
        // Saved before log_line, which may change errno.
        const int err = errno;
        log_line("NETRCV: OpenUdpReader returned descriptor:%d", sock);
        if (stopped()) {
            if (sock >= 0) ::close(sock);
            const message_code status =
                sock >= 0 ? MESSAGE_SUCCESS
                          : errno_to_message_va(err != 0 ? err : EIO, 1, "%s", "AntNetRcvProcess");
            log_line("NETRCV: Process Exiting, status=%d", static_cast<int>(status));
            return status;
        }
        if (sock >= 0) break;
        // Waits between attempts in short sleeps, testing stop before each. A stop leads to one
        // more open attempt, after which the branch above closes the socket and returns.
        for (int i = 0; i < 100 && !stopped(); ++i) qor_microSleep(50000);
    }
    // Bit 2 wins over bit 1: iflags of 3 gives 'X'.
    const char cls = (cfg->iflags & 2) != 0 ? 'X' : (cfg->iflags & 1) != 0 ? 'R' : '\0';
    log_line("NETRCV: Filter set to:%c", cls != '\0' ? cls : ' ');
    message_code status = MESSAGE_SUCCESS;
    int count = 0;
    uint8_t d[ANT_NET_DATAGRAM];
    for (;;) {
        if (stopped()) break;
        struct pollfd p {
            sock, POLLIN, 0
        };
        // The 50 ms limit lets the loop see a stop request even when no datagrams arrive.
        const int r = ::poll(&p, 1, 50);
        if (r <= 0) continue;
        struct sockaddr_storage from {};
        socklen_t from_len = sizeof from;
        // MSG_TRUNC makes recvfrom return the datagram's real length even when it exceeds the
        // buffer, so the size check sees the true size.
        const ssize_t got =
            ::recvfrom(sock, d, sizeof d, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            log_line("NETRCV: Read error '%s', Count:%d", got == 0 ? "EOF" : std::strerror(errno), count);
            status = msg::kNetworkReceive;
            break;
        }
        ++count;
        const int size = static_cast<int>(got);
        int stated = -1;
        const int n = zarn::antenna::detail::net_record_payload(d, size, cls, local, &stated);
        if (n == zarn::antenna::detail::kNetSmall) {
            log_line("NETRCV: Small Size:%d", size);
            continue;
        }
        if (n == zarn::antenna::detail::kNetMismatch) {
            log_line("NETRCV: Size mismatch: read:%d, header:%d, Count:%d", size, stated, count);
            continue;
        }
        // Other negative results are dropped without a log line.
        if (n < 0) continue;
        if (!write_all(out, d + ANT_NET_HEADER, static_cast<std::size_t>(n))) continue;
        // The address stays in network byte order. IPv6 senders are represented by the first four
        // bytes of their address, and other families by 0.
        uint32_t sender = 0;
        if (from.ss_family == AF_INET)
            sender = reinterpret_cast<const sockaddr_in*>(&from)->sin_addr.s_addr;
        else if (from.ss_family == AF_INET6)
            std::memcpy(&sender, reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr.s6_addr, 4);
        // The callback gets 'l' just before the registration and 'u' just after, so a caller can
        // guard it; keep the two paired.
        if (host_callback != nullptr) host_callback('l');
        AntRegisterNetHost(sender);
        if (host_callback != nullptr) host_callback('u');
    }
    ::close(sock);
    log_line("NETRCV: Process Exiting, status=%d", static_cast<int>(status));
    return status;
}

// Returns the pipe's read end, which the caller must close, and the child's pid, or -1 on failure.
// Payloads arrive without headers, as a byte stream with no record boundaries.
extern "C" int AntNetRcvOpen(const ant_net_rcv* cfg, int* pid) noexcept {
    int fds[2];
    if (pid != nullptr) *pid = -1;
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        if (pid != nullptr) *pid = child;
        return -1;
    }
    if (child == 0) {
        ::close(fds[0]);
        // The child has no stop flag to watch: it ends on a receive error or a signal.
        static const volatile uint8_t never = 0;
        const message_code status = AntNetRcvProcess(cfg, fds[1], &never, nullptr);
        ::_exit(status == MESSAGE_SUCCESS ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now; otherwise reads would not reach end of
    // file when the child exits.
    if (pid != nullptr) *pid = child;
    return fds[0];
}
