// The packet framing of every socket conversation: eight ASCII digits of
// payload length, then the payload. Writes and reads carry on across
// partial transfers, so a peer that sends a byte at a time is read whole;
// sends never raise SIGPIPE; a peer's announced length is capped before
// anything is allocated.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>

#include "detail/messages.hpp"
#include "qor_sockets.h"

namespace {

namespace msg = zarn::user::msg;

// Width of the length field; receive() must get exactly this many bytes before a payload size is
// known.
constexpr int kFieldBytes = 8;
// The largest number eight digits can hold. One more would make "%08ld" print nine digits, and the
// reader would take the ninth for payload.
constexpr long kMaxWireLength = 99999999;
constexpr int kDumpBytes = 50;

// The environment is read again on each call. A value counts only if the whole text is a number
// from 1 to kMaxWireLength, so "4096" is used while "4096k", "0" and "-5" fall back to the
// default.
long max_packet() {
    const char* text = std::getenv("ZARN_SOCKET_MAX_PACKET");
    if (text == nullptr || *text == '\0') return SOCKET_MAX_PACKET_DEFAULT;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 1 || v > kMaxWireLength) return SOCKET_MAX_PACKET_DEFAULT;
    return v;
}

// Waits until the socket can move data in that direction. 1 ready, 0 timed
// out, -1 failed (errno set). A timeout of 0 or less waits without limit.
int wait_for(int fd, short events, int timeout_ms) {
    struct pollfd p {};
    p.fd = fd;
    p.events = events;
    for (;;) {
        // poll() takes a negative timeout as no limit. After EINTR the loop starts over with the
        // full timeout, so signals can stretch the total wait.
        const int rc = ::poll(&p, 1, timeout_ms > 0 ? timeout_ms : -1);
        // A count above zero may also mean an error or hang-up on the socket; the send or receive
        // that follows then reports it.
        if (rc >= 0) return rc > 0 ? 1 : 0;
        if (errno != EINTR) return -1;
    }
}

// 0, or the errno of the failing send. A non-blocking socket is waited on.
int send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // With a timeout of 0 this wait ends only in ready or failed. If it failed, errno is
            // now poll's, and that is what gets returned.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, 0) >= 0) continue;
            return errno;
        }
        // send() may take fewer bytes than offered, so the pointer and the remainder move by what
        // really went out.
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return 0;
}

// One packet of one or two pieces (two: the dump shows both lengths).
message_code write_packet(const char* name, int fd, const void* d1, int l1, const void* d2, int l2, bool two,
                          int dump) {
    // A null pointer is accepted as long as its length is 0, which is how WriteSocketData1 passes
    // its unused second piece.
    if (l1 < 0 || l2 < 0 || (l1 > 0 && d1 == nullptr) || (l2 > 0 && d2 == nullptr))
        return errno_to_message_va(EINVAL, 1, "%s()", name);
    // Only the low byte of dump switches the dump on, so 0x100 leaves it off. The dump comes
    // before the sends and so appears even when they fail.
    if ((dump & 0xFF) != 0) DumpSocketPacket(name, d1, l1, two ? l2 : -1);
    // One operand is widened first, so where long has 64 bits two large int lengths cannot
    // overflow before the limit check.
    const long total = static_cast<long>(l1) + l2;
    if (total > kMaxWireLength) return errno_to_message_va(EMSGSIZE, 1, "%s()", name);
    char field[kFieldBytes + 1];
    std::snprintf(field, sizeof field, "%08ld", total);
    // Lengths 5 and 7 send "00000012", then 5 bytes, then 7. Each step runs only if the one before
    // succeeded. A failure part way leaves an incomplete packet on a stream, so the peer would
    // read anything sent later as the rest of it.
    int err = send_all(fd, field, kFieldBytes);
    if (err == 0 && l1 > 0) err = send_all(fd, static_cast<const char*>(d1), static_cast<std::size_t>(l1));
    if (err == 0 && l2 > 0) err = send_all(fd, static_cast<const char*>(d2), static_cast<std::size_t>(l2));
    return err == 0 ? MESSAGE_SUCCESS : errno_to_message_va(err, 1, "%s()", name);
}

// How a receive ended. Data means the full count arrived; read_packet turns every other result
// into a null return, and only TimedOut sets the caller's flag.
enum class Got { Data, Closed, TimedOut, Failed };

