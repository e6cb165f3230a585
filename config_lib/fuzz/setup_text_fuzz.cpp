// Fuzz target of the setup text readers: the bytes as memory text and as a
// file, read leniently and strictly into the tests' probe setup, then the
// record written, tested and repaired.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../tests/probe_kernel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int init = config_lib_nls_init();
    (void)init;
    const std::string text(reinterpret_cast<const char*>(data), size);
    probe_setup s{};
    lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
    lim_loadMemory(&buf, "probe_setup", &s, probe_limits);
    if (!text.empty()) {
        for (std::uint32_t op : {LIM_READ_STRICT, LIM_CHANGE}) {
            std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            if (f == nullptr) break;
            probe_limits("probe_setup", &s, op, f);
            std::fclose(f);
        }
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    probe_limits("probe_setup", &s, LIM_TYPEOUT_ALL, sink);
    probe_limits("probe_setup", &s, LIM_TEST, sink);
    probe_limits("probe_setup", &s, LIM_REPAIR, sink);
    if (sink != nullptr) std::fclose(sink);
    return 0;
}
