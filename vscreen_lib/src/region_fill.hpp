// The walk of a region fill by class codes: straight lines with an
// explicit stack of fixed size, a walker turning clockwise as soon as that
// side is open and leaving an entry for the counter-clockwise side of every
// pixel it paints. Where the stack holds long runs of entries (open
// ground), the fill goes on over the open map (region_fill_map.hpp) and
// paints the pixels at the end, step for step the same walk, so that the
// outcome does not change. A template over the form of its scans, made in
// region_fill.cpp (plain) and region_fill_sse2.cpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "detail/pixel_math.hpp"
#include "region_fill_map.hpp"
#include "vscreen.h"

namespace zarn::vscreen::detail::flood {

enum Direction : std::uint32_t { kLeft = 0, kRight = 1, kDown = 2, kUp = 3 };

constexpr std::size_t kEnoughFreed = 500;

inline std::uint64_t reversed(std::uint64_t v) noexcept {
    v = ((v >> 1) & 0x5555555555555555u) | ((v & 0x5555555555555555u) << 1);
    v = ((v >> 2) & 0x3333333333333333u) | ((v & 0x3333333333333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((v & 0x0F0F0F0F0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FF00FF00FFu) | ((v & 0x00FF00FF00FF00FFu) << 8);
    v = ((v >> 16) & 0x0000FFFF0000FFFFu) | ((v & 0x0000FFFF0000FFFFu) << 16);
    return (v >> 32) | (v << 32);
}

// Multiples of a width divided by it, without dividing.
class ExactDivider {
public:
    explicit ExactDivider(std::uint32_t d) noexcept : shift_(static_cast<unsigned>(std::countr_zero(d))) {
        const std::uint32_t odd = d >> shift_;
        std::uint32_t x = odd;
        for (int i = 0; i < 4; ++i) x *= 2u - odd * x;
        inverse_ = x;
    }
    std::uint32_t operator()(std::uint32_t m) const noexcept { return (m >> shift_) * inverse_; }

private:
    unsigned shift_;
    std::uint32_t inverse_ = 1;
};

// The fill of value from a start pixel over the pixels open by
// open_pixel<Across> (see OpenMap), with the stack of capacity entries;
// Scans the form of its scans of pixels and entries (a pixel or an entry
// at a time, or a vector form's eight pixels or two entries).
template <bool Across, class Scans>
class Fill {
public:
    Fill(std::uint32_t* pixels, std::size_t width, std::size_t height, vscreen_fill_entry* stack,
         std::size_t capacity, std::uint32_t value, std::uint32_t class_top) noexcept
        : px_(pixels), w_(width), h_(height), n_(width * height), stack_(stack), cap_(capacity),
          value_(value), class_(class_top & kClassMask), div_(static_cast<std::uint32_t>(width)),
          map_(pixels, width, height, value, class_top & kClassMask),
          along_(as_word(entry(1, kLeft, 1)) - as_word(entry(0, kLeft, 0))),
          upward_(as_word(entry(width, kLeft, 0)) - as_word(entry(0, kLeft, 0))) {}

    bool open_value(std::uint32_t p) const noexcept { return open_pixel<Across>(p, class_, value_); }
    bool open(std::size_t i) const noexcept { return open_value(px_[i]); }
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
            forget_above_top();
            std::size_t p = e.index;
            std::size_t x = e.column;
            auto d = static_cast<Direction>(e.direction & 3u);
            // A walker changes over between the pixels and the map as the
            // compactions find the stack in runs or not.
            for (;;) {
                if (leaving_) leave_map();
                const bool over = mapped_ ? walk_mapped(p, x, row_of(p, x), d) : walk(p, x, d);
                if (!over) break;
                p = resume_p_;
                x = resume_x_;
                d = resume_d_;
            }
        }
        if (mapped_) leave_map();
        return panics_;
    }

private:
    std::size_t row_of(std::size_t i, std::size_t x) const noexcept {
        return div_(static_cast<std::uint32_t>(i - x));
    }

    // The longest stretch of a row or a column of the map read at once.
    static constexpr std::size_t kSpan = OpenMap<Across, Scans>::kSpan;
    // Shorter runs of entries are tested one by one; longer ones are taken
    // in parts.
    static constexpr std::size_t kShortestRun = 4;
    static constexpr std::size_t kLongestRun = 8 * kSpan;

    void leave_map() noexcept {
        map_.finish();
        known_count_ = 0;
        mapped_ = false;
        leaving_ = false;
    }
    // Takes up the map, unless the screen is too large for it or painting
    // leaves a pixel open.
    bool start_map() noexcept {
        Segment* segments = map_.take_up(2 * (cap_ / 2 + 1));
        if (segments == nullptr) return false;
        known_ = segments;
        spare_ = segments + cap_ / 2 + 1;
        known_count_ = 0;
        mapped_ = true;
        return true;
    }

    // Runs of the walker over the map: the pixels it paints going straight
    // on (the next one open, the one on its turning side not), each leaving
    // its entry, as many as the stack holds short of full.
    std::size_t room() const noexcept { return cap_ - top_ - 1; }
    // Known runs: where the stack holds runs whose entries need no check at
    // the next compaction. Only pushes at the top and compactions write the
    // stack, and no entry is pushed twice, so a run whose first and last
    // slots hold what they held is whole; halvings forget them all, pops
    // those above the top.
    void note_run(std::size_t start, std::size_t length, std::uint64_t step) noexcept {
        const std::uint64_t last_word = as_word(stack_[start + length - 1]);
        if (known_count_ > 0) {
            Segment& last = known_[known_count_ - 1];
            if (last.start + last.length == start && last.step == step &&
                last.last + step == as_word(stack_[start])) {
                last.length += static_cast<std::uint32_t>(length);
                last.last = last_word;
                return;
            }
        }
        if (length < kShortestRun || known_count_ > cap_ / 2) return;
        known_[known_count_++] = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length), step,
                                  as_word(stack_[start]), last_word};
    }
    void forget_above_top() noexcept {
        while (known_count_ > 0) {
            Segment& last = known_[known_count_ - 1];
            if (last.start + last.length <= top_) return;
            if (last.start + kShortestRun <= top_) {
                last.length = static_cast<std::uint32_t>(top_ - last.start);
                last.last = as_word(stack_[top_ - 1]);
                return;
            }
            --known_count_;
        }
    }

