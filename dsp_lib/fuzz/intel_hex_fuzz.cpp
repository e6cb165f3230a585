// Fuzz target of the Intel HEX reader: each line of the input is one
// record, decoded with the base the earlier lines left.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <string>

#include "dsp_rom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::uint32_t base = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        std::uint8_t bytes[32];
        int count = 0;
        std::uint32_t address = 0;
        const int r = intelHexDecode(line.c_str(), bytes, &count, &address, &base);
        if (r < 0 || r > 3 || count < 0 || count > 32) __builtin_trap();
        at = end + 1;
    }
    return 0;
}
