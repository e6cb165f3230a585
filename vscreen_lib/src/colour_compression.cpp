// Reduction of a colour table and its indexes to the cells of a colormap:
// renumbering, merging of equal colours, then a uniform red-green-blue grid
// whose resolution a six-pass bisection finds.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "detail/colour_table.hpp"
#include "detail/messages.hpp"
#include "vscreen.h"

namespace zarn::vscreen::detail {

// Reduces a colour table of four-byte entries to a limited number of colours and rewrites the
// indexes to match. The entry point forces its limits into range and hands them to a Compression,
// which marks the entries in use, numbers them densely and stops at the first stage that fits:
// nothing to do, renumbering, merging equal colours, or averaging over a grid. The stages share
// one map from old entry to new number; table and indexes are written only once that map is final.
// Entries below first keep their places throughout.
void compact_color_table(unsigned char* table, int length, const std::uint16_t* numbers,
                         const bool* used) noexcept {
    std::array<std::uint32_t, kMaxColours> buffer{};
    const auto n = static_cast<std::size_t>(std::clamp(length, 0, kMaxColours));
    for (std::size_t i = 0; i < kMaxColours; ++i) {
        if (!used[i] || numbers[i] >= n) continue;
        // An entry beyond the table has no colour: all zero.
        std::uint32_t v = 0;
        if (i < n) std::memcpy(&v, table + 4 * i, 4);
        buffer[numbers[i]] = v;
    }
    // Slots that received no entry are cleared too, since the whole table is replaced from the
    // zeroed buffer.
    std::memcpy(table, buffer.data(), 4 * n);
}

} // namespace zarn::vscreen::detail

namespace {

using zarn::vscreen::detail::kMaxColours;
namespace msg = zarn::vscreen::msg;

// Enough for the finest grid tried, s = 63: 47 x 63 x 31 = 91791 cells.
constexpr std::size_t kGridCells = 98304;

// box means something only while count is not zero.
struct Cell {
    std::uint16_t count;
    std::uint16_t box;
};

struct Box {
    std::uint32_t count, red, green, blue;
};

// Green gets s levels, red three quarters and blue half of that. For s = 32 and the colour 255,
// 128, 64 the levels are 23, 16 and 4, so the cell is (23 * 32 + 16) * 16 + 4 = 12036. For s of 0
// or 1 there are no blue levels and every colour falls into cell 0.
unsigned cell_of(const unsigned char* c, unsigned s) {
    const unsigned red_levels = 3 * s / 4;
    const unsigned blue_levels = s / 2;
    const unsigned r = c[0] * red_levels / 256;
    const unsigned g = c[1] * s / 256;
    const unsigned b = c[2] * blue_levels / 256;
    return (r * s + g) * blue_levels + b;
}

// Holds one reduction; the caller's arrays are borrowed, not owned. It relies on 0 <= first <
// limit <= length <= kMaxColours, which the entry point establishes.
class Compression {
public:
    Compression(std::uint16_t* indexes, std::int32_t count, unsigned char* table, int length, int first,
                int limit)
        : idx_(indexes), count_(indexes == nullptr ? 0 : std::max(count, 0)), table_(table), length_(length),
          first_(first), limit_(limit) {}

    std::int32_t run() {
        mark_used();
        int n = number_densely();
        // Kept from before the merging, as the result when quantise gets no memory and the table
        // still has all its entries.
        in_use_ = n;
        // Every entry in use already lies below the limit, so table and indexes stay untouched.
        if (highest_ < limit_) return highest_;
        if (n <= limit_) return renumber_and_compact(n);
        n -= merge_equal_colours();
        if (n <= limit_) return renumber_and_compact(n);
        return quantise(n);
    }

private:
    // An index too large for the map counts as entry 0, both when marking and when rewriting, so
    // the two agree.
    static std::size_t entry_of(std::uint16_t v) { return v >= kMaxColours ? 0 : v; }

    // Bytes of an entry; entries beyond the table read as black.
    const unsigned char* colour(std::size_t i) const {
        return i < static_cast<std::size_t>(length_) ? table_ + 4 * i : kBlack;
    }

