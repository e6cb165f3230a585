// Reprojection of a product image by a grid of source positions: bilinear
// interpolation of the grid points across each cell, the nearest source
// pixel, and an optional calibration of each data value.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstdint>

#include "color_scales.h"
#include "data_types.h"
#include "message_codes.h"
#include "qor_files.h"
#include "reproject.h"

namespace {

// Fills a destination image by finding, for the pixels its grid covers, the source pixel that
// belongs there. ReprojectProductCopy checks its arguments, builds one table of weights shared by
// the cells, picks the value width and runs copy_plane once for each plane. copy_plane
// interpolates along x and then along y to get a column, a row and a calibration term, and Copy
// applies that term to the value. Pixels with no source position inside the image keep what the
// destination already held, so the caller must fill it beforehand.
constexpr std::uint16_t kProductMax = 16;
constexpr std::int32_t kMaxCell = 1 << 24; // the weights stay within one private block

enum class Calibration { None, Times, Plus };

// Decides how the third interpolated number acts on a value: as a factor for the first group, as
// an offset for the second. Other types are copied unchanged even when calibration is requested.
Calibration calibration_of(int code) {
    switch (code) {
    case DB_R:
    case DB_HEIGHT:
    case DB_DIVERG:
    case DB_RAIN:
        return Calibration::Times;
    case DB_DBT:
    case DB_DBZ:
    case DB_DBZC:
    case DB_DBT2:
    case DB_DBZ2:
        return Calibration::Plus;
    default:
        return Calibration::None;
    }
}

struct Copy {
    int code;
    Calibration cal;
    const data_convert* conv;
    bool wide;
    std::uint32_t top;

    std::uint32_t value(std::uint32_t v, double c) const {
        // The lowest and highest codes pass through untouched, 0 and 255 for an 8-bit type; only
        // the codes between them are converted, adjusted and coded again.
        if (cal == Calibration::None || v == 0 || v == top) return v;
        const double x = fdata_to_user(static_cast<std::uint16_t>(v), code, conv);
        return iuser_to_data(code, conv, cal == Calibration::Times ? x * c : x + c);
    }
};

// One plane; src and dst point at its first value.
template <class T>
void copy_plane(const T* src, long sx, long xlim, long ylim, T* dst, long dx, long dy, const rpj_grid& grid,
                const double (*w)[2], const Copy* cal) {
    const long n = grid.n;
    for (long gy = 0; gy + 1 < grid.ny; ++gy) {
        for (long gx = 0; gx + 1 < grid.nx; ++gx) {
            // A cell needs its neighbours in x and y, so the last grid row and column serve only
            // as end points: 5 by 4 points make 4 by 3 cells.
            const rpj_point& p00 = grid.points[gy * grid.nx + gx];
            const rpj_point& p01 = grid.points[gy * grid.nx + gx + 1];
            const rpj_point& p10 = grid.points[(gy + 1) * grid.nx + gx];
            const rpj_point& p11 = grid.points[(gy + 1) * grid.nx + gx + 1];
            for (long i = 0; i < n && gx * n + i < dx; ++i) {
                double q0[3];
                double q1[3];
                // Reads three doubles starting at col, so the column, row and calibration term
                // must stay adjacent and in this order in rpj_point.
                RPJ_Interpolate(q0, w[i], &p00.col, &p01.col);
                RPJ_Interpolate(q1, w[i], &p10.col, &p11.col);
                for (long j = 0; j < n && gy * n + j < dy; ++j) {
                    double p[3];
                    RPJ_Interpolate(p, w[j], q0, q1);
                    // Adding a half and truncating gives the nearest pixel: 2.6 becomes 3.1 and
                    // selects 3. The range tests must precede the cast, which would turn -0.1 into
                    // pixel 0.
                    const double col = p[0] + 0.5;
                    const double row = p[1] + 0.5;
                    // Negative positions and not-a-number fail both tests.
                    if (!(col >= 0.0 && col < static_cast<double>(xlim))) continue;
                    if (!(row >= 0.0 && row < static_cast<double>(ylim))) continue;
                    const T v = src[static_cast<long>(row) * sx + static_cast<long>(col)];
                    dst[(gy * n + j) * dx + gx * n + i] =
                        cal != nullptr ? static_cast<T>(cal->value(v, p[2])) : v;
                }
            }
        }
    }
}

} // namespace

extern "C" void RPJ_Interpolate(double* out, const double* w, const double* a, const double* b) noexcept {
    for (int c = 0; c < 3; ++c) out[c] = w[0] * a[c] + w[1] * b[c];
}

extern "C" void ReprojectProductCopy(const product_hdr* src, const void* src_data,
                                     const product_configuration* dst, void* dst_data, const rpj_grid* grid,
                                     int32_t planes, int32_t calibrate) noexcept {
    if (src == nullptr || src_data == nullptr || dst == nullptr || dst_data == nullptr || grid == nullptr)
        return;
    if (grid->n <= 0 || grid->n > kMaxCell) {
        qor_signal(errno_to_message_va(EINVAL, 2, "ReprojectProductCopy(): %d pixels a grid cell", grid->n));
        return;
    }
    void* block = nullptr;
    // At the largest accepted cell this is 16777216 * 16 = 268435456 bytes, which still fits the
    // 32-bit size.
    const message_code got = qor_malloc(static_cast<std::uint32_t>(grid->n) * 2 * sizeof(double), &block);
    if (got != MESSAGE_SUCCESS) {
        qor_signal(got);
        return;
    }
    auto* w = static_cast<double(*)[2]>(block);
    for (int i = 0; i < grid->n; ++i) {
        // For n = 4 the second weights are 0, 0.25, 0.5 and 0.75; weight 1 is the first pixel of
        // the next cell.
        w[i][1] = static_cast<double>(i) / grid->n;
        w[i][0] = 1.0 - w[i][1];
    }
    data_convert conv;
    PendFillDataConvert(&conv, &src->product_end, 0);

    const product_configuration& sc = src->product_configuration;
    const long sx = sc.x_size;
    const long sy = sc.y_size;
    long xlim = sx;
    long ylim = sy;
    // The panel is taken off the readable limits only. sx and sy stay whole because they remain
    // the stride of rows and planes.
    if (sc.product_type == kProductMax) {
        const long panel = sc.product_specific.maximum.panel_width;
        xlim -= panel;
        ylim -= panel;
    }
    const long dx = dst->x_size;
    const long dy = dst->y_size;
    const int code = sc.data_type;
    const Copy cal{code, calibration_of(code), &conv, idata_resolution(code) == 16,
                   idata_resolution(code) == 16 ? 0xFFFFu : 0xFFu};
    const Copy* use = calibrate != 0 ? &cal : nullptr;
    for (int32_t plane = 0; plane < planes; ++plane) {
        if (cal.wide) {
            copy_plane(static_cast<const std::uint16_t*>(src_data) + plane * sx * sy, sx, xlim, ylim,
                       static_cast<std::uint16_t*>(dst_data) + plane * dx * dy, dx, dy, *grid, w, use);
        } else {
            copy_plane(static_cast<const std::uint8_t*>(src_data) + plane * sx * sy, sx, xlim, ylim,
                       static_cast<std::uint8_t*>(dst_data) + plane * dx * dy, dx, dy, *grid, w, use);
        }
    }
    const message_code freed = qor_free(block);
    if (freed != MESSAGE_SUCCESS) qor_signal(freed);
}
