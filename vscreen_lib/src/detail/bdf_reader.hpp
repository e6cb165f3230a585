// Reading one BDF font file into a font slot.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdio>

#include "vscreen.h"

namespace zarn::vscreen::detail {

// Reads the stream into font, which the caller has cleared. On a syntax
// error raises 0x690006 with the line number and clears the font again,
// holding no memory; returns false then. A bounding box taller than the
// stream has lines for is such an error. On success *heap (when given)
// receives the font's glyph heap, a block of qor_malloc that holds the rows
// read (NULL when the file defined no glyph). The stream stays open.
bool read_bdf(std::FILE* in, vscreen_font& font, unsigned char** heap = nullptr) noexcept;

} // namespace zarn::vscreen::detail
