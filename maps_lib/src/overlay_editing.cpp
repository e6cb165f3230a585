// Editing one overlay in memory: entries added behind the last of their
// kind, removed by address, or removed by their selected mark, with the
// heap kept in the reader's layout and the header's offsets in step.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detail/messages.hpp"
#include "zaredir.h"

namespace {

// Inserts and removes records in an overlay's packed heap, which holds texts, fill points, points,
// underlays and comments in that order without gaps. Each exported function first has layout_ok
// confirm this order, because positions are then computed from the counts alone. A change moves
// the bytes behind it, adjusts the header's counts and offsets and resizes the heap, so header,
// heap pointer and heap size must be passed together and belong together. The heap must come from
// malloc or realloc, as resize reallocates or frees it, and pointers into it may be stale after a
// call.
constexpr std::int64_t kText = sizeof(overlay_text8);
constexpr std::int64_t kPoint = sizeof(overlay_point8);
constexpr std::int64_t kUnderlay = sizeof(overlay_underlay8);

// The arrays lie in the reader's order from offset 0, within the heap.
bool layout_ok(const overlay_file_header8& h, std::int64_t heap_bytes) {
    if (h.text_count < 0 || h.fill_count < 0 || h.point_count < 0 || h.underlay_count < 0) return false;
    if (h.text_offset != 0) return false;
    const std::int64_t fill = h.text_count * kText;
    const std::int64_t point = fill + h.fill_count * kPoint;
    const std::int64_t underlay = point + h.point_count * kPoint;
    const std::int64_t comments = underlay + h.underlay_count * kUnderlay;
    if (h.fill_offset != fill || h.point_offset != point || h.underlay_offset != underlay) return false;
    std::int64_t at = comments;
    for (const overlay_comment& c : h.comments) {
        // An empty comment must carry the running offset too; DeleteSelectedFromOverlay relies on
        // this when it takes comments[0].offset as the end of the underlays.
        if (c.bytes < 0 || c.offset != at) return false;
        // Comments are padded to multiples of 8: 13 bytes occupy (13 + 7) / 8 * 8 = 16, and none
        // occupy 0.
        at += c.bytes == 0 ? 0 : (std::int64_t{c.bytes} + 7) / 8 * 8;
    }
    return at == heap_bytes;
}

// Adds by to the offsets of every block behind an array of the kind.
enum class Kind { text, fill, underlay };

// Takes a negative by for removals. A text moves all later blocks, a fill point moves all but the
// fill array itself, and an underlay moves only the comments.
void shift_behind(overlay_file_header8& h, Kind kind, std::int32_t by) {
    if (kind == Kind::text) h.fill_offset += by;
    if (kind != Kind::underlay) {
        h.point_offset += by;
        h.underlay_offset += by;
    }
    for (overlay_comment& c : h.comments) c.offset += by;
}

// Resizes the heap; a size of 0 leaves no block. False when it fails.
bool resize(void** heap, std::int32_t* heap_bytes, std::int64_t bytes) {
    // Handled apart because realloc with size 0 may return null, which would look like a failure.
    if (bytes == 0) {
        std::free(*heap);
        *heap = nullptr;
        *heap_bytes = 0;
        return true;
    }
    // The result goes to a local first, so that on failure *heap still owns the old block.
    void* grown = std::realloc(*heap, static_cast<std::size_t>(bytes));
    if (grown == nullptr) return false;
    *heap = grown;
    *heap_bytes = static_cast<std::int32_t>(bytes);
    return true;
}

// Makes room behind the last entry of the kind and copies the entry in. The entry must not lie in
// this heap, since resize may move the block before the copy. When resizing fails, header and heap
// are unchanged.
message_code add_one(overlay_file_header8& h, void** heap, std::int32_t* heap_bytes, Kind kind,
                     const void* entry, std::int64_t size) {
    const std::int64_t old_bytes = *heap_bytes;
    // Leaves room for the fixed part, so that the size of a whole image with this heap still fits
    // 32 bits.
    if (old_bytes + size > INT32_MAX - OVERLAY_IMAGE_BYTES)
        return errno_to_message_va(EFBIG, 1, "%s", "AddToOverlay");
    if (!resize(heap, heap_bytes, old_bytes + size))
        return errno_to_message_va(ENOMEM, 1, "%s", "AddToOverlay");
    // The end of the kind's array, computed from the counts. With 2 texts and 3 fill points, a new
    // fill point goes to 2 * kText + 3 * kPoint, in front of the points.
    std::int64_t at = h.text_count * kText;
    if (kind != Kind::text) at += h.fill_count * kPoint;
    if (kind == Kind::underlay) at += h.point_count * kPoint + h.underlay_count * kUnderlay;
    auto* bytes = static_cast<unsigned char*>(*heap);
    // Source and target overlap whenever the tail is longer than the new entry, hence memmove.
    std::memmove(bytes + at + size, bytes + at, static_cast<std::size_t>(old_bytes - at));
    std::memcpy(bytes + at, entry, static_cast<std::size_t>(size));
    (kind == Kind::text ? h.text_count : kind == Kind::fill ? h.fill_count : h.underlay_count) += 1;
    shift_behind(h, kind, static_cast<std::int32_t>(size));
    return MESSAGE_SUCCESS;
}

// The offset of the entry in its array, or -1 when the address is none of
// its entries.
std::int64_t entry_offset(const void* heap, const void* entry, std::int32_t offset, std::int32_t count,
                          std::int64_t size) {
    if (entry == nullptr) return -1;
    // Compared as integers, because the caller's address may have nothing to do with the heap.
    const auto at = reinterpret_cast<std::intptr_t>(entry) - reinterpret_cast<std::intptr_t>(heap);
    // With offset 64, size 32 and count 3, position 96 is the second entry; 100 falls inside an
    // entry and 160 is the array's end, so both give -1.
    if (at < offset || at >= offset + count * size || (at - offset) % size != 0) return -1;
    return at;
}

} // namespace

