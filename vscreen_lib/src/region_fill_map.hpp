// The open map of a region fill: one bit per pixel, set while the pixel is
// open, a 64-bit word for each square of 8 x 8 pixels (a byte per row),
// built from the pixels by units of 8 rows and 512 columns as the fill
// reaches them, and the storage of the map kept by each thread from fill
// to fill. The fill clears the bits of the pixels it paints and writes the
// pixels from the map when it leaves it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detail/pixel_math.hpp"

namespace zarn::vscreen::detail::flood {

// The open map of the largest screen it serves, in 64-bit words.
constexpr std::size_t kMaxMapWords = std::size_t{1} << 21;

inline std::uint64_t low_bits(std::size_t k) noexcept {
    return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1;
}

// Slots [start, start + length) of the stack known to hold a run of entries,
// each the one before stepped on by step as a 64-bit word, from first to last.
struct Segment {
    std::uint32_t start;
    std::uint32_t length;
    std::uint64_t step;
    std::uint64_t first;
    std::uint64_t last;
};

// Storage of the open map and its built flags, and of the fill's known
// runs; the flags are all clear between fills.
struct MapStore {
    std::uint64_t* words = nullptr;
    std::size_t word_capacity = 0;
    std::uint8_t* built = nullptr;
    std::size_t unit_capacity = 0;
    Segment* segments = nullptr;
    std::size_t segment_capacity = 0;
    MapStore() = default;
    MapStore(const MapStore&) = delete;
    MapStore& operator=(const MapStore&) = delete;
    ~MapStore() {
        std::free(words);
        std::free(built);
        std::free(segments);
    }
    bool reserve(std::size_t word_count, std::size_t units, std::size_t segment_count) noexcept {
        if (word_count > word_capacity) {
            std::free(words);
            words = static_cast<std::uint64_t*>(std::malloc(word_count * sizeof(std::uint64_t)));
            word_capacity = words != nullptr ? word_count : 0;
            if (words == nullptr) return false;
        }
        if (units > unit_capacity) {
            std::free(built);
            built = static_cast<std::uint8_t*>(std::calloc(units, 1));
            unit_capacity = built != nullptr ? units : 0;
            if (built == nullptr) return false;
        }
        if (segment_count > segment_capacity) {
            std::free(segments);
            segments = static_cast<Segment*>(std::malloc(segment_count * sizeof(Segment)));
            segment_capacity = segments != nullptr ? segment_count : 0;
            if (segments == nullptr) return false;
        }
        return true;
    }
};

// This thread's store, kept from fill to fill.
MapStore& map_store() noexcept;

// Whether pixel p is open to a fill of value over pixels of the class
// bits cls (Across) or up to them (not Across).
template <bool Across>
inline bool open_pixel(std::uint32_t p, std::uint32_t cls, std::uint32_t value) noexcept {
    if constexpr (Across) {
        return (p & kClassMask) == cls;
    } else {
        return (p & kClassMask) != cls && p != value;
    }
}

// The map of a fill of value over the pixels (width x height) open by
// open_pixel<Across> with the class bits cls; Scans the form of its scans
// of the pixels.
template <bool Across, class Scans>
class OpenMap {
public:
    // The longest stretch of a row or a column read at once.
    static constexpr std::size_t kSpan = 56;

    OpenMap(std::uint32_t* pixels, std::size_t width, std::size_t height, std::uint32_t value,
            std::uint32_t cls) noexcept
        : px_(pixels), w_(width), h_(height), value_(value), class_(cls),
          tiles_across_(stride_for((width + 7) / 8)), units_across_((width + kUnitWidth - 1) / kUnitWidth) {}

    // Takes up the map with room for segment_count known runs (returned),
    // unless the screen is too large for it or painting leaves a pixel
    // open: nullptr then.
    Segment* take_up(std::size_t segment_count) noexcept {
        if (w_ * h_ > (std::size_t{1} << 26)) return nullptr;
        if constexpr (Across) {
            if ((value_ & kClassMask) == class_) return nullptr;
        }
        const std::size_t words = tiles_across_ * ((h_ + 7) / 8);
        if (words > kMaxMapWords) return nullptr;
        MapStore& m = map_store();
        if (!m.reserve(2 * words, units_across_ * ((h_ + 7) / 8), segment_count)) return nullptr;
        map_ = m.words;
        was_ = m.words + words;
        built_ = m.built;
        return m.segments;
    }

