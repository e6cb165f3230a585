// Flood fill by class codes, recolouring of one class, and drop shadows.
// The fill walks straight lines with an explicit stack of fixed size: a
// walker turns clockwise as soon as that side is open and leaves an entry
// for the counter-clockwise side of every pixel it paints. Where the stack
// holds long runs of entries (open ground), the fill goes on over a map of
// one bit per pixel and paints the pixels at the end, step for step the same
// walk, so that the outcome does not change.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "detail/kernels.hpp"
#include "detail/messages.hpp"
#include "detail/screen_state.hpp"
#include "qor_files.h"

namespace {

using namespace zarn::vscreen::detail;
namespace msg = zarn::vscreen::msg;

enum Direction : std::uint32_t { kLeft = 0, kRight = 1, kDown = 2, kUp = 3 };

constexpr std::uint32_t kClassMask = 0xFF000000u;
constexpr std::size_t kEnoughFreed = 500;
// The open map of the largest screen it serves, in 64-bit words.
constexpr std::size_t kMaxMapWords = std::size_t{1} << 21;

std::uint64_t low_bits(std::size_t k) noexcept {
    return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1;
}

std::uint64_t reversed(std::uint64_t v) noexcept {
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

// Storage of the open map and its built flags, kept by each thread from
// fill to fill; the flags are all clear between fills.
// Slots [start, start + length) of the stack known to hold a run of entries,
// each the one before stepped on by step as a 64-bit word, from first to last.
struct Segment {
    std::uint32_t start;
    std::uint32_t length;
    std::uint64_t step;
    std::uint64_t first;
    std::uint64_t last;
};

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
MapStore& map_store() noexcept {
    thread_local MapStore store;
    return store;
}

// Form kPlain scans a pixel or an entry at a time, any other SSE2's eight
// pixels or two entries.
template <bool Across, Kernel Form>
class Fill {
#if defined(__SSE2__)
    static constexpr bool kSse2 = Form != Kernel::kPlain;
#else
    static constexpr bool kSse2 = false;
#endif

public:
    Fill(std::uint32_t* pixels, std::size_t width, std::size_t height, vscreen_fill_entry* stack,
         std::size_t capacity, std::uint32_t value, std::uint32_t class_top) noexcept
        : px_(pixels), w_(width), h_(height), n_(width * height), stack_(stack), cap_(capacity),
          value_(value), class_(class_top & kClassMask), div_(static_cast<std::uint32_t>(width)),
          tiles_across_(stride_for((width + 7) / 8)), units_across_((width + kUnitWidth - 1) / kUnitWidth),
          along_(as_word(entry(1, kLeft, 1)) - as_word(entry(0, kLeft, 0))),
          upward_(as_word(entry(width, kLeft, 0)) - as_word(entry(0, kLeft, 0))) {}

    bool open_value(std::uint32_t p) const noexcept {
        if constexpr (Across) {
            return (p & kClassMask) == class_;
        } else {
            return (p & kClassMask) != class_ && p != value_;
        }
    }
    bool open(std::size_t i) const noexcept {
        return open_value(px_[i]);
    }
    // Whether the pixels p[0 .. 7] are open, as the bits of a byte.
    std::uint64_t open8(const std::uint32_t* p) const noexcept {
#if defined(__SSE2__)
        if constexpr (kSse2) {
            const __m128i mask = _mm_set1_epi32(static_cast<int>(kClassMask));
            const __m128i cls = _mm_set1_epi32(static_cast<int>(class_));
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
            __m128i oa = _mm_cmpeq_epi32(_mm_and_si128(a, mask), cls);
            __m128i ob = _mm_cmpeq_epi32(_mm_and_si128(b, mask), cls);
            if constexpr (!Across) {
                const __m128i v = _mm_set1_epi32(static_cast<int>(value_));
                oa = _mm_or_si128(oa, _mm_cmpeq_epi32(a, v));
                ob = _mm_or_si128(ob, _mm_cmpeq_epi32(b, v));
            }
            const int m =
                _mm_movemask_ps(_mm_castsi128_ps(oa)) | (_mm_movemask_ps(_mm_castsi128_ps(ob)) << 4);
            return static_cast<std::uint64_t>(Across ? m : (~m & 0xFF));
        }
#endif
        std::uint64_t m = 0;
        for (unsigned c = 0; c < 8; ++c) m |= std::uint64_t{open_value(p[c])} << c;
        return m;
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

    // The open map: one bit per pixel, set while the pixel is open, a 64-bit
    // word for each square of 8 x 8 pixels (a byte per row), built from the
    // pixels by units of 8 rows and 512 columns as the fill reaches them.
    // The longest stretch of a row or a column read at once.
    static constexpr std::size_t kSpan = 56;
    // A unit's columns, a power of two.
    static constexpr unsigned kUnitShift = 9;
    static constexpr std::size_t kUnitWidth = std::size_t{1} << kUnitShift;
    // Shorter runs of entries are tested one by one; longer ones are taken
    // in parts.
    static constexpr std::size_t kShortestRun = 4;
    static constexpr std::size_t kLongestRun = 8 * kSpan;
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
#if defined(__SSE2__)
        if constexpr (kSse2) {
            for (std::size_t r = 0; r < up; ++r) {
                const char* p = reinterpret_cast<const char*>(px_ + (y0 + r) * w_ + x0);
                for (std::size_t b = 0; b < across * 4; b += 64) _mm_prefetch(p + b, _MM_HINT_T0);
            }
        }
#endif
        for (std::size_t r = 0; r < up; ++r) {
            const std::uint32_t* p = px_ + (y0 + r) * w_ + x0;
            for (std::size_t t = 0; t < whole; ++t) wd[t] |= open8(p + 8 * t) << (r * 8);
            for (std::size_t c = whole * 8; c < across; ++c) {
                wd[c >> 3] |= std::uint64_t{open_value(p[c])} << (r * 8 + (c & 7));
            }
        }
        std::memcpy(was_ + (wd - map_), wd, tiles * sizeof(std::uint64_t));
        built_[uy * units_across_ + ux] = 1;
        ++built_count_;
    }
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
#if defined(__SSE2__)
        if constexpr (kSse2) _mm_sfence();
#endif
        std::memset(built_, 0, units_across_ * ((h_ + 7) / 8));
    }
    // The fill value into p[0 .. 7]; far: past the caches where it can.
    void paint8(std::uint32_t* p, bool far) const noexcept {
#if defined(__SSE2__)
        if constexpr (kSse2) {
            const __m128i v = _mm_set1_epi32(static_cast<int>(value_));
            if (far && (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0) {
                _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
                _mm_stream_si128(reinterpret_cast<__m128i*>(p + 4), v);
                return;
            }
        }
#endif
        (void)far;
        for (unsigned c = 0; c < 8; ++c) p[c] = value_;
    }
    void leave_map() noexcept {
        finish();
        known_count_ = 0;
        mapped_ = false;
        leaving_ = false;
    }
    // Takes up the map, unless the screen is too large for it or painting
    // leaves a pixel open.
    bool start_map() noexcept {
        if (n_ > (std::size_t{1} << 26)) return false;
        if constexpr (Across) {
            if ((value_ & kClassMask) == class_) return false;
        }
        const std::size_t words = tiles_across_ * ((h_ + 7) / 8);
        if (words > kMaxMapWords) return false;
        MapStore& m = map_store();
        if (!m.reserve(2 * words, units_across_ * ((h_ + 7) / 8), 2 * (cap_ / 2 + 1))) return false;
        known_ = m.segments;
        spare_ = m.segments + cap_ / 2 + 1;
        known_count_ = 0;
        map_ = m.words;
        was_ = m.words + words;
        built_ = m.built;
        mapped_ = true;
        return true;
    }

    // Runs of the walker over the map: the pixels it paints going straight
    // on (the next one open, the one on its turning side not), each leaving
    // its entry, as many as the stack holds short of full.
    std::size_t room() const noexcept {
        return cap_ - top_ - 1;
    }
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
        std::size_t j = 0;
#if defined(__SSE2__)
        if constexpr (kSse2) {
            __m128i two = _mm_set_epi64x(static_cast<long long>(v + step), static_cast<long long>(v));
            const __m128i step2 = _mm_set1_epi64x(static_cast<long long>(2 * step));
            for (; j + 2 <= k; j += 2, two = _mm_add_epi64(two, step2)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), two);
            }
            v += j * step;
        }
#endif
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
            std::uint64_t go = row_bits(x + 1, y, k_max);
            if (y > 0) go &= ~row_bits(x + 1, y - 1, k_max);
            const auto k = static_cast<std::size_t>(std::countr_one(go));
            if (k == 0) return;
            clear_row(x + 1, y, k);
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
            std::uint64_t go = row_bits(x - k_max, y, k_max);
            if (y + 1 < h_) go &= ~row_bits(x - k_max, y + 1, k_max);
            const auto k = static_cast<std::size_t>(std::countl_one(go << (64 - k_max)));
            if (k == 0) return;
            clear_row(x - k, y, k);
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
            std::uint64_t go = col_bits(x, y - k_max, k_max);
            if (x > 0) go &= ~col_bits(x - 1, y - k_max, k_max);
            const auto k = static_cast<std::size_t>(std::countl_one(go << (64 - k_max)));
            if (k == 0) return;
            clear_col(x, y - k, k);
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
            std::uint64_t go = col_bits(x, y + 1, k_max);
            if (x + 1 < w_) go &= ~col_bits(x + 1, y + 1, k_max);
            const auto k = static_cast<std::size_t>(std::countr_one(go));
            if (k == 0) return;
            clear_col(x, y + 1, k);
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
                if (y == 0 || !bit(x, y - 1)) return false;
                --y;
                clear(x, y);
                p -= w_;
                push(p, x, kRight);
                if (x != 0 && bit(x - 1, y)) {
                    push(p, x, kDown);
                    d = kLeft;
                    break;
                }
                if (!leaving_) run_down(p, x, y);
                break;
            }
            case kLeft: {
                if (x == 0 || !bit(x - 1, y)) return false;
                --x;
                clear(x, y);
                --p;
                push(p, x, kDown);
                if (y + 1 < h_ && bit(x, y + 1)) {
                    push(p, x, kLeft);
                    d = kUp;
                    break;
                }
                if (!leaving_) run_left(p, x, y);
                break;
            }
            case kUp: {
                if (y + 1 >= h_ || !bit(x, y + 1)) return false;
                ++y;
                clear(x, y);
                p += w_;
                push(p, x, kLeft);
                if (x != last && bit(x + 1, y)) {
                    push(p, x, kUp);
                    d = kRight;
                    break;
                }
                if (!leaving_) run_up(p, x, y);
                break;
            }
            case kRight: {
                if (x == last || !bit(x + 1, y)) return false;
                ++x;
                clear(x, y);
                ++p;
                push(p, x, kUp);
                if (y > 0 && bit(x, y - 1)) {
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
#if defined(__SSE2__)
        if constexpr (kSse2) {
            const __m128i step2 = _mm_set1_epi64x(static_cast<long long>(2 * step));
            __m128i pair = _mm_set_epi64x(static_cast<long long>(want + step), static_cast<long long>(want));
            // Eight entries at a time while they all match, then two at a time.
            const __m128i step4 = _mm_add_epi64(step2, step2);
            const __m128i step6 = _mm_add_epi64(step4, step2);
            const __m128i step8 = _mm_add_epi64(step4, step4);
            while (len + 8 <= limit) {
                const auto* at = reinterpret_cast<const __m128i*>(stack_ + k + len);
                const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(at), pair);
                const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(at + 1), _mm_add_epi64(pair, step2));
                const __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128(at + 2), _mm_add_epi64(pair, step4));
                const __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128(at + 3), _mm_add_epi64(pair, step6));
                if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) != 0xFFFF)
                    break;
                pair = _mm_add_epi64(pair, step8);
                len += 8;
                want += 8 * step;
            }
            while (len + 2 <= limit) {
                const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stack_ + k + len));
                const int same = _mm_movemask_epi8(_mm_cmpeq_epi32(got, pair));
                if (same != 0xFFFF) return len + ((same & 0xFF) == 0xFF ? 1 : 0);
                pair = _mm_add_epi64(pair, step2);
                len += 2;
                want += 2 * step;
            }
        }