    void mark_used() {
        for (std::int32_t k = 0; k < count_; ++k) used_[entry_of(idx_[k])] = true;
        // The reserved entries count as used even if no pixel names them; being the lowest, they
        // are numbered as themselves.
        for (int i = 0; i < first_; ++i) used_[static_cast<std::size_t>(i)] = true;
    }

    // Entries 2, 5 and 9 in use become 0, 1 and 2, with highest_ 9.
    int number_densely() {
        int next = 0;
        for (std::size_t i = 0; i < kMaxColours; ++i) {
            if (!used_[i]) continue;
            number_[i] = static_cast<std::uint16_t>(next++);
            highest_ = static_cast<int>(i);
        }
        return next;
    }

    void rewrite_indexes() {
        for (std::int32_t k = 0; k < count_; ++k) idx_[k] = number_[entry_of(idx_[k])];
    }

    int renumber_and_compact(int n) {
        rewrite_indexes();
        zarn::vscreen::detail::compact_color_table(table_, length_, number_.data(), used_.data());
        return n;
    }

    // Merges each entry into the lowest earlier entry of the same colour and
    // closes the gap in the numbers, also for entries in use beyond the
    // table, so that the numbers stay dense.
    int merge_equal_colours() {
        int merges = 0;
        for (int j = length_ - 1; j > first_; --j) {
            const auto uj = static_cast<std::size_t>(j);
            if (!used_[uj]) continue;
            for (int k = first_; k < j; ++k) {
                const auto uk = static_cast<std::size_t>(k);
                // Only red, green and blue are compared; a difference in the fourth byte does not
                // prevent a merge.
                if (!used_[uk] || std::memcmp(table_ + 4 * uk, table_ + 4 * uj, 3) != 0) continue;
                const std::uint16_t o = number_[uj];
                number_[uj] = number_[uk];
                // If entries 0 to 3 are in use and 1 and 2 are equal, 2 takes number 1 and entry 3
                // drops from 3 to 2.
                for (std::size_t a = uj + 1; a < kMaxColours; ++a) {
                    if (number_[a] > o) --number_[a];
                }
                ++merges;
                break;
            }
        }
        return merges;
    }

