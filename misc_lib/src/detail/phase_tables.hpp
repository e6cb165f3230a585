// Velocity codes as phases: code v is 2 pi v / 256. The filters sum
// 512 sin and 512 cos of the phases and turn the mean back into a code
// without trigonometric calls.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

namespace zarn::misc::detail {

inline constexpr unsigned kVelocitySpecial = 255;

// 320 entries round(512 sin(2 pi i / 256)); the cosine of i is entry i + 64.
const std::int16_t* sine_table();

// The code 1..254 of the phase of the vector (c, s); 32 for the zero
// vector.
std::uint8_t phase_code(std::int64_t s, std::int64_t c);

} // namespace zarn::misc::detail
