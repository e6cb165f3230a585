// Underlay reprojection: every pixel of a destination block mapped back to
// a pixel of the picture, the projections evaluated only on a grid of nodes
// 20 pixels apart and the pixels between them interpolated.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detail/drawing.hpp"
#include "drawsubs.h"
#include "qor_files.h"
#include "vscreen.h"

using zarn::drawsubs::detail::round_pixel;

namespace {

rpj_node* nodes_of(rpj_table* t) {
    return t->nodes;
}
const rpj_node* nodes_of(const rpj_table* t) {
    return t->nodes;
}

// One destination row of a band: column x takes the source pixel at
// R(wc * top + wd * bottom) of its interpolants, both coordinates at once
// where the processor has two-lane doubles (the same operations per lane).
// R(v) lies in [0, n) exactly when v + 0.5 does, and there the floor is the
// truncation.
void copy_row(std::uint32_t* row, const std::uint32_t* src, int sw, int sh, const double* edges, double wc,
              double wd, long x_lo, long x_hi, long ox) {
#if defined(__SSE2__)
    const __m128d c = _mm_set1_pd(wc), d = _mm_set1_pd(wd), half = _mm_set1_pd(0.5);
    const __m128d zero = _mm_setzero_pd(), limit = _mm_set_pd(sh, sw);
    for (long x = x_lo; x < x_hi; ++x) {
        const double* e = edges + 4 * x;
        const __m128d t =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(e)), _mm_mul_pd(d, _mm_loadu_pd(e + 2))), half);
        const __m128d inside = _mm_and_pd(_mm_cmpge_pd(t, zero), _mm_cmplt_pd(t, limit));
        if (_mm_movemask_pd(inside) != 3) continue;
        const __m128i i = _mm_cvttpd_epi32(t);
        const long sx = _mm_cvtsi128_si32(i), sy = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1));
        row[x + ox] = src[sy * sw + sx];
    }
#else
    const double src_w = sw, src_h = sh;
    for (long x = x_lo; x < x_hi; ++x) {
        const double* e = edges + 4 * x;
        const double tx = wc * e[0] + wd * e[2] + 0.5;
        const double ty = wc * e[1] + wd * e[3] + 0.5;
        if (!(ty >= 0 && ty < src_h && tx >= 0 && tx < src_w)) continue;
        row[x + ox] = src[static_cast<long>(ty) * sw + static_cast<long>(tx)];
    }
#endif
}

} // namespace

extern "C" message_code ReprojectTable(const mpj_projection8* src_projection, const mpj_region8* src_region,
                                       const mpj_projection8* dst_projection, const mpj_region8* dst_region,
                                       rpj_table* table) noexcept {
    rpj_node* nodes = nodes_of(table);
    for (int i = 0; i < table->columns; ++i) {
        for (int j = 0; j < table->rows; ++j) {
            const XYPoint8 dst{static_cast<double>(i) * table->step, static_cast<double>(j) * table->step};
            latlon8 earth{};
            message_code status = mpj_pixel_to_earth(dst_projection, dst_region, &dst, &earth);
            if (status != MESSAGE_SUCCESS) return status;
            XYPoint8 src{};
            status = mpj_earth_to_pixel(src_projection, src_region, &earth, &src, nullptr);
            if (status != MESSAGE_SUCCESS) return status;
            rpj_node& n = nodes[static_cast<std::ptrdiff_t>(j) * table->columns + i];
            n.x = src.x;
            n.y = src.y;
        }
    }
    bool overlap = false;
    const std::ptrdiff_t count =
        table->columns > 0 && table->rows > 0 ? static_cast<std::ptrdiff_t>(table->columns) * table->rows : 0;
    for (std::ptrdiff_t k = 0; k < count && !overlap; ++k) {
        overlap = nodes[k].x >= 0 && nodes[k].x <= src_region->pixels_x && nodes[k].y >= 0 &&
                  nodes[k].y <= src_region->pixels_y;
    }
    table->overlap = overlap ? 1 : 0;
    return MESSAGE_SUCCESS;
}