#endif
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
                keep = bit(static_cast<std::size_t>(nx), ny);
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
            std::uint64_t bits = along ? row_bits(lo, ay, m) : col_bits(ax, lo, m);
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
    std::size_t tiles_across_;
    std::size_t units_across_;
    std::uint64_t along_;
    std::uint64_t upward_;
    bool mapped_ = false;
    bool leaving_ = false;
    std::uint64_t* map_ = nullptr;
    // The map as built, before the fill cleared any bit.
    std::uint64_t* was_ = nullptr;
    std::size_t built_count_ = 0;
    Segment* known_ = nullptr;
    Segment* spare_ = nullptr;
    std::size_t known_count_ = 0;
    std::uint8_t* built_ = nullptr;
    std::size_t resume_p_ = 0;
    std::size_t resume_x_ = 0;
    Direction resume_d_ = kLeft;
};

template <bool Across, Kernel Form>
std::uint32_t fill(std::uint32_t* pixels, std::size_t width, std::size_t height, vscreen_fill_entry* stack,
                   std::size_t capacity, std::uint32_t value, std::uint32_t class_top, std::size_t start,
                   bool start_test) noexcept {
    Fill<Across, Form> f(pixels, width, height, stack, capacity, value, class_top);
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

// fill_region_kernel in one form.
template <Kernel Form>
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
                    ? fill<true, Form>(pixels, w, h, stack, capacity, fill_value, class_top, start, test)
                    : fill<false, Form>(pixels, w, h, stack, capacity, fill_value, class_top, start, test);
    }
    if (panics != nullptr) *panics = count;
    return count;
}

} // namespace

namespace zarn::vscreen::detail {

std::uint32_t fill_region(Kernel form, std::uint32_t* pixels, int width, int height,
                          vscreen_fill_entry* stack, std::uint32_t stack_bytes, std::uint32_t fill_value,
                          std::uint32_t class_top, std::uint32_t start, std::uint32_t* panics,
                          std::uint32_t flags) noexcept {
    const auto in = form == Kernel::kPlain ? checked_fill<Kernel::kPlain> : checked_fill<Kernel::kSse2>;
    return in(pixels, width, height, stack, stack_bytes, fill_value, class_top, start, panics, flags);
}

} // namespace zarn::vscreen::detail

extern "C" std::uint32_t fill_region_kernel(std::uint32_t* pixels, int width, int height,
                                            vscreen_fill_entry* stack, std::uint32_t stack_bytes,
                                            std::uint32_t fill_value, std::uint32_t class_top,
                                            std::uint32_t start, std::uint32_t* panics,
                                            std::uint32_t flags) noexcept {
    return checked_fill<kBestFillKernel>(pixels, width, height, stack, stack_bytes, fill_value, class_top,
                                         start, panics, flags);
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
