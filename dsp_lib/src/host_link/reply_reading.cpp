// The replies of the processor host that carry data: "Ack|" and the data,
// or "AkC|" and the data as a zlib stream; anything else is the host's
// error text after "|".
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <zlib.h>

#include "detail/messages.hpp"
#include "detail/open_state.hpp"
#include "dsp_open.h"
#include "qor_sockets.h"
#include "user_lib_codes.h"

namespace msg = zarn::dsp::msg;

namespace {

// Reads one reply packet of the processor host and turns it into a byte count and a status.
// ReadSocket fetches the packet, lets read_reply sort it by its first three characters and frees
// it. Data goes to the caller's buffer, plain or unpacked; any other reply becomes an error
// message with result -1.
constexpr message_code kDeviceTimeout = USER_LIB_MSG_DEVICE_TIMEOUT;

// A result of 0 is a success without data, -1 a failure explained in status. For "Ack|abcd" the
// length is 8, the data starts at offset 4 and n is 4.
int read_reply(const char* p, int length, void* buffer, int size, message_code* status) {
    if (p == nullptr || length < 3) {
        *status = kDeviceTimeout;
        return -1;
    }
    // The search is bounded by the length, as the packet need not end in a NUL.
    const char* bar = static_cast<const char*>(std::memchr(p, '|', static_cast<std::size_t>(length)));
    const char* data = bar != nullptr ? bar + 1 : nullptr;
    const int n = bar != nullptr ? static_cast<int>(p + length - data) : 0;
    // Without a usable buffer the room is 0, so a plain reply is still checked and its data
    // dropped.
    const int room = buffer != nullptr && size > 0 ? size : 0;
    if (std::memcmp(p, "Ack", 3) == 0) {
        *status = MESSAGE_SUCCESS;
        if (bar == nullptr) return 0;
        // Plain data that does not fit is cut without an error: 200 bytes into a room of 159 give
        // 159.
        const int copied = n < room ? n : room;
        if (copied > 0) std::memcpy(buffer, data, static_cast<std::size_t>(copied));
        return copied;
    }
    if (std::memcmp(p, "AkC", 3) == 0) {
        *status = MESSAGE_SUCCESS;
        if (bar == nullptr) return 0;
        // Gives zlib a valid address to point at when the caller has no buffer.
        Bytef spare = 0;
        uLongf out = static_cast<uLongf>(room);
        // out goes in as the room and comes back as the unpacked size. Unlike plain data, a stream
        // too large for the room is an error.
        const int rc = ::uncompress(room > 0 ? static_cast<Bytef*>(buffer) : &spare, &out,
                                    reinterpret_cast<const Bytef*>(data), static_cast<uLong>(n));
        if (rc != Z_OK) {
            *status = iMessageMod_va(msg::kHostText, 1, "uncompress() returned %d", rc);
            return -1;
        }
        return static_cast<int>(out);
    }
    if (bar == nullptr) {
        *status = kDeviceTimeout;
    } else {
        // The text ends at the packet's end or its NUL.
        const std::string text(data, strnlen(data, static_cast<std::size_t>(n)));
        *status = iMessageMod_va(msg::kHostText, 1, "%s", text.c_str());
    }
    return -1;
}

} // namespace

extern "C" int ReadSocket(int socket, void* buffer, int size, message_code* status) noexcept {
    message_code ignored = 0;
    if (status == nullptr) status = &ignored;
    zarn::dsp::detail::report_keepalive_failure();
    int length = 0;
    uint8_t timed_out = 0;
    char* p = static_cast<char*>(
        ReadSocketPacketTcp(socket, &length, 0, zarn::dsp::detail::reply_timeout_ms(), &timed_out));
    // Keeps its -1 if building the message text throws; the exception is caught here because it
    // must not leave a noexcept C function, and the packet is still freed below.
    int result = -1;
    try {
        result = read_reply(p, length, buffer, size, status);
    } catch (...) {
        *status = errno_to_message_va(ENOMEM, 1, "%s", "ReadSocket()");
    }
    std::free(p);
    return result;
}
