// Fuzz target of the overlay reader: any bytes as one overlay file, read
// into an image whose icon directory names one icon.
//
// It runs some 40 to 120 inputs a second in the sanitized build, not 200
// (the fewer where page faults cost more, as in a virtual machine), and no
// bound of the input changes that: every read takes its four staging
// buffers of the most a file may hold (32.8 MB, 32 MB of them line points)
// afresh and gives them back, and AddressSanitizer maps and poisons the
// shadow of each, 8 to 25 ms an input; without heap poisoning the target
// runs ten times as fast.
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

std::string scratch_file(const char* name) {
    static const std::string dir = [] {
        std::string d = zarn::test::fuzz_scratch_dir("overlay_fuzz.");
        ::setenv("ZARN_OVERLAY", (d + "/").c_str(), 1);
        return d;
    }();
    return dir + "/" + name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor_establish_opt(quiet, "overlay_fuzz", 0);
    const std::string path = scratch_file("input.ovr");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    static overlay_inventory image;
    std::memset(&image, 0, sizeof image);
    std::strcpy(image.icons.entries[0].name, "dot.xbm");
    overlay_file_header8 header{};
    void* heap = nullptr;
    std::int32_t bytes = 0, line = 0;
    LoadOverlayFile(path.c_str(), &image.layers, &header, &heap, &bytes, &line);
    std::free(heap);
    return 0;
}