// Receives exactly n bytes (a datagram socket: piece by piece), each wait
// limited by the timeout. The sender of the last piece goes to from.
// A close is reported only inside a payload: before, it is the peer's
// ordinary end of the conversation.
Got receive(int fd, char* buf, std::size_t n, int timeout_ms, struct sockaddr_storage* from,
            const char* poll_name, const char* recv_name, bool report_close, bool one_piece = false) {
    std::size_t got = 0;
    while (got < n) {
        // Without a timeout there is no poll here: a blocking socket simply waits inside
        // recvfrom().
        if (timeout_ms > 0) {
            const int ready = wait_for(fd, POLLIN, timeout_ms);
            if (ready == 0) return Got::TimedOut;
            if (ready < 0) {
                qor_signal(errno_to_message_va(errno, 1, "%s", poll_name));
                return Got::Failed;
            }
        }
        // recvfrom() overwrites len with the size of the address it stored, so it is set again for
        // every call.
        socklen_t len = sizeof *from;
        const ssize_t r = ::recvfrom(fd, buf + got, n - got, 0, reinterpret_cast<sockaddr*>(from), &len);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking socket: wait as a blocking one would.
                const int ready = wait_for(fd, POLLIN, timeout_ms);
                if (ready > 0) continue;
                if (ready == 0) return Got::TimedOut;
                qor_signal(errno_to_message_va(errno, 1, "%s", poll_name));
                return Got::Failed;
            }
            qor_signal(errno_to_message_va(errno, 1, "%s", recv_name));
            return Got::Failed;
        }
        // Zero bytes from a stream means the peer has closed its side. An empty datagram also
        // lands here and ends the packet.
        if (r == 0) {
            if (report_close) qor_signal(errno_to_message_va(ECONNRESET, 1, "%s", recv_name));
            return Got::Closed;
        }
        got += static_cast<std::size_t>(r);
        // A datagram is a field whole or not at all.
        if (one_piece && got < n) return Got::Closed;
    }
    return Got::Data;
}

// Tells read_packet whether the length field must arrive in one piece. If the socket type cannot
// be read, the socket is treated as a stream.
bool is_datagram(int fd) {
    int type = 0;
    socklen_t len = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

// Gives the address in network byte order. For IPv6 only the first four of its sixteen bytes are
// returned; any other family, including a structure never filled in, gives 0.
std::uint32_t sender_of(const struct sockaddr_storage& from) {
    std::uint32_t a = 0;
    if (from.ss_family == AF_INET) {
        a = reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr;
    } else if (from.ss_family == AF_INET6) {
        std::memcpy(&a, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, sizeof a);
    }
    return a;
}

// Reads the length field, checks it, then reads that many bytes into a malloc'd buffer which the
// caller must release with free(). Every failure returns null and leaves no buffer behind.
void* read_packet(const char* name, int fd, int* length, int dump, std::uint32_t* sender, int timeout_ms,
                  std::uint8_t* timed_out) {
    // The outputs are cleared before anything can fail, so after a null return the length is 0 and
    // timed_out is 1 only for a real timeout.
    if (length) *length = 0;
    if (sender) *sender = 0;
    if (timed_out) *timed_out = 0;
    const bool dumping = (dump & 0xFF) != 0;
    struct sockaddr_storage from {};
    char field[kFieldBytes + 1] = {};
    Got g = receive(fd, field, kFieldBytes, timeout_ms, &from, "poll1()", "recv()", false, is_datagram(fd));
    if (g != Got::Data) {
        if (g == Got::TimedOut && timed_out) *timed_out = 1;
        return nullptr;
    }
    char* end = nullptr;
    // The array has a ninth, zero byte, so strtol() stops in time. Base 10 is given so that
    // leading zeros do not mean octal: "00000012" is 12.
    const long size = std::strtol(field, &end, 10);
    if (end == field) {
        if (dumping)
            qor_signal_va(msg::kWholeText, 1, ("Read1 Size parse '" + std::string(field) + "'.\n").c_str());
        return nullptr;
    }
    // A writer may send an empty packet, "00000000", but here it gives null just as a failed read
    // does.
    if (size <= 0) {
        if (dumping)
            qor_signal_va(msg::kWholeText, 1, ("Read1 Invalid size " + std::to_string(size) + ".\n").c_str());
        return nullptr;
    }
    // Checked before malloc(), so the peer's number alone cannot cause a large allocation. Eight
    // characters cannot exceed 99999999, so the later casts to int keep the value.
    if (size > max_packet()) {
        qor_signal_va(msg::kPacketOverflow, 1, field);
        return nullptr;
    }
    char* buf = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    if (buf == nullptr) {
        std::perror("malloc");
        return nullptr;
    }
    // The same address structure is passed again, so the sender reported is that of the payload,
    // not of the length field.
    g = receive(fd, buf, static_cast<std::size_t>(size), timeout_ms, &from, "poll2()", "recvfrom()", true);
    if (g != Got::Data) {
        if (g == Got::TimedOut && timed_out) *timed_out = 1;
        std::free(buf);
        return nullptr;
    }
    if (dumping) DumpSocketPacket(name, buf, static_cast<int>(size), -1);
    if (length) *length = static_cast<int>(size);
    if (sender) *sender = sender_of(from);
    return buf;
}

} // namespace

