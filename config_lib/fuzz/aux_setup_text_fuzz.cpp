// Fuzz target of the auxiliary setups' readers: the bytes read as memory
// text and strictly as a file into the BITE, colour and signal-processor
// parameter records, and into a menu-header list; then each record written,
// tested and repaired.
//
// What an input costs is held to what it reads: each record's defaults are
// made once, as lim_loadMemory makes them before its read, and a record
// that the input left at its defaults is not written, tested and repaired
// again. The menu headers are read through their limits function as
// menu_load_pom_headers reads its file (and strictly), on a list cleared
// instead of set to its defaults item by item: those are all zero, and
// visiting the list's 400,800 items would cost some 80 ms an input.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config_lib.h"
#include "aux_setups/pom_limits.hpp"

namespace {

struct Setup {
    const char* name;
    std::size_t size;
    lim_limits_fn limits;
    std::vector<unsigned char> defaults;
};

// Written, tested and repaired, into the sink.
void check(lim_limits_fn limits, const char* name, void* record) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    limits(name, record, LIM_TYPEOUT, sink);
    limits(name, record, LIM_TEST, sink);
    limits(name, record, LIM_REPAIR, sink);
    if (sink != nullptr) std::fclose(sink);
}

// The records with their defaults, made, written, tested and repaired once.
std::vector<Setup>& setups() {
    static std::vector<Setup> all = [] {
        std::vector<Setup> s = {
            {"bitex_setup", sizeof(bitex_setup), bitex_limits, {}},
            {"bitexWgt_setup", sizeof(bitexWgt_setup), bitex_limits, {}},
            {"color_setup", sizeof(color_setup), color_limits, {}},
            {"opprm", sizeof(opprm), dsp_limits, {}},
            {"dspBatchSetup", sizeof(dspBatchSetup), dsp_limits, {}},
        };
        for (Setup& x : s) {
            x.defaults.assign(x.size, 0);
            x.limits(x.name, x.defaults.data(), LIM_SET_DEFAULT, nullptr);
            std::vector<unsigned char> record = x.defaults;
            check(x.limits, x.name, record.data());
        }
        return s;
    }();
    return all;
}

message_code pom(const char* name, void* record, std::uint32_t op, void* io) {
    return zarn::config::detail::pom_limits(name, record, op, io);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int init = config_lib_nls_init();
    (void)init;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (Setup& s : setups()) {
        std::vector<unsigned char> record = s.defaults;
        lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
        s.limits(s.name, record.data(), LIM_READ_MEMORY, &buf);
        if (!text.empty()) {
            std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            if (f != nullptr) {
                s.limits(s.name, record.data(), LIM_READ_STRICT, f);
                std::fclose(f);
            }
        }
        if (record != s.defaults) check(s.limits, s.name, record.data());
    }

    static const auto list = std::make_unique<pom_save_sends_list>();
    static const auto cleared = std::make_unique<pom_save_sends_list>();
    constexpr const char* kList = "pom_save_sends_list";
    std::memset(list.get(), 0, sizeof *list);
    if (!text.empty()) {
        for (const int op : {LIM_READ, LIM_READ_STRICT}) {
            std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            if (f == nullptr) continue;
            pom(kList, list.get(), static_cast<std::uint32_t>(op), f);
            std::fclose(f);
        }
    }
    if (std::memcmp(list.get(), cleared.get(), sizeof *list) != 0) check(pom, kList, list.get());
    return 0;
}
