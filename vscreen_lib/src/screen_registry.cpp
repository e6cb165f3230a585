// The process's screen table: creation on an owned or a lent buffer, units,
// destruction, pixel addresses and the visual description of each screen.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>
#include <sys/mman.h>

#include "detail/messages.hpp"
#include "detail/screen_state.hpp"
#include "qor_files.h"

extern "C" {
// The table behind the functions below: unit n lives in slot n - 1. A null pixels pointer is what
// marks a slot free, so creation searches for one and destruction puts it back.
VSCREEN_API vscreen_info vsi_c[VSCREEN_UNITS];
}

namespace {

using namespace zarn::vscreen::detail;
namespace msg = zarn::vscreen::msg;

constexpr std::uint32_t kFlagAllocate = 0;
constexpr std::uint32_t kFlagLend = 1;
// Slot 0 (unit 1) is never issued.
constexpr int kFirstSlot = 1;

// A large screen's pixels on huge pages: lines down a screen step a row,
// several KiB, a pixel, and on small pages nearly every such step needs a
// new address translation. Only the whole huge pages inside are advised.
void prefer_huge_pages(void* block, std::size_t bytes) noexcept {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    // Blocks under 8 MiB are left alone: 1920 x 1080 takes 8294400 bytes, just short of the
    // 8388608 needed.
    if (bytes < 4 * kHuge) return;
    // Start is rounded up and end down to 2 MiB, so neighbouring memory is not advised: 9 MiB at
    // address 3 MiB gives 4 to 12 MiB.
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHuge - 1);
    // Only advice: the result is dropped, since a refusal leaves the pixels usable on ordinary
    // pages.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Built without asking an X server, so the fields not set here, the visual pointer among them,
// stay zero.
XVisualInfo default_visual() noexcept {
    XVisualInfo v{};
    v.depth = 24;
    v.c_class = TrueColor;
    v.red_mask = 0xFF0000;
    v.green_mask = 0xFF00;
    v.blue_mask = 0xFF;
    v.bits_per_rgb = 8;
    return v;
}

// The shifts are derived from the masks, so a visual is stored through here to keep the two in
// step.
void set_visual(vscreen_info& s, const XVisualInfo& v) noexcept {
    s.visual = v;
    int r = 0, g = 0, b = 0;
    VscreenPrivateComputePixelShifts(&s.visual, &r, &g, &b);
    s.red_shift = r;
    s.green_shift = g;
    s.blue_shift = b;
}

} // namespace

extern "C" message_code vscreen_create_image(std::uint32_t flag, std::uint32_t* buffer, int width, int height,
                                             int* unit) noexcept {
    int ignored = 0;
    int& out = unit != nullptr ? *unit : ignored;
    // The early returns below thus leave 0 in the caller's unit.
    out = 0;
    const std::uint32_t init = vscreen_load_fonts();
    if (init != MESSAGE_SUCCESS) return init;
    if (width < 1 || width > VSCREEN_MAX_SIZE || height < 1 || height > VSCREEN_MAX_SIZE)
        return msg::kBadSize;
    // The lowest free slot wins, so a destroyed screen's number is the next to be reused if none
    // below it is free.
    int slot = kFirstSlot;
    while (slot < VSCREEN_UNITS && vsi_c[slot].pixels != nullptr) ++slot;
    if (slot == VSCREEN_UNITS) return msg::kTooMany;
    if (flag > kFlagLend) return msg::kBadFlag;

    // Set before the allocation: if that fails, the caller gets an error status and a nonzero
    // unit, while the cleared slot still counts as free.
    out = slot + 1;
    vscreen_info& s = vsi_c[slot];
    s = vscreen_info{};
    const auto bytes = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 4u;
    if (flag == kFlagAllocate) {
        void* block = nullptr;
        const message_code status = qor_malloc(bytes, &block);
        if (status != MESSAGE_SUCCESS) return status;
        // Advised before the memset, whose writes touch the whole block, so that pages first
        // touched there can already be huge ones.
        prefer_huge_pages(block, bytes);
        std::memset(block, 0, bytes);
        s.pixels = static_cast<std::uint32_t*>(block);
        // Size in 512-byte blocks, rounded up: 100 x 100 pixels are 40000 bytes, so 79. Nonzero
        // also tells vscreen_destroy_image that the pixels are to be freed.
        s.owned_blocks = static_cast<std::int32_t>((bytes + 511u) / 512u);
    } else {
        // A lent NULL buffer leaves the slot free: the unit returned names
        // no screen, and every function refuses it as not created.
        s.pixels = buffer;
        // Zero keeps destruction from freeing the lender's buffer.
        s.owned_blocks = 0;
    }
    s.byte_size = bytes;
    s.width = static_cast<std::uint32_t>(width);
    s.height = static_cast<std::uint32_t>(height);
    s.font = 0;
    s.dashes = VSCREEN_SOLID;
    s.line_width = 1000;
    set_visual(s, default_visual());
    return MESSAGE_SUCCESS;
}

extern "C" message_code vscreen_destroy_image(int unit) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    // A unit with no screen is raised by the check, yet the status returned is success.
    if (s == nullptr) return MESSAGE_SUCCESS;
    message_code status = MESSAGE_SUCCESS;
    if (s->owned_blocks != 0) status = qor_free(s->pixels);
    // Done even when qor_free fails, so the slot is released whatever status is returned.
    s->pixels = nullptr;
    s->byte_size = 0;
    s->owned_blocks = 0;
    return status;
}

extern "C" vscreen_info* vscreen_valid_unit(int unit) noexcept {
    vscreen_info* s = screen_of(unit);
    if (s == nullptr) raise(msg::kNoUnit);
    return s;
}

extern "C" std::int16_t lvscreen_valid_unit(int unit) noexcept {
    return vscreen_valid_unit(unit) != nullptr ? 1 : 0;
}

extern "C" std::uint32_t* VscreenGetDataPointer(int unit, int x, int y) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return nullptr;
    // A point outside raises and yields the first pixel, not null; vscreen_get_pointer returns
    // null for it and raises nothing.
    if (!inside(*s, x, y)) {
        raise(msg::kOutside);
        return s->pixels;
    }
    // Rows follow each other without padding: on a screen 640 wide, (3, 2) is pixel 1283.
    return s->pixels + static_cast<std::size_t>(y) * s->width + static_cast<std::size_t>(x);
}

extern "C" std::uint32_t* vscreen_get_pointer(int unit, int x, int y) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || !inside(*s, x, y)) return nullptr;
    return s->pixels + static_cast<std::size_t>(y) * s->width + static_cast<std::size_t>(x);
}

extern "C" void vscreen_get_size(int unit, int* width, int* height) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    // The caller's width and height stay untouched here.
    if (s == nullptr) return;
    if (width != nullptr) *width = static_cast<int>(s->width);
    if (height != nullptr) *height = static_cast<int>(s->height);
}

extern "C" void VscreenGetVisualInfo(int unit, XVisualInfo* out) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    if (s != nullptr && out != nullptr) *out = s->visual;
}

extern "C" void VscreenSetVisualInfo(int unit, const XVisualInfo* visual) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s != nullptr && visual != nullptr) set_visual(*s, *visual);
}

extern "C" void VscreenCopyVisualInfo(int dst, int src) noexcept {
    vscreen_info* d = vscreen_valid_unit(dst);
    if (d == nullptr) return;
    const vscreen_info* s = vscreen_valid_unit(src);
    if (s == nullptr) return;
    // Copied first because dst and src may be the same unit, and set_visual writes to the
    // destination while reading its argument by reference.
    const XVisualInfo v = s->visual;
    set_visual(*d, v);
}
