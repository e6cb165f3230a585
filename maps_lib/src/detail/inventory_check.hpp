// The layout check of an overlay inventory file before the display
// processes read it in place.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "message_codes.h"

namespace zarn::maps::detail {

// Null when the image of size bytes is sound: its size is total_bytes, the
// counts and offsets of every loaded header lie within the heap on 8-byte
// boundaries, comment blocks end with a NUL, texts, names and layers are
// terminated, layer bytes name one of the 32 layers (fill points also 255),
// icon indexes are below 200 and the icon bitmaps lie within the storage.
// Otherwise a short text naming the first fault.
const char* inventory_fault(const void* image, std::int64_t size) noexcept;

// The same for a catchment inventory file: size = total_size, at most 20
// files of at most 1024 catchments, every offset 1 to the heap's size on an
// 8-byte boundary, and every record with its points within the heap.
const char* catch_inventory_fault(const void* image, std::int64_t size) noexcept;

// The read-only view of an inventory file for the display processes: the
// path's status (path_code, from the path function) raised when it is no
// success, ZARN_TEMP named when that is unset; the file opened through the
// mapped-file registry and checked with fault. Null, after raising the
// failure, when any step fails.
const void* open_checked_view(message_code path_code, const char* path,
                              const char* (*fault)(const void*, std::int64_t) noexcept);

} // namespace zarn::maps::detail
