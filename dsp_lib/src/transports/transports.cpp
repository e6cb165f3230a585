// Authorisation for commands and the word exchange over the three
// transports: SCSI generic (in pieces of at most 4000 bytes), the driver
// device (plain reads and writes) and TCP to the processor host (one
// packet a request).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "config_lib.h"
#include "detail/io_state.hpp"
#include "detail/messages.hpp"
#include "detail/open_state.hpp"
#include "dsp_io.h"
#include "dsp_open.h"
#include "qor_sockets.h"
#include "string_bytes.h"
#include "user_lib_codes.h"

using namespace zarn::dsp::detail;
namespace msg = zarn::dsp::msg;

namespace {

constexpr message_code kDeviceAllocated = USER_LIB_MSG_DEVICE_TAKEN;
constexpr unsigned long kScsiSetTimeout = 0x2201; // the SCSI generic driver's timeout request
// The SCSI generic driver counts this timeout in clock ticks, whereas the driver device's
// kDriverTimeout request in this file is given milliseconds.
constexpr int kScsiTimeoutTicks = 600;

// SCSI INQUIRY. Byte 4 is the allocation length, 36, and has to match the size of the id buffer in
// authorize_scsi.
const uint8_t kIdentify[6] = {0x12, 0, 0, 0, 36, 0};
// Indexed by type minus DSP_TYPE_QSM6, so the order must follow the type codes. Each entry is
// padded with blanks to the 8 bytes that authorize_scsi compares.
const char* const kProductIds[] = {"QSM6    ", "QSM6-2  ", "QSM7    ", "QSM8    ", "QSM9    "};

message_code bad_argument(const char* where) {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

// Opens and locks a device for this process; the descriptor or -1 with
// the code.
int open_locked(const char* path, message_code* rc) {
    const auto& ops = device_ops();
    const int fd = ops.open(path, O_RDWR);
    if (fd < 0) {
        *rc = errno == ENOENT ? iMessageMod_va(msg::kNoDeviceFile, 1, "%s", path)
                              : errno_to_message_va(errno, 1, "%s", path);
        return -1;
    }
    if (ops.lock(fd) != 0) {
        // Saved before close, which may overwrite errno; the lock's own error decides the message
        // below.
        const int err = errno;
        ::close(fd);
        *rc = err == EWOULDBLOCK ? iMessageMod_va(kDeviceAllocated, 1, "%s", path)
                                 : errno_to_message_va(err, 1, "%s", path);
        return -1;
    }
    return fd;
}

// Opens, locks and sets a first timeout on the driver device. The descriptor goes into info only
// once all three have worked, so a failure here closes it locally and leaves info as it was.
message_code authorize_driver(dsp_info* info) {
    const char* path = driver_path();
    message_code rc = MESSAGE_SUCCESS;
    const int fd = open_locked(path, &rc);
    if (fd < 0) return rc;
    if (device_ops().control(fd, kDriverTimeout, 6000) != 0) {
        rc = errno_to_message_va(errno, 1, "%s", "DspOpenForIo");
        qor_signal(rc);
        ::close(fd); // releases the lock
        return rc;
    }
    info->iDspFd = fd;
    info->iOpenFlags |= kOpenForIo;
    return MESSAGE_SUCCESS;
}

message_code authorize_scsi(dsp_info* info) {
    // One byte longer than the setup field and zeroed, so the path is terminated even when the
    // name fills the whole field.
    char path[sizeof dspdrv_setup_c.sdevice + 1] = {};
    std::memcpy(path, dspdrv_setup_c.sdevice, sizeof dspdrv_setup_c.sdevice);
    message_code rc = MESSAGE_SUCCESS;
    const int fd = open_locked(path, &rc);
    if (fd < 0) return rc;
    // From here DspClose closes the descriptor, whether or not the rest
    // succeeds; only a complete authorisation opens for I/O.
    info->iDspFd = fd;
    device_held_c = true;
    // This request takes the address of an int, not the value itself, unlike the driver device's
    // timeout request.
    int ticks = kScsiTimeoutTicks;
    if (device_ops().control(fd, kScsiSetTimeout, reinterpret_cast<std::uintptr_t>(&ticks)) != 0)
        return errno_to_message_va(errno, 1, "%s", "dsp_open_for_io()");
    unsigned char id[36] = {};
    rc = linux_scsi_command(fd, id, sizeof id, 1, kIdentify);
    if (rc != MESSAGE_SUCCESS) return rc;
    const int type = info->iDspType;
    // Standard INQUIRY data holds the vendor in bytes 8-15 and the product in bytes 16-31; only
    // the first 8 product bytes are compared. A type outside the table skips the check and is
    // authorised without it.
    if (type >= DSP_TYPE_QSM6 && type <= DSP_TYPE_QSM9 &&
        std::memcmp(id + 16, kProductIds[type - DSP_TYPE_QSM6], 8) != 0) {
        char vendor[9] = {};
        char product[17] = {};
        strncpy_filter(vendor, reinterpret_cast<const char*>(id + 8), 8);
        strncpy_filter(product, reinterpret_cast<const char*>(id + 16), 16);
        // The vendor text is copied out before nullify is called again for the product, so the
        // message does not depend on the first result outliving the second call.
        char vendor_text[9] = {};
        std::snprintf(vendor_text, sizeof vendor_text, "%s", nullify(vendor, 8));
        return iMessageMod_va(msg::kTypeMismatch, 1, "Vend:'%s' Prod:'%s'", vendor_text,
                              nullify(product, 16));
    }
    info->iOpenFlags |= kOpenForIo;
    return MESSAGE_SUCCESS;
}

// SCSI pieces: at most 4000 bytes, and never a last piece under 16.
int piece_bytes(int remaining) {
    int piece = remaining < DSP_SCSI_PIECE ? remaining : DSP_SCSI_PIECE;
    const int after = remaining - piece;
    // Moves 16 bytes into the next piece when the rest would be too short. With 4010 bytes left,
    // 4000 would leave 10, so this piece becomes 3984 and the last one 26. A transfer that is
    // under 16 bytes as a whole has nothing after it and goes out unchanged.
    if (after > 0 && after < 16) piece -= 16;
    return piece;
}

// Fills a six-byte SCSI command whose transfer length sits in bytes 2-4, high byte first. Byte 2
// can stay zero because a piece of at most 4000 bytes fits in 16 bits: 4000 is 0x0FA0, giving 0x0F
// in byte 3 and 0xA0 in byte 4.
void count_block(uint8_t* block, uint8_t opcode, int bytes) {
    block[0] = opcode;
    block[1] = block[2] = block[5] = 0;
    block[3] = static_cast<uint8_t>(bytes >> 8);
    block[4] = static_cast<uint8_t>(bytes);
}

// Sends the pieces in order and stops at the first failure. Pieces before it have already reached
// the device, and the caller is not told how many. With no bytes to send, no command is issued.
message_code scsi_write(int fd, const unsigned char* p, int bytes) {
    while (bytes > 0) {
        const int piece = piece_bytes(bytes);
        uint8_t block[6];
        count_block(block, 0x0a, piece);
        alignas(8) unsigned char scratch[8];
        const unsigned char* from = p;
        // A tiny piece at an address that is not a multiple of 4 is sent from an aligned copy;
        // larger pieces go straight from the caller's memory.
        if (piece <= 4 && (reinterpret_cast<std::uintptr_t>(p) & 3) != 0) {
            std::memcpy(scratch, p, static_cast<std::size_t>(piece));
            from = scratch;
        }
        const message_code rc = linux_scsi_command(fd, const_cast<unsigned char*>(from), piece, 0, block);
        if (rc != MESSAGE_SUCCESS) return rc;
        p += piece;
        bytes -= piece;
    }
    return MESSAGE_SUCCESS;
}

// Counts a piece in *got only after its command succeeded, so on failure *got still tells how many
// leading bytes of the buffer are valid.
message_code scsi_read(int fd, unsigned char* p, int bytes, int* got) {
    *got = 0;
    while (*got < bytes) {
        const int piece = piece_bytes(bytes - *got);
        uint8_t block[6];
        count_block(block, 0x08, piece);
        alignas(8) unsigned char scratch[8];
        const bool staged = piece <= 3 && (reinterpret_cast<std::uintptr_t>(p + *got) & 3) != 0;
        const message_code rc = linux_scsi_command(fd, staged ? scratch : p + *got, piece, 1, block);
        if (rc != MESSAGE_SUCCESS) return rc;
        // The staged bytes reach the caller's buffer only here, after the error check, so a failed
        // command leaves that part of the buffer untouched.
        if (staged) std::memcpy(p + *got, scratch, static_cast<std::size_t>(piece));
        *got += piece;
    }
    return MESSAGE_SUCCESS;
}

// Driver device: every byte, or the failure; no bytes moved is a failure.
message_code driver_write(int fd, const unsigned char* p, int bytes) {
    while (bytes > 0) {
        const ssize_t w = device_ops().write(fd, p, static_cast<std::size_t>(bytes));
        // An interrupted call moved nothing, so it is repeated with the same pointer and length.
        if (w < 0 && errno == EINTR) continue;
        // A return of zero does not set errno, so EIO stands in for it; looping on instead could
        // spin forever.
        if (w <= 0) return errno_to_message_va(w < 0 ? errno : EIO, 1, "%s", "dsp_write()");
        p += w;
        bytes -= static_cast<int>(w);
    }
    return MESSAGE_SUCCESS;
}

// Loops over short reads until all bytes are in. End of data before that is reported as EIO, with
// *got holding what arrived, which dsp_read passes on as whole words.
message_code driver_read(int fd, unsigned char* p, int bytes, int* got) {
    *got = 0;
    while (*got < bytes) {
        const ssize_t r = device_ops().read(fd, p + *got, static_cast<std::size_t>(bytes - *got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return errno_to_message_va(r < 0 ? errno : EIO, 1, "%s", "dsp_read()");
        *got += static_cast<int>(r);
    }
    return MESSAGE_SUCCESS;
}

message_code tcp_request(int fd, const char* request) {
    return WriteSocketString(fd, request, 0);
}

} // namespace

// Second half of opening: takes an info whose interface is already chosen and makes it ready for
// word exchange. The driver and SCSI branches open their own descriptor, while TCP talks over the
// one already in info. Cached state is reset first, so nothing kept from an earlier session
// carries over.
extern "C" message_code DspAuthorizeIo(dsp_info* info) noexcept {
    if (info == nullptr) return bad_argument("DspAuthorizeIo()");
    report_keepalive_failure();
    reset_cached_state();
    switch (info->iIoInterface) {
    case kInterfaceDriver:
        return authorize_driver(info);
    case kInterfaceTcp: {
        // The host has to acknowledge the request before the flag is set; a send or
        // acknowledgement failure leaves info not open for I/O.
        message_code rc = WriteSocketData1(info->iDspFd, "OPEN|", 5, 0);
        if (rc == MESSAGE_SUCCESS) rc = ReadSocketAck(info->iDspFd, 0, reply_timeout_ms());
        if (rc == MESSAGE_SUCCESS) info->iOpenFlags |= kOpenForIo;
        return rc;
    }
    case kInterfaceScsi:
        return authorize_scsi(info);
    default:
        return msg::kNoInterfaceMatch;
    }
}

extern "C" dsp_info* DspOpenForIo(message_code* status) noexcept {
    message_code ignored = 0;
    // Gives the calls below a valid place to write, so callers may pass null when they do not want
    // the code.
    if (status == nullptr) status = &ignored;
    dsp_info* info = DspOpen(status);
    if (info == nullptr) return nullptr;
    const message_code rc = DspAuthorizeIo(info);
    if (rc != MESSAGE_SUCCESS) {
        // The info is given up on failure, so the caller gets either a fully authorised info or
        // null, and has nothing to close in the second case. The code was kept in rc and is stored
        // after the close.
        DspClose(info);
        *status = rc;
        return nullptr;
    }
    *status = MESSAGE_SUCCESS;
    return info;
}

extern "C" message_code dsp_write(dsp_info* info, const uint16_t* words, int n) noexcept {
    // n counts 16-bit words. The limit keeps 2 * n within an int: the largest n allowed,
    // 1073741823, gives 2147483646 bytes.
    if (info == nullptr || (n > 0 && words == nullptr) || n > (INT32_MAX / 2))
        return bad_argument("dsp_write()");
    report_keepalive_failure();
    const int bytes = 2 * n;
    const auto* p = reinterpret_cast<const unsigned char*>(words);
    switch (info->iIoInterface) {
    case kInterfaceDriver:
        return bytes > 0 ? driver_write(info->iDspFd, p, bytes) : MESSAGE_SUCCESS;
    case kInterfaceTcp: {
        // Tag and words form one request, and the host's acknowledgement completes the write.
        // Unlike the driver and SCSI branches, this exchange takes place even when there are no
        // words to send.
        message_code rc = WriteSocketData2(info->iDspFd, "WRIT|", 5, words, bytes > 0 ? bytes : 0, 0);
        if (rc == MESSAGE_SUCCESS) rc = ReadSocketAck(info->iDspFd, 0, reply_timeout_ms());
        return rc;
    }
    case kInterfaceScsi:
        return scsi_write(info->iDspFd, p, bytes);
    default:
        return msg::kNoInterfaceMatch;
    }
}

// Reads n words. Apart from bad arguments, an unknown interface or a TCP request that could not be
// sent, *count is set from what arrived even when the result is an error, so callers can use a
// partial read.
extern "C" message_code dsp_read(dsp_info* info, uint16_t* buffer, int n, int* count) noexcept {
    int ignored = 0;
    if (count == nullptr) count = &ignored;
    *count = 0;
    if (info == nullptr || (n > 0 && buffer == nullptr) || n > (INT32_MAX / 2))
        return bad_argument("dsp_read()");
    report_keepalive_failure();
    const int bytes = 2 * n;
    auto* p = reinterpret_cast<unsigned char*>(buffer);
    int got = 0;
    message_code rc = MESSAGE_SUCCESS;
    switch (info->iIoInterface) {
    case kInterfaceDriver:
        if (bytes > 0) rc = driver_read(info->iDspFd, p, bytes, &got);
        break;
    case kInterfaceTcp: {
        char request[32];
        // The host is asked in bytes, not words: 100 words become "READ|200|".
        std::snprintf(request, sizeof request, "READ|%d|", bytes);
        rc = tcp_request(info->iDspFd, request);
        if (rc != MESSAGE_SUCCESS) return rc;
        got = ReadSocket(info->iDspFd, buffer, bytes, &rc);
        if (got < 0) got = 0;
        // A reply of the wrong size is an error here even though the socket read itself succeeded;
        // DspReadAvail accepts a short one.
        if (rc == MESSAGE_SUCCESS && got != bytes)
            rc = iMessageMod_va(msg::kPacketSizeMismatch, 1, "Got:%d, Wanted:%d", got, bytes);
        break;
    }
    case kInterfaceScsi:
        if (bytes > 0) rc = scsi_read(info->iDspFd, p, bytes, &got);
        break;
    default:
        return msg::kNoInterfaceMatch;
    }
    *count = got / 2;
    return rc;
}

// Yields a bit mask in which bit 0 means that words are waiting; DspReadAvail relies on that bit.
// The driver can also set bit 1, SCSI gives just 0 or 1, and TCP passes on the number the host
// sends.
extern "C" message_code dspr_status(dsp_info* info, uint16_t* word) noexcept {
    if (info == nullptr || word == nullptr) return bad_argument("dspr_status()");
    report_keepalive_failure();
    switch (info->iIoInterface) {
    case kInterfaceDriver: {
        alignas(8) unsigned char block[kDriverStatusBytes] = {};
        if (device_ops().control(info->iDspFd, kDriverStatus, reinterpret_cast<std::uintptr_t>(block)) != 0)
            return errno_to_message_va(errno, 1, "%s", "dspr_status()");
        std::uint32_t available = 0;
        std::uint32_t second = 0;
        // Copied with memcpy because the block is a plain byte array. The field at offset 44
        // decides bit 0 and the one at offset 12 bit 1, so both nonzero give 3.
        std::memcpy(&available, block + 44, 4);
        std::memcpy(&second, block + 12, 4);
        *word = static_cast<uint16_t>((available != 0 ? 1 : 0) + (second != 0 ? 2 : 0));
        return MESSAGE_SUCCESS;
    }
    case kInterfaceScsi: {
        // SCSI MODE SENSE; byte 4 asks for 10 bytes, the size of the reply buffer.
        static const uint8_t kStatus[6] = {0x1a, 0, 0, 0, 10, 0};
        unsigned char reply[10] = {};
        const message_code rc = linux_scsi_command(info->iDspFd, reply, sizeof reply, 1, kStatus);
        *word = (reply[0] != 0 || reply[1] != 0) ? 1 : 0;
        return rc;
    }
    case kInterfaceTcp: {
        message_code rc = tcp_request(info->iDspFd, "STAT|");
        if (rc != MESSAGE_SUCCESS) return rc;
        char text[40] = {};
        const int got = ReadSocket(info->iDspFd, text, 40, &rc);
        if (got < 0) return rc;
        // Keeps the last byte for the terminator: a full reply of 40 bytes is cut to 39 characters
        // before strtol reads it.
        text[got < 39 ? got : 39] = '\0';
        *word = static_cast<uint16_t>(std::strtol(text, nullptr, 10));
        return rc;
    }
    default:
        return msg::kNoInterfaceMatch;
    }
}

// Reads what is ready, up to max words. For the driver and SCSI it alternates dspr_status and
// dsp_read here; over TCP the host gets both limits in a single request. Stopping early because
// nothing more is waiting counts as success, so callers must look at *count.
extern "C" message_code DspReadAvail(dsp_info* info, uint16_t* buffer, int max, int piece,
                                     int* count) noexcept {
    int ignored = 0;
    if (count == nullptr) count = &ignored;
    *count = 0;
    if (info == nullptr || (max > 0 && buffer == nullptr) || max > (INT32_MAX / 2) || piece > (INT32_MAX / 2))
        return bad_argument("DspReadAvail()");
    switch (info->iIoInterface) {
    case kInterfaceDriver:
    case kInterfaceScsi: {
        message_code rc = MESSAGE_SUCCESS;
        if (piece <= 0) return rc; // no words a read would never end
        while (*count < max) {
            uint16_t status = 0;
            rc = dspr_status(info, &status);
            if (rc != MESSAGE_SUCCESS || (status & 1) == 0) break;
            // With max 10 and piece 4, the reads are of 4, 4 and 2 words, as long as the status
            // keeps reporting data.
            const int want = piece < max - *count ? piece : max - *count;
            int got = 0;
            rc = dsp_read(info, buffer + *count, want, &got);
            *count += got;
            // Words read before the failure, including those of the failing read, are already in
            // *count.
            if (rc != MESSAGE_SUCCESS) break;
        }
        return rc;
    }
    case kInterfaceTcp: {
        // Needed in this branch only, since in the other one dspr_status and dsp_read make this
        // call themselves.
        report_keepalive_failure();
        char request[48];
        // Both limits go out in bytes: max 10 and piece 4 give "RDAV|20|8|".
        std::snprintf(request, sizeof request, "RDAV|%d|%d|", 2 * max, 2 * piece);
        message_code rc = tcp_request(info->iDspFd, request);
        if (rc != MESSAGE_SUCCESS) return rc;
        const int got = ReadSocket(info->iDspFd, buffer, 2 * max, &rc);
        *count = got > 0 ? got / 2 : 0;
        return rc;
    }
    default:
        return msg::kNoInterfaceMatch;
    }
}

extern "C" message_code DspGetTimeFull(dsp_info* info, full_time_spec* time, int flag) noexcept {
    if (info == nullptr || time == nullptr) return bad_argument("DspGetTimeFull()");
    // Without a remote host the time comes from this machine; over TCP it is the host's, fetched
    // as text.
    if (info->iIoInterface != kInterfaceTcp) {
        GetTimeFull(time, flag);
        return MESSAGE_SUCCESS;
    }
    report_keepalive_failure();
    char request[32];
    std::snprintf(request, sizeof request, "TIME|%d|", flag);
    message_code rc = tcp_request(info->iDspFd, request);
    if (rc != MESSAGE_SUCCESS) return rc;
    int length = 0;
    uint8_t timed_out = 0;
    char* reply =
        static_cast<char*>(ReadSocketPacketTcp(info->iDspFd, &length, 0, reply_timeout_ms(), &timed_out));
    rc = CheckSocketAck(reply, length);
    if (rc == MESSAGE_SUCCESS) {
        // The first 4 bytes of the reply belong to the acknowledgement, so the text of the time
        // starts after them; a reply of 4 bytes or fewer gives an empty text.
        lim_text_buffer text{reply + 4, length > 4 ? length - 4 : 0};
        rc = lim_loadMemory(&text, "full_time_spec", time, setup_limits);
    }
    // The reply packet belongs to this function and is released whether or not it was accepted and
    // parsed.
    std::free(reply);
    return rc;
}

// Takes effect on the driver device only; on the other interfaces it succeeds and changes nothing.
// Authorisation sets 6000 on its newly opened descriptor, so call this after DspAuthorizeIo for
// the value to last.
extern "C" message_code DspSetTimeoutMS(dsp_info* info, int ms) noexcept {
    if (info == nullptr) return bad_argument("DspSetTimeoutMS()");
    if (info->iIoInterface != kInterfaceDriver) return MESSAGE_SUCCESS;
    // Held to 0-20000: -5 becomes 0 and 30000 becomes 20000, with no error to the caller.
    const int held = ms < 0 ? 0 : (ms > 20000 ? 20000 : ms);
    if (device_ops().control(info->iDspFd, kDriverTimeout, static_cast<std::uintptr_t>(held)) != 0)
        return errno_to_message_va(errno, 1, "%s", "DspSetTimeoutMS");
    return MESSAGE_SUCCESS;
}
