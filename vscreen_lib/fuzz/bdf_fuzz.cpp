// Fuzz target of the BDF font reader: any bytes as one font file. The font
// is read into a slot of its own and its heap released, so that inputs do
// not use up the private blocks.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "detail/bdf_reader.hpp"
#include "qor_files.h"

namespace {

int quiet(std::uint32_t, std::uint32_t, va_list*) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor_establish_opt(quiet, "bdf_fuzz", 0);
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (in == nullptr) return 0;
    static vscreen_font font;
    font = vscreen_font{};
    unsigned char* heap = nullptr;
    if (zarn::vscreen::detail::read_bdf(in, font, &heap) && heap != nullptr) qor_free(heap);
    std::fclose(in);
    return 0;
}
