// Datagrams of any content judged as the receiver judges them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../src/detail/net_record.hpp"
#include "ant_packet.h"

// Passes one datagram, cut to ANT_NET_DATAGRAM bytes, to net_record_payload under three class
// values and checks the length it reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > ANT_NET_DATAGRAM) size = ANT_NET_DATAGRAM;
    const std::vector<std::uint8_t> d(data, data + size);
    int stated = 0;
    for (const char cls : {'R', 'X', '\0'}) {
        const int n = zarn::antenna::detail::net_record_payload(d.data(), static_cast<int>(size), cls,
                                                                0x0100007f, &stated);
        // A negative result passes; otherwise payload and header must add up to the whole
        // datagram, and the trap turns a mismatch into a crash.
        if (n >= 0 && static_cast<std::size_t>(n) + ANT_NET_HEADER != size) __builtin_trap();
    }
    return 0;
}
