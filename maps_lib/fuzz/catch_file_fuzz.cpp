// Fuzz target of the catchment reader: any bytes as one catchment file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    qor_establish_opt(quiet, "catch_fuzz", 0);
    // Made once per process; each run then overwrites the same file, and "wb" truncates it so that
    // no bytes of a longer earlier input remain.
    static const std::string path = zarn::test::fuzz_scratch_dir("catch_fuzz.") + "/input.cat";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    static catch_file_header8 header;
    // The reader hands out a heap on success only; after a failure this stays null and free does
    // nothing.
    void* heap = nullptr;
    std::int32_t bytes = 0, lines = 0;
    LoadCatchFile(path.c_str(), &header, &heap, &bytes, &lines);
    std::free(heap);
    return 0;
}
