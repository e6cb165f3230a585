// Fuzz target of the system setups' readers: the bytes read as memory text
// and strictly as a file into the container and the other top-level
// setups, then each record written, tested and repaired.
//
// What an input costs is held to what it reads: each record's defaults are
// made once, as lim_loadMemory makes them before its read, and a record
// that the input left at its defaults is not written, tested and repaired
// again.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config_lib.h"

namespace {

struct Setup {
    const char* name;
    std::size_t size;
    std::vector<unsigned char> defaults;
};

// Written, tested and repaired, into the sink.
void check(const char* name, void* record) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    setup_limits(name, record, LIM_TYPEOUT, sink);
    setup_limits(name, record, LIM_TEST, sink);
    setup_limits(name, record, LIM_REPAIR, sink);
    if (sink != nullptr) std::fclose(sink);
}

// The records with their defaults, made, written, tested and repaired once.
std::vector<Setup>& setups() {
    static std::vector<Setup> all = [] {
        std::vector<Setup> s = {
            {"zarn_setup", sizeof(zarn_setup), {}},
            {"ant_manual_setup", sizeof(ant_manual_setup), {}},
            {"dsp_manual_setup", sizeof(dsp_manual_setup), {}},
            {"dsp_refl_cal", sizeof(dsp_refl_cal), {}},
            {"rtdisp_setup", sizeof(rtdisp_setup), {}},
            {"full_time_spec", sizeof(full_time_spec), {}},
        };
        for (Setup& x : s) {
            x.defaults.assign(x.size, 0);
            setup_limits(x.name, x.defaults.data(), LIM_SET_DEFAULT, nullptr);
            std::vector<unsigned char> record = x.defaults;
            check(x.name, record.data());
        }
        return s;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int init = config_lib_nls_init();
    (void)init;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (Setup& s : setups()) {
        std::vector<unsigned char> record = s.defaults;
        lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
        setup_limits(s.name, record.data(), LIM_READ_MEMORY, &buf);
        if (!text.empty()) {
            std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            if (f != nullptr) {
                setup_limits(s.name, record.data(), LIM_READ_STRICT, f);
                std::fclose(f);
            }
        }
        if (record != s.defaults) check(s.name, record.data());
    }
    return 0;
}
