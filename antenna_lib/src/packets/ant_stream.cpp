// The pedestal's byte stream: its links and its two framings.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "ant_cmd.h"
#include "ant_packet.h"
#include "qor_ipc.h"
#include "qor_sockets.h"
#include "string_bytes.h"

namespace {

// The remote driver's packet that the last call did not take whole.
struct Pending {
    // Heap block from ReadSocketPacketTcp, owned here and released by take_pending once offset
    // reaches length. Null means nothing is left over, and from_driver must go to the socket.
    char* data = nullptr;
    int length = 0;
    int offset = 0;
};
Pending pending;

// Ends the process, so no caller carries on with a half-filled buffer.
[[noreturn]] void fail(message_code code) {
    qor_signal(code);
    std::exit(1);
}

// Blocks until the FIFO holds something. The simulator sits at the other end of the link, so it
// reads the command FIFO while everyone else reads the status FIFO. max bounds the bytes added, so
// buf needs room for *fill + max.
void from_fifo(uint8_t* buf, int* fill, int max) {
    ant_global* g = antGlobal_c;
    const bool simulator = lAntSimulator() != 0;
    void* fifo = simulator ? static_cast<void*>(g->sim_command_fifo) : static_cast<void*>(g->sim_status_fifo);
    const int wait_us = simulator ? 50000 : 20000;
    int waiting;
    while ((waiting = bfifo_used(fifo)) <= 0) qor_microSleep(wait_us);
    const int n = bfifo_read_array(fifo, buf + *fill, waiting < max ? waiting : max);
    if (n > 0) *fill += n;
}

// With 100 bytes pending and max 64, the first call copies 64 and keeps the block; the next copies
// the other 36 and frees it.
void take_pending(uint8_t* buf, int* fill, int max) {
    const int left = pending.length - pending.offset;
    const int n = left < max ? left : max;
    std::memcpy(buf + *fill, pending.data + pending.offset, static_cast<std::size_t>(n));
    *fill += n;
    pending.offset += n;
    if (pending.offset >= pending.length) {
        std::free(pending.data);
        pending = Pending{};
    }
}

void from_driver(int fd, uint8_t* buf, int* fill, int max) {
    if (pending.data != nullptr) {
        take_pending(buf, fill, max);
        return;
    }
    char* update = nullptr;
    int update_length = 0;
    for (;;) {
        // Asked for only when none is held, so a packet the socket cannot take yet is kept for the
        // next turn. After a 200 ms poll timeout the loop comes back here to look for a new one.
        if (update == nullptr) update_length = iAntGetUpdatePackets(0x80000000u, 2, &update);
        struct pollfd p {
            fd, static_cast<short>(POLLIN | (update != nullptr ? POLLOUT : 0)), 0
        };
        const int r = ::poll(&p, 1, 200);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail(errno_to_message_va(errno, 1, "%s", "iSocketReadAndKeepalive()"));
        }
        if (r == 0) continue;
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) std::exit(1);
        if ((p.revents & POLLOUT) != 0 && update != nullptr) {
            const message_code c = WriteSocketData1(fd, update, update_length, 0);
            std::free(update);
            update = nullptr;
            if (c != MESSAGE_SUCCESS) fail(c);
        }
        if ((p.revents & POLLIN) != 0) break;
    }
    std::free(update);
    int length = 0;
    void* data = ReadSocketPacketTcp(fd, &length, 0, 0, nullptr);
    if (data == nullptr || length <= 0) std::exit(1);
    pending.data = static_cast<char*>(data);
    pending.length = length;
    pending.offset = 0;
    take_pending(buf, fill, max);
}

} // namespace

// Moves the unread bytes to the front before adding more: with *consumed 3 and *fill 10, seven
// bytes move down, *fill becomes 7 and new data lands at offset 7. A negative fd selects the
// FIFOs, interface type 2 the remote driver's packets, anything else a plain read.
extern "C" void get_more_chars(int fd, uint8_t* buf, int* consumed, int* fill, int max) noexcept {
    if (buf == nullptr || consumed == nullptr || fill == nullptr) return;
    if (*consumed != 0) {
        const int left = *fill - *consumed;
        if (left > 0) std::memmove(buf, buf + *consumed, static_cast<std::size_t>(left));
        *fill = left > 0 ? left : 0;
        *consumed = 0;
    }
    if (max <= 0 || antGlobal_c == nullptr) return;
    if (fd < 0) {
        from_fifo(buf, fill, max);
        return;
    }
    if (antGlobal_c->setup.iInterfaceType != 2) {
        ssize_t n;
        do {
            n = ::read(fd, buf + *fill, static_cast<std::size_t>(max));
        } while (n < 0 && errno == EINTR);
        // End of stream leaves errno unset, so it is reported as EPIPE.
        if (n <= 0)
            fail(n == 0 ? errno_to_message_va(EPIPE, 1, "%s", "get_more_chars()") : errno_to_message(errno));
        *fill += static_cast<int>(n);
        return;
    }
    from_driver(fd, buf, fill, max);
}

// The last byte must be 0xFF and those between it and the first below 0x80. The first byte is not
// tested: 81 05 FF passes, 81 85 FF fails.
extern "C" int lcheck_packet(const uint8_t* b, int n) noexcept {
    if (b == nullptr || n < 1 || b[n - 1] != 0xFF) return 0;
    if (n <= 2) return 1;
    for (int i = 1; i <= n - 2; ++i)
        if (b[i] >= 0x80) return 0;
    return 1;
}

// The length test keeps the two head bytes and two tail bytes from overlapping; the shortest match
// is 40 38 0D 0A.
extern "C" int lcheck_packet_sa(const uint8_t* b, int n) noexcept {
    return b != nullptr && n > 3 && b[0] == 0x40 && b[1] == 0x38 && b[n - 2] == '\r' && b[n - 1] == '\n';
}

// Joins two 7-bit groups, low one first: bytes 05 and 02 give 5 + 2 * 128 = 261. Format 1 needs 32
// readable bytes, formats 2, 4 and 6 need 15. Other formats give 0, the same as a true zero stamp.
extern "C" int iParseTimeStamp(const uint8_t* p, int16_t format) noexcept {
    if (p == nullptr) return 0;
    switch (format) {
    case 1:
        return (p[30] & 0x7f) | ((p[31] & 0x7f) << 7);
    case 2:
    case 4:
    case 6:
        return (p[13] & 0x7f) | ((p[14] & 0x7f) << 7);
    default:
        return 0;
    }
}
