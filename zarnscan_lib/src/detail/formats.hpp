// Translated printf formats that the engine formats itself.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarnscan::detail {

// The translation of the format through the common text domain when it
// takes the same arguments as the original (conversions and their length
// modifiers in the same order, no '*' or '$'); otherwise the original.
const char* checked_format(const char* original) noexcept;

// The text translated through the common text domain.
const char* translated(const char* text) noexcept;

} // namespace zarnscan::detail
