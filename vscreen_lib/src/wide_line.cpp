// Wide lines: the band of the screen's line width w (1/1000 pixel) centred on
// the segment and cut square at both ends. With theta = atan2(dy, dx), the
// half-width components are s = w sin(theta) / 2000 and c = w cos(theta) / 2000.
// Scanning by columns (|dx| >= |dy|, slope m = dy / dx), column X covers rows
// ceil(m X + L) to floor(m X + L + S) with L = (y0 - c) - m (x0 + s) + 0.001
// and S = 2 (m s + c) - 0.001; near the ends (within r = |trunc(s)| columns)
// a pixel must also lie between the perpendiculars X = A - m Y and
// X = B - m Y through the band's corners. Rows are scanned the same way with
// the axes exchanged. The arithmetic is single precision as the pixels of
// existing pictures depend on it; only theta, its sine and cosine, s, c and
// the 0.001 corrections are taken in double precision.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "detail/screen_state.hpp"

namespace {

using namespace zarn::vscreen::detail;

constexpr std::int32_t kThinnest = 1000;

// One band scan along the major axis u (the minor axis v), with the
// coefficients of either orientation; put(u, v) writes one pixel.
struct Band {
    float k;     // dv / du
    long long r; // columns (rows) of the cap zones
    float L, S, A, B;
    long long u0, u1;
    long long u_size, v_size; // the window along u and v
};

// Band pixels outside the window are never written, so the scan keeps to it.
template <class Put>
void scan(const Band& b, Put&& put) noexcept {
    const long long u_first = std::max(b.u0 - b.r, 0LL);
    const long long u_last = std::min(b.u1 + b.r, b.u_size - 1);
    for (long long u = u_first; u <= u_last; ++u) {
        const float lo = b.k * static_cast<float>(u) + b.L;
        const float hi = lo + b.S;
        const bool cap = u <= b.u0 + b.r || u >= b.u1 - b.r;
        const long long first = std::max(static_cast<long long>(std::ceil(lo)), 0LL);
        const long long last = std::min(static_cast<long long>(std::floor(hi)), b.v_size - 1);
        for (long long v = first; v <= last; ++v) {
            if (cap) {
                const float fv = static_cast<float>(v);
                if (std::ceil(b.A - b.k * fv) > static_cast<float>(u)) continue;
                if (static_cast<float>(u) > std::floor(b.B - b.k * fv)) continue;
            }
            put(u, v);
        }
    }
}

float plus_thousandth(float v) noexcept {
    return static_cast<float>(static_cast<double>(v) + 0.001);
}

float doubled_less_thousandth(float v) noexcept {
    return static_cast<float>(2.0 * static_cast<double>(v) - 0.001);
}

} // namespace

extern "C" void vscreen_draw_wide_line(int unit, int x0, int y0, int x1, int y1) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    if (!inside(*s, x0, y0) || !inside(*s, x1, y1)) return;
    const std::int32_t w = s->line_width;
    if (w < kThinnest || (x0 == x1 && y0 == y1)) return;

    const bool by_columns = std::abs(x1 - x0) >= std::abs(y1 - y0);
    if ((by_columns ? x1 - x0 : y1 - y0) < 0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const auto dx = static_cast<float>(x1 - x0);
    const auto dy = static_cast<float>(y1 - y0);
    const auto theta = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
    const auto sn = static_cast<float>(w * std::sin(static_cast<double>(theta)) / 2000.0);
    const auto cs = static_cast<float>(w * std::cos(static_cast<double>(theta)) / 2000.0);
    const auto fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
    const auto fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);

    Band b{};
    if (by_columns) {
        b.k = dy / dx;
        b.r = std::llabs(static_cast<long long>(sn));
        b.L = plus_thousandth((fy0 - cs) - b.k * (fx0 + sn));
        b.S = doubled_less_thousandth(b.k * sn + cs);
        b.A = (fx0 + sn) + b.k * (fy0 - cs);
        b.B = (fx1 + sn) + b.k * (fy1 - cs);
        b.u0 = x0;
        b.u1 = x1;
        b.u_size = s->width;
        b.v_size = s->height;
        scan(b, [pixels = s->pixels, width = s->width, pixel = s->foreground](long long u, long long v) {
            pixels[static_cast<std::size_t>(v * width + u)] = pixel;
        });
    } else {
        b.k = dx / dy;
        b.r = std::llabs(static_cast<long long>(cs));
        b.L = plus_thousandth((fx0 - sn) - b.k * (fy0 + cs));
        b.S = doubled_less_thousandth(b.k * cs + sn);
        b.A = (fy0 + cs) + b.k * (fx0 - sn);
        b.B = (fy1 + cs) + b.k * (fx1 - sn);
        b.u0 = y0;
        b.u1 = y1;
        b.u_size = s->height;
        b.v_size = s->width;
        scan(b, [pixels = s->pixels, width = s->width, pixel = s->foreground](long long u, long long v) {
            pixels[static_cast<std::size_t>(u * width + v)] = pixel;
        });
    }
}
