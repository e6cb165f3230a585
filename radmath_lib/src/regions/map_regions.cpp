// The entries of the map regions: pinning from fixed items, rescaling to an
// aspect about a fixed point, earth points to pixels and back, and the
// field accessors and scales.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>

#include "detail/messages.hpp"
#include "regions/region_solver.hpp"

namespace {

namespace d = zarn::radmath::detail;
namespace msg = zarn::radmath::msg;

// In pixels. A derived height this close to the wanted one is accepted, so rounding alone does not
// set off a second solve.
constexpr double kPixelsChanged = 0.0001;

} // namespace

// Solves the region from the items named in flags, with pixels_x as given; pixels_y is an output,
// set from the shape of the solved map. The solver works in r itself, so after a failure r can
// already hold some new values.
extern "C" message_code mpj_pin_region_x(const mpj_projection8* p, mpj_region8* r, unsigned flags) noexcept {
    if (p == nullptr || r == nullptr) return errno_to_message(EINVAL);
    message_code rc = mpj_validate_projection(p);
    if (rc != MESSAGE_SUCCESS) return rc;
    rc = d::check_region_inputs(*r, flags);
    if (rc != MESSAGE_SUCCESS) return rc;
    return d::solve_region(*p, *r, d::known_from_flags(flags));
}

extern "C" message_code mpj_pin_region_xy(const mpj_projection8* p, mpj_region8* r, unsigned flags) noexcept {
    if (p == nullptr || r == nullptr) return errno_to_message(EINVAL);
    // mpj_pin_region_x overwrites pixels_y, so the caller's height has to be read first.
    const double wanted = r->pixels_y;
    const message_code rc = mpj_pin_region_x(p, r, flags);
    if (rc != MESSAGE_SUCCESS) return rc;
    if (std::fabs(r->pixels_y - wanted) > kPixelsChanged) {
        // The centre and the map half-width stay and only the height changes. If 400 by 300 pixels
        // are wanted and the first solve gave a height of 400, the aspect is 300 / 400 = 0.75 and
        // the solver then derives 400 * 0.75 = 300.
        return mpj_rescale_region(p, r, MPJ_FIX_CENTRE | MPJ_FIX_MAP_DE, wanted / r->pixels_x);
    }
    return MESSAGE_SUCCESS;
}

// Aspect is map height over map width. The region must have been solved before, because the moved
// corner is worked out from the map points it already holds.
extern "C" message_code mpj_rescale_region(const mpj_projection8* p, mpj_region8* r, unsigned flags,
                                           double aspect) noexcept {
    if (p == nullptr || r == nullptr) return errno_to_message(EINVAL);
    message_code rc = mpj_validate_projection(p);
    if (rc != MESSAGE_SUCCESS) return rc;
    int fixed = 0;
    int corner = 0;
    unsigned fixed_flag = 0;
    // When several of these flags are set, the centre wins over SW and SW over NE.
    if (flags & MPJ_FIX_CENTRE) {
        fixed = 1, corner = 2, fixed_flag = MPJ_FIX_CENTRE;
    } else if (flags & MPJ_FIX_SW) {
        fixed = 0, corner = 2, fixed_flag = MPJ_FIX_SW;
    } else if (flags & MPJ_FIX_NE) {
        fixed = 2, corner = 0, fixed_flag = MPJ_FIX_NE;
    } else {
        return msg::kRescaleNoFixed;
    }
    double* f = r->map[fixed];
    double* c = r->map[corner];
    bool adjusted = true;
    if (flags & MPJ_FIX_MAP_DE) {
        // The differences carry their sign, so the same formula serves a corner on either side.
        // With the fixed point at (0, 0), the corner at (100, 40) and aspect 0.5, keeping the
        // width gives (100, 50) and keeping the height gives (80, 40).
        c[1] = f[1] + (c[0] - f[0]) * aspect;
    } else if (flags & MPJ_FIX_MAP_DN) {
        c[0] = f[0] + (c[1] - f[1]) / aspect;
    } else {
        // The corner then stays unknown, and one point alone does not determine a region: the
        // solver returns kUnderspecified.
        adjusted = false;
    }
    rc = d::check_region_inputs(*r, fixed_flag);
    if (rc != MESSAGE_SUCCESS) return rc;
    d::KnownItems known;
    // The other points and all four extents are derived anew, so their old values in r do not
    // matter.
    known.earth[fixed] = true;
    known.map[fixed] = true;
    known.map[corner] = adjusted;
    return d::solve_region(*p, *r, known);
}

