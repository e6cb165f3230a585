// The layout check of an overlay inventory file: the drawing library reads
// headers, layers, icons and heap entries in place, trusting every count and
// offset, so a file that does not hold what its fixed part says is refused.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/inventory_check.hpp"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <tuple>

#include "detail/messages.hpp"
#include "mapped_files.h"
#include "zaredir.h"

namespace zarn::maps::detail {

namespace {

// Decides whether a mapped inventory image can be read in place, naming the first fault as a text
// or returning null. inventory_fault and catch_inventory_fault compare the image size with the
// sizes stored inside, then follow counts and offsets into the heap. Each range is checked before
// the bytes in it are read, so the order of the tests matters. open_checked_view maps a file,
// applies one of these checks and hands out the view only when no fault is found.
bool terminated(const char* field, std::size_t size) noexcept {
    return std::memchr(field, '\0', size) != nullptr;
}

// The array of count records of record bytes at offset lies within the heap.
bool within(std::int64_t offset, std::int64_t count, std::int64_t record, std::int64_t heap) noexcept {
    // The space left is compared instead of an end address. With a heap of 160 bytes, 2 records of
    // 16 at offset 128 just fit, as 32 <= 32. An empty array may sit exactly at the heap's end.
    return offset >= 0 && count >= 0 && offset % 8 == 0 && offset <= heap && count * record <= heap - offset;
}

bool layer_ok(std::uint8_t layer, bool fill) noexcept {
    return layer < OVERLAY_LAYERS || (fill && layer == OVERLAY_NO_LAYER);
}

// The ranges come first because the loops further down read heap bytes through these offsets and
// counts.
const char* header_fault(const overlay_file_header8& h, const unsigned char* heap, std::int64_t heap_bytes) {
    if (!within(h.text_offset, h.text_count, sizeof(overlay_text8), heap_bytes))
        return "texts outside the heap";
    if (!within(h.fill_offset, h.fill_count, sizeof(overlay_point8), heap_bytes))
        return "fill points outside the heap";
    if (!within(h.point_offset, h.point_count, sizeof(overlay_point8), heap_bytes))
        return "points outside the heap";
    if (!within(h.underlay_offset, h.underlay_count, sizeof(overlay_underlay8), heap_bytes)) {
        return "underlays outside the heap";
    }
    if (h.text_count > OVERLAY_MAX_TEXTS || h.fill_count > OVERLAY_MAX_FILLS ||
        h.point_count > OVERLAY_MAX_POINTS || h.underlay_count > OVERLAY_MAX_UNDERLAYS) {
        return "count above its limit";
    }
    for (const overlay_comment& c : h.comments) {
        // A comment is an array of single bytes, yet its offset must still be a multiple of 8. An
        // empty one has no last byte to test, hence the guard in the next check.
        if (!within(c.offset, c.bytes, 1, heap_bytes)) return "comment outside the heap";
        if (c.bytes > 0 && heap[c.offset + c.bytes - 1] != '\0') return "comment not terminated";
    }
    for (std::int32_t i = 0; i < h.text_count; ++i) {
        overlay_text8 t;
        std::memcpy(&t, heap + h.text_offset + std::int64_t{i} * sizeof t, sizeof t);
        if (!layer_ok(t.layer, false)) return "text layer out of range";
        if (t.icon >= OVERLAY_ICONS) return "icon index out of range";
        if (!terminated(t.line1, sizeof t.line1) || !terminated(t.line2, sizeof t.line2)) {
            return "text not terminated";
        }
    }
    // Fill points and points share one record type, so a single loop reads just the layer byte of
    // both. The flag admits OVERLAY_NO_LAYER for fill points only.
    for (const auto& [offset, count, fill] :
         {std::tuple{h.fill_offset, h.fill_count, true}, std::tuple{h.point_offset, h.point_count, false}}) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint8_t layer =
                heap[offset + std::int64_t{i} * sizeof(overlay_point8) + offsetof(overlay_point8, layer)];
            if (!layer_ok(layer, fill)) return "point layer out of range";
        }
    }
    for (std::int32_t i = 0; i < h.underlay_count; ++i) {
        overlay_underlay8 u;
        std::memcpy(&u, heap + h.underlay_offset + std::int64_t{i} * sizeof u, sizeof u);
        if (!layer_ok(u.layer, false)) return "underlay layer out of range";
        if (!terminated(u.file, sizeof u.file)) return "underlay file not terminated";
    }
    return nullptr;
}

const char* icon_fault(const icon_inventory& icons) {
    if (icons.storage_used < 0 || icons.storage_used > OVERLAY_ICON_STORAGE) return "icon storage size";
    for (const icon_def& e : icons.entries) {
        if (!terminated(e.name, sizeof e.name)) return "icon name not terminated";
        // An empty name marks an unused entry, whose other fields are not looked at.
        if (e.name[0] == '\0') continue;
        // The row size must be the one read_icons computes, for example 3 bytes for 17 pixels.
        // Requiring positive sizes also makes bytes below positive, so an offset past the storage
        // cannot pass.
        if (e.width <= 0 || e.height <= 0 || e.bytes_per_row != (std::int64_t{e.width} + 7) / 8) {
            return "icon size";
        }
        const std::int64_t bytes = std::int64_t{e.bytes_per_row} * e.height;
        if (e.bitmap_offset < 0 || bytes > icons.storage_used - std::int64_t{e.bitmap_offset}) {
            return "icon bitmap outside the storage";
        }
        // -1 stands for no mask. A mask is measured with the icon's own byte count, as pair_masks
        // joins only bitmaps of equal width and height.
        if (e.mask_offset != -1 &&
            (e.mask_offset < 0 || bytes > icons.storage_used - std::int64_t{e.mask_offset})) {
            return "icon mask outside the storage";
        }
    }
    return nullptr;
}

} // namespace

