// Unit packets as a pedestal sends them, under a definition built from the
// same bytes: decoding and fault evaluation stay inside the segment.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ant_bite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto segment = std::make_unique<ant_global>();
    std::memset(segment.get(), 0, sizeof(ant_global));
    antGlobal_c = segment.get();
    auto def = std::make_unique<bitex_setup>();
    std::memset(def.get(), 0, sizeof *def);
    // The first bytes shape the definition, the rest are the packets.
    const std::size_t head = size < sizeof *def ? size : sizeof *def;
    if (head > 0) std::memcpy(def.get(), data, head < 4096 ? head : 4096);
    bite_set_def(def.get());
    std::size_t at = head < 4096 ? head : 4096;
    for (int k = 0; k < 16 && at < size; ++k) {
        const std::size_t n = size - at < 128 ? size - at : 128;
        std::memcpy(segment->bite_units[k].packet, data + at, n);
        at += n;
    }
    bite_local_update(-1);
    bite_fault_update();
    bite_field_state state;
    for (int i = 0; i < 256; ++i) bite_get_field_state(&state, i);
    antGlobal_c = nullptr;
    return 0;
}
