// The pieces of the latitude/longitude grid: the window's extent, the
// spacing, the text and dash pattern of a line, and the placing of labels
// with the table that keeps them apart.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "drawsubs.h"

namespace zarn::drawsubs::detail {

// Labels drawn in one grid call; only the first 100 are recorded.
struct LabelTable {
    static constexpr int kSize = 100;
    std::int32_t x[kSize];
    std::int32_t y[kSize];
    std::int32_t width[kSize];
    std::int32_t count = 0;
};

// Degrees: west and east longitude (east at most a turn beyond west), the
// latitude range and its span.
struct GridExtent {
    double west;
    double east;
    double lat_min;
    double lat_max;
    double span;
    bool past_edge; // the window reaches beyond the earth's edge
};

// The extent shown by the clip window of a window of that size, from 40
// samples of its border and the poles; failed samples are reported.
GridExtent grid_extent(const double* size, const mpj_projection8* projection, const mpj_region8* region);

// Degrees between lines for a latitude span, a quarter of it rounded to
// the nearest of 1, 2, 5, 10, 15, 30 minutes or degrees.
double grid_spacing(double span);

// The label of a line at value degrees (sign dropped) and its dashes: the
// minutes with an apostrophe, or whole degrees with the degree sign 0xB0.
struct GridLabel {
    char text[16];
    std::uint32_t dashes;
};
GridLabel grid_label(double value);
// A meridian's longitude brought into (-180, 180] by whole turns.
double meridian_label_value(double longitude);

// 1 when the label (its base point and width) collides with none of the
// table, then recorded while there is room; 0 when it collides.
int claim_label_space(std::int32_t x, std::int32_t y, std::int32_t width, LabelTable& table);

// The base point of a label of that width and digit height at a crossing
// (x, y) of the clip window's border.
void label_base(double x, double y, const double* clip_origin, const double* clip_size, int width, int height,
                int* base_x, int* base_y);

} // namespace zarn::drawsubs::detail
