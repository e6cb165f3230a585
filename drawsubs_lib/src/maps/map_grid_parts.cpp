// The pieces of the latitude/longitude grid; see map_grid.hpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "detail/drawing.hpp"
#include "maps/map_grid.hpp"

namespace zarn::drawsubs::detail {

namespace {

// Works out which latitudes and longitudes a window shows, how far apart the grid lines lie, and
// how they are labelled. The extent comes from projecting border pixels back to the earth, and its
// span is the kind of value grid_spacing turns into a step. The label functions make the text,
// choose its base point and refuse places already taken; they share no state but the table the
// caller passes in. Half a minute is used both to widen the extent, so that lines right on its
// edge are kept, and to round label values.
constexpr double kHalfMinute = 1.0 / 120;

} // namespace

GridExtent grid_extent(const double* size, const mpj_projection8* projection, const mpj_region8* region) {
    const double w = size[0], h = size[1];
    const latlon8& centre = region->earth[1];
    double lat_min = centre.lat, lat_max = centre.lat, off_min = 0, off_max = 0;
    bool past_edge = false;
    const auto sample = [&](double x, double y) {
        const XYPoint8 pixel{x, y};
        latlon8 earth{};
        const message_code status = mpj_pixel_to_earth(projection, region, &pixel, &earth);
        if (status != MESSAGE_SUCCESS) {
            qor_signal(status);
            return;
        }
        if ((earth.flags & LATLON8_INVALID) != 0) {
            past_edge = true;
            return;
        }
        lat_min = std::fmin(lat_min, earth.lat);
        lat_max = std::fmax(lat_max, earth.lat);
        // Offsets from the centre keep a window across the date line in one piece: centre 170 and
        // sample -170 degrees give -340, which becomes 20.
        double off = earth.lon - centre.lon;
        if (off < -kPi) off += kTwoPi;
        if (off > kPi) off -= kTwoPi;
        off_min = std::fmin(off_min, off);
        off_max = std::fmax(off_max, off);
    };
    for (int i = 0; i <= 10; ++i) {
        const double y = 11 + i * (h - 22) / 10;
        sample(24, y);
        sample(w - 24, y);
    }
    // The corners were taken with the side columns, so j leaves out 0 and 10: 22 samples there and
    // 18 here.
    for (int j = 1; j <= 9; ++j) {
        const double x = 24 + j * (w - 48) / 10;
        sample(x, 11);
        sample(x, h - 11);
    }
    // A pole within the window touches every meridian, which border samples cannot show, so the
    // longitudes become a full turn and the latitude range is stretched to the pole. Mercator
    // cannot show a pole.
    if (projection->type != MPJ_MERCATOR) {
        const double clip_origin[2] = {24, 11}, clip_size[2] = {w - 48, h - 22};
        for (const double pole : {kPi / 2, -kPi / 2}) {
            const latlon8 earth{pole, 0, 0};
            XYPoint8 pixel{};
            unsigned char visible = 0;
            if (mpj_earth_to_pixel(projection, region, &earth, &pixel, &visible) != MESSAGE_SUCCESS ||
                !visible || inside_test(&pixel, clip_origin, clip_size) != 0) {
                continue;
            }
            off_min = -kPi;
            off_max = kPi;
            if (pole > 0) {
                lat_max = pole;
            } else {
                lat_min = pole;
            }
        }
    }
    GridExtent e{};
    e.past_edge = past_edge;
    const double centre_lon = centre.lon * kRadToDeg;
    // With the earth's edge in view the samples do not bound the range, so half a turn about the
    // centre and all latitudes are taken, the latter already widened by half a minute.
    if (past_edge) {
        e.west = centre_lon - 90;
        e.east = centre_lon + 90;
        e.lat_min = -90.00833333333334;
        e.lat_max = 90.00833333333334;
        e.span = 180.01666666666668;
    } else {
        e.west = (centre.lon + off_min) * kRadToDeg;
        e.east = (centre.lon + off_max) * kRadToDeg;
        e.lat_min = lat_min * kRadToDeg - kHalfMinute;
        e.lat_max = lat_max * kRadToDeg + kHalfMinute;
        e.span = e.lat_max - e.lat_min;
    }
    e.west -= kHalfMinute;
    e.east += kHalfMinute;
    // Both ends move together to keep the width: -10 to 30 becomes 350 to 390, so east may exceed
    // 360.
    if (e.west < 0) {
        e.west += 360;
        e.east += 360;
    }
    // A full turn widened by half a minute at each end would otherwise draw its first meridian
    // twice.
    if (e.east - e.west > 360) e.east = e.west + 360;
    return e;
}

double grid_spacing(double span) {
    const double q = span / 4;
    const auto nearest = [](double v) {
        return v < 1.5 ? 1 : v < 3.5 ? 2 : v < 7.5 ? 5 : v < 12.5 ? 10 : v < 22.5 ? 15 : 30;
    };
    // Below 0.75 degrees the choice is made in minutes: a span of 2 gives q = 0.5, so 30 minutes,
    // returned as 0.5. A span of 10 gives 2.5 and thus 2 degrees.
    if (q < 0.75) return nearest(60 * q) / 60.0;
    return nearest(q);
}

GridLabel grid_label(double value) {
    // The added half minute makes the floors below round to the nearest minute: 29.9999 gives 30
    // degrees, not 59 minutes. For 12.5 the text is 30', without the degrees.
    const double a = std::fabs(value) + kHalfMinute;
    const int degrees = static_cast<int>(std::floor(a));
    const int minutes = static_cast<int>(std::floor((a - degrees) * 60));
    GridLabel label{};
    if (minutes != 0) {
        std::snprintf(label.text, sizeof label.text, "%d'", minutes);
        label.dashes = 0xC3;
    } else {
        std::snprintf(label.text, sizeof label.text, "%d\xB0", degrees);
        label.dashes = 0xFFF;
    }
    return label;
}

double meridian_label_value(double longitude) {
    // fmod keeps the sign and leaves less than a turn, so one correction is enough: 190 becomes
    // -170, and -180 becomes 180.
    double value = std::fmod(longitude, 360.0);
    if (value > 180) value -= 360;
    if (value <= -180) value += 360;
    return value;
}

int claim_label_space(std::int32_t x, std::int32_t y, std::int32_t width, LabelTable& table) {
    for (int i = 0; i < table.count; ++i) {
        // At equal x the new label is the left one.
        const std::int32_t left_width = table.x[i] < x ? table.width[i] : width;
        const std::int64_t dx = std::llabs(static_cast<std::int64_t>(x) - table.x[i]);
        const std::int64_t dy = std::llabs(static_cast<std::int64_t>(y) - table.y[i]);
        // The left label's width decides, plus a gap of 2: beside a label at x = 100 of width 20,
        // one at 122 on the same row collides and one at 123 does not.
        if (dx <= static_cast<std::int64_t>(left_width) + 2 && dy <= 8) return 0;
    }
    // Once the table is full a label is still accepted, but later ones are not tested against it.
    if (table.count < LabelTable::kSize) {
        table.x[table.count] = x;
        table.y[table.count] = y;
        table.width[table.count] = width;
        ++table.count;
    }
    return 1;
}

void label_base(double x, double y, const double* clip_origin, const double* clip_size, int width, int height,
                int* base_x, int* base_y) {
    const int cx = round_pixel(x), cy = round_pixel(y);
    // The comparisons are exact, so a crossing must carry the very border value; anything else is
    // placed below, as for the bottom border. At a top left corner the left side wins.
    if (x == clip_origin[0]) {
        *base_x = cx - width - 1;
        *base_y = cy - height / 2;
    } else if (y == clip_origin[1]) {
        *base_x = cx - width / 2;
        *base_y = cy - height;
    } else if (x == clip_origin[0] + clip_size[0]) {
        *base_x = cx + 2;
        *base_y = cy - height / 2;
    } else {
        *base_x = cx - width / 2;
        *base_y = cy + 1;
    }
}

} // namespace zarn::drawsubs::detail
