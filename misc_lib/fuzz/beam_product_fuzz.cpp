// Outside bytes as the ingest data files of a two-sweep sector scan; each
// sweep gives its mapped size as a reader of the file would.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "beam_product.h"
#include "binary_angles.h"

// The first eight bytes choose the request and also remain part of the file's contents, hence the
// lower limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || size > (1u << 20)) return 0;
    // Whole words give four-byte alignment. The 19 extra words are zeros past the input; the
    // sweeps still state the input's true size.
    std::vector<std::uint32_t> file((size + 3) / 4 + 19);
    std::memcpy(file.data(), data, size);
    product_hdr header{};
    // Stores a 32-bit value at a byte offset in the header.
    auto set = [&](std::size_t at, std::int32_t v) {
        std::memcpy(reinterpret_cast<char*>(&header) + at, &v, 4);
    };
    set(112, 16);
    set(116, 9);
    std::int16_t kind = static_cast<std::int16_t>(data[0] % 8);
    std::memcpy(reinterpret_cast<char*>(&header) + 156, &kind, 2);
    set(176, 100000 * (data[1] % 50));
    set(180, 100000 * (data[1] % 50 + data[2] % 30));
    set(184, static_cast<std::int32_t>(iBin4FromFDeg(data[3] * 1.5)));
    set(188, static_cast<std::int32_t>(iBin4FromFDeg(data[3] * 1.5 + data[4] % 40)));
    beam_request request{};
    request.rays_per_turn = 360;
    // Reaches 765, more than two turns of 360 rays, so offsets beyond one turn are tried too.
    request.turn_offset = static_cast<std::int16_t>(data[5] * 3);
    // More rays than one turn holds.
    request.ray_count = 400;
    request.elevation_low = 0.5f;
    request.elevation_high = 3.0f;
    beam_sweep sweeps[2] = {};
    for (int s = 0; s < 2; ++s) {
        sweeps[s].sweep_elevation = 0.01 + 0.03 * s;
        // Both sweeps read the same bytes and differ only in elevation.
        sweeps[s].file = reinterpret_cast<const ingest_data_file*>(file.data());
        sweeps[s].size = static_cast<std::int32_t>(size);
        sweeps[s].first_range = 0.25 * (data[6] % 8);
        sweeps[s].bin_spacing = 0.125 + 0.125 * (data[7] % 4);
        sweeps[s].last_range = 150;
    }
    request.row_count = 2;
    // Must match the 16 and 9 set in the header above: a larger size there would need a larger
    // buffer here.
    std::uint8_t out[16 * 9];
    BeamFromIngest(&request, sweeps, &header, out);
    return 0;
}
