// Underlay reprojection: every pixel of a destination block mapped back to
// a pixel of the picture, the projections evaluated only on a grid of nodes
// 20 pixels apart and the pixels between them interpolated.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "detail/drawing.hpp"
#include "detail/kernels.hpp"
#include "drawsubs.h"
#include "qor_files.h"
#include "reprojection_kernels.hpp"
#include "vscreen.h"
#include "zarn/common/cpu_features.hpp"

using zarn::drawsubs::detail::Kernel;
using zarn::drawsubs::detail::round_pixel;

namespace {

using namespace zarn::drawsubs::detail::underlay;

// Source offsets are 32-bit, and source columns and rows fit in 15 bits:
// a screen has at most 5000 x 5000 pixels.
static_assert(VSCREEN_MAX_SIZE < 32768);

rpj_node* nodes_of(rpj_table* t) {
    return t->nodes;
}
const rpj_node* nodes_of(const rpj_table* t) {
    return t->nodes;
}

// The cells in fixed point (see kUnit): those whose corners all lie within
// this many pixels of the origin, so that the fixed-point values of a
// cell's columns and of up to seven columns past them fit in 32 bits, and
// the cell's whole parts in 16.
constexpr double kFixedLimit = 4096;
constexpr long kFixedMinStep = 4, kFixedMaxStep = 1024;

Cell cell_of(const rpj_node& a, const rpj_node& b, const rpj_node& c, const rpj_node& d, long step) {
    Cell cell{};
    cell.fixed = step >= kFixedMinStep && step <= kFixedMaxStep;
    for (const rpj_node* n : {&a, &b, &c, &d}) {
        if (!(std::fabs(n->x) <= kFixedLimit && std::fabs(n->y) <= kFixedLimit))
            cell.fixed = false; // also NaN
    }
    const double per_column = kUnit / static_cast<double>(step);
    cell.top[0] = a.x * kUnit;
    cell.top[1] = a.y * kUnit;
    cell.bottom[0] = c.x * kUnit;
    cell.bottom[1] = c.y * kUnit;
    cell.top_step[0] = (b.x - a.x) * per_column;
    cell.top_step[1] = (b.y - a.y) * per_column;
    cell.bottom_step[0] = (d.x - c.x) * per_column;
    cell.bottom_step[1] = (d.y - c.y) * per_column;
    return cell;
}

// Copies the columns [lo, hi) of a row whose band has these cells: eight
// at a time in the AVX2 form, cell by cell in the SSE2 one, a column at a
// time in doubles in the plain one.
void copy_row_of_cells(Kernel form, const RowJob& job, const Cell* cells, long lo, long hi) {
    if constexpr (zarn::common::kX86Kernels) {
        if (form == Kernel::kAvx2) {
            copy_row_avx2(job, cells, lo, hi);
            return;
        }
        if (form == Kernel::kSse2) {
            copy_cells_sse2(job, cells, lo, hi);
            return;
        }
    }
    (void)cells;
    exact_offsets(job.offsets, *job.edges, job.wc, job.wd, job.sw, job.sh, lo, hi);
    copy_row(job.row, job.src, job.offsets, lo, hi, job.ox);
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

namespace zarn::drawsubs::detail {

Kernel best_copy_kernel() noexcept {
    static const Kernel best = common::widest_form();
    return best;
}

void reproject_copy(Kernel form, unsigned src_unit, unsigned dst_unit, const double* origin,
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
    // interpolants of every column and the cells, so that the rows are
    // written in order, and the source offsets of one row.
    const std::size_t columns = static_cast<std::size_t>(std::max(span, 0L));
    const std::size_t cells_across =
        (columns + static_cast<std::size_t>(step) - 1) / static_cast<std::size_t>(step);
    const std::size_t bytes = (static_cast<std::size_t>(step) * 2 + columns * 4) * sizeof(double) +
                              cells_across * sizeof(Cell) + (3 * columns + 19) * sizeof(std::int32_t);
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
    const Edges edges{weights + 2 * step, weights + 2 * step + columns, weights + 2 * step + 2 * columns,
                      weights + 2 * step + 3 * columns};
    auto* cells = reinterpret_cast<Cell*>(weights + 2 * step + 4 * columns);
    auto* offsets = reinterpret_cast<std::int32_t*>(cells + cells_across);
    std::int32_t* fixed_x = offsets + columns + 3;
    std::int32_t* fixed_y = fixed_x + columns + 8;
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
            if (h * step < span) cells[h] = cell_of(a, b, c, d, step);
            for (long k = 0; k < step && h * step + k < span; ++k) {
                const double wa = weights[2 * k], wb = weights[2 * k + 1];
                const long x = h * step + k;
                edges.top_x[x] = wa * a.x + wb * b.x;
                edges.top_y[x] = wa * a.y + wb * b.y;
                edges.bottom_x[x] = wa * c.x + wb * d.x;
                edges.bottom_y[x] = wa * c.y + wb * d.y;
            }
        }
        for (long l = 0; l < step && m * step + l < table->height; ++l) {
            const long dy = m * step + l + oy;
            if (dy < 0 || dy >= dh) continue;
            const RowJob job{dst + dy * dw,      ox,   src,     sw,      sh,     &edges, weights[2 * l],
                             weights[2 * l + 1], step, offsets, fixed_x, fixed_y};
            copy_row_of_cells(form, job, cells, x_lo, x_hi);
        }
    }
    status = qor_free(weights);
    if (status != MESSAGE_SUCCESS) qor_signal(status);
}

} // namespace zarn::drawsubs::detail

extern "C" void ReprojectVscreenCopy(unsigned src_unit, unsigned dst_unit, const double* origin,
                                     const rpj_table* table) noexcept {
    zarn::drawsubs::detail::reproject_copy(zarn::drawsubs::detail::best_copy_kernel(), src_unit, dst_unit,
                                           origin, table);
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