extern "C" message_code AddToOverlay(overlay_file_header8* header, void** heap, int32_t* heap_bytes,
                                     const overlay_text8* text, const overlay_point8* fill_point,
                                     const overlay_underlay8* underlay) noexcept {
    if (header == nullptr || heap == nullptr || heap_bytes == nullptr || !layout_ok(*header, *heap_bytes)) {
        return errno_to_message_va(EINVAL, 1, "%s", "AddToOverlay");
    }
    const struct {
        Kind kind;
        const void* entry;
        std::int64_t size;
    } adds[] = {
        {Kind::text, text, kText}, {Kind::fill, fill_point, kPoint}, {Kind::underlay, underlay, kUnderlay}};
    // A null entry is simply not added. The additions are not one unit: when a later one fails,
    // the earlier ones stay in the overlay.
    for (const auto& a : adds) {
        if (a.entry == nullptr) continue;
        if (const message_code code = add_one(*header, heap, heap_bytes, a.kind, a.entry, a.size);
            code != MESSAGE_SUCCESS) {
            return code;
        }
    }
    return MESSAGE_SUCCESS;
}

extern "C" message_code DeleteFromOverlay(overlay_file_header8* header, void** heap, int32_t* heap_bytes,
                                          const overlay_text8* text, const overlay_point8* fill_point,
                                          const overlay_underlay8* underlay) noexcept {
    if (header == nullptr || heap == nullptr || heap_bytes == nullptr || !layout_ok(*header, *heap_bytes)) {
        return errno_to_message_va(EINVAL, 1, "%s", "DeleteFromOverlay");
    }
    overlay_file_header8& h = *header;
    // Every address becomes an offset before anything moves: a removal
    // shifts the bytes behind it and may move the heap.
    struct Removal {
        Kind kind;
        const void* entry;
        std::int64_t offset;
        std::int64_t size;
    } removals[] = {
        {Kind::text, text, entry_offset(*heap, text, h.text_offset, h.text_count, kText), kText},
        {Kind::fill, fill_point, entry_offset(*heap, fill_point, h.fill_offset, h.fill_count, kPoint),
         kPoint},
        {Kind::underlay, underlay,
         entry_offset(*heap, underlay, h.underlay_offset, h.underlay_count, kUnderlay), kUnderlay},
    };
    // All addresses are judged before the first removal, so a wrong one leaves the overlay
    // untouched.
    for (const Removal& r : removals) {
        if (r.entry != nullptr && r.offset < 0)
            return errno_to_message_va(EINVAL, 1, "%s", "DeleteFromOverlay");
    }
    std::int64_t removed = 0; // bytes removed before, all of them in front of the later entries
    for (const Removal& r : removals) {
        if (r.entry == nullptr) continue;
        // The removals are listed in heap order, so each earlier one has moved this entry forward
        // by its size: with a text gone, a fill point at offset F is now at F - kText.
        const std::int64_t at = r.offset - removed;
        // Fetched anew for each removal, since the resize of the one before may have moved the
        // block.
        auto* bytes = static_cast<unsigned char*>(*heap);
        std::memmove(bytes + at, bytes + at + r.size, static_cast<std::size_t>(*heap_bytes - at - r.size));
        (r.kind == Kind::text ? h.text_count : r.kind == Kind::fill ? h.fill_count : h.underlay_count) -= 1;
        shift_behind(h, r.kind, static_cast<std::int32_t>(-r.size));
        removed += r.size;
        // Shrinking comes after the move, which has brought the tail inside the smaller size.
        // Removing the last bytes frees the heap and sets it to null.
        if (!resize(heap, heap_bytes, *heap_bytes - r.size)) {
            return errno_to_message_va(ENOMEM, 1, "%s", "DeleteFromOverlay");
        }
    }
    return MESSAGE_SUCCESS;
}

