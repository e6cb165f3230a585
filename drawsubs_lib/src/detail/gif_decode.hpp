// The decoding of one GIF through giflib, from a file or from memory.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif_reader.h"

namespace zarn::drawsubs::detail {

// The first image into pixels and the record's width, height and palette;
// false on any failure (the record untouched then).
bool decode_gif_file(const char* path, std::vector<unsigned char>& pixels, PICINFO& picture);
bool decode_gif_memory(const std::uint8_t* data, std::size_t size, std::vector<unsigned char>& pixels,
                       PICINFO& picture);

} // namespace zarn::drawsubs::detail
