// The table compaction of the colour compression, internal.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

namespace zarn::vscreen::detail {

inline constexpr int kMaxColours = 1024;

// Moves every entry i in use (of the 1024) to position numbers[i] of a
// zeroed copy of the first length entries and copies it back: entries that
// nothing moves to become zero; of equal numbers the highest i wins.
void compact_color_table(unsigned char* table, int length, const std::uint16_t* numbers,
                         const bool* used) noexcept;

} // namespace zarn::vscreen::detail