    // Whether pixel (x, y) is open, and its bit cleared.
    bool bit(std::size_t x, std::size_t y) noexcept {
        ready(x, y);
        return (word(x, y) >> ((y & 7) * 8 + (x & 7))) & 1u;
    }
    void clear(std::size_t x, std::size_t y) noexcept {
        word(x, y) &= ~(std::uint64_t{1} << ((y & 7) * 8 + (x & 7)));
    }
    // Bits of pixels x .. x + k - 1 of row y, 1 <= k <= kSpan, x + k <= width;
    // col_bits the same down a column, clear_row and clear_col clear them.
    std::uint64_t row_bits(std::size_t x, std::size_t y, std::size_t k) noexcept {
        ready(x, y);
        ready(x + k - 1, y);
        const std::size_t t0 = x >> 3;
        const std::size_t tiles = ((x + k - 1) >> 3) - t0 + 1;
        const std::uint64_t* wd = map_ + (y >> 3) * tiles_across_ + t0;
        const unsigned s = (y & 7) * 8;
        std::uint64_t v = 0;
        for (std::size_t t = 0; t < tiles; ++t) v |= ((wd[t] >> s) & 0xFFu) << (8 * t);
        return (v >> (x & 7)) & low_bits(k);
    }
    std::uint64_t col_bits(std::size_t x, std::size_t y, std::size_t k) noexcept {
        const std::size_t t0 = y >> 3;
        const std::size_t tiles = ((y + k - 1) >> 3) - t0 + 1;
        const std::uint64_t* wd = map_ + t0 * tiles_across_ + (x >> 3);
        const unsigned s = x & 7;
        std::uint64_t v = 0;
        for (std::size_t t = 0; t < tiles; ++t) {
            ready(x, (t0 + t) * 8);
            v |= gather(wd[t * tiles_across_] >> s) << (8 * t);
        }
        return (v >> (y & 7)) & low_bits(k);
    }
    void clear_row(std::size_t x, std::size_t y, std::size_t k) noexcept {
        const std::uint64_t all = low_bits(k) << (x & 7);
        std::uint64_t* wd = map_ + (y >> 3) * tiles_across_ + (x >> 3);
        const unsigned s = (y & 7) * 8;
        const std::size_t tiles = ((x + k - 1) >> 3) - (x >> 3) + 1;
        for (std::size_t t = 0; t < tiles; ++t) wd[t] &= ~(((all >> (8 * t)) & 0xFFu) << s);
    }
    void clear_col(std::size_t x, std::size_t y, std::size_t k) noexcept {
        const std::uint64_t all = low_bits(k) << (y & 7);
        std::uint64_t* wd = map_ + (y >> 3) * tiles_across_ + (x >> 3);
        const unsigned s = x & 7;
        const std::size_t tiles = ((y + k - 1) >> 3) - (y >> 3) + 1;
        for (std::size_t t = 0; t < tiles; ++t)
            wd[t * tiles_across_] &= ~(spread((all >> (8 * t)) & 0xFFu) << s);
    }
    // Writes the fill value into the pixels painted in the map: those open
    // when built and cleared since.
    void finish() noexcept {
        // Pixels by the million go past the caches, which they would only
        // wash out.
        const bool far = built_count_ >= kFarUnits;
        built_count_ = 0;
        for (std::size_t y = 0; y < h_; ++y) {
            for (std::size_t ux = 0; ux < units_across_; ++ux) {
                if (built_[(y >> 3) * units_across_ + ux] == 0) continue;
                const std::size_t x0 = ux * kUnitWidth;
                const std::size_t across = std::min<std::size_t>(kUnitWidth, w_ - x0);
                const std::size_t at = (y >> 3) * tiles_across_ + (x0 >> 3);
                const unsigned s = (y & 7) * 8;
                std::uint32_t* p = px_ + y * w_ + x0;
                for (std::size_t t = 0; t * 8 < across; ++t, p += 8) {
                    std::uint64_t paint = ((was_[at + t] & ~map_[at + t]) >> s) & 0xFFu;
                    if (paint == 0xFFu) {
                        paint8(p, far);
                    } else {
                        for (; paint != 0; paint &= paint - 1) p[std::countr_zero(paint)] = value_;
                    }
                }
            }
        }
        Scans::fence();
        std::memset(built_, 0, units_across_ * ((h_ + 7) / 8));
    }

private:
    // A unit's columns, a power of two.
    static constexpr unsigned kUnitShift = 9;
    static constexpr std::size_t kUnitWidth = std::size_t{1} << kUnitShift;
    // Units built (of 4096 pixels each) from which the painting at the end
    // bypasses the caches.
    static constexpr std::size_t kFarUnits = 256;