extern "C" void ReprojectVscreenCopy(unsigned src_unit, unsigned dst_unit, const double* origin,
                                     const rpj_table* table) noexcept {
    const int su = static_cast<int>(src_unit), du = static_cast<int>(dst_unit);
    const std::uint32_t* src = VscreenGetDataPointer(su, 0, 0);
    std::uint32_t* dst = VscreenGetDataPointer(du, 0, 0);
    if (src == nullptr || dst == nullptr || table->step <= 0) return;
    int sw = 0, sh = 0, dw = 0, dh = 0;
    vscreen_get_size(su, &sw, &sh);
    vscreen_get_size(du, &dw, &dh);
    const long step = table->step;
    // The columns of the block that the cells cover.
    const long span = table->columns >= 2 ? std::min<long>(table->width, (table->columns - 1L) * step) : 0;
    // The step weights, then for one band of cells the top and bottom
    // interpolants of every column, so that the rows are written in order.
    const std::size_t bytes =
        (static_cast<std::size_t>(step) * 2 + static_cast<std::size_t>(std::max(span, 0L)) * 4) *
        sizeof(double);
    if (bytes > UINT32_MAX) {
        qor_signal(errno_to_message(ENOMEM));
        return;
    }
    double* weights = nullptr;
    message_code status = qor_malloc(static_cast<std::uint32_t>(bytes), reinterpret_cast<void**>(&weights));
    if (status != MESSAGE_SUCCESS) {
        qor_signal(status);
        return;
    }
    double* edges = weights + 2 * step;
    for (long k = 0; k < step; ++k) {
        weights[2 * k] = 1.0 - static_cast<double>(k) / static_cast<double>(step);
        weights[2 * k + 1] = static_cast<double>(k) / static_cast<double>(step);
    }
    const long ox = round_pixel(origin[0]), oy = round_pixel(origin[1]);
    // Only columns of the destination screen are written.
    const long x_lo = std::clamp(-ox, 0L, std::max(span, 0L));
    const long x_hi = std::clamp(static_cast<long>(dw) - ox, x_lo, std::max(span, 0L));
    const rpj_node* nodes = nodes_of(table);
    const auto node = [&](long i, long j) -> const rpj_node& { return nodes[j * table->columns + i]; };
    for (long m = 0; m + 1 < table->rows; ++m) {
        for (long h = 0; h + 1 < table->columns; ++h) {
            const rpj_node &a = node(h, m), &b = node(h + 1, m), &c = node(h, m + 1), &d = node(h + 1, m + 1);
            for (long k = 0; k < step && h * step + k < span; ++k) {
                const double wa = weights[2 * k], wb = weights[2 * k + 1];
                double* e = edges + 4 * (h * step + k);
                e[0] = wa * a.x + wb * b.x;
                e[1] = wa * a.y + wb * b.y;
                e[2] = wa * c.x + wb * d.x;
                e[3] = wa * c.y + wb * d.y;
            }
        }
        for (long l = 0; l < step && m * step + l < table->height; ++l) {
            const long dy = m * step + l + oy;
            if (dy < 0 || dy >= dh) continue;
            const double wc = weights[2 * l], wd = weights[2 * l + 1];
            std::uint32_t* row = dst + dy * dw;
            copy_row(row, src, sw, sh, edges, wc, wd, x_lo, x_hi, ox);
        }
    }
    status = qor_free(weights);
    if (status != MESSAGE_SUCCESS) qor_signal(status);
}

extern "C" message_code ReprojectVscreen(unsigned src_unit, const mpj_projection8* src_projection,
                                         const mpj_region8* src_region, unsigned dst_unit,
                                         const mpj_projection8* dst_projection, const mpj_region8* dst_region,
                                         const double* origin) noexcept {
    const int w = round_pixel(dst_region->pixels_x), h = round_pixel(dst_region->pixels_y);
    const int columns = w / 20 + 2, rows = h / 20 + 2;
    if (columns <= 0 || rows <= 0) return MESSAGE_SUCCESS; // a negative block has no pixels
    const std::size_t bytes = offsetof(rpj_table, nodes) + static_cast<std::size_t>(columns) *
                                                               static_cast<std::size_t>(rows) *
                                                               sizeof(rpj_node);
    if (bytes > UINT32_MAX) return errno_to_message(ENOMEM);
    rpj_table* table = nullptr;
    const message_code status =
        qor_malloc(static_cast<std::uint32_t>(bytes), reinterpret_cast<void**>(&table));
    if (status != MESSAGE_SUCCESS) return status;
    table->columns = columns;
    table->rows = rows;
    table->width = w;
    table->height = h;
    table->step = 20;
    table->overlap = 0;
    const message_code built = ReprojectTable(src_projection, src_region, dst_projection, dst_region, table);
    if (built == MESSAGE_SUCCESS) ReprojectVscreenCopy(src_unit, dst_unit, origin, table);
    qor_free(table);
    return built;
}
