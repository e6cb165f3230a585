// The handshake with the processor host over TCP and the answer to its
// keepalive probes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "capi_guard.hpp"
#include "capi_nls.hpp"
#include "config_lib.h"
#include "config_lib_codes.h"
#include "detail/messages.hpp"
#include "detail/open_state.hpp"
#include "dsp_open.h"
#include "dsp_seams.hpp"
#include "qor_sockets.h"
#include "user_lib_codes.h"

namespace zarn::dsp::detail {

// Connects to the processor host over TCP, agrees the terms of the talk and answers the host's
// urgent-data probes. DspOpenSocket resolves the name and connects; handshake then takes greeting,
// INFO, setup and calibration in that order and starts the keepalive last. On the way the host's
// setup replaces dspdrv_setup_c, which the opener reads afterwards. The SIGURG handler shares two
// variables with ordinary code: this descriptor says where to answer, and oob_failure carries an
// error back for report_keepalive_failure. The descriptor must be withdrawn by stop_keepalive
// before its socket is closed.
volatile sig_atomic_t iOobSocket_c = -1;

namespace {

constexpr int kDefaultReplyMs = 6000;
int reply_ms = kDefaultReplyMs;
// errno of the last failing out-of-band receive, 0 when none is pending.
volatile sig_atomic_t oob_failure = 0;

constexpr message_code kHostNameUnknown = USER_LIB_MSG_HOST_UNRESOLVED;
constexpr message_code kHostUnreachable = USER_LIB_MSG_HOST_UNREACHABLE;
constexpr message_code kHostNotListening = USER_LIB_MSG_HOST_NOT_LISTENING;

// Only calls that are safe in a signal handler; reporting waits for the
// library's next call.
void dsp_sigurg_handler(int) {
    // The signal can land between a failing call and the code that reads its errno, so the value
    // is put back on the way out.
    const int saved = errno;
    const int fd = iOobSocket_c;
    if (fd >= 0) {
        char probe = 0;
        // EAGAIN and EWOULDBLOCK mean that the urgent byte itself has not arrived yet although its
        // signal has; this is no failure, and the answer goes out all the same.
        if (::recv(fd, &probe, 1, MSG_OOB | MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            oob_failure = errno;
        ::send(fd, "Y", 1, MSG_OOB | MSG_NOSIGNAL);
    }
    errno = saved;
}

} // namespace

int reply_timeout_ms() noexcept {
    return reply_ms;
}

void report_keepalive_failure() noexcept {
    const int err = oob_failure;
    if (err == 0) return;
    // Cleared before reporting, so one recorded failure gives one report.
    oob_failure = 0;
    qor_signal(errno_to_message_va(err, 1, "%s", "recv(OOB)"));
}

void stop_keepalive() noexcept {
    iOobSocket_c = -1;
}

void start_keepalive(int socket) noexcept {
    // Set before the handler is installed, so that the first signal already finds a socket to
    // answer on.
    iOobSocket_c = socket;
    struct sigaction sa {};
    sa.sa_handler = dsp_sigurg_handler;
    sigemptyset(&sa.sa_mask);
    // System calls that can be restarted go on after a probe instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGURG, &sa, nullptr);
    // The kernel sends SIGURG to the socket's owner; without an owner no probe would reach the
    // handler. A failure is reported but does not fail the open.
    if (::fcntl(socket, F_SETOWN, ::getpid()) != 0)
        qor_signal(errno_to_message_va(errno, 1, "%s", "fcntl(F_SETOWN)"));
}

} // namespace zarn::dsp::detail

int zarn::dsp::set_reply_timeout_ms(int ms) noexcept {
    const int before = detail::reply_ms;
    detail::reply_ms = ms > 0 ? ms : detail::kDefaultReplyMs;
    return before;
}

using namespace zarn::dsp::detail;
namespace msg = zarn::dsp::msg;

namespace {

// Sends the request as a string and loads the setup text of the "Ack|"
// reply into the record.
message_code request_setup_text(int fd, const char* request, const char* name, void* record) {
    message_code rc = WriteSocketString(fd, request, 0);
    if (rc != MESSAGE_SUCCESS) return rc;
    int length = 0;
    uint8_t timed_out = 0;
    char* reply = static_cast<char*>(ReadSocketPacketTcp(fd, &length, 0, reply_timeout_ms(), &timed_out));
    rc = CheckSocketAck(reply, length);
    if (rc == MESSAGE_SUCCESS) {
        // The four bytes of "Ack|" are skipped. A reply of "Ack|abc" with a closing NUL has length
        // 8, so n starts at 4 and the trimming leaves 3.
        int n = length > 4 ? length - 4 : 0;
        while (n > 0 && reply[4 + n - 1] == '\0') --n; // the text may come as a string
        lim_text_buffer text{reply + 4, n};
        rc = lim_loadMemory(&text, name, record, setup_limits);
    }
    // Freed after the load, because the text buffer points into the reply; the refused reply takes
    // this path too.
    std::free(reply);
    return rc;
}

// Reports every item of the host's setup that lies outside the setup's
// limits; the host's values stay (an older processor lawfully has others).
void report_out_of_range(dsp_manual_setup* setup) {
    char* text = nullptr;
    std::size_t length = 0;
    FILE* report = ::open_memstream(&text, &length);
    if (report == nullptr) return;
    const message_code tested = setup_limits("dsp_manual_setup", setup, LIM_TEST, report);
    // The stream must be closed before text and length are read, since open_memstream brings them
    // up to date on a flush or close.
    std::fclose(report);
    constexpr message_code kOutOfRange = CONFIG_LIB_MSG_OUT_OF_RANGE;
    if (tested != MESSAGE_SUCCESS && text != nullptr) {
        // Cuts the report in place, one message for each line that is not empty. With "a\nb\n" it
        // signals "a" and "b", then stops at the final NUL.
        for (char* line = text; *line != '\0';) {
            char* end = std::strchr(line, '\n');
            if (end != nullptr) *end = '\0';
            if (*line != '\0') qor_signal(iMessageMod_va(kOutOfRange, 1, "%s", line));
            if (end == nullptr) break;
            line = end + 1;
        }
    }
    std::free(text);
}

// Returns at the first step that fails and leaves closing the socket to DspOpenSocket. The setup
// is replaced before the calibration is asked for, so a failure of the latter leaves the host's
// setup in place.
message_code handshake(dsp_info* info, dsp_refl_cal* cal) {
    const int fd = info->iDspFd;
    char greeting[160] = {};
    message_code rc = 0;
    // One byte less than the array is asked for, which keeps room for the NUL set at index got, at
    // most 159.
    const int got = ReadSocket(fd, greeting, 159, &rc);
    if (got < 0) return rc;
    greeting[got] = '\0';
    const Greeting g = parse_greeting(greeting);
    lServerCompressed_c = g.can_compress ? 1 : 0;
    // A host that states no version is accepted; one that is too old is both signalled and
    // returned as the error.
    if (g.has_version && !version_acceptable(g.version)) {
        const char* format = dcgettext(zarn::capi::kTextDomain, "Wanted at least 8.05 Found:%s", LC_MESSAGES);
        const message_code old = iMessageMod_va(msg::kRemoteVersion, 1, format, g.version);
        qor_signal(old);
        return old;
    }
    rc = WriteSocketString(fd,
                           lServerCompressed_c ? "INFO|ByteOrder=LittleEndian,WillCompress=1,Version=10.1"
                                               : "INFO|ByteOrder=LittleEndian,WillCompress=0,Version=10.1",
                           0);
    if (rc == MESSAGE_SUCCESS) rc = ReadSocketAck(fd, 0, reply_timeout_ms());
    if (rc != MESSAGE_SUCCESS) return rc;

    // Loaded into a separate record, so a refused or unreadable reply leaves the library's setup
    // as it was.
    dsp_manual_setup host{};
    rc = request_setup_text(fd, "SETU|", "dsp_manual_setup", &host);
    if (rc != MESSAGE_SUCCESS) return rc;
    report_out_of_range(&host);
    const dsp_manual_setup& local = dspdrv_setup_c;
    // These four items describe how this side reaches the processor, so the local values outlive
    // the host's; everything else is taken from the host.
    host.ldsp_available = local.ldsp_available;
    host.interface = local.interface;
    std::memcpy(host.sdevice, local.sdevice, sizeof host.sdevice);
    host.iPortNumber = local.iPortNumber;
    dspdrv_setup_c = host;

    rc = request_setup_text(fd, "RCAL|", "dsp_refl_cal", cal);
    if (rc != MESSAGE_SUCCESS) return rc;
    // Started last, when every reply of the handshake has been read, so an earlier failure has no
    // handler to undo.
    start_keepalive(fd);
    return MESSAGE_SUCCESS;
}

} // namespace

extern "C" message_code DspOpenSocket(dsp_info* info, dsp_refl_cal* cal) noexcept {
    if (info == nullptr || cal == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "DspOpenSocket()");
    report_keepalive_failure();
    *cal = dsp_refl_cal{};
    // One byte longer than the setup's field, so the name ends in a NUL even when it fills the
    // field.
    char host[sizeof dspdrv_setup_c.sdevice + 1] = {};
    std::memcpy(host, dspdrv_setup_c.sdevice, sizeof dspdrv_setup_c.sdevice);

    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast of ai_addr to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return iMessageMod_va(kHostNameUnknown, 1, "%s", host);
    // Copied out because freeaddrinfo releases the list; the first address found is the one tried.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(dspdrv_setup_c.iPortNumber & 0xFFFF));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_to_message_va(errno, 1, "%s", "DspOpenSocket()");
    // Stored before the handshake, which takes its descriptor from the context.
    info->iDspFd = fd;
    const int one = 1;
    // Requests are short and each waits for its reply, so they should not be held back to be
    // joined with later data. The link works without the option, hence a report and no failure.
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        qor_signal(errno_to_message_va(errno, 1, "%s", "DspOpenSocket()"));

    message_code rc = MESSAGE_SUCCESS;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved at once, since the calls that build the message may change errno.
        const int err = errno;
        if (err == ENOENT || err == ECONNREFUSED) {
            rc = iMessageMod_va(kHostNotListening, 1, "%s", host);
        } else if (err == ENETDOWN || err == ENETUNREACH || err == ETIMEDOUT) {
            rc = iMessageMod_va(kHostUnreachable, 1, "%s", host);
        } else {
            rc = errno_to_message_va(err, 1, "%s", "DspOpenSocket()");
        }
    } else {
        rc = zarn::capi::guarded(msg::kHostText, "DspOpenSocket()", [&] { return handshake(info, cal); });
    }
    if (rc != MESSAGE_SUCCESS) {
        // Withdrawn before the close, so the handler cannot answer on a number that has been
        // closed or given to another file. After a failed connect this changes nothing.
        stop_keepalive();
        // A failing close is signalled only; the caller still gets the first cause in rc.
        if (::close(fd) != 0) qor_signal(errno_to_message_va(errno, 1, "%s", "DspOpenSocket()"));
    }
    return rc;
}
