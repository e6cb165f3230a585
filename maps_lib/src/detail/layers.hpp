// The layer directory shared by the overlays of one inventory, and the icon
// directory behind it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "zaredir.h"

namespace zarn::maps::detail {

// The entry of the layer name (cut to 19 characters), added with colour 0
// when new; entry 0, after raising MAPS_MSG_TOO_MANY_LAYERS, when all 32 are
// taken.
int find_or_add_layer(layer_dir& layers, const char* name) noexcept;

// The icon directory that lies behind the layer directory of an image.
inline icon_inventory& icons_behind(layer_dir& layers) noexcept {
    return *reinterpret_cast<icon_inventory*>(&layers + 1);
}

// The lowest entry whose name equals the name (cut to 19 characters),
// skipping empty names; -1 when none does.
int find_icon(const icon_inventory& icons, const char* name) noexcept;

} // namespace zarn::maps::detail
