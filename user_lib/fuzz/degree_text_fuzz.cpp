// Fuzz target: latitude and longitude texts as they come from setup files
// and operator input.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <string>

#include "binary_angles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double deg = fDegFromText(text.c_str());
    char buf[11];
    sLatFromDegrees(buf, sizeof buf, deg);
    sLonFromDegrees(buf, sizeof buf, deg);
    return 0;
}
