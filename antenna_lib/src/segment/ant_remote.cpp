// The remote antenna driver: the connection and its greeting, and the
// setup fetched from it. Every read has a time-out, so a silent driver
// never hangs the starter.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "ant_global.h"
#include "config_lib.h"
#include "segment/first_powerup.hpp"
#include "detail/messages.hpp"
#include "qor_sockets.h"
#include "setup_files.h"

namespace zarn::antenna::detail {

namespace {

// ZARN_ANTEXPORT_TIMEOUT_MS, 30 s when unset or not a positive number.
int read_timeout_ms() {
    // A value is taken only when the whole text is a number from 1 to 86400000, which is one day
    // in milliseconds. "5000" gives 5000, while "30s" stops at the "s" and falls back to 30000.
    // The upper limit also keeps the cast to int in range.
    const char* text = std::getenv("ZARN_ANTEXPORT_TIMEOUT_MS");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        if (*end == '\0' && ms > 0 && ms <= 86400000) return static_cast<int>(ms);
    }
    return 30000;
}

// A failed close is only signalled, so it never replaces the result the caller is about to return.
void close_socket(int fd, const char* who) {
    if (::close(fd) != 0) qor_signal(errno_to_message_va(errno, 1, "%s", who));
}

// The length is bounded by the field size, so a name that fills the field without a terminating
// zero is still read within it.
std::string host_name(const ant_manual_setup& s) {
    return std::string(s.sAntExportHost, strnlen(s.sAntExportHost, sizeof s.sAntExportHost));
}

// Resolves the host, connects and waits for the driver's greeting. *out is written only after an
// accepted greeting; on the error paths after socket() the descriptor is closed here, so the
// caller owns one only on success.
message_code open_socket(const ant_manual_setup& s, int* out) {
    const std::string host = host_name(s);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return msg::with_text(msg::kHostUnknown, host.c_str());
    sockaddr_in address{};
    // The AF_INET hint makes the result a sockaddr_in, so this size fits. It must be copied before
    // the list is freed.
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    // No service name was given to getaddrinfo, so the port is filled in here, in network byte
    // order.
    address.sin_port = htons(static_cast<std::uint16_t>(s.iAntExportPortNum & 0xffff));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_to_message_va(errno, 1, "%s", "iAntOpenSocket()");
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        qor_signal(errno_to_message_va(errno, 1, "%s", "iAntOpenSocket()"));
    int rc = 0;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close() may overwrite errno, so the connect error is saved first.
        const int err = errno;
        ::close(fd);
        if (err == ENOENT || err == ECONNREFUSED) return msg::with_text(msg::kNotListening, host.c_str());
        if (err == ENETDOWN || err == ENETUNREACH || err == ETIMEDOUT)
            return msg::with_text(msg::kUnreachable, host.c_str());
        return errno_to_message_va(err, 1, "%s", "iAntOpenSocket()");
    }

    int length = 0;
    std::uint8_t timed_out = 0;
    void* greeting = ReadSocketPacketTcp(fd, &length, 0, read_timeout_ms(), &timed_out);
    message_code code = MESSAGE_SUCCESS;
    // The greeting is a four-byte packet, three letters and the terminating zero, which is why the
    // comparisons cover 4 bytes. No packet or an empty one counts as a rejection, and any other
    // content as a protocol error.
    if (greeting == nullptr || length == 0) {
        code = msg::kRemoteRejected;
    } else if (length == 4 && std::memcmp(greeting, "Ack", 4) == 0) {
        code = MESSAGE_SUCCESS;
    } else if (length == 4 && std::memcmp(greeting, "Nak", 4) == 0) {
        code = msg::kRemoteNotStarted;
    } else {
        code = msg::kRemoteProtocol;
    }
    std::free(greeting);
    if (code != MESSAGE_SUCCESS) {
        close_socket(fd, "iAntOpenSocket()");
        return code;
    }
    *out = fd;
    return MESSAGE_SUCCESS;
}

// Every item of the fetched setup outside its limits is reported; none is
// changed.
void report_out_of_range(ant_manual_setup* setup) {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* report = ::open_memstream(&text, &size);
    if (report == nullptr) return;
    // The limits table runs in test mode and writes its findings to the memory stream. The text is
    // complete only after fclose, and this function must free it.
    setup_limits("ant_manual_setup", setup, LIM_TEST, report);
    std::fclose(report);
    // Splits the text in place, and each line that is not empty becomes a signal of its own.
    for (char* line = text; line != nullptr && *line != '\0';) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr) *end = '\0';
        if (*line != '\0') qor_signal(msg::with_text(msg::kWholeText, line));
        line = end != nullptr ? end + 1 : nullptr;
    }
    std::free(text);
}

// Sends the request, checks the acknowledgement and parses the text behind it. The result is built
// in a separate structure, so *setup stays untouched on every failure.
message_code read_setup(int fd, ant_manual_setup* setup) {
    message_code code = WriteSocketString(fd, "Setup", 0);
    if (code != MESSAGE_SUCCESS) return code;
    int length = 0;
    std::uint8_t timed_out = 0;
    void* reply = ReadSocketPacketTcp(fd, &length, 0, read_timeout_ms(), &timed_out);
    code = CheckSocketAck(reply, length);
    if (code != MESSAGE_SUCCESS) {
        std::free(reply);
        return code;
    }
    ant_manual_setup remote{};
    // The first 4 bytes are the acknowledgement. A reply of 200 bytes leaves 196 bytes of setup
    // text, and one of 4 bytes leaves none.
    lim_text_buffer buffer{static_cast<const char*>(reply) + (length > 4 ? 4 : length),
                           length > 4 ? length - 4 : 0};
    code = lim_loadMemory(&buffer, "ant_manual_setup", &remote, setup_limits);
    // The buffer points into the reply, so it can be freed only after the load.
    std::free(reply);
    if (code != MESSAGE_SUCCESS) return code;
    report_out_of_range(&remote);

    // The link to the driver and the angle source stay this host's own.
    remote.iInterfaceType = setup->iInterfaceType;
    remote.iAntExportPortNum = setup->iAntExportPortNum;
    std::memcpy(remote.sAntExportHost, setup->sAntExportHost, sizeof remote.sAntExportHost);
    remote.iNetDelayMs = setup->iNetDelayMs;
    remote.iAngleSource = setup->iAngleSource;
    *setup = remote;
    return MESSAGE_SUCCESS;
}

} // namespace

message_code fetch_remote_setup(ant_manual_setup* setup) {
    int fd = -1;
    message_code code = open_socket(*setup, &fd);
    if (code != MESSAGE_SUCCESS) return code;
    // The socket is closed whether or not the read succeeded, and the result of the read is what
    // is returned.
    code = read_setup(fd, setup);
    close_socket(fd, "ReadRemoteSetup()");
    return code;
}

} // namespace zarn::antenna::detail

extern "C" message_code iAntOpenSocket(int* socket_fd) noexcept {
    namespace msg = zarn::antenna::msg;
    // This error is returned before anything is written. From here on, a failed call leaves -1 in
    // *socket_fd.
    if (socket_fd == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "iAntOpenSocket()");
    *socket_fd = -1;
    if (antGlobal_c == nullptr) return msg::with_text(msg::kInternalError, "iAntOpenSocket()");
    // Callers reach this through a C interface and the function is noexcept, so an escaping
    // exception would end the process. It becomes an error code instead.
    try {
        return zarn::antenna::detail::open_socket(antGlobal_c->setup, socket_fd);
    } catch (...) {
        return msg::with_text(msg::kInternalError, "iAntOpenSocket()");
    }
}
