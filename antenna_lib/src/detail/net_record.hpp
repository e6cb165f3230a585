// The receiver's judgement of one datagram.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstring>

#include "ant_packet.h"

namespace zarn::antenna::detail {

enum NetVerdict : int { kNetSmall = -1, kNetMismatch = -2, kNetFiltered = -3 };

// The payload's length (behind the 16-byte header) of an accepted record,
// else a NetVerdict; *stated gets the header's length (-1 when unreadable).
// size is what the socket reported, which may exceed the bytes received.
inline int net_record_payload(const std::uint8_t* d, int size, char cls, std::uint32_t local,
                              int* stated) noexcept {
    *stated = -1;
    if (size <= ANT_NET_HEADER) return kNetSmall;
    // A datagram cut at the buffer's end counts as a size mismatch.
    if (size > ANT_NET_DATAGRAM) return kNetMismatch;
    // Exactly four digits; nothing after them is read.
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        if (d[i] < '0' || d[i] > '9') return kNetMismatch;
        v = v * 10 + (d[i] - '0');
    }
    *stated = v;
    if (v != size - ANT_NET_HEADER) return kNetMismatch;
    if (static_cast<char>(d[4]) != cls) return kNetFiltered;
    std::uint32_t destination = 0;
    std::memcpy(&destination, d + 12, 4);
    if (destination != 0 && destination != local) return kNetFiltered;
    return v;
}

} // namespace zarn::antenna::detail
