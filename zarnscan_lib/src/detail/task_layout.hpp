// The ray geometry and the block sizes of a task, inside the library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "zarn/layout.hpp"

namespace zarnscan::detail {

struct RayGeometry {
    int full_turn = 0; // rays in a full turn, 3..1024
    int first = 0;     // full-turn index of the first ray
    int per_sweep = 0; // rays per sweep
};

// From the task's resolution, scan mode and sector; false for a scan mode
// other than sector (1) or full turn (4).
bool ray_geometry(const unsigned char* task, RayGeometry* out) noexcept;

// The bytes of a block of that ray capacity and rays per sweep: header,
// table and rays rounded up to the next multiple of 512.
inline int32_t block_bytes(int32_t capacity, int rays_per_sweep) noexcept {
    constexpr int32_t kHeader = zarn::layout::ingest_data_header.kSize;
    return ((capacity + kHeader + 4 * rays_per_sweep) | 511) + 1;
}

} // namespace zarnscan::detail