extern "C" message_code WriteSocketData1(int fd, const void* data, int length, int dump) noexcept {
    return write_packet("WriteSocketData1", fd, data, length, nullptr, 0, false, dump);
}

// The terminating zero travels too, so "abc" is a packet of 4 bytes and the receiver gets a usable
// C string. The size is checked while still size_t, before it is narrowed to int.
extern "C" message_code WriteSocketString(int fd, const char* text, int dump) noexcept {
    if (text == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "WriteSocketData1()");
    const std::size_t n = std::strlen(text) + 1;
    if (n > static_cast<std::size_t>(kMaxWireLength))
        return errno_to_message_va(EMSGSIZE, 1, "%s", "WriteSocketData1()");
    return WriteSocketData1(fd, text, static_cast<int>(n), dump);
}

extern "C" message_code WriteSocketData2(int fd, const void* data1, int length1, const void* data2,
                                         int length2, int dump) noexcept {
    return write_packet("WriteSocketData2", fd, data1, length1, data2, length2, true, dump);
}

extern "C" void* ReadSocketPacketUdp(int fd, int* length, int dump, uint32_t* sender, int timeout_ms,
                                     uint8_t* timed_out) noexcept {
    // Building the message strings can throw, and an exception leaving a noexcept function would
    // end the process.
    try {
        return read_packet("ReadSocketPacketUdp", fd, length, dump, sender, timeout_ms, timed_out);
    } catch (...) {
        return nullptr;
    }
}

extern "C" void* ReadSocketPacketTcp(int fd, int* length, int dump, int timeout_ms,
                                     uint8_t* timed_out) noexcept {
    try {
        return read_packet("ReadSocketPacketTcp", fd, length, dump, nullptr, timeout_ms, timed_out);
    } catch (...) {
        return nullptr;
    }
}

// Success needs a payload starting with "Ack"; what follows it is ignored. Otherwise the text
// after the first '|' becomes the message, so "Nak|no paper" reports "no paper". A null or shorter
// payload, or one without a bar, counts as a device timeout.
extern "C" message_code CheckSocketAck(const void* payload, int length) noexcept {
    if (payload == nullptr || length <= 2) return msg::kDeviceTimeout;
    const auto* p = static_cast<const char*>(payload);
    if (std::memcmp(p, "Ack", 3) == 0) return MESSAGE_SUCCESS;
    const void* bar = std::memchr(p, '|', static_cast<std::size_t>(length));
    if (bar == nullptr) return msg::kDeviceTimeout;
    const char* text = static_cast<const char*>(bar) + 1;
    const std::size_t left = static_cast<std::size_t>(p + length - text);
    // The payload need not end in a zero byte, so the text is measured within the bytes left after
    // the bar.
    const std::size_t n = ::strnlen(text, left);
    return iMessageMod_va(msg::kModifierOnly, 1, "%.*s", static_cast<int>(n), text);
}

extern "C" message_code ReadSocketAck(int fd, int dump, int timeout_ms) noexcept {
    int length = 0;
    // The reader gets dump 0 so that the reply is dumped once, under this function's name. No
    // timeout flag is asked for: a timeout, a close and a bad length all give null and hence the
    // same device timeout.
    void* reply = ReadSocketPacketTcp(fd, &length, 0, timeout_ms, nullptr);
    if (reply != nullptr && (dump & 0xFF) != 0) DumpSocketPacket("ReadSocketAck", reply, length, -1);
    const message_code rc = CheckSocketAck(reply, length);
    std::free(reply);
    return rc;
}

// A length2 of -1 selects the heading with a single length.
extern "C" void DumpSocketPacket(const char* name, const void* data, int length, int length2) noexcept {
    char text[200];
    int n = length2 == -1
                ? std::snprintf(text, sizeof text, "%s %d bytes:", name ? name : "", length)
                : std::snprintf(text, sizeof text, "%s %d/%d bytes:", name ? name : "", length, length2);
    if (n < 0) return;
    // snprintf() returns the length it wanted, which can exceed the buffer. Capping n at 149
    // leaves room for 50 data characters and the final zero at index 199.
    if (n > static_cast<int>(sizeof text) - kDumpBytes - 1)
        n = static_cast<int>(sizeof text) - kDumpBytes - 1;
    const auto* p = static_cast<const unsigned char*>(data);
    const int shown = p == nullptr || length <= 0 ? 0 : (length < kDumpBytes ? length : kDumpBytes);
    for (int i = 0; i < shown; ++i) text[n++] = (p[i] >= 0x20 && p[i] < 0x7f) ? static_cast<char>(p[i]) : '.';
    text[n] = '\0';
    qor_signal_va(msg::kWholeText, 1, text);
}
