// The separable 2-D filters of radar images. For each output column every
// row's sums over the x window are formed once into the caller's work
// area, then each output row combines the rows of its y window:
//   average   S = sum k v, W = sum k (v > 0), Z = sum k (v = 0),
//             out = (S2 + W2 / 2) / W2
//   majority  weighted counts of each class instead of S
//   velocity  sums of k sin and k cos of the phase, turned back into a
//             code through an arc-tangent table
// Values at or above the threshold count nowhere; a row whose own value at
// the output column is special passes it to its output unchanged.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "detail/phase_tables.hpp"
#include "detail/windows.hpp"
#include "image_filters.h"
#include "message_codes.h"

namespace {

using zarn::misc::detail::Span;
using zarn::misc::detail::window_span;

// The settings of one filter call, passed by reference to the row and output steps. The kernels
// are borrowed from the caller. stride is the number of elements from one input row to the next,
// and fraction is held in 64 bits so that the product in enough() is formed in 64 bits.
struct Geometry {
    int nx, ny, step, wx, wy;
    const std::int32_t* kx;
    const std::int32_t* ky;
    int stride;
    std::int64_t fraction;

    bool usable(const void* in, const void* out, const void* work) const {
        return nx > 0 && ny > 0 && step >= 1 && wx > 0 && wy > 0 && kx != nullptr && ky != nullptr &&
               in != nullptr && out != nullptr && work != nullptr;
    }
    // Output centres lie step / 2 into each block of step pixels, so the division gives the block
    // number: with a step of 4, x = 2 and x = 6 go to output columns 0 and 1. Output rows are
    // stride / step elements apart, not nx / step.
    std::size_t out_index(int x, int y) const {
        return static_cast<std::size_t>(y / step) * static_cast<std::size_t>(stride / step) +
               static_cast<std::size_t>(x / step);
    }
    // More weight of valid values than fraction / 256 of all with data or
    // without.
    bool enough(std::int64_t w2, std::int64_t z2) const {
        // The comparison is strict: with a fraction of 128, w2 = 4 against z2 = 4 gives 4 > 4 and
        // fails, while 5 against 3 passes. The test for zero comes first because average() divides
        // by w2 after this check, whatever the fraction.
        return w2 != 0 && w2 > (((z2 + w2) * fraction) >> 8);
    }
};

// The per-row records in the caller's work area of 48 bytes a row, aligned
// to 8 bytes (the 7 bytes this may cost fit in the 8 a row to spare).
template <class Row>
Row* rows_in(void* work) {
    // PhaseRow sets the limit, with four 8-byte sums and a flag that padding can bring to 40
    // bytes. Another sum in it would no longer fit the work area that callers provide.
    static_assert(sizeof(Row) <= 40);
    auto p = reinterpret_cast<std::uintptr_t>(work);
    p = (p + 7) & ~std::uintptr_t{7};
    return reinterpret_cast<Row*>(p);
}

// Runs row(r, x, span) for every row an output row can reach, then
// emit(x, y, span) for every output.
template <class RowFn, class EmitFn>
void separable(const Geometry& g, RowFn row, EmitFn emit) {
    const int first_y = g.step / 2;
    // An image smaller than half a step has no output centre: ny = 2 with a step of 4 puts the
    // first centre at row 2. The output is then left untouched.
    if (first_y >= g.ny || g.step / 2 >= g.nx) return;
    // The last centre that still lies in the image. With ny = 10, a step of 4 and wy = 3 the
    // centres are rows 2 and 6, so r0 is 1 and r1 is 7. Records outside r0 to r1 are never filled,
    // so this range has to cover every row that a y window can name.
    const int last_y = first_y + (g.ny - 1 - first_y) / g.step * g.step;
    const int r0 = std::max(0, first_y - g.wy / 2);
    const int r1 = std::min(g.ny - 1, last_y + (g.wy - 1 - g.wy / 2));
    for (int x = g.step / 2; x < g.nx; x += g.step) {
        const Span sx = window_span(x, g.nx, g.wx);
        // The records hold one output column at a time, so all rows must be summed before the
        // first emit and are overwritten at the next column. Outputs are written before later
        // columns read their input, so the output must not overlap the input.
        for (int r = r0; r <= r1; ++r) row(r, x, sx);
        for (int y = first_y; y < g.ny; y += g.step) emit(x, y, window_span(y, g.ny, g.wy));
    }
}

// The sums of one input row over the x window of the current column. The majority filter uses this
// record as well, with s left at 0 because its class weights are kept in a separate table.
struct AverageRow {
    std::int64_t s, w, z;
    std::uint32_t special; // the row's own value when special
    bool is_special;
};

// Common body of the byte and word averages. shift cuts the low bits of each row's three sums
// before the y kernel is applied, and limit holds the result below the threshold. The row step
// skips special values in the sums but still records the one at the output column.
template <class T>
void average(const Geometry& g, std::uint32_t threshold, const T* in, T* out, void* work, int shift,
             bool limit) {
    AverageRow* rows = rows_in<AverageRow>(work);
    separable(
        g,
        [&](int r, int x, const Span& sx) {
            const T* line = in + static_cast<std::size_t>(r) * static_cast<std::size_t>(g.stride);
            std::int64_t s = 0, w = 0, z = 0;
            for (int p = sx.lo; p <= sx.hi; ++p) {
                const std::uint32_t v = line[p];
                const std::int64_t k = g.kx[p - sx.origin];
                if (v >= threshold) continue;
                if (v == 0) {
                    z += k;
                } else {
                    s += k * v;
                    w += k;
                }
            }
            const std::uint32_t own = line[x];
            ::new (&rows[r]) AverageRow{s >> shift, w >> shift, z >> shift, own, own >= threshold};
        },
        [&](int x, int y, const Span& sy) {
            T& o = out[g.out_index(x, y)];
            // Row y is always among the filled records, because r0 to r1 spans every output
            // centre.
            if (rows[y].is_special) {
                o = static_cast<T>(rows[y].special);
                return;
            }
            std::int64_t s2 = 0, w2 = 0, z2 = 0;
            for (int r = sy.lo; r <= sy.hi; ++r) {
                const std::int64_t k = g.ky[r - sy.origin];
                s2 += k * rows[r].s;
                w2 += k * rows[r].w;
                z2 += k * rows[r].z;
            }
            if (!g.enough(w2, z2)) {
                o = 0;
                return;
            }
            std::int64_t v = (s2 + w2 / 2) / w2;
            // Zero means no data in the output, so a valid mean that comes to 0 is raised to 1.
            if (v == 0) v = 1;
            // The shift can push a mean above its inputs. A value of 100 with a row weight of 7
            // and a shift of 2 leaves s = 175 and w = 1, which gives 175. The limit keeps such a
            // result from reading as special. A threshold of 0 never gets here, since every value
            // is then special.
            if (limit && v > std::int64_t{threshold} - 1) v = std::int64_t{threshold} - 1;
            o = static_cast<T>(v);
        });
}

// The vector sums of one row. No special value is stored, unlike in AverageRow, because a single
// code is special and the output step can write it directly.
struct PhaseRow {
    std::int64_t sn, cs, w, z;
    bool is_special;
};

using zarn::misc::detail::kVelocitySpecial;
using zarn::misc::detail::phase_code;
using zarn::misc::detail::sine_table;

} // namespace

