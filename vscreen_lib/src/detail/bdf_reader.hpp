// Reading one BDF font file into a font slot.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdio>

#include "vscreen.h"

namespace zarn::vscreen::detail {

// Reads the stream into font, which the caller has cleared. On a syntax
// error raises 0x690006 with the line number, releases the glyph heap and
// clears the font again; returns false then. The stream stays open.
bool read_bdf(std::FILE* in, vscreen_font& font) noexcept;

} // namespace zarn::vscreen::detail