extern "C" message_code mpj_earth_to_pixel(const mpj_projection8* p, const mpj_region8* r,
                                           const latlon8* earth, XYPoint8* pixel,
                                           unsigned char* visible) noexcept {
    if (r == nullptr || pixel == nullptr) return errno_to_message(EINVAL);
    double m[2];
    const message_code rc = mpj_earth_to_map(p, earth, m, visible);
    if (rc != MESSAGE_SUCCESS) return rc;
    const double w = r->map[2][0] - r->map[0][0];
    if (w == 0) return msg::kZeroMapWidth;
    // One factor serves both axes, as pixels are square. Pixel (0, 0) is the SW corner and y grows
    // northwards; nothing is clipped, so a point outside the region gets a pixel outside it.
    const double k = r->pixels_x / w;
    pixel->x = (m[0] - r->map[0][0]) * k;
    pixel->y = (m[1] - r->map[0][1]) * k;
    return MESSAGE_SUCCESS;
}

extern "C" message_code mpj_pixel_to_earth(const mpj_projection8* p, const mpj_region8* r,
                                           const XYPoint8* pixel, latlon8* earth) noexcept {
    if (r == nullptr || pixel == nullptr || earth == nullptr) return errno_to_message(EINVAL);
    if (r->pixels_x == 0) return msg::kZeroPixelWidth;
    // Kilometres per pixel, the reciprocal of the factor in mpj_earth_to_pixel.
    const double k = (r->map[2][0] - r->map[0][0]) / r->pixels_x;
    const double m[2] = {pixel->x * k + r->map[0][0], pixel->y * k + r->map[0][1]};
    return mpj_map_to_earth(p, m, earth);
}

extern "C" double mpj_get_earth_de(const mpj_region8* r) noexcept {
    return r != nullptr ? r->earth_de : 0.0;
}
extern "C" double mpj_get_earth_dn(const mpj_region8* r) noexcept {
    return r != nullptr ? r->earth_dn : 0.0;
}
extern "C" double mpj_get_map_de(const mpj_region8* r) noexcept {
    return r != nullptr ? r->map_de : 0.0;
}
extern "C" double mpj_get_map_dn(const mpj_region8* r) noexcept {
    return r != nullptr ? r->map_dn : 0.0;
}
// The setters store the value unchecked and update no other field; its range is tested when the
// region is pinned with the matching flag.
extern "C" void mpj_set_earth_de(mpj_region8* r, double v) noexcept {
    if (r != nullptr) r->earth_de = v;
}
extern "C" void mpj_set_earth_dn(mpj_region8* r, double v) noexcept {
    if (r != nullptr) r->earth_dn = v;
}
extern "C" void mpj_set_map_de(mpj_region8* r, double v) noexcept {
    if (r != nullptr) r->map_de = v;
}
extern "C" void mpj_set_map_dn(mpj_region8* r, double v) noexcept {
    if (r != nullptr) r->map_dn = v;
}

// The extents run from the centre to an edge, hence the doubling: 200 km over 400 pixels is 1 km
// per pixel. Below one pixel, or with a NaN count, the result is 0.
extern "C" double mpj_get_earth_scale_e(const mpj_region8* r) noexcept {
    return r != nullptr && r->pixels_x >= 1 ? 2 * r->earth_de / r->pixels_x : 0.0;
}
extern "C" double mpj_get_earth_scale_n(const mpj_region8* r) noexcept {
    return r != nullptr && r->pixels_y >= 1 ? 2 * r->earth_dn / r->pixels_y : 0.0;
}
extern "C" double mpj_get_map_scale(const mpj_region8* r) noexcept {
    return r != nullptr && r->pixels_x >= 1 ? 2 * r->map_de / r->pixels_x : 0.0;
}