extern "C" void two_dim_byte_filter(int32_t nx, int32_t ny, int32_t step, int32_t wx, int32_t wy,
                                    const int32_t* kx, const int32_t* ky, int32_t threshold,
                                    const uint8_t* in, uint8_t* out, void* work, int32_t stride,
                                    int32_t fraction) noexcept {
    const Geometry g{nx, ny, step, wx, wy, kx, ky, stride, fraction};
    if (!g.usable(in, out, work)) return;
    // A negative threshold becomes 0, which makes every pixel special and passes the centre pixels
    // through. Cast without the clamp it would turn into a huge unsigned number and no pixel would
    // be special.
    average<std::uint8_t>(g, static_cast<std::uint32_t>(std::max(threshold, 0)), in, out, work, 0, false);
}

extern "C" void two_dim_word_filter(int32_t nx, int32_t ny, int32_t step, int32_t wx, int32_t wy,
                                    const int32_t* kx, const int32_t* ky, uint16_t threshold,
                                    const uint16_t* in, uint16_t* out, void* work, int32_t stride,
                                    int32_t fraction) noexcept {
    const Geometry g{nx, ny, step, wx, wy, kx, ky, stride, fraction};
    if (!g.usable(in, out, work)) return;
    // Each row's sums are divided by 4 before they are combined (so that the
    // combined sums of 16-bit values fit 32 bits); outputs depend on that cut.
    average<std::uint16_t>(g, threshold, in, out, work, 2, true);
}

