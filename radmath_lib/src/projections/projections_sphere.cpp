// The projections on the 6371 km sphere (Snyder, PP 1395): azimuthal
// equidistant on the great circles of the base library's range and azimuth
// routines (their formulas worked here in vector form), Mercator and
// equidistant cylindrical with their scale held at cos 0.1 beyond 84
// degrees of reference latitude, north polar stereographic with true scale at the
// reference latitude (k = (1 + |sin phi0|)/2), near-side perspective from
// P = 6.6167 earth radii (cos c < 1/P is the far side), and gnomonic.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "detail/constants.hpp"
#include "projections/projection_kinds.hpp"

namespace zarn::radmath::detail {

namespace {

constexpr double R = kEarthRadius;
constexpr double kCentre = 0.003; // km: the inverse returns the centre below this
constexpr double kP = 6.616700674933291;
constexpr double kPm1 = 5.616700674933291;
constexpr double kPp1 = 7.616700674933291;
constexpr double kHorizon = 0.15113272446922074;
constexpr double kMinScale = 637.1; // R cos of the reference latitude, held

double cylinder_radius(const mpj_projection8& p) noexcept {
    const double c = std::cos(p.ref.lat);
    return c < 0.1 ? kMinScale : R * c;
}

void reference(const mpj_projection8& p, latlon8& out) noexcept {
    out = p.ref;
}

// Inverse of the perspective and gnomonic types from the angle c at the
// centre of the sphere (sin c, cos c).
void azimuthal_inverse(const mpj_projection8& p, const double* xy, double rho, double sin_c, double cos_c,
                       latlon8& out) noexcept {
    const double sp0 = std::sin(p.ref.lat);
    const double cp0 = std::cos(p.ref.lat);
    out.lat = std::asin(cos_c * sp0 + xy[1] * sin_c * cp0 / rho);
    out.lon = wrap_once(p.ref.lon + std::atan2(xy[0] * sin_c, rho * cp0 * cos_c - xy[1] * sp0 * sin_c));
}

} // namespace

void aed_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept {
    // The great-circle range and azimuth of PolarFromEarth from the point's
    // unit vector in the reference point's frame (u east, v north, w up):
    // the arc is atan2(hypot(u, v), w) and the direction (u, v), so x and y
    // need neither the azimuth nor the triangle's half-angles.
    double sp0, cp0, sp, cp, sdl, cdl;
    ::sincos(p.ref.lat, &sp0, &cp0);
    ::sincos(q.lat, &sp, &cp);
    ::sincos(q.lon - p.ref.lon, &sdl, &cdl);
    const double u = cp * sdl;
    const double v = cp0 * sp - sp0 * cp * cdl;
    const double w = sp0 * sp + cp0 * cp * cdl;
    const double s = std::sqrt(u * u + v * v);
    if (s > 0) {
        const double k = R * std::atan2(s, w) / s;
        xy[0] = k * u;
        xy[1] = k * v;
    } else {
        // The reference point, or its antipode (due south, half a turn away).
        xy[0] = 0;
        xy[1] = w < 0 ? -R * kPi : 0;
    }
    visible = true;
}

void aed_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept {
    const double rho = std::sqrt(xy[0] * xy[0] + xy[1] * xy[1]);
    if (rho < kCentre) return reference(p, out);
    // EarthFromPolar at range rho and azimuth atan2(x, y): the point an arc
    // of rho / R along the direction (x, y) / rho, as a unit vector (X
    // towards the reference meridian on the equator, east of it, Z north).
    double sp0, cp0, sc, cc;
    ::sincos(p.ref.lat, &sp0, &cp0);
    ::sincos(rho / R, &sc, &cc);
    const double east = sc * xy[0] / rho;
    const double north = sc * xy[1] / rho;
    const double Z = cc * sp0 + north * cp0;
    const double X = cc * cp0 - north * sp0;
    // asin loses digits near the poles, where atan2 keeps them.
    out.lat = std::fabs(Z) < 0.9 ? std::asin(Z) : std::atan2(Z, std::sqrt(X * X + east * east));
    out.lon = wrap_once(p.ref.lon + std::atan2(east, X));
    out.flags = 0;
}

void mercator_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept {
    const double r = cylinder_radius(p);
    xy[0] = r * wrap_once(q.lon - p.ref.lon);
    xy[1] = r * std::log(std::tan(q.lat / 2 + kQuarterPi));
    visible = true;
}

void mercator_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept {
    const double r = cylinder_radius(p);
    out.lon = wrap_once(xy[0] / r + p.ref.lon);
    out.lat = 2 * (std::atan(std::exp(xy[1] / r)) - kQuarterPi);
}

void polstereo_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept {
    const double k = (1 + std::fabs(std::sin(p.ref.lat))) / 2;
    const double t = std::tan((kHalfPi - q.lat) / 2);
    const double dl = q.lon - p.ref.lon;
    xy[0] = 2 * R * k * t * std::sin(dl);
    xy[1] = -2 * R * k * t * std::cos(dl);
    visible = true;
}

void polstereo_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept {
    const double k = (1 + std::fabs(std::sin(p.ref.lat))) / 2;
    const double rho = std::sqrt(xy[0] * xy[0] + xy[1] * xy[1]);
    out.lat = kHalfPi - 2 * std::atan(rho / (k * kEarthDiameter));
    out.lon = rho < kCentre ? p.ref.lon : wrap_once(p.ref.lon + std::atan2(xy[0], -xy[1]));
}

void perspective_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept {
    const double sp0 = std::sin(p.ref.lat), cp0 = std::cos(p.ref.lat);
    const double sp = std::sin(q.lat), cp = std::cos(q.lat);
    const double dl = q.lon - p.ref.lon;
    const double cdl = std::cos(dl);
    const double cos_c = sp0 * sp + cp0 * cp * cdl;
    if (kP - cos_c > 0) {
        const double k = kPm1 / (kP - cos_c);
        xy[0] = R * k * cp * std::sin(dl);
        xy[1] = R * k * (cp0 * sp - sp0 * cp * cdl);
    } else {
        xy[0] = xy[1] = 0;
    }
    visible = !(cos_c < kHorizon);
}

void perspective_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept {
    const double rho = std::sqrt(xy[0] * xy[0] + xy[1] * xy[1]);
    if (rho <= 0) return reference(p, out);
    const double s = rho / R;
    const double q = 1 - s * s * kPp1 / kPm1;
    if (q <= 0) {
        out.flags = LATLON8_INVALID; // beyond the visible disc
        return;
    }
    const double sin_c = (kP - std::sqrt(q)) / (s / kPm1 + kPm1 / s);
    azimuthal_inverse(p, xy, rho, sin_c, std::cos(std::asin(sin_c)), out);
}

void edc_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept {
    xy[0] = R * wrap_once(q.lon - p.ref.lon) * std::fmax(std::cos(p.ref.lat), 0.1);
    xy[1] = R * q.lat;
    visible = true;
}

void edc_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept {
    out.lon = wrap_once(xy[0] / cylinder_radius(p) + p.ref.lon);
    out.lat = xy[1] / R;
    if (out.lat > kHalfPi || out.lat < -kHalfPi) {
        out.lat = 0;
        out.flags = LATLON8_INVALID;
    }
}

void gnomonic_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept {
    const double sp0 = std::sin(p.ref.lat), cp0 = std::cos(p.ref.lat);
    const double sp = std::sin(q.lat), cp = std::cos(q.lat);
    const double dl = q.lon - p.ref.lon;
    const double cdl = std::cos(dl);
    const double cos_c = sp0 * sp + cp0 * cp * cdl;
    if (cos_c > 0) {
        xy[0] = R * cp * std::sin(dl) / cos_c;
        xy[1] = R * (cp0 * sp - sp0 * cp * cdl) / cos_c;
        visible = true;
    } else {
        xy[0] = xy[1] = 0;
        visible = false;
    }
}

void gnomonic_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept {
    const double rho = std::sqrt(xy[0] * xy[0] + xy[1] * xy[1]);
    if (rho <= 0) return reference(p, out);
    const double c = std::atan(rho / R);
    azimuthal_inverse(p, xy, rho, std::sin(c), std::cos(c), out);
}

} // namespace zarn::radmath::detail
