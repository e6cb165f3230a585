// Fuzz target of the RAW product reader: the input is one RAW product file
// (read through an fmemopen stream), its first byte also choosing whether
// 8-bit moments are widened.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "rawscan_io.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    int handed = 0;
    int closed = 0;
};

std::FILE* next_file(void* context) {
    auto* in = static_cast<Input*>(context);
    if (in->handed++ != 0 || in->size == 0) return nullptr;
    return fmemopen(const_cast<std::uint8_t*>(in->data), in->size, "r");
}

void ignore(const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    rawscan* scan = rawscan_new_from_raw2(&in, next_file, ignore, size > 0 && (data[0] & 1) != 0);
    if (scan != nullptr) rawscan_delete(scan);
    return 0;
}
