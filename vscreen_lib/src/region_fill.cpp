// Flood fill by class codes: the fill of the public entries in the widest
// form of its scans this build has, the plain scans (a pixel or an entry at
// a time) and the process's fill stack. The walk is region_fill.hpp's, the
// open map region_fill_map.hpp's, the SSE2 scans region_fill_sse2.cpp's.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>

#include "detail/kernels.hpp"
#include "detail/messages.hpp"
#include "detail/screen_state.hpp"
#include "qor_files.h"
#include "region_fill.hpp"
#include "zarn/common/cpu_features.hpp"

namespace zarn::vscreen::detail::flood {

MapStore& map_store() noexcept {
    thread_local MapStore store;
    return store;
}

namespace {

// The scans a pixel or an entry at a time; the vector forms do the same
// over several at once.
struct PlainScans {
    // Whether the pixels p[0 .. 7] are open, as the bits of a byte.
    template <bool Across>
    static std::uint64_t open8(const std::uint32_t* p, std::uint32_t cls, std::uint32_t value) noexcept {
        std::uint64_t m = 0;
        for (unsigned c = 0; c < 8; ++c) m |= std::uint64_t{open_pixel<Across>(p[c], cls, value)} << c;
        return m;
    }
    static void prefetch(const std::uint32_t*, std::size_t) noexcept {}
    static void fence() noexcept {}
    // Stores nothing: the pixels are painted one by one.
    static bool stream8(std::uint32_t*, std::uint32_t, bool) noexcept { return false; }
    // Lays no entry: the fill lays them one by one.
    static std::size_t lay_pairs(vscreen_fill_entry*, std::uint64_t, std::uint64_t, std::size_t) noexcept {
        return 0;
    }
    // Compares no entry: the fill compares them one by one.
    static bool run_pairs(const vscreen_fill_entry*, std::uint64_t, std::size_t, std::size_t&,
                          std::uint64_t&) noexcept {
        return false;
    }
};

} // namespace

} // namespace zarn::vscreen::detail::flood

namespace {

using namespace zarn::vscreen::detail;
namespace flood = zarn::vscreen::detail::flood;
namespace msg = zarn::vscreen::msg;

// The process's fill stack, obtained by the first fill and kept.
vscreen_fill_entry* g_stack = nullptr;

} // namespace

namespace zarn::vscreen::detail {

std::uint32_t fill_region(Kernel form, std::uint32_t* pixels, int width, int height,
                          vscreen_fill_entry* stack, std::uint32_t stack_bytes, std::uint32_t fill_value,
                          std::uint32_t class_top, std::uint32_t start, std::uint32_t* panics,
                          std::uint32_t flags) noexcept {
    auto in = flood::checked_fill<flood::PlainScans>;
    if constexpr (common::kX86Kernels) {
        if (form != Kernel::kPlain) in = flood::checked_fill_sse2;
    }
    return in(pixels, width, height, stack, stack_bytes, fill_value, class_top, start, panics, flags);
}

} // namespace zarn::vscreen::detail

extern "C" std::uint32_t fill_region_kernel(std::uint32_t* pixels, int width, int height,
                                            vscreen_fill_entry* stack, std::uint32_t stack_bytes,
                                            std::uint32_t fill_value, std::uint32_t class_top,
                                            std::uint32_t start, std::uint32_t* panics,
                                            std::uint32_t flags) noexcept {
    return zarn::vscreen::detail::fill_region(kBestFillKernel, pixels, width, height, stack, stack_bytes,
                                              fill_value, class_top, start, panics, flags);
}

extern "C" void vscreen_fill_region(int unit, int x, int y, std::uint32_t class_code,
                                    std::uint32_t flags) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    if (g_stack == nullptr) {
        void* block = nullptr;
        const message_code got = qor_malloc(VSCREEN_FILL_STACK_ENTRIES * sizeof(vscreen_fill_entry), &block);
        if (got != MESSAGE_SUCCESS) {
            raise(got);
            return;
        }
        g_stack = static_cast<vscreen_fill_entry*>(block);
    }
    const std::uint32_t cls = (class_code & 0xFFu) << 24;
    if ((flags & VSCREEN_FILL_ACROSS) != 0 && (s->foreground & kClassMask) == cls) return;
    // A seed outside the window fills nothing (not the corner pixel).
    if (!inside(*s, x, y)) {
        raise(msg::kOutside);
        return;
    }
    const auto start =
        static_cast<std::uint32_t>(static_cast<std::size_t>(y) * s->width + static_cast<std::size_t>(x));
    std::uint32_t panics = 0;
    fill_region_kernel(s->pixels, static_cast<int>(s->width), static_cast<int>(s->height), g_stack,
                       VSCREEN_FILL_STACK_ENTRIES * sizeof(vscreen_fill_entry), s->foreground, cls, start,
                       &panics, flags);
    if (panics != 0) qor_signal_va(msg::kFillPanics, 1, panics);
}
