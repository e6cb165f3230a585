// Filters of single rays, the triangular window builder and the velocity
// correction for a moving platform.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <vector>

#include "detail/phase_tables.hpp"
#include "detail/windows.hpp"
#include "image_filters.h"

namespace {

using zarn::misc::detail::Span;
using zarn::misc::detail::window_span;

constexpr std::int64_t kMinFirWeight = 256; // more than half of a window of 512
constexpr std::int32_t kWindowSum = 512;
// Marks a word without data, in both the input and the output of word_fir_filter(), where 0 is an
// ordinary value.
constexpr std::int16_t kNoWord = -32768;

// The values that vct_filter() counts as part of a run.
bool weak(std::uint8_t v) {
    return v == 0 || v == 127 || v == 128 || v == 129;
}

// The unsigned rays: the weighted mean of the values with data.
template <class T>
void fir(int w, const std::int32_t* k, int n, const T* in, T* out, int out_step) {
    for (int i = 0; i < n; ++i) {
        const Span sp = window_span(i, n, w);
        std::int64_t s = 0, wt = 0;
        for (int p = sp.lo; p <= sp.hi; ++p) {
            if (in[p] == 0) continue;
            s += std::int64_t{k[p - sp.origin]} * in[p];
            wt += k[p - sp.origin];
        }
        std::int64_t v = 0;
        // The test is strict. With weights 128, 256, 128 and only the centre valid, the weight is
        // 256 and the output is 0. With a centre of 10 and one neighbour of 20, s is 5120 and the
        // weight 384, so (5120 + 192) / 384 gives 13.
        if (wt > kMinFirWeight) {
            v = (s + wt / 2) / wt;
            if (v == 0) v = 1;
        }
        out[static_cast<std::size_t>(i) * static_cast<std::size_t>(out_step)] = static_cast<T>(v);
    }
}

// The area of the triangle of base w and area 1 between 0 and x.
double triangle_area(double x, double w) {
    // This holds only up to x = w / 2, where it reaches its peak of 0.5, half the triangle. Beyond
    // that it falls again, so callers have to clip x there.
    return (1.0 - x / w) * (2.0 * x / w);
}

template <class T>
void add_offset(T* bins, std::int32_t offset, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        // Zero means no data and stays 0. Other values wrap at the width of T: for bytes, 250 + 10
        // gives 4, and a negative offset wraps the same way. A sum that lands on 0, such as 246 +
        // 10, becomes 1 so that the bin still counts as data.
        if (bins[i] == 0) continue;
        const T v = static_cast<T>(bins[i] + static_cast<T>(offset));
        bins[i] = v == 0 ? T{1} : v;
    }
}

} // namespace

// The same vector mean and fraction test as two_dim_vel_filter(), along one ray. Earlier input
// bins are read again after their outputs are written, so in and out must not overlap.
extern "C" void one_dim_vel_filter(int32_t n, int32_t w, const int32_t* k, const uint8_t* in, uint8_t* out,
                                   int32_t fraction) noexcept {
    using zarn::misc::detail::kVelocitySpecial;
    if (n <= 0 || w <= 0 || k == nullptr || in == nullptr || out == nullptr) return;
    const std::int16_t* sine = zarn::misc::detail::sine_table();
    for (int i = 0; i < n; ++i) {
        if (in[i] == kVelocitySpecial) {
            out[i] = kVelocitySpecial;
            continue;
        }
        const Span sp = window_span(i, n, w);
        std::int64_t sn = 0, cs = 0, wt = 0, z = 0;
        for (int p = sp.lo; p <= sp.hi; ++p) {
            const unsigned v = in[p];
            const std::int64_t kk = k[p - sp.origin];
            if (v == kVelocitySpecial) continue;
            if (v == 0) {
                z += kk;
            } else {
                sn += kk * sine[v];
                cs += kk * sine[v + 64];
                wt += kk;
            }
        }
        const bool enough = wt != 0 && wt > (((z + wt) * fraction) >> 8);
        out[i] = enough ? zarn::misc::detail::phase_code(sn, cs) : 0;
    }
}

extern "C" void byte_fir_filter(int32_t w, const int32_t* k, int32_t n, const uint8_t* in, uint8_t* out,
                                int32_t out_step) noexcept {
    if (n <= 0 || w <= 0 || out_step < 1 || k == nullptr || in == nullptr || out == nullptr) return;
    fir(w, k, n, in, out, out_step);
}

extern "C" void uint16_fir_filter(int32_t w, const int32_t* k, int32_t n, const uint16_t* in,
                                  uint16_t* out) noexcept {
    if (n <= 0 || w <= 0 || k == nullptr || in == nullptr || out == nullptr) return;
    fir(w, k, n, in, out, 1);
}