namespace {

// Moves the entries without the selected mark to the front of the array;
// the number kept.
std::int32_t keep_unselected(unsigned char* array, std::int32_t count, std::int64_t size,
                             std::size_t mark_at) {
    // The order of the kept entries stays. With the second of four marked, the third and fourth
    // move to slots 1 and 2 and the result is 3.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        unsigned char* e = array + i * size;
        if ((e[mark_at] & OVERLAY_SELECTED) != 0) continue;
        if (kept != i) std::memmove(array + kept * size, e, static_cast<std::size_t>(size));
        ++kept;
    }
    return kept;
}

} // namespace

// Works in two passes: first each array is packed within its own place, then the blocks are pulled
// together. In between, the counts are new while the offsets are still the old ones.
extern "C" message_code DeleteSelectedFromOverlay(overlay_file_header8* header, void** heap,
                                                  int32_t* heap_bytes) noexcept {
    if (header == nullptr || heap == nullptr || heap_bytes == nullptr || !layout_ok(*header, *heap_bytes)) {
        return errno_to_message_va(EINVAL, 1, "%s", "PackOverlayHeap");
    }
    overlay_file_header8& h = *header;
    auto* bytes = static_cast<unsigned char*>(*heap);
    // The old offsets are kept because the header's are overwritten one by one, while the length
    // of each old block is the difference between two of them.
    const std::int64_t old_fill = h.fill_offset, old_point = h.point_offset, old_underlay = h.underlay_offset;
    const std::int64_t old_comments = h.comments[0].offset;
    h.text_count = keep_unselected(bytes + h.text_offset, h.text_count, kText, offsetof(overlay_text8, mark));
    h.fill_count =
        keep_unselected(bytes + h.fill_offset, h.fill_count, kPoint, offsetof(overlay_point8, flags));
    h.point_count =
        keep_unselected(bytes + h.point_offset, h.point_count, kPoint, offsetof(overlay_point8, flags));
    h.underlay_count = keep_unselected(bytes + h.underlay_offset, h.underlay_count, kUnderlay,
                                       offsetof(overlay_underlay8, mark));

    // The gaps behind each array, closed in block order.
    const std::int64_t g1 = (old_fill - h.text_offset) - kText * h.text_count;
    if (g1 > 0) {
        h.fill_offset = static_cast<std::int32_t>(old_fill - g1);
        std::memmove(bytes + h.fill_offset, bytes + old_fill,
                     static_cast<std::size_t>(h.fill_count * kPoint));
    }
    const std::int64_t g2 = g1 + (old_point - old_fill) - kPoint * h.fill_count;
    if (g2 > 0) {
        h.point_offset = static_cast<std::int32_t>(old_point - g2);
        std::memmove(bytes + h.point_offset, bytes + old_point,
                     static_cast<std::size_t>(h.point_count * kPoint));
    }
    const std::int64_t g3 = g2 + (old_underlay - old_point) - kPoint * h.point_count;
    if (g3 > 0) {
        h.underlay_offset = static_cast<std::int32_t>(old_underlay - g3);
        std::memmove(bytes + h.underlay_offset, bytes + old_underlay,
                     static_cast<std::size_t>(h.underlay_count * kUnderlay));
    }
    const std::int64_t g4 = g3 + (old_comments - old_underlay) - kUnderlay * h.underlay_count;
    // Nothing was selected, so the heap keeps its size and place.
    if (g4 <= 0) return MESSAGE_SUCCESS;
    for (overlay_comment& c : h.comments) c.offset -= static_cast<std::int32_t>(g4);
    // The comments move as one piece, padding included, which keeps their distances from each
    // other.
    std::memmove(bytes + old_comments - g4, bytes + old_comments,
                 static_cast<std::size_t>(*heap_bytes - old_comments));
    if (!resize(heap, heap_bytes, *heap_bytes - g4))
        return errno_to_message_va(ENOMEM, 1, "%s", "PackOverlayHeap");
    return MESSAGE_SUCCESS;
}
