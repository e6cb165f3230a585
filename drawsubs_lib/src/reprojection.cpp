// Underlay reprojection: every pixel of a destination block mapped back to
// a pixel of the picture, the projections evaluated only on a grid of nodes
// 20 pixels apart and the pixels between them interpolated.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <cstdint>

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
    const int step = table->step;
    // The step weights, then the top and bottom interpolants of one cell's
    // columns, so that each row of the cell is written left to right.
    if (static_cast<std::size_t>(step) > UINT32_MAX / (6 * sizeof(double))) {
        qor_signal(errno_to_message(ENOMEM));
        return;
    }
    double* weights = nullptr;
    message_code status =
        qor_malloc(static_cast<std::uint32_t>(static_cast<std::size_t>(step) * 6 * sizeof(double)),
                   reinterpret_cast<void**>(&weights));
    if (status != MESSAGE_SUCCESS) {
        qor_signal(status);
        return;
    }
    double* edges = weights + 2 * static_cast<std::ptrdiff_t>(step);
    for (int k = 0; k < step; ++k) {
        weights[2 * k] = 1.0 - static_cast<double>(k) / step;
        weights[2 * k + 1] = static_cast<double>(k) / step;
    }
    const int ox = round_pixel(origin[0]), oy = round_pixel(origin[1]);
    const rpj_node* nodes = nodes_of(table);
    const auto node = [&](int i, int j) -> const rpj_node& {
        return nodes[static_cast<std::ptrdiff_t>(j) * table->columns + i];
    };
    for (int h = 0; h + 1 < table->columns; ++h) {
        // Columns of this cell inside the block and the destination screen.
        const int k_end = std::min(step, table->width - h * step);
        for (int m = 0; m + 1 < table->rows; ++m) {
            const rpj_node &a = node(h, m), &b = node(h + 1, m), &c = node(h, m + 1), &d = node(h + 1, m + 1);
            for (int k = 0; k < k_end; ++k) {
                const double wa = weights[2 * k], wb = weights[2 * k + 1];
                edges[4 * k] = wa * a.x + wb * b.x;
                edges[4 * k + 1] = wa * a.y + wb * b.y;
                edges[4 * k + 2] = wa * c.x + wb * d.x;
                edges[4 * k + 3] = wa * c.y + wb * d.y;
            }
            for (int l = 0; l < step && m * step + l < table->height; ++l) {
                const long dy = static_cast<long>(m) * step + l + oy;
                // Only pixels of the destination screen are written.
                if (dy < 0 || dy >= dh) continue;
                const double wc = weights[2 * l], wd = weights[2 * l + 1];
                std::uint32_t* row = dst + dy * dw;
                for (int k = 0; k < k_end; ++k) {
                    const long dx = static_cast<long>(h) * step + k + ox;
                    if (dx < 0 || dx >= dw) continue;
                    const double* e = edges + 4 * k;
                    const int sy = round_pixel(wc * e[1] + wd * e[3]);
                    const int sx = round_pixel(wc * e[0] + wd * e[2]);
                    if (sy < 0 || sy >= sh || sx < 0 || sx >= sw) continue;
                    row[dx] = src[static_cast<long>(sy) * sw + sx];
                }
            }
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
