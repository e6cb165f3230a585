// Flood fill by class codes, recolouring of one class, and drop shadows.
// The fill walks straight lines with an explicit stack of fixed size: a
// walker turns clockwise as soon as that side is open and leaves an entry
// for the counter-clockwise side of every pixel it paints.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>

#include "detail/messages.hpp"
#include "detail/screen_state.hpp"
#include "qor_files.h"

namespace {

using namespace zarn::vscreen::detail;
namespace msg = zarn::vscreen::msg;

enum Direction : std::uint32_t { kLeft = 0, kRight = 1, kDown = 2, kUp = 3 };

constexpr std::uint32_t kClassMask = 0xFF000000u;
// A compaction that frees no more than this many entries halves the stack.
constexpr std::size_t kEnoughFreed = 500;

template <bool Across>
class Fill {
public:
    Fill(std::uint32_t* pixels, std::size_t width, std::size_t height, vscreen_fill_entry* stack,
         std::size_t capacity, std::uint32_t value, std::uint32_t class_top) noexcept
        : px_(pixels), w_(width), n_(width * height), stack_(stack), cap_(capacity), value_(value),
          class_(class_top & kClassMask) {}

    bool open(std::size_t i) const noexcept {
        const std::uint32_t p = px_[i];
        if constexpr (Across) {
            return (p & kClassMask) == class_;
        } else {
            return (p & kClassMask) != class_ && p != value_;
        }
    }

    // The start test: the pixels above and below and the ones just after and
    // before in memory (across row ends), as far as they lie in the buffer.
    bool neighbours_open(std::size_t i) const noexcept {
        if (i + w_ < n_ && !open(i + w_)) return false;
        if (i >= w_ && !open(i - w_)) return false;
        if (i + 1 < n_ && !open(i + 1)) return false;
        if (i >= 1 && !open(i - 1)) return false;
        return true;
    }

    std::uint32_t run(std::size_t start) noexcept {
        const std::size_t x = start % w_;
        px_[start] = value_;
        push(start, x, kUp);
        push(start, x, kRight);
        push(start, x, kDown);
        push(start, x, kLeft);
        while (top_ > 0) {
            const vscreen_fill_entry e = stack_[--top_];
            walk(e.index, e.column, static_cast<Direction>(e.direction & 3u));
        }
        return panics_;
    }

private:
    // p is the walker's pixel and x its column, carried along so that no
    // step divides.
    void walk(std::size_t p, std::size_t x, Direction d) noexcept {
        const std::size_t last = w_ - 1;
        for (;;) {
            switch (d) {
            case kDown: {
                if (p < w_) return;
                const std::size_t q = p - w_;
                if (!open(q)) return;
                px_[q] = value_;
                push(q, x, kRight);
                if (x != 0 && open(q - 1)) {
                    push(q, x, kDown);
                    d = kLeft;
                }
                p = q;
                break;
            }
            case kLeft: {
                if (x == 0) return;
                const std::size_t q = p - 1;
                if (!open(q)) return;
                px_[q] = value_;
                --x;
                push(q, x, kDown);
                if (q + w_ < n_ && open(q + w_)) {
                    push(q, x, kLeft);
                    d = kUp;
                }
                p = q;
                break;
            }
            case kUp: {
                const std::size_t q = p + w_;
                if (q >= n_ || !open(q)) return;
                px_[q] = value_;
                push(q, x, kLeft);
                if (x != last && open(q + 1)) {
                    push(q, x, kUp);
                    d = kRight;
                }
                p = q;
                break;
            }
            case kRight: {
                if (x == last) return;
                const std::size_t q = p + 1;
                if (!open(q)) return;
                px_[q] = value_;
                ++x;
                push(q, x, kUp);
                if (q >= w_ && open(q - w_)) {
                    push(q, x, kRight);
                    d = kDown;
                }
                p = q;
                break;
            }
            }
        }
    }

    void push(std::size_t i, std::size_t x, Direction d) noexcept {
        stack_[top_++] = {static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(d),
                          static_cast<std::uint16_t>(x)};
        if (top_ == cap_) overflow();
    }

    // Drops the entries whose next pixel is no longer open; when that frees
    // too little, keeps every second entry of the whole storage (stale
    // entries above the kept ones included) and counts a panic.
    void overflow() noexcept {
        // Without branches: the entries are many and their outcome random.
        const std::ptrdiff_t step[4] = {-1, 1, -static_cast<std::ptrdiff_t>(w_),
                                        static_cast<std::ptrdiff_t>(w_)};
        const auto n = static_cast<std::ptrdiff_t>(n_);
        std::size_t kept = 0;
        for (std::size_t k = 0; k < top_; ++k) {
            const vscreen_fill_entry e = stack_[k];
            const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(e.index) + step[e.direction & 3u];
            const bool in = next >= 0 && next < n;
            const bool keep = in && open(static_cast<std::size_t>(in ? next : 0));
            // Only kept entries are written: the slots above them keep what
            // they held, which the halving below may take up again.
            stack_[kept] = keep ? e : stack_[kept];
            kept += keep;
        }
        if (top_ - kept > kEnoughFreed) {
            top_ = kept;
            return;
        }
        const std::size_t half = cap_ / 2;
        for (std::size_t k = 0; k < half; ++k) stack_[k] = stack_[2 * k];
        top_ = half;
        ++panics_;
    }

