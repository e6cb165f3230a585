// The offsets of the shared records, as the inventory file and the display
// processes lay them out.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>

#include "zaredir.h"

// Compile-time checks that the members of the shared records keep fixed byte positions; nothing
// here runs. The records are shared with a file and other processes, so a reordered, retyped or
// repadded member would shift what lies behind it for them, and the build stops instead.
static_assert(offsetof(overlay_file_header8, draw_center) == 24 &&
              offsetof(overlay_file_header8, reference) == 48);
static_assert(offsetof(overlay_file_header8, name) == 72 && offsetof(overlay_file_header8, fill_range) == 84);
static_assert(offsetof(overlay_file_header8, text_count) == 88 &&
              offsetof(overlay_file_header8, underlay_offset) == 116);
static_assert(offsetof(overlay_file_header8, comments) == 120 && offsetof(overlay_file_header8, aed) == 168);
static_assert(offsetof(overlay_text8, mark) == 24 && offsetof(overlay_text8, layer) == 25);
// Each text line spans 40 bytes: 72 - 32, and 112 - 72 up to rotation.
static_assert(offsetof(overlay_text8, line1) == 32 && offsetof(overlay_text8, line2) == 72);
static_assert(offsetof(overlay_text8, rotation) == 112 && offsetof(overlay_text8, size) == 116);
static_assert(offsetof(overlay_text8, icon) == 118 && offsetof(overlay_text8, flags) == 119);
static_assert(offsetof(overlay_point8, flags) == 24 && offsetof(overlay_point8, layer) == 25 &&
              offsetof(overlay_point8, fill_color) == 26);
static_assert(offsetof(overlay_underlay8, projection) == 24 && offsetof(overlay_underlay8, x_scale) == 88);
// Sums of two offsets place a nested member in the outer record: projection starts at 24, so ref
// must lie 8 bytes into mpj_projection8.
static_assert(offsetof(overlay_underlay8, projection) + offsetof(mpj_projection8, ref) == 32);
static_assert(offsetof(overlay_underlay8, projection) + offsetof(mpj_projection8, std_par1) == 56);
static_assert(offsetof(overlay_underlay8, projection) + offsetof(mpj_projection8, earth_radius) == 72);
static_assert(offsetof(overlay_underlay8, projection) + offsetof(mpj_projection8, inv_flattening) == 80);
static_assert(offsetof(overlay_underlay8, y_scale) == 96 && offsetof(overlay_underlay8, file) == 104);
static_assert(offsetof(overlay_underlay8, layer) == 128 && offsetof(overlay_underlay8, mark) == 129);
static_assert(offsetof(layer_entry, color) == 20);
static_assert(offsetof(icon_def, width) == 20 && offsetof(icon_def, mask_offset) == 44);
// Between the starts of storage and storage_used lie 29600 - 9600 = 20000 bytes.
static_assert(offsetof(icon_inventory, storage) == 9600 && offsetof(icon_inventory, storage_used) == 29600);
// The icons start 4288 - 3520 = 768 bytes after the start of the layers.
static_assert(offsetof(overlay_inventory, layers) == 3520 && offsetof(overlay_inventory, icons) == 4288);
static_assert(offsetof(overlay_inventory, total_bytes) == 33896 &&
              offsetof(overlay_inventory, file_count) == 33900);
static_assert(offsetof(overlay_inventory, heap_bytes) == 33904);
