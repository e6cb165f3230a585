// Any bytes as a display window, a ray header and the ray's bins: the line
// setup, the nine kernels, the wedge rectangles and calcstep must stay in
// their buffers and give rectangles inside the screen's columns, whatever
// the window, the scales or the angles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "detail/rtray_painter.hpp"
#include "detail/rtray_wedge.hpp"
#include "rtray.h"

namespace {

struct Head {
    double win[4];
    double centre[2];
    double scale[2];
    double start;
    std::uint32_t angle;
    std::int32_t span;
    std::int16_t bins;
    std::uint16_t depth;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarn::drawsubs::detail;
    Head h;
    if (size < sizeof h) return 0;
    std::memcpy(&h, data, sizeof h);
    const unsigned char* bins = data + sizeof h;
    const std::size_t available = size - sizeof h;
    if (h.bins > 0 && static_cast<std::size_t>(h.bins) > available)
        h.bins = static_cast<std::int16_t>(available);

    constexpr int kW = 61, kH = 47;
    std::vector<std::uint32_t> background(kW * kH, 0x30000001u), image(kW * kH);
    RtrayPainter p;
    p.image = reinterpret_cast<unsigned char*>(image.data());
    p.background = background.data();
    p.screen_width = kW;
    p.screen_height = kH;
    p.image_depth = h.depth % 3 == 0 ? 8 : h.depth % 3 == 1 ? 16 : 32;
    p.center_sx = h.centre[0];
    p.center_sy = kH - 1 - (std::floor(h.centre[1]) + 0.5);
    p.bins_per_px_x = h.scale[0];
    p.bins_per_px_y = h.scale[1];
    set_window_limits(p, h.win[0], h.win[1], h.win[2], h.win[3]);
    for (int i = 0; i < 256; ++i) p.pixel_table[i] = static_cast<std::uint32_t>(i) << 20;

    const RtrayLine line = rtray_line_setup(p, h.angle, h.bins, h.start);
    if (h.bins > 0) rtray_paint(p, line, bins);
    rtray_restore(p, line);
    rtray_marker(p, line);

    RtrayGeometry g;
    g.win_x = h.win[0], g.win_y = h.win[1], g.win_width = h.win[2], g.win_height = h.win[3];
    g.center_x = h.centre[0], g.center_y = std::floor(h.centre[1]) + 0.5;
    g.center_sx = p.center_sx, g.center_sy = p.center_sy;
    g.aspect = h.scale[0] / h.scale[1];
    g.screen_width = kW;
    set_corners(g);
    // Only a band cut on the left may reach beyond the right edge.
    rtray_wedge_rects(g, h.angle, h.span, [&](const RepaintRect& r) {
        if (r.x < 0 || r.width <= 0 || r.height <= 0 ||
            (r.x > 0 && static_cast<std::int64_t>(r.x) + r.width > kW) || r.y < 0)
            std::abort();
    });

    const double origin[2] = {h.win[0], h.win[1]}, extent[2] = {h.win[2], h.win[3]};
    std::uint32_t step = 0;
    std::uint16_t miss = 0;
    calcstep(h.angle, h.centre, h.start, h.bins, h.scale, origin, extent, &step, &miss);
    return 0;
}