    std::uint32_t* px_;
    std::size_t w_;
    std::size_t n_;
    vscreen_fill_entry* stack_;
    std::size_t cap_;
    std::size_t top_ = 0;
    std::uint32_t value_;
    std::uint32_t class_;
    std::uint32_t panics_ = 0;
};

template <bool Across>
std::uint32_t fill(std::uint32_t* pixels, std::size_t width, std::size_t height, vscreen_fill_entry* stack,
                   std::size_t capacity, std::uint32_t value, std::uint32_t class_top, std::size_t start,
                   bool start_test) noexcept {
    Fill<Across> f(pixels, width, height, stack, capacity, value, class_top);
    if (!f.open(start) || (start_test && !f.neighbours_open(start))) return 0;
    return f.run(start);
}

// The process's fill stack, obtained by the first fill and kept.
vscreen_fill_entry* g_stack = nullptr;

// One pass over the pixels of a class.
template <typename Value>
void recolour(vscreen_info& s, std::uint32_t class_code, Value value_at) noexcept {
    const std::uint32_t cls = (class_code & 0xFFu) << 24;
    std::uint32_t* p = s.pixels;
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x, ++p) {
            if ((*p & kClassMask) == cls) *p = value_at(x, y);
        }
    }
}

} // namespace

extern "C" std::uint32_t fill_region_kernel(std::uint32_t* pixels, int width, int height,
                                            vscreen_fill_entry* stack, std::uint32_t stack_bytes,
                                            std::uint32_t fill_value, std::uint32_t class_top,
                                            std::uint32_t start, std::uint32_t* panics,
                                            std::uint32_t flags) noexcept {
    std::uint32_t count = 0;
    const std::size_t capacity = stack_bytes / sizeof(vscreen_fill_entry);
    // Below four entries the seed's own pushes could not be held; columns
    // travel in 16 bits.
    if (pixels != nullptr && stack != nullptr && width > 0 && width <= 0xFFFF && height > 0 &&
        capacity >= 4 && start < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        const auto w = static_cast<std::size_t>(width);
        const auto h = static_cast<std::size_t>(height);
        const bool test = (flags & VSCREEN_FILL_START_TEST) != 0;
        count = (flags & VSCREEN_FILL_ACROSS) != 0
                    ? fill<true>(pixels, w, h, stack, capacity, fill_value, class_top, start, test)
                    : fill<false>(pixels, w, h, stack, capacity, fill_value, class_top, start, test);
    }
    if (panics != nullptr) *panics = count;
    return count;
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

extern "C" void vscreen_color_region(int unit, std::uint32_t class_code, const std::uint32_t* tile) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || tile == nullptr) return;
    recolour(*s, class_code,
             [tile](std::uint32_t x, std::uint32_t y) { return tile[(y % 24) * 24 + x % 24]; });
}

extern "C" void vscreen_replace_color(int unit, std::uint32_t class_code, std::uint32_t value) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    recolour(*s, class_code, [value](std::uint32_t, std::uint32_t) { return value; });
}

extern "C" void drop_shadow_kernel(std::uint32_t* pixels, int width, int x0, int y0, int x1, int y1,
                                   std::uint32_t ground_top, std::uint32_t shadow, std::uint32_t other_top,
                                   int size) noexcept {
    if (size <= 0 || pixels == nullptr) return;
    const int n = size > 3 ? 3 : size;
    const std::uint32_t ground = ground_top & kClassMask;
    const std::uint32_t other = other_top & kClassMask;
    const std::ptrdiff_t w = width;
    for (int b = y0 + n + 1; b <= y1 - n - 1; ++b) {
        for (int i = x0 + n; i <= x1 - n - 2; ++i) {
            std::uint32_t* const p = pixels + static_cast<std::ptrdiff_t>(b) * w + i;
            // Offsets are (columns, rows); negative rows lie below.
            const auto at = [p, w](int dx, int dy) -> std::uint32_t& { return p[dy * w + dx]; };
            const auto solid = [&](int dx, int dy) {
                const std::uint32_t v = at(dx, dy);
                const std::uint32_t c = v & kClassMask;
                return c != ground && c != other && v != shadow;
            };
            const auto shade = [&](int dx, int dy) {
                std::uint32_t& v = at(dx, dy);
                if ((v & kClassMask) == ground) v = shadow;
            };
            if (!solid(0, 0)) continue;
            bool deep = false;
            if (solid(1, -1)) {
                if (solid(2, -2)) continue;
                deep = true;
            }
            if (!solid(-1, 0) || !solid(1, 0) || !solid(0, -1) || !solid(0, 1)) continue;
            shade(1, -2);
            shade(2, -1);
            const bool lower_left = solid(-1, -1);
            if (lower_left) shade(0, -2);
            const bool upper_right = solid(1, 1);
            if (upper_right) shade(2, 0);
            if (deep) {
                shade(2, -2);
            } else {
                shade(1, -1);
            }
            if (n == 1 || !lower_left || !upper_right || !solid(-1, 1)) continue;
            shade(1, -3);
            shade(2, -3);
            shade(2, -2);
            shade(3, -1);
            shade(3, -2);
            if (deep) shade(3, -3);
            if (n == 2 || !solid(-2, 0) || !solid(-2, 1) || !solid(-1, 2) || !solid(0, 2)) continue;
            shade(2, -4);
            shade(3, -4);
            shade(4, -3);
            if (deep) shade(4, -4);
        }
    }
}

extern "C" void vscreen_drop_shadows(int unit, int x, int y, int w, int h, std::uint32_t ground_class,
                                     std::uint32_t shadow, std::uint32_t other_class, int size) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    const long long right = static_cast<long long>(x) + w - 1;
    const long long top = static_cast<long long>(y) + h - 1;
    if (!inside(*s, x, y) || !inside(*s, right, top)) return;
    if (!(static_cast<long long>(size) + 4 < w && static_cast<long long>(size) + 4 < h)) return;
    drop_shadow_kernel(s->pixels, static_cast<int>(s->width), x, y, static_cast<int>(right),
                       static_cast<int>(top), (ground_class & 0xFFu) << 24, shadow,
                       (other_class & 0xFFu) << 24, size);
}
