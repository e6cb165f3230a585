// Converts outside bytes, taken as a whole product file, in place: to the
// native form, and to the other byte order.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "structure_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 22)) return 0;
    static bool quiet = [] {
        qor_establish_opt([](std::uint32_t, std::uint32_t, va_list*) { return 0; }, "fuzz", 0);
        return true;
    }();
    (void)quiet;
    for (std::uint32_t form : {0u, 0x222u, 0x221u, 0x122u}) {
        std::vector<std::uint8_t> copy(data, data + size);
        vcv_product(copy.data(), nullptr, static_cast<std::uint32_t>(size), form);
    }
    return 0;
}