    // Takes the colours from first_ on, numbered first_ to n - 1, and fits them into the limit_ -
    // first_ places left.
    int quantise(int n) {
        const auto m = static_cast<std::size_t>(n - first_);
        const auto avail = static_cast<unsigned>(limit_ - first_);
        std::unique_ptr<std::uint32_t[]> list(new (std::nothrow) std::uint32_t[m]);
        std::unique_ptr<std::uint16_t[]> box_of(new (std::nothrow) std::uint16_t[m]);
        std::unique_ptr<Cell[]> grid(new (std::nothrow) Cell[kGridCells]);
        std::unique_ptr<Box[]> boxes(new (std::nothrow) Box[m]);
        if (!list || !box_of || !grid || !boxes) {
            // Nothing changed: the caller's table and indexes stay as given.
            qor_signal(errno_to_message_va(ENOMEM, 1, "%s", "VscreenCompressColors2()"));
            return in_use_;
        }
        // The copy lets the averages overwrite the table later without destroying colours still to
        // be read.
        for (std::size_t q = static_cast<std::size_t>(first_); q < kMaxColours; ++q) {
            if (used_[q]) std::memcpy(&list[number_[q] - first_], colour(q), 4);
        }
        const auto bytes_of = [&](std::size_t e) { return reinterpret_cast<const unsigned char*>(&list[e]); };
        const auto clear_grid = [&] { std::memset(grid.get(), 0, kGridCells * sizeof(Cell)); };

        clear_grid();
        unsigned t = 0;
        // Tries s = 32, then adds or leaves out 16, 8, 4, 2 and 1. t only takes a resolution whose
        // cells fitted, and its start of 0 puts everything in one cell, which fits because avail
        // is at least 1.
        for (unsigned step = 32; step > 0; step /= 2) {
            const unsigned s = t + step;
            unsigned cells = 0;
            for (std::size_t e = 0; e < m; ++e) {
                Cell& c = grid[cell_of(bytes_of(e), s)];
                if (c.count++ == 0) ++cells;
            }
            if (cells <= avail) t = s;
            // Also needed after the last pass: the loop that opens boxes expects zero counts.
            clear_grid();
        }

        std::size_t opened = 0;
        for (std::size_t e = 0; e < m; ++e) {
            const unsigned char* c = bytes_of(e);
            Cell& cell = grid[cell_of(c, t)];
            // The first colour in a cell opens its box, so boxes are numbered in order of
            // appearance and never exceed the m allocated.
            if (cell.count++ == 0) {
                cell.box = static_cast<std::uint16_t>(opened);
                boxes[opened++] = Box{};
            }
            Box& b = boxes[cell.box];
            box_of[e] = cell.box;
            ++b.count;
            b.red += c[0];
            b.green += c[1];
            b.blue += c[2];
        }
        for (std::size_t b = 0; b < opened; ++b) {
            const std::size_t at = static_cast<std::size_t>(first_) + b;
            if (at >= static_cast<std::size_t>(length_)) break;
            unsigned char* out = table_ + 4 * at;
            const Box& x = boxes[b];
            // Adding half the count rounds to nearest: a sum of 5 over 2 colours gives 3. The
            // count is at least 1, as a box is opened by a colour.
            out[0] = static_cast<unsigned char>((x.red + x.count / 2) / x.count);
            out[1] = static_cast<unsigned char>((x.green + x.count / 2) / x.count);
            out[2] = static_cast<unsigned char>((x.blue + x.count / 2) / x.count);
            out[3] = bytes_of(b)[3];
        }
        // Goes from old number to box to new number, so entries merged earlier share a box. Table
        // entries after the last box keep their old bytes.
        for (std::size_t q = static_cast<std::size_t>(first_); q < kMaxColours; ++q) {
            if (used_[q]) number_[q] = static_cast<std::uint16_t>(first_ + box_of[number_[q] - first_]);
        }
        rewrite_indexes();
        return first_ + static_cast<int>(opened);
    }

    static constexpr unsigned char kBlack[4] = {};

    std::uint16_t* idx_;
    std::int32_t count_;
    unsigned char* table_;
    int length_;
    int first_;
    int limit_;
    // Highest entry in use, in the old numbering; 0 if there is none.
    int highest_ = 0;
    int in_use_ = 0;
    std::array<bool, kMaxColours> used_{};
    // New number of each entry; meaningful only where used_ is set.
    std::array<std::uint16_t, kMaxColours> number_{};
};

} // namespace

// Bad arguments are reported and forced into range rather than refused, except when there is no
// table to work on. Null indexes or a count of 0 or less change nothing, as only the entries below
// first are then in use.
extern "C" std::int32_t VscreenCompressColors2(std::uint16_t* indexes, std::int32_t count,
                                               unsigned char* table, std::int32_t length, std::int32_t first,
                                               std::int32_t limit) noexcept {
    // The order matters: limit is bounded first, then checked against length, and first is checked
    // last against the final limit.
    if (limit > kMaxColours) {
        qor_signal_va(msg::kBadLimits, 2, first, limit);
        limit = kMaxColours;
    } else if (limit < 1) {
        qor_signal_va(msg::kBadLimits, 2, first, limit);
        limit = 1;
    }
    if (limit > length) {
        std::fputs("Insufficient colormap\n", stderr);
        // A negative length is no table either.
        if (length <= 0 || table == nullptr) return 0;
        limit = length;
    } else if (length > kMaxColours) {
        std::fputs("Colormap overflow\n", stderr);
        length = kMaxColours;
    }
    if (first >= limit) {
        qor_signal_va(msg::kBadLimits, 2, first, limit);
        // Leaves one place free for the colours that may be changed.
        first = limit - 1;
    } else if (first < 0) {
        qor_signal_va(msg::kBadLimits, 2, first, limit);
        first = 0;
    }
    return Compression(indexes, count, table, length, first, limit).run();
}