// Picks the class with the greatest weight around each output. The row step keeps one weight per
// class and row in counts, and the output step applies the y kernel to each class in turn, so the
// work grows with the largest class value present.
extern "C" void two_dim_plv1_filter(int32_t nx, int32_t ny, int32_t step, int32_t wx, int32_t wy,
                                    const int32_t* kx, const int32_t* ky, int32_t threshold,
                                    const uint8_t* in, uint8_t* out, void* work, int32_t stride,
                                    int32_t fraction) noexcept {
    const Geometry g{nx, ny, step, wx, wy, kx, ky, stride, fraction};
    if (!g.usable(in, out, work)) return;
    const auto thr = static_cast<std::uint32_t>(std::max(threshold, 0));
    // The largest value below the threshold in the whole image sizes the table. Every v that
    // reaches c[v] is therefore at most classes and stays inside its row of width entries.
    std::uint32_t classes = 0;
    for (int r = 0; r < ny; ++r) {
        const uint8_t* line = in + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
        for (int x = 0; x < nx; ++x) {
            if (line[x] < thr) classes = std::max<std::uint32_t>(classes, line[x]);
        }
    }
    const std::size_t width = classes + 1;
    std::unique_ptr<std::int32_t[]> counts;
    if (classes > 0) {
        // The function is noexcept, so an allocation that threw would end the program. On failure
        // the error is signalled and the output is left as it was.
        counts.reset(new (std::nothrow) std::int32_t[static_cast<std::size_t>(ny) * width]);
        if (!counts) {
            qor_signal(errno_to_message_va(ENOMEM, 1, "%s", "two_dim_plv1_filter()"));
            return;
        }
    }
    AverageRow* rows = rows_in<AverageRow>(work);
    separable(
        g,
        [&](int r, int x, const Span& sx) {
            const uint8_t* line = in + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
            // With no classes there is no table, but the pass still runs so that special values
            // reach the output. c[v] is not reached then, as each value below the threshold is 0.
            std::int32_t* c = classes > 0 ? counts.get() + static_cast<std::size_t>(r) * width : nullptr;
            // The table is reused for every output column, so without this the weights of the
            // previous column would be added in.
            if (c != nullptr) std::fill(c, c + width, 0);
            std::int64_t w = 0, z = 0;
            for (int p = sx.lo; p <= sx.hi; ++p) {
                const std::uint32_t v = line[p];
                const std::int32_t k = kx[p - sx.origin];
                if (v >= thr) continue;
                if (v == 0) {
                    z += k;
                } else {
                    w += k;
                    c[v] += k;
                }
            }
            const std::uint32_t own = line[x];
            ::new (&rows[r]) AverageRow{0, w, z, own, own >= thr};
        },
        [&](int x, int y, const Span& sy) {
            uint8_t& o = out[g.out_index(x, y)];
            if (rows[y].is_special) {
                o = static_cast<uint8_t>(rows[y].special);
                return;
            }
            std::int64_t w2 = 0, z2 = 0;
            for (int r = sy.lo; r <= sy.hi; ++r) {
                w2 += std::int64_t{ky[r - sy.origin]} * rows[r].w;
                z2 += std::int64_t{ky[r - sy.origin]} * rows[r].z;
            }
            if (classes == 0 || !g.enough(w2, z2)) {
                o = 0;
                return;
            }
            std::uint32_t best = 1;
            std::int64_t best_sum = 0;
            for (std::uint32_t cls = 1; cls <= classes; ++cls) {
                std::int64_t sum = 0;
                for (int r = sy.lo; r <= sy.hi; ++r) {
                    sum +=
                        std::int64_t{ky[r - sy.origin]} * counts[static_cast<std::size_t>(r) * width + cls];
                }
                // Class 1 is taken whatever its sum, so the starting best_sum never competes.
                // After that only a greater sum wins and ties go to the lower class: sums of 5, 9
                // and 9 for classes 1 to 3 give class 2.
                if (cls == 1 || sum > best_sum) {
                    best = cls;
                    best_sum = sum;
                }
            }
            o = static_cast<uint8_t>(best);
        });
}

