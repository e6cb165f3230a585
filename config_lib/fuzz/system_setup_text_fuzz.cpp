// Fuzz target of the system setups' readers: the bytes read as memory text
// and strictly as a file into the container and the other top-level
// setups, then each record written, tested and repaired.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int init = config_lib_nls_init();
    (void)init;
    struct Setup {
        const char* name;
        std::size_t size;
    };
    static const Setup setups[] = {
        {"zarn_setup", sizeof(zarn_setup)},
        {"ant_manual_setup", sizeof(ant_manual_setup)},
        {"dsp_manual_setup", sizeof(dsp_manual_setup)},
        {"dsp_refl_cal", sizeof(dsp_refl_cal)},
        {"rtdisp_setup", sizeof(rtdisp_setup)},
        {"full_time_spec", sizeof(full_time_spec)},
    };
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (const Setup& s : setups) {
        std::vector<unsigned char> record(s.size);
        lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
        lim_loadMemory(&buf, s.name, record.data(), setup_limits);
        if (!text.empty()) {
            std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            if (f != nullptr) {
                setup_limits(s.name, record.data(), LIM_READ_STRICT, f);
                std::fclose(f);
            }
        }
        setup_limits(s.name, record.data(), LIM_TYPEOUT, sink);
        setup_limits(s.name, record.data(), LIM_TEST, sink);
        setup_limits(s.name, record.data(), LIM_REPAIR, sink);
    }
    if (sink != nullptr) std::fclose(sink);
    return 0;
}
