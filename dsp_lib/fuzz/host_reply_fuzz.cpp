// Fuzz target of the reader of the processor host's replies: the input is
// one packet's payload, framed and read back through a socket pair into a
// buffer whose size the first byte picks.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "dsp_open.h"
#include "qor_sockets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 60000) return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    WriteSocketData1(ends[1], data + 1, static_cast<int>(size - 1), 0);
    ::close(ends[1]);
    std::vector<char> buffer(data[0]);
    message_code status = 0;
    (void)ReadSocket(ends[0], buffer.data(), static_cast<int>(buffer.size()), &status);
    ::close(ends[0]);
    return 0;
}