const char* inventory_fault(const void* image, std::int64_t size) noexcept {
    if (image == nullptr || size < OVERLAY_IMAGE_BYTES) return "shorter than the fixed part";
    // A copy of the fixed part: the view need not be aligned for reading.
    overlay_inventory inv;
    std::memcpy(&inv, image, sizeof inv);
    if (inv.total_bytes != size) return "size is not total_bytes";
    if (inv.file_count < 0 || inv.file_count > OVERLAY_FILES) return "file count";
    const std::int64_t heap_bytes = inv.heap_bytes;
    if (heap_bytes < 0 || heap_bytes % 8 != 0) return "heap size";
    // The two valid lengths are those build() produces: OVERLAY_IMAGE_BYTES without a heap,
    // otherwise OVERLAY_HEAP_START plus the heap.
    if (heap_bytes == 0 ? size != OVERLAY_IMAGE_BYTES : size != OVERLAY_HEAP_START + heap_bytes) {
        return "heap size is not total_bytes";
    }
    for (const layer_entry& l : inv.layers.entries) {
        if (!terminated(l.name, sizeof l.name)) return "layer name not terminated";
    }
    if (const char* fault = icon_fault(inv.icons)) return fault;
    // The heap is read from the image itself, since the copy holds the fixed part alone. With
    // heap_bytes at 0, within() accepts only empty arrays and nothing is read through this
    // pointer.
    const auto* heap = static_cast<const unsigned char*>(image) + OVERLAY_HEAP_START;
    for (std::int32_t i = 0; i < inv.file_count; ++i) {
        if (const char* fault = header_fault(inv.headers[i], heap, heap_bytes)) return fault;
    }
    return nullptr;
}

const char* catch_inventory_fault(const void* image, std::int64_t size) noexcept {
    if (image == nullptr || size < CATCH_IMAGE_BYTES) return "shorter than the fixed part";
    catch_inventory inv;
    std::memcpy(&inv, image, sizeof inv);
    if (inv.total_size != size) return "size is not total_size";
    if (inv.file_count < 0 || inv.file_count > CATCH_FILES) return "file count";
    const std::int64_t heap_size = inv.heap_size;
    if (heap_size < 0 || (heap_size == 0 ? size != CATCH_IMAGE_BYTES : size != CATCH_FIXED + heap_size)) {
        return "heap size is not total_size";
    }
    const auto* heap = static_cast<const unsigned char*>(image) + CATCH_FIXED;
    for (std::int32_t f = 0; f < inv.file_count; ++f) {
        const catch_file_header8& h = inv.files[f];
        if (h.catch_count < 0 || h.catch_count > CATCH_MAX) return "catchment count";
        for (std::int32_t i = 0; i < h.catch_count; ++i) {
            // Stored offsets count from 1: a stored 1 is heap byte 0, and a stored 0 gives -1 and
            // is refused. A stored 65 gives 64 and needs a heap of at least 128 bytes.
            const std::int64_t at = std::int64_t{h.catch_offset[i]} - 1;
            if (at < 0 || at % 8 != 0 || at + 64 > heap_size) return "catchment outside the heap";
            std::int32_t points = 0;
            std::memcpy(&points, heap + at + offsetof(one_catch_header8, point_count), sizeof points);
            // The points take 32 bytes each behind the first 64 bytes of the catchment. At offset
            // 0 in a heap of 160 bytes there is room for 96 / 32 = 3. The check before keeps the
            // right side from going negative.
            if (points < 0 || std::int64_t{points} * 32 > heap_size - at - 64)
                return "points outside the heap";
        }
    }
    return nullptr;
}

// Takes the outcome of building the path so that callers need no error branch of their own; every
// failure is signalled here and gives null. Size and descriptor are not handed back, so a returned
// view stays mapped.
const void* open_checked_view(message_code path_code, const char* path,
                              const char* (*fault)(const void*, std::int64_t) noexcept) {
    if (path_code != MESSAGE_SUCCESS) {
        if (path_code == msg::kVariableNotDefined) {
            qor_signal_va(path_code, 1, "ZARN_TEMP");
        } else {
            qor_signal(path_code);
        }
        return nullptr;
    }
    void* data = nullptr;
    std::int32_t size = 0;
    int fd = -1;
    if (const message_code code = imapopen(path, 0, &data, &size, &fd); code != MESSAGE_SUCCESS) {
        qor_signal(code);
        return nullptr;
    }
    if (const char* what = fault(data, size)) {
        qor_signal(iMessageMod_va(msg::kReadProblem, 1, "%s: %s", path, what));
        imapclose(data, size, fd);
        return nullptr;
    }
    return data;
}

} // namespace zarn::maps::detail
