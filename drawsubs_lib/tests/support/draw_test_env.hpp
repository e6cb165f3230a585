// Test support of the drawing library: a sandbox whose ZARN_INIT holds the
// 6x13 font as slot 0, screens destroyed at the end of their scope, and a
// map region about a radar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawsubs.h"
#include "screen_png.hpp"
#include "vscreen.h"
#include "zarn/test/messages.hpp"
#include "zarn/test/support.hpp"

namespace dstest {

const std::string& sandbox_dir();

class Screen {
public:
    Screen(int width, int height);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    unsigned unit() const { return static_cast<unsigned>(unit_); }
    std::uint32_t at(int x, int y) const { return *VscreenGetDataPointer(unit_, x, y); }
    // (x, y) of every pixel equal to value, row by row.
    std::vector<std::pair<int, int>> pixels_of(std::uint32_t value) const;
    bool same_pixels(const Screen& other) const;

private:
    int unit_ = 0;
    int width_ = 0;
    int height_ = 0;
};

inline constexpr double kDeg = 0.017453292519943278;

// An azimuthal equidistant map about (lat, lon), half extents de by dn km
// over pixels_x pixels.
struct Map {
    mpj_projection8 projection{};
    mpj_region8 region{};
};
Map aed_map(double lat, double lon, double de, double dn, double pixels_x);

// The points at (azimuth degrees, km) from (lat, lon) as PROJ gives them:
// geod on the 6371 km sphere, then proj's azimuthal map about the same
// point, at km_per_pixel with the point at pixel (centre, centre).
std::vector<XYPoint8> proj_pixels(double lat, double lon, double km_per_pixel, double centre,
                                  const std::vector<std::pair<double, double>>& azimuth_km);

} // namespace dstest