    // Pushes k entries of a run, the first one given, each the one before
    // stepped on by step as a word.
    void lay(const vscreen_fill_entry& first, std::uint64_t step, std::size_t k) noexcept {
        vscreen_fill_entry* out = stack_ + top_;
        std::uint64_t v = as_word(first);
        std::size_t j = Scans::lay_pairs(out, v, step, k);
        v += j * step;
        for (; j < k; ++j, v += step) std::memcpy(out + j, &v, sizeof v);
        note_run(top_, k, step);
        top_ += k;
    }
    void run_right(std::size_t& p, std::size_t& x, std::size_t y) noexcept {
        // The first look stays within one square: most runs are short.
        std::size_t span = 8 - ((x + 1) & 7);
        for (;;) {
            const std::size_t k_max = std::min<std::size_t>({w_ - 1 - x, room(), span});
            if (k_max == 0) return;
            std::uint64_t go = map_.row_bits(x + 1, y, k_max);
            if (y > 0) go &= ~map_.row_bits(x + 1, y - 1, k_max);
            const auto k = static_cast<std::size_t>(std::countr_one(go));
            if (k == 0) return;
            map_.clear_row(x + 1, y, k);
            lay(entry(p + 1, kUp, x + 1), along_, k);
            p += k;
            x += k;
            if (k < k_max) return;
            span = kSpan;
        }
    }
    void run_left(std::size_t& p, std::size_t& x, std::size_t y) noexcept {
        // The first look stays within one square: most runs are short.
        std::size_t span = ((x - 1) & 7) + 1;
        for (;;) {
            const std::size_t k_max = std::min<std::size_t>({x, room(), span});
            if (k_max == 0) return;
            std::uint64_t go = map_.row_bits(x - k_max, y, k_max);
            if (y + 1 < h_) go &= ~map_.row_bits(x - k_max, y + 1, k_max);
            const auto k = static_cast<std::size_t>(std::countl_one(go << (64 - k_max)));
            if (k == 0) return;
            map_.clear_row(x - k, y, k);
            lay(entry(p - 1, kDown, x - 1), 0 - along_, k);
            p -= k;
            x -= k;
            if (k < k_max) return;
            span = kSpan;
        }
    }
    void run_down(std::size_t& p, std::size_t x, std::size_t& y) noexcept {
        // The first look stays within one square: most runs are short.
        std::size_t span = ((y - 1) & 7) + 1;
        for (;;) {
            const std::size_t k_max = std::min<std::size_t>({y, room(), span});
            if (k_max == 0) return;
            std::uint64_t go = map_.col_bits(x, y - k_max, k_max);
            if (x > 0) go &= ~map_.col_bits(x - 1, y - k_max, k_max);
            const auto k = static_cast<std::size_t>(std::countl_one(go << (64 - k_max)));
            if (k == 0) return;
            map_.clear_col(x, y - k, k);
            lay(entry(p - w_, kRight, x), 0 - upward_, k);
            p -= k * w_;
            y -= k;
            if (k < k_max) return;
            span = kSpan;
        }
    }
    void run_up(std::size_t& p, std::size_t x, std::size_t& y) noexcept {
        // The first look stays within one square: most runs are short.
        std::size_t span = 8 - ((y + 1) & 7);
        for (;;) {
            const std::size_t k_max = std::min<std::size_t>({h_ - 1 - y, room(), span});
            if (k_max == 0) return;
            std::uint64_t go = map_.col_bits(x, y + 1, k_max);
            if (x + 1 < w_) go &= ~map_.col_bits(x + 1, y + 1, k_max);
            const auto k = static_cast<std::size_t>(std::countr_one(go));
            if (k == 0) return;
            map_.clear_col(x, y + 1, k);
            lay(entry(p + w_, kLeft, x), upward_, k);
            p += k * w_;
            y += k;
            if (k < k_max) return;
            span = kSpan;
        }
    }

