// One command of the SCSI generic driver's header interface: a write of
// header, command block and data, then a read of header and data.
//
//   offset  size  field
//        0     4  packet length: 42 + data on a write command, 42 on a read
//        4     4  reply length: 36 on a write command, 36 + data on a read
//        8     4  packet id (0)
//       12     4  result (0, or an errno of the driver)
//       16     4  the driver's bit fields (0 when sent)
//       20    16  sense bytes; the low five bits of byte 20 are the status
//       36     6  command block (sent only)
//       42     n  data of a write command; a read's data follows at 36
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstring>
#include <vector>

#include "capi_guard.hpp"
#include "detail/io_state.hpp"
#include "detail/messages.hpp"
#include "dsp_io.h"
#include "user_lib_codes.h"

namespace msg = zarn::dsp::msg;

namespace {

constexpr std::size_t kHeader = 36;
constexpr std::size_t kBlock = 6;
constexpr std::size_t kResult = 12;
constexpr std::size_t kStatus = 20;
constexpr int kBusy = 16;
constexpr message_code kDeviceTimeout = USER_LIB_MSG_DEVICE_TIMEOUT;

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::int32_t get32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int32_t>(v);
}

message_code status_code(unsigned index) {
    switch (index) {
    case 0:
        return MESSAGE_SUCCESS;
    case 1:
        return msg::kScsiCheckCondition;
    case 2:
        return msg::kScsiConditionMet;
    case 4:
        return msg::kScsiBusy;
    case 8:
        return msg::kScsiIntermediate;
    case 10:
        return msg::kScsiIntermediateMet;
    case 12:
        return msg::kScsiReservation;
    case 17:
        return msg::kScsiTerminated;
    case 20:
        return msg::kScsiQueueFull;
    default:
        return msg::kScsiUndefined;
    }
}

message_code command(int fd, void* buffer, std::size_t n, bool from_processor, const uint8_t* block) {
    const auto& ops = zarn::dsp::detail::device_ops();
    const std::size_t sent = kHeader + kBlock + (from_processor ? 0 : n);
    const std::size_t reply = kHeader + (from_processor ? n : 0);
    std::vector<unsigned char> packet(sent > reply ? sent : reply, 0);
    put32(&packet[0], static_cast<std::uint32_t>(kHeader + kBlock + (from_processor ? 0 : n)));
    put32(&packet[4], static_cast<std::uint32_t>(reply));
    std::memcpy(&packet[kHeader], block, kBlock);
    if (!from_processor && n > 0) std::memcpy(&packet[kHeader + kBlock], buffer, n);

    errno = 0;
    ssize_t r = ops.write(fd, packet.data(), sent);
    int result = get32(&packet[kResult]);
    if (r < 0 || static_cast<std::size_t>(r) != sent || result != 0)
        return errno_to_message(errno != 0 ? errno : result);

    errno = 0;
    std::memset(packet.data(), 0, kHeader);
    r = ops.read(fd, packet.data(), reply);
    result = get32(&packet[kResult]);
    if (r < 0 || static_cast<std::size_t>(r) != reply || result != 0) {
        if (errno != 0) return errno_to_message(errno);
        return result == kBusy ? kDeviceTimeout : errno_to_message(result);
    }
    if (from_processor && n > 0) std::memcpy(buffer, &packet[kHeader], n);
    return status_code(packet[kStatus] & 0x1Fu);
}

} // namespace

extern "C" message_code linux_scsi_command(int fd, void* buffer, int n, int16_t direction,
                                           const uint8_t block[6]) noexcept {
    if (n < 0 || (n > 0 && buffer == nullptr) || block == nullptr)
        return errno_to_message_va(EINVAL, 1, "%s", "linux_scsi_command()");
    return zarn::capi::guarded(msg::kHostText, "linux_scsi_command()", [&] {
        return command(fd, buffer, static_cast<std::size_t>(n), direction != 0, block);
    });
}
