// Fuzz target of the threshold-control parser and the version parser: any
// text, printed back for the word it gave.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <string>

#include "dsp_tcf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::uint16_t tcf = 0;
    std::uint16_t order = 0;
    dsp_tcf_from_string(text.c_str(), &tcf, &order);
    (void)dsp_string_from_tcf(tcf, order);
    (void)iDspThreshForceLegacy(tcf, order);
    int major = 0, minor = 0;
    dsp_parse_version(text.c_str(), &major, &minor);
    return 0;
}