    // The walker over the map, step for step the one over the pixels; true
    // when the pixels take over on the way, its state then kept for them. A
    // run is tried only after a straight step.
    bool walk_mapped(std::size_t p, std::size_t x, std::size_t y, Direction d) noexcept {
        const std::size_t last = w_ - 1;
        for (;;) {
            if (leaving_) {
                resume_p_ = p;
                resume_x_ = x;
                resume_d_ = d;
                return true;
            }
            switch (d) {
            case kDown: {
                if (y == 0 || !map_.bit(x, y - 1)) return false;
                --y;
                map_.clear(x, y);
                p -= w_;
                push(p, x, kRight);
                if (x != 0 && map_.bit(x - 1, y)) {
                    push(p, x, kDown);
                    d = kLeft;
                    break;
                }
                if (!leaving_) run_down(p, x, y);
                break;
            }
            case kLeft: {
                if (x == 0 || !map_.bit(x - 1, y)) return false;
                --x;
                map_.clear(x, y);
                --p;
                push(p, x, kDown);
                if (y + 1 < h_ && map_.bit(x, y + 1)) {
                    push(p, x, kLeft);
                    d = kUp;
                    break;
                }
                if (!leaving_) run_left(p, x, y);
                break;
            }
            case kUp: {
                if (y + 1 >= h_ || !map_.bit(x, y + 1)) return false;
                ++y;
                map_.clear(x, y);
                p += w_;
                push(p, x, kLeft);
                if (x != last && map_.bit(x + 1, y)) {
                    push(p, x, kUp);
                    d = kRight;
                    break;
                }
                if (!leaving_) run_up(p, x, y);
                break;
            }
            case kRight: {
                if (x == last || !map_.bit(x + 1, y)) return false;
                ++x;
                map_.clear(x, y);
                ++p;
                push(p, x, kUp);
                if (y > 0 && map_.bit(x, y - 1)) {
                    push(p, x, kRight);
                    d = kDown;
                    break;
                }
                if (!leaving_) run_right(p, x, y);
                break;
            }
            }
        }
    }

