// Pedestal status packets of any format and length decoded into a private
// segment: every read stays inside the packet.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ant_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static auto segment = std::make_unique<ant_global>();
    std::memset(segment.get(), 0, sizeof(ant_global));
    antGlobal_c = segment.get();
    auto* position = reinterpret_cast<rtvec_ring*>(segment->rt_position);
    auto* ship = reinterpret_cast<rtvec_ring*>(segment->rt_ship);
    rtvecInitFirst(position, 200, 6);
    rtvecInitFirst(ship, 200, 12);
    rtvecAttach(&antClient_c.position, position, nullptr, nullptr);
    rtvecAttach(&antClient_c.ship, ship, nullptr, nullptr);
    antClient_c.itype = (data[0] & 0x80) != 0 ? ANT_RCV0 : ANT_CLI;
    segment->setup.fazvelmax = 10.0f;
    segment->setup.felvelmax = 10.0f;
    const int format = data[0] & 7;
    // An exact copy: a read past its end is caught.
    const std::vector<std::uint8_t> packet(data + 1, data + size);
    for (std::uint32_t t = 0; t < 4; ++t)
        AntInsertPacket(packet.data(), 1000 + 60 * t, format, static_cast<int>(packet.size()));
    antGlobal_c = nullptr;
    return 0;
}
