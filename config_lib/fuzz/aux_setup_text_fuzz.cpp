// Fuzz target of the auxiliary setups' readers: the bytes read as memory
// text and strictly as a file into the BITE, colour and signal-processor
// parameter records, and as a menu-header file; then each record written,
// tested and repaired.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "config_lib.h"
#include "zarn/test/fuzz_scratch.hpp"

namespace {

// A directory of the target's own for the menu files.
const std::string& menu_dir() {
    static const std::string dir = [] {
        const std::string& d = zarn::test::fuzz_scratch_dir("aux_fuzz.");
        ::setenv("ZARN_MENU", d.c_str(), 1);
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int init = config_lib_nls_init();
    (void)init;
    struct Setup {
        const char* name;
        std::size_t size;
        lim_limits_fn limits;
    };
    static const Setup setups[] = {
        {"bitex_setup", sizeof(bitex_setup), bitex_limits},
        {"bitexWgt_setup", sizeof(bitexWgt_setup), bitex_limits},
        {"color_setup", sizeof(color_setup), color_limits},
        {"opprm", sizeof(opprm), dsp_limits},
        {"dspBatchSetup", sizeof(dspBatchSetup), dsp_limits},
    };
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (const Setup& s : setups) {
        std::vector<unsigned char> record(s.size);
        lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
        lim_loadMemory(&buf, s.name, record.data(), s.limits);
        if (!text.empty()) {
            std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            if (f != nullptr) {
                s.limits(s.name, record.data(), LIM_READ_STRICT, f);
                std::fclose(f);
            }
        }
        s.limits(s.name, record.data(), LIM_TYPEOUT, sink);
        s.limits(s.name, record.data(), LIM_TEST, sink);
        s.limits(s.name, record.data(), LIM_REPAIR, sink);
    }
    if (sink != nullptr) std::fclose(sink);

    const std::string path = menu_dir() + "/fuzz.pom_headers";
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        auto list = std::make_unique<pom_save_sends_list>();
        menu_load_pom_headers("fuzz", list.get());
        std::remove(path.c_str());
    }
    return 0;
}