    // The walker over the pixels; true when the map takes over on the way,
    // its state then kept for the walker over the map. p is the walker's
    // pixel and x its column, carried along so that no step divides.
    bool walk(std::size_t p, std::size_t x, Direction d) noexcept {
        const std::size_t last = w_ - 1;
        for (;;) {
            if (mapped_) {
                resume_p_ = p;
                resume_x_ = x;
                resume_d_ = d;
                return true;
            }
            switch (d) {
            case kDown: {
                if (p < w_) return false;
                const std::size_t q = p - w_;
                if (!open(q)) return false;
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
                if (x == 0) return false;
                const std::size_t q = p - 1;
                if (!open(q)) return false;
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
                if (q >= n_ || !open(q)) return false;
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
                if (x == last) return false;
                const std::size_t q = p + 1;
                if (!open(q)) return false;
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

    static vscreen_fill_entry entry(std::size_t i, Direction d, std::size_t x) noexcept {
        return {static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(x)};
    }
    void push(std::size_t i, std::size_t x, Direction d) noexcept {
        stack_[top_++] = entry(i, d, x);
        if (top_ == cap_) overflow();
    }

    // The pixel an entry's walker would step on, by index as the compaction
    // has it (across row ends); false when it lies outside the screen.
    bool next_of(const vscreen_fill_entry& e, std::size_t& nx, std::size_t& ny) const noexcept {
        const std::size_t x = e.column;
        const std::size_t y = row_of(e.index, x);
        switch (e.direction & 3u) {
        case kLeft:
            if (x > 0) {
                nx = x - 1;
                ny = y;
                return true;
            }
            nx = w_ - 1;
            ny = y - 1;
            return y > 0;
        case kRight:
            if (x + 1 < w_) {
                nx = x + 1;
                ny = y;
                return true;
            }
            nx = 0;
            ny = y + 1;
            return y + 1 < h_;
        case kDown:
            nx = x;
            ny = y - 1;
            return y > 0;
        default:
            nx = x;
            ny = y + 1;
            return y + 1 < h_;
        }
    }

    // An entry as one 64-bit word; entries of a run differ by one step.
    static std::uint64_t as_word(const vscreen_fill_entry& e) noexcept {
        std::uint64_t v;
        std::memcpy(&v, &e, sizeof v);
        return v;
    }
    // Length of the run of entries from k on whose words step by `step`,
    // one of the four steps of a run, at most kSpan.
    std::size_t run_length(std::size_t k, std::uint64_t step, std::size_t end) const noexcept {
        const vscreen_fill_entry& a = stack_[k];
        const vscreen_fill_entry& b = stack_[k + 1];
        std::size_t room;
        if (step == along_) {
            room = w_ - a.column;
        } else if (step == 0 - along_) {
            room = std::size_t{a.column} + 1;
        } else if (step == upward_) {
            room = h_ - row_of(a.index, a.column);
        } else {
            room = row_of(a.index, a.column) + 1;
        }
        // Within the screen every step keeps the fields apart, so the
        // entries compare as whole words.
        const std::size_t limit = std::min<std::size_t>({kLongestRun, end - k, room});
        std::uint64_t want = as_word(b) + step;
        std::size_t len = 2;
        if (Scans::run_pairs(stack_ + k, step, limit, len, want)) return len;
        while (len < limit && as_word(stack_[k + len]) == want) {
            want += step;
            ++len;
        }
        return len;
    }

    // The compaction over the map, the same as over the pixels, runs of
    // entries tested by one read.
    std::size_t compact_mapped() noexcept {
        const std::ptrdiff_t step[4] = {-1, 1, -static_cast<std::ptrdiff_t>(w_),
                                        static_cast<std::ptrdiff_t>(w_)};
        const std::ptrdiff_t dx[4] = {-1, 1, 0, 0};
        const auto n = static_cast<std::ptrdiff_t>(n_);
        const auto w = static_cast<std::ptrdiff_t>(w_);
        std::size_t kept = 0;
        std::size_t k = 0;
        // The known runs of this compaction; it leaves those it keeps whole.
        const Segment* known = known_;
        const Segment* const known_end = known_ + known_count_;
        known_count_ = 0;
        std::swap(known_, spare_);
        while (k < top_) {
            while (known != known_end && known->start < k) ++known;
            if (known != known_end && known->start == k) {
                const std::size_t len = known->length;
                const std::uint64_t d = known->step;
                const bool whole =
                    as_word(stack_[k]) == known->first && as_word(stack_[k + len - 1]) == known->last;
                ++known;
                if (whole && keep_run(k, len, d, kept)) {
                    k += len;
                    continue;
                }
            }
            if (k + 1 < top_) {
                const std::uint64_t d = as_word(stack_[k + 1]) - as_word(stack_[k]);
                if (d == along_ || d == 0 - along_ || d == upward_ || d == 0 - upward_) {
                    const std::size_t end = known != known_end ? known->start : top_;
                    const std::size_t len = end - k >= kShortestRun ? run_length(k, d, end) : 1;
                    if (len >= kShortestRun && keep_run(k, len, d, kept)) {
                        k += len;
                        continue;
                    }
                }
            }
            // One entry: its next pixel by index, as the pixel compaction has it.
            const vscreen_fill_entry e = stack_[k];
            const unsigned dir = e.direction & 3u;
            const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(e.index) + step[dir];
            bool keep = false;
            if (next >= 0 && next < n) {
                std::ptrdiff_t nx = static_cast<std::ptrdiff_t>(e.column) + dx[dir];
                nx = nx < 0 ? w - 1 : nx;
                nx = nx == w ? 0 : nx;
                const std::size_t ny = div_(static_cast<std::uint32_t>(next - nx));
                keep = map_.bit(static_cast<std::size_t>(nx), ny);
            }
            stack_[kept] = keep ? e : stack_[kept];
            kept += keep;
            ++k;
        }
        return kept;
    }

    // Keeps the entries of a run whose next pixels lie on one row or column,
    // tested by one read of the map; false when they do not.
    bool keep_run(std::size_t k, std::size_t len, std::uint64_t d, std::size_t& kept) noexcept {
        std::size_t ax, ay, bx, by;
        if (!next_of(stack_[k], ax, ay) || !next_of(stack_[k + len - 1], bx, by)) return false;
        const bool along = ay == by && std::max(ax, bx) - std::min(ax, bx) == len - 1;
        if (!along && !(ax == bx && std::max(ay, by) - std::min(ay, by) == len - 1)) return false;
        // The next pixels from the first entry's on, forwards or backwards.
        const bool back = along ? bx < ax : by < ay;
        const std::size_t from = along ? ax : ay;
        // Entries kept whole are moved together.
        std::size_t whole_from = k;
        std::size_t whole = 0;
        for (std::size_t j = 0; j < len; j += kSpan) {
            const std::size_t m = std::min(kSpan, len - j);
            const std::size_t lo = back ? from - j - (m - 1) : from + j;
            std::uint64_t bits = along ? map_.row_bits(lo, ay, m) : map_.col_bits(ax, lo, m);
            if (back) bits = reversed(bits) >> (64 - m);
            if (bits == low_bits(m)) {
                whole += m;
                continue;
            }
            if (whole > 0) {
                if (kept != whole_from)
                    std::memmove(stack_ + kept, stack_ + whole_from, whole * sizeof(vscreen_fill_entry));
                kept += whole;
            }
            for (; bits != 0; bits &= bits - 1) {
                stack_[kept++] = stack_[k + j + static_cast<std::size_t>(std::countr_zero(bits))];
            }
            whole_from = k + j + m;
            whole = 0;
        }
        if (whole > 0) {
            if (kept != whole_from)
                std::memmove(stack_ + kept, stack_ + whole_from, whole * sizeof(vscreen_fill_entry));
            if (whole == len) note_run(kept, len, d);
            kept += whole;
        }
        return true;
    }

    // Of every 32nd pair of entries, how many step on as in a run, out of
    // how many looked at.
    std::size_t linked_pairs(std::size_t& looked) const noexcept {
        std::size_t linked = 0;
        looked = 0;
        for (std::size_t k = 0; k + 1 < top_; k += 32, ++looked) {
            const std::uint64_t d = as_word(stack_[k + 1]) - as_word(stack_[k]);
            linked += (d == along_) | (d == 0 - along_) | (d == upward_) | (d == 0 - upward_);
        }
        return linked;
    }
    // Drops the entries whose next pixel is no longer open. Only kept
    // entries are written: the slots above them keep what they held, which
    // a halving may take up again.
    std::size_t compact_pixels() noexcept {
        const std::ptrdiff_t step[4] = {-1, 1, -static_cast<std::ptrdiff_t>(w_),
                                        static_cast<std::ptrdiff_t>(w_)};
        const auto n = static_cast<std::ptrdiff_t>(n_);
        std::size_t kept = 0;
        for (std::size_t k = 0; k < top_; ++k) {
            const vscreen_fill_entry e = stack_[k];
            const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(e.index) + step[e.direction & 3u];
            const bool in = next >= 0 && next < n;
            const bool keep = in && open(static_cast<std::size_t>(in ? next : 0));
            stack_[kept] = keep ? e : stack_[kept];
            kept += keep;
        }
        return kept;
    }

    // Compacts the stack and halves it if that frees too little. The map
    // pays where most entries lie in runs: it is taken up when three in four
    // of the pairs looked at do, and left when fewer than five in eight do.
    void overflow() noexcept {
        std::size_t looked = 0;
        const std::size_t linked = linked_pairs(looked);
        if (mapped_) {
            const std::size_t kept = compact_mapped();
            if (linked * 8 < looked * 5) leaving_ = true;
            settle(kept);
            return;
        }
        const std::size_t kept = compact_pixels();
        known_count_ = 0;
        if (linked * 4 >= looked * 3) start_map();
        settle(kept);
    }

    // Drops the freed entries; when too few, keeps every second entry of the
    // whole storage (stale entries above the kept ones included) and counts
    // a panic.
    void settle(std::size_t kept) noexcept {
        if (top_ - kept > kEnoughFreed) {
            top_ = kept;
            return;
        }
        const std::size_t half = cap_ / 2;
        for (std::size_t k = 0; k < half; ++k) stack_[k] = stack_[2 * k];
        known_count_ = 0;
        top_ = half;
        ++panics_;
    }

    std::uint32_t* px_;
    std::size_t w_;
    std::size_t h_;
    std::size_t n_;
    vscreen_fill_entry* stack_;
    std::size_t cap_;
    std::size_t top_ = 0;
    std::uint32_t value_;
    std::uint32_t class_;
    std::uint32_t panics_ = 0;
    ExactDivider div_;
    OpenMap<Across, Scans> map_;
    std::uint64_t along_;
    std::uint64_t upward_;
    bool mapped_ = false;
    bool leaving_ = false;
    Segment* known_ = nullptr;
    Segment* spare_ = nullptr;
    std::size_t known_count_ = 0;
    std::size_t resume_p_ = 0;
    std::size_t resume_x_ = 0;
    Direction resume_d_ = kLeft;
};

template <bool Across, class Scans>
std::uint32_t fill(std::uint32_t* pixels, std::size_t width, std::size_t height, vscreen_fill_entry* stack,
                   std::size_t capacity, std::uint32_t value, std::uint32_t class_top, std::size_t start,
                   bool start_test) noexcept {
    Fill<Across, Scans> f(pixels, width, height, stack, capacity, value, class_top);
    if (!f.open(start) || (start_test && !f.neighbours_open(start))) return 0;
    return f.run(start);
}

// fill_region_kernel in one form.
template <class Scans>
std::uint32_t checked_fill(std::uint32_t* pixels, int width, int height, vscreen_fill_entry* stack,
                           std::uint32_t stack_bytes, std::uint32_t fill_value, std::uint32_t class_top,
                           std::uint32_t start, std::uint32_t* panics, std::uint32_t flags) noexcept {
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
                    ? fill<true, Scans>(pixels, w, h, stack, capacity, fill_value, class_top, start, test)
                    : fill<false, Scans>(pixels, w, h, stack, capacity, fill_value, class_top, start, test);
    }
    if (panics != nullptr) *panics = count;
    return count;
}

// checked_fill with the SSE2 scans (region_fill_sse2.cpp), where the build
// has them.
std::uint32_t checked_fill_sse2(std::uint32_t* pixels, int width, int height, vscreen_fill_entry* stack,
                                std::uint32_t stack_bytes, std::uint32_t fill_value, std::uint32_t class_top,
                                std::uint32_t start, std::uint32_t* panics, std::uint32_t flags) noexcept;

} // namespace zarn::vscreen::detail::flood
