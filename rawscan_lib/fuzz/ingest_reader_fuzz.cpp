// Fuzz target of the ingest file reader: the input is a set of files, each
// a 4-byte length (host order) and its bytes: the ingest header file first,
// then the data files in the order the reader asks for them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "rawscan_io.h"

namespace {

struct Files {
    std::vector<std::vector<std::uint8_t>> parts;
    std::size_t next = 0;
};

std::FILE* open_part(void* context, int type, int, int, int task) {
    auto* f = static_cast<Files*>(context);
    if (task != 0) return nullptr;
    if (type == 0) f->next = 0;
    if (f->next >= f->parts.size()) return nullptr;
    std::vector<std::uint8_t>& p = f->parts[f->next++];
    if (p.empty()) return std::fopen("/dev/null", "r");
    return fmemopen(p.data(), p.size(), "r");
}

void ignore(const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Files files;
    std::size_t at = 0;
    while (at + 4 <= size && files.parts.size() < 64) {
        std::uint32_t n;
        std::memcpy(&n, data + at, 4);
        at += 4;
        if (n > size - at) n = static_cast<std::uint32_t>(size - at);
        files.parts.emplace_back(data + at, data + at + n);
        at += n;
    }
    rawscan* scan = rawscan_new_from_ingest(&files, open_part, ignore);
    if (scan != nullptr) rawscan_delete(scan);
    return 0;
}
