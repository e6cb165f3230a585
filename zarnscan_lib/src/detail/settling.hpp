// The settle test of the sweeps, inside the library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "zarnscan.hpp"

namespace zarnscan::detail {

// What the antenna was commanded before a sweep.
inline constexpr char kSettleAzPosition = 1;
inline constexpr char kSettleElPosition = 2;
inline constexpr char kSettleAzSpeed = 4;

} // namespace zarnscan::detail

// True while the sweep should read another ray and ask again; false once
// the antenna has settled, or when its wait timed out (a warning first).
bool bAntennaSettling(const task_configuration* task, zarn_scan_state* state, char flags) noexcept;
