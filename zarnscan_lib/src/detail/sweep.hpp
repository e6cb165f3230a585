// The start of a sweep's blocks, inside the library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "zarnscan.hpp"

namespace zarnscan::detail {

// Stamps the sweep's start (a second later than the previous sweep's) and
// writes each type's block header and empty ray table into the buffer.
void begin_sweep(const ingest_header* header, uint8_t* sweep, zarn_scan_state* state, int number,
                 uint16_t elevation) noexcept;

} // namespace zarnscan::detail