    // Rows of squares an odd number of cache lines apart, so that a column
    // of them does not crowd one cache set.
    static std::size_t stride_for(std::size_t tiles) noexcept {
        const std::size_t lines = (tiles + 7) / 8;
        return 8 * (lines | 1);
    }
    // Bits 0, 8, .. 56 of u as bits 0 .. 7, and back.
    static std::uint64_t gather(std::uint64_t u) noexcept {
        // Bit 8r lands on bit 56 + r; no other product reaches the top byte
        // and those below it sum to less than 2^56.
        return ((u & 0x0101010101010101u) * 0x0102040810204080u) >> 56;
    }
    static std::uint64_t spread(std::uint64_t u) noexcept {
        u = (u | u << 28) & 0x0000000F0000000Fu;
        u = (u | u << 14) & 0x0003000300030003u;
        return (u | u << 7) & 0x0101010101010101u;
    }
    std::uint64_t& word(std::size_t x, std::size_t y) noexcept {
        return map_[(y >> 3) * tiles_across_ + (x >> 3)];
    }
    void ready(std::size_t x, std::size_t y) noexcept {
        const std::size_t u = (y >> 3) * units_across_ + (x >> kUnitShift);
        if (built_[u] == 0) build(x >> kUnitShift, y >> 3);
    }
    __attribute__((noinline)) void build(std::size_t ux, std::size_t uy) noexcept {
        const std::size_t x0 = ux * kUnitWidth;
        const std::size_t y0 = uy * 8;
        const std::size_t across = std::min<std::size_t>(kUnitWidth, w_ - x0);
        const std::size_t up = std::min<std::size_t>(8, h_ - y0);
        std::uint64_t* wd = map_ + uy * tiles_across_ + (x0 >> 3);
        const std::size_t tiles = (across + 7) / 8;
        for (std::size_t t = 0; t < tiles; ++t) wd[t] = 0;
        const std::size_t whole = across / 8;
        for (std::size_t r = 0; r < up; ++r) Scans::prefetch(px_ + (y0 + r) * w_ + x0, across);
        for (std::size_t r = 0; r < up; ++r) {
            const std::uint32_t* p = px_ + (y0 + r) * w_ + x0;
            for (std::size_t t = 0; t < whole; ++t)
                wd[t] |= Scans::template open8<Across>(p + 8 * t, class_, value_) << (r * 8);
            for (std::size_t c = whole * 8; c < across; ++c) {
                wd[c >> 3] |= std::uint64_t{open_pixel<Across>(p[c], class_, value_)} << (r * 8 + (c & 7));
            }
        }
        std::memcpy(was_ + (wd - map_), wd, tiles * sizeof(std::uint64_t));
        built_[uy * units_across_ + ux] = 1;
        ++built_count_;
    }
    // The fill value into p[0 .. 7]; far: past the caches where it can.
    void paint8(std::uint32_t* p, bool far) const noexcept {
        if (Scans::stream8(p, value_, far)) return;
        for (unsigned c = 0; c < 8; ++c) p[c] = value_;
    }

    std::uint32_t* px_;
    std::size_t w_;
    std::size_t h_;
    std::uint32_t value_;
    std::uint32_t class_;
    std::size_t tiles_across_;
    std::size_t units_across_;
    std::uint64_t* map_ = nullptr;
    // The map as built, before the fill cleared any bit.
    std::uint64_t* was_ = nullptr;
    std::size_t built_count_ = 0;
    std::uint8_t* built_ = nullptr;
};

} // namespace zarn::vscreen::detail::flood