extern "C" void two_dim_vel_filter(int32_t nx, int32_t ny, int32_t step, int32_t wx, int32_t wy,
                                   const int32_t* kx, const int32_t* ky, const uint8_t* in, uint8_t* out,
                                   void* work, int32_t stride, int32_t fraction) noexcept {
    const Geometry g{nx, ny, step, wx, wy, kx, ky, stride, fraction};
    if (!g.usable(in, out, work)) return;
    const std::int16_t* sine = sine_table();
    PhaseRow* rows = rows_in<PhaseRow>(work);
    separable(
        g,
        [&](int r, int x, const Span& sx) {
            const uint8_t* line = in + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
            std::int64_t sn = 0, cs = 0, w = 0, z = 0;
            for (int p = sx.lo; p <= sx.hi; ++p) {
                const unsigned v = line[p];
                const std::int64_t k = kx[p - sx.origin];
                if (v == kVelocitySpecial) continue;
                if (v == 0) {
                    z += k;
                } else {
                    sn += k * sine[v];
                    // The cosine is the sine a quarter turn, or 64 codes, further on. The table
                    // has 320 entries, so v = 255 reads entry 319, the last. Code 64 alone gives
                    // sine 512 and cosine 0, which phase_code() turns back into 64.
                    cs += k * sine[v + 64];
                    w += k;
                }
            }
            ::new (&rows[r]) PhaseRow{sn, cs, w, z, line[x] == kVelocitySpecial};
        },
        [&](int x, int y, const Span& sy) {
            uint8_t& o = out[g.out_index(x, y)];
            if (rows[y].is_special) {
                o = kVelocitySpecial;
                return;
            }
            std::int64_t sn = 0, cs = 0, w2 = 0, z2 = 0;
            for (int r = sy.lo; r <= sy.hi; ++r) {
                const std::int64_t k = ky[r - sy.origin];
                sn += k * rows[r].sn;
                cs += k * rows[r].cs;
                w2 += k * rows[r].w;
                z2 += k * rows[r].z;
            }
            // phase_code() returns 1 to 254, so a computed phase cannot be confused with the 0 for
            // too little data. Vectors that cancel to exactly (0, 0) give code 32.
            o = g.enough(w2, z2) ? phase_code(sn, cs) : 0;
        });
}

// A plain weighted sum with a fixed scale: no value is treated as missing or special, and nothing
// is divided by the weights actually used. fraction is passed as 0 because enough() is not called.
extern "C" void TwoDByteFilterSimple(int32_t nx, int32_t ny, int32_t wx, int32_t wy, const int32_t* kx,
                                     const int32_t* ky, const uint8_t* in, uint8_t* out, void* work,
                                     int32_t stride) noexcept {
    const Geometry g{nx, ny, 1, wx, wy, kx, ky, stride, 0};
    if (!g.usable(in, out, work)) return;
    auto* sums = rows_in<std::int64_t>(work);
    separable(
        g,
        [&](int r, int, const Span& sx) {
            const uint8_t* line = in + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
            std::int64_t s = 0;
            for (int p = sx.lo; p <= sx.hi; ++p) s += std::int64_t{kx[p - sx.origin]} * line[p];
            sums[r] = s;
        },
        [&](int x, int y, const Span& sy) {
            std::int64_t s2 = 0;
            for (int r = sy.lo; r <= sy.hi; ++r) s2 += std::int64_t{ky[r - sy.origin]} * sums[r];
            // The shift divides by 2^18, which suits two kernels that each sum to 512, and 0x20000
            // is half of that for rounding. A flat area of 10 then gives 10; kernels with other
            // sums scale the image.
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                static_cast<std::size_t>(x)] = static_cast<uint8_t>((s2 + 0x20000) >> 18);
        });
}
