// Fuzz target of the icon files: any bytes as the one icon file of an
// overlay directory, read and paired into a fresh icon directory.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "zaredir.h"
#include "zarn/test/fuzz_scratch.hpp"

namespace {

int quiet(std::uint32_t, std::uint32_t, va_list*) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor_establish_opt(quiet, "icon_fuzz", 0);
    static const std::string dir = [] {
        std::string d = zarn::test::fuzz_scratch_dir("icon_fuzz.") + "/";
        ::setenv("ZARN_OVERLAY", d.c_str(), 1);
        return d;
    }();
    // The first byte chooses whether the file is a mask of an icon beside it.
    const bool mask = size > 0 && (data[0] & 1) != 0;
    for (const char* name : {"i.xbm", "i_m.xbm"}) ::unlink((dir + name).c_str());
    std::FILE* f = std::fopen((dir + (mask ? "i_m.xbm" : "i.xbm")).c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (mask) {
        f = std::fopen((dir + "i.xbm").c_str(), "wb");
        if (f == nullptr) return 0;
        std::fputs("#define i_width 8\n#define i_height 2\nstatic char i_bits[] = {0x01, 0x80};\n", f);
        std::fclose(f);
    }
    static overlay_inventory image;
    std::memset(&image, 0, sizeof image);
    IconFiles(&image.layers);
    return 0;
}
