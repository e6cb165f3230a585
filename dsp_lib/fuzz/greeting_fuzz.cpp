// Fuzz target of the reader of the processor host's greeting: pairs of key
// and value, and the version check of the value found.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <string>

#include "detail/open_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The library reads at most 159 bytes of greeting; longer text is fine here too.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto g = zarn::dsp::detail::parse_greeting(text.c_str());
    if (g.has_version) (void)zarn::dsp::detail::version_acceptable(g.version);
    return 0;
}