extern "C" void word_fir_filter(int32_t w, const int32_t* k, int32_t n, const int16_t* in,
                                int16_t* out) noexcept {
    if (n <= 0 || w <= 0 || k == nullptr || in == nullptr || out == nullptr) return;
    for (int i = 0; i < n; ++i) {
        const Span sp = window_span(i, n, w);
        std::int64_t s = 0, wt = 0;
        for (int p = sp.lo; p <= sp.hi; ++p) {
            if (in[p] == kNoWord) continue;
            s += std::int64_t{k[p - sp.origin]} * in[p];
            wt += k[p - sp.origin];
        }
        // Division truncates toward zero.
        out[i] = wt > kMinFirWeight ? static_cast<std::int16_t>(s / wt) : kNoWord;
    }
}

// Copies the ray and sets runs of at most max_run weak values to 0. With max_run = 2, the values 5
// 127 128 9 become 5 0 0 9, while three weak values in a row are kept. A max_run of 0 only copies.
extern "C" void vct_filter(int32_t max_run, int32_t n, const uint8_t* in, int32_t in_step, uint8_t* out,
                           int32_t out_step) noexcept {
    if (n <= 0 || in_step < 1 || out_step < 1 || in == nullptr || out == nullptr) return;
    const auto at = [out_step](int i) {
        return static_cast<std::size_t>(i) * static_cast<std::size_t>(out_step);
    };
    int run = 0;
    const auto clear_run = [&](int end) {
        if (run >= 1 && run <= max_run) {
            for (int j = end - run; j < end; ++j) out[at(j)] = 0;
        }
        run = 0;
    };
    for (int i = 0; i < n; ++i) {
        const std::uint8_t v = in[static_cast<std::size_t>(i) * static_cast<std::size_t>(in_step)];
        // Copied at once, because the length of a run is known only when it ends; clear_run() then
        // goes back over the outputs.
        out[at(i)] = v;
        if (weak(v)) {
            ++run;
        } else {
            clear_run(i);
        }
    }
    // Closes a run that reaches the end of the ray, which no later strong value would do.
    clear_run(n);
}

// Builds symmetric weights that sum to exactly 512, the scale kMinFirWeight assumes. weights needs
// room for up to max_len entries. The returned width is the one used, which differs from the
// argument when max_len cuts the window.
extern "C" double make_triangular_window(double width, uint32_t max_len, int32_t* len,
                                         int32_t* weights) noexcept {
    if (len == nullptr || weights == nullptr) return width;
    if (max_len == 0) {
        *len = 0;
        return width;
    }
    if (!(width >= 0.0)) { // negative, or not a number
        *len = 1;
        weights[0] = kWindowSum;
        return width;
    }
    const double wanted = 2.0 * std::floor(width / 2.0 + 0.5) + 1.0;
    long L = 0;
    if (wanted > static_cast<double>(max_len)) {
        // The largest odd length that fits: 7 for a max_len of 7 or 8. An infinite width ends up
        // here too.
        L = static_cast<long>((max_len - 1) | 1u);
        width = static_cast<double>(L);
    } else {
        L = static_cast<long>(wanted);
    }
    // Reached for widths below 1 and for a max_len of 1 or 2. It also keeps a width of 0 out of
    // the divisions in triangle_area().
    if (L == 1) {
        *len = 1;
        weights[0] = kWindowSum;
        return width;
    }
    const long half = (L - 1) / 2;
    std::vector<std::int32_t> side(static_cast<std::size_t>(half) + 1);
    // The centre weight covers both sides of 0, hence 1024 where the side weights use 512. For a
    // width of 3 the centre is 284 and the next weight 114; the one after it is 0 and is trimmed.
    side[0] = static_cast<std::int32_t>(std::floor(1024.0 * triangle_area(0.5, width) + 0.5));
    double prev = 0.5;
    for (long i = 1; i <= half; ++i) {
        const double x = std::fmin(i + 0.5, width / 2.0);
        const double d = triangle_area(x, width) - triangle_area(prev, width);
        side[static_cast<std::size_t>(i)] =
            d < 0.0 ? 0 : static_cast<std::int32_t>(std::floor(512.0 * d + 0.5));
        prev = x;
    }
    long h = half;
    while (h > 0 && side[static_cast<std::size_t>(h)] == 0) --h; // trim zero ends
    std::int64_t sum = side[0];
    for (long i = 1; i <= h; ++i) sum += 2 * std::int64_t{side[static_cast<std::size_t>(i)]};
    // The rounding error goes to the centre weight. For a width of 9 the rounded weights 107, 88,
    // 63, 38, 13 sum to 511 with both sides counted, so the centre becomes 108.
    side[0] = static_cast<std::int32_t>(side[0] + (kWindowSum - sum));
    for (long i = -h; i <= h; ++i) weights[i + h] = side[static_cast<std::size_t>(i < 0 ? -i : i)];
    *len = static_cast<std::int32_t>(2 * h + 1);
    return width;
}

extern "C" void PlatformMotionCorrection1(uint8_t* bins, int32_t offset, int32_t n) noexcept {
    if (bins != nullptr) add_offset(bins, offset, n);
}

extern "C" void PlatformMotionCorrection2(uint16_t* bins, int32_t offset, int32_t n) noexcept {
    if (bins != nullptr) add_offset(bins, offset, n);
}
