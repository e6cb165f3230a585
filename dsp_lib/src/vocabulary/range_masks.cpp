// The range mask: 8192 bits in 512 16-bit words, bit b (bit b mod 16 of
// word b / 16) standing for the range b * r, r the mask resolution of the
// pulse width in km. The check fits a selection into R = 8191 r.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "detail/numbers.hpp"
#include "dsp_tcf.h"

using namespace zarn::dsp::detail;

namespace {

constexpr int kBits = 8192;
constexpr int kStartMoved = 1;
constexpr int kSpacingChanged = 2;
constexpr int kCountChanged = 4;

// A whole number of resolution steps, with room for rounding just below.
double on_grid(double value, double r) {
    return static_cast<double>(floor_int(value / r + 1e-5)) * r;
}

} // namespace

extern "C" int range_mask_check(const dsp_info* info, float* start_io, int* count_io, float* spacing_io,
                                int pw) noexcept {
    const double r = fdsp_mask_res(info, pw);
    const double top = (kBits - 1) * r;
    double start = *start_io;
    double spacing = *spacing_io;
    int count = *count_io;
    int flags = 0;

    // Not a number counts as too small, so that every value below is finite.
    if (!(start >= 0.0)) {
        start = 0.0;
        flags |= kStartMoved;
    } else if (start > top) {
        start = top;
        flags |= kStartMoved;
    }
    if (!(spacing >= r)) {
        spacing = r;
        flags |= kSpacingChanged;
    }
    if (count <= 0) {
        count = 1;
        flags |= kCountChanged;
    } else if (count > kBits) {
        count = kBits;
        flags |= kCountChanged;
    }

    const double steps = count - 1;
    const auto lower_start = [&](double span) {
        const double highest = std::max(top - span, 0.0);
        if (start > highest) {
            start = highest;
            flags |= kStartMoved;
        }
    };
    if (start + spacing * steps > top) {
        const double u = std::max((top - start) / steps, r);
        if (spacing > u) {
            spacing = u;
            flags |= kSpacingChanged;
            if (start + u * steps > top) lower_start(u * steps);
        } else {
            lower_start(spacing * steps);
        }
    }
    if ((flags & kSpacingChanged) != 0) spacing = on_grid(spacing, r);
    if ((flags & kStartMoved) != 0) start = on_grid(start, r);

    *start_io = static_cast<float>(start);
    *count_io = count;
    *spacing_io = static_cast<float>(spacing);
    return flags;
}

extern "C" int range_mask_gen(const dsp_info* info, std::uint16_t* mask, int count, int pw, float start,
                              float spacing) noexcept {
    std::memset(mask, 0, DSP_RANGE_MASK_WORDS * sizeof *mask);
    int flags = range_mask_check(info, &start, &count, &spacing, pw);
    const double r = fdsp_mask_res(info, pw);
    const double top = (kBits - 1) * r;
    for (int i = 0; i < count; ++i) {
        const double x = i * static_cast<double>(spacing) + start;
        if (x > top) return flags | kCountChanged;
        const auto bit = static_cast<unsigned>(round_half_up(x / r));
        mask[bit / 16] = static_cast<std::uint16_t>(mask[bit / 16] | (1u << (bit % 16)));
    }
    return flags;
}
