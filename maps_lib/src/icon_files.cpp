// The icon directory of an inventory: every bitmap file (*.xbm) of the
// overlay directory read with Xmu into the directory and its storage, and
// masks (name_m.xbm) paired with their icons.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xmu/Drawing.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detail/layers.hpp"
#include "detail/messages.hpp"
#include "qor_files.h"
#include "zaredir.h"

namespace {

namespace msg = zarn::maps::msg;

// Turns a directory of X11 bitmaps into icon entries whose pixels lie one after another in a
// shared storage and are found by offset. IconFiles reaches both through the layer directory, lets
// read_icons append, then has pair_masks link the masks and close up the entries. The order
// matters: pairing needs all files read, and an icon's index is settled only after the closing up.
// A file that cannot be used is reported and skipped.
constexpr int kNameMax = 19;

void read_icons(icon_inventory& icons, const char* dir) {
    if (const message_code code = qor_opendir(dir, "?*.xbm"); code != MESSAGE_SUCCESS) {
        qor_signal(code);
        return;
    }
    int count = 0;
    char path[OVERLAY_PATH_BYTES];
    int name_at = 0;
    std::uint16_t found = 0;
    for (;;) {
        const message_code code = qor_readdir(path, sizeof path, &name_at, &found);
        // The end is told by found, not by code: a failing code with found set concerns one entry,
        // and the loop goes on.
        if (found == 0) break;
        if (code != MESSAGE_SUCCESS) {
            qor_signal(code); // an entry too long for the buffer
            continue;
        }
        if (count == OVERLAY_ICONS) {
            std::puts("Exceeded icon file count");
            break;
        }
        const char* name = path + name_at;
        if (std::strlen(name) > kNameMax) {
            std::puts("Icon Filename to long");
            qor_signal_va(msg::kIconFileError, 1, name);
            continue;
        }
        unsigned width = 0, height = 0;
        unsigned char* bits = nullptr;
        int x_hot = -1, y_hot = -1;
        if (XmuReadBitmapDataFromFile(path, &width, &height, &bits, &x_hot, &y_hot) != BitmapSuccess) {
            qor_signal_va(msg::kIconFileError, 1, name);
            continue;
        }
        // Rows are padded to whole bytes, so 17 pixels take (17 + 7) / 8 = 3. The product is
        // formed in 64 bits because width and height come unchecked from the file.
        const std::int64_t row = (std::int64_t{width} + 7) / 8;
        const std::int64_t bytes = row * height;
        if (width > INT32_MAX || height > INT32_MAX || bytes > OVERLAY_ICON_STORAGE - icons.storage_used) {
            qor_signal(msg::kIconStorageFull);
        } else {
            icon_def& e = icons.entries[count++];
            // The zero fill also ends the name, which is copied without its NUL.
            std::memset(&e, 0, sizeof e);
            std::memcpy(e.name, name, std::strlen(name));
            e.width = static_cast<std::int32_t>(width);
            e.height = static_cast<std::int32_t>(height);
            e.bytes_per_row = static_cast<std::int32_t>(row);
            // A hot spot counts when either coordinate lies inside and above 0; otherwise the
            // centre is used. In a 16 x 16 icon (5, 0) is kept, while (0, 0) or a missing one
            // becomes (7, 7).
            const bool keep = (x_hot > 0 && x_hot < e.width) || (y_hot > 0 && y_hot < e.height);
            e.x_hot = keep ? x_hot : (e.width - 1) / 2;
            e.y_hot = keep ? y_hot : (e.height - 1) / 2;
            e.mask_offset = -1;
            e.bitmap_offset = icons.storage_used;
            if (bytes > 0)
                std::memcpy(icons.storage + icons.storage_used, bits, static_cast<std::size_t>(bytes));
            icons.storage_used += static_cast<std::int32_t>(bytes);
        }
        if (bits != nullptr) XFree(bits);
    }
    if (const message_code code = qor_closedir(); code != MESSAGE_SUCCESS) qor_signal(code);
}

void pair_masks(icon_inventory& icons) {
    for (icon_def& mask : icons.entries) {
        if (mask.name[0] == '\0' || !qor_fnmatch("?*_m.xbm", mask.name)) continue;
        char base[20] = {};
        // "tower_m.xbm" has 11 characters, so stem is 5 and base becomes "tower.xbm"; the zeroed
        // array supplies the NUL.
        const std::size_t stem = std::strlen(mask.name) - 6; // without "_m.xbm"
        std::memcpy(base, mask.name, stem);
        std::memcpy(base + stem, ".xbm", 4);
        bool paired = false;
        for (icon_def& icon : icons.entries) {
            if (&icon == &mask || icon.name[0] == '\0') continue;
            if (std::strcmp(icon.name, base) == 0 && icon.width == mask.width && icon.height == mask.height) {
                icon.mask_offset = mask.bitmap_offset;
                paired = true;
            }
        }
        // Only the entry goes; the mask's pixels stay in the storage, where mask_offset now
        // points. A mask without an icon of equal size stays as an ordinary icon.
        if (paired) mask.name[0] = '\0';
    }
    // Close the gaps, keeping the order.
    int kept = 0;
    for (int i = 0; i < OVERLAY_ICONS; ++i) {
        if (icons.entries[i].name[0] == '\0') continue;
        if (i != kept) icons.entries[kept] = icons.entries[i];
        ++kept;
    }
    for (int i = kept; i < OVERLAY_ICONS; ++i) icons.entries[i].name[0] = '\0';
}

} // namespace

extern "C" void IconFiles(layer_dir* layers) noexcept {
    if (layers == nullptr) return;
    const char* dir = std::getenv("ZARN_OVERLAY");
    if (dir == nullptr) {
        qor_signal_va(msg::kVariableNotDefined, 1, "ZARN_OVERLAY");
        return;
    }
    icon_inventory& icons = zarn::maps::detail::icons_behind(*layers);
    // read_icons subtracts this value from the capacity and copies behind it, so it must be in
    // range first.
    if (icons.storage_used < 0 || icons.storage_used > OVERLAY_ICON_STORAGE) icons.storage_used = 0;
    read_icons(icons, dir);
    pair_masks(icons);
}
