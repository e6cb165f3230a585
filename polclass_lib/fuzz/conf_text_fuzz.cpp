// Fuzz target of the classifier configuration text: the bytes read by both
// kernels leniently from memory and strictly from a file, on a defaulted
// record, then the record written, tested and repaired.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "polclass_kernels.h"
#include "setup_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (lim_kernel_fn kernel : {polclass_kernel_C, polclass_kernel_S}) {
        auto s = std::make_unique<polclass_setup>();
        std::memset(s.get(), 0, sizeof *s);
        lim_toplevel("polclass", s.get(), LIM_SET_DEFAULT, nullptr, kernel);
        lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
        lim_toplevel("polclass", s.get(), LIM_READ_MEMORY, &buf, kernel);
        if (!text.empty()) {
            std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            if (f != nullptr) {
                lim_toplevel("polclass", s.get(), LIM_READ_STRICT, f, kernel);
                std::fclose(f);
            }
        }
        std::FILE* sink = std::fopen("/dev/null", "w");
        lim_toplevel("polclass", s.get(), LIM_TYPEOUT, sink, kernel);
        lim_toplevel("pelvane", s.get(), LIM_TEST, sink, kernel);
        lim_toplevel("pelvane", s.get(), LIM_REPAIR, sink, kernel);
        lim_toplevel("MLHGT", s.get(), LIM_TYPEOUT_ALL, sink, kernel);
        if (sink != nullptr) std::fclose(sink);
    }
    return 0;
}
