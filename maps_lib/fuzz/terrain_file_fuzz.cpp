// Fuzz target of the terrain reader: any bytes as the terrain height file,
// the table it gives walked block by block.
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
    qor_establish_opt(quiet, "terrain_fuzz", 0);
    static const std::string dir = [] {
        // The slash is needed because the reader joins ZARN_CONFIG and the file name without a
        // separator.
        std::string d = zarn::test::fuzz_scratch_dir("terrain_fuzz.") + "/";
        ::setenv("ZARN_CONFIG", d.c_str(), 1);
        return d;
    }();
    std::FILE* f = std::fopen((dir + "surface_height.conf").c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    surface_height_block* table = nullptr;
    if (LoadTerrainFile(&table) == MESSAGE_SUCCESS) {
        long sum = 0;
        for (const surface_height_block* b = table;;) {
            // The last height of the block, so counts larger than the memory behind them show up
            // as a bad read. A 1 by 2 grid reads index 1. The product is taken in 64 bits.
            sum += b->heights[std::int64_t{b->azimuth_count} * b->bin_count - 1];
            if (b->next_offset == 0) break;
            // Offsets count from the start of the table, not from the current block.
            b = reinterpret_cast<const surface_height_block*>(reinterpret_cast<const char*>(table) +
                                                              b->next_offset);
        }
        // Using sum keeps the reads above from being dropped as unused.
        if (sum == 1) std::fputs("", stderr);
    }
    std::free(table);
    return 0;
}
