// Great-circle range and azimuth on a sphere of 6371 km through the
// spherical triangle of the pole, the site and the target: sides a and b
// are the site's colatitude and the range as an arc, C the azimuth; B is
// then the longitude difference and c the target's colatitude. A and B
// come from Napier's analogies,
//   tan((A + B)/2) = cos((a - b)/2) / cos((a + b)/2) * cot(C/2)
//   tan((A - B)/2) = sin((a - b)/2) / sin((a + b)/2) * cot(C/2),
// c from the law of cosines.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "radar_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kTwoPi = 6.28318530717958;
constexpr double kHalfPi = 1.570796326794895;
constexpr double kEarthRadius = 6371.0;

} // namespace

extern "C" void solve_sas_triangle(sas_triangle* t) noexcept {
    if (t == nullptr) return;
    const double a = t->side_a;
    const double b = t->side_b;
    const double c = t->angle_c;
    const double s = std::sin(c / 2);
    if (s == 0) {
        if (b > a) {
            t->angle_a = 0;
            t->angle_b = kPi;
        } else if (b == a) {
            t->angle_a = t->angle_b = kHalfPi;
        } else {
            t->angle_a = kPi;
            t->angle_b = 0;
        }
    } else if (s == 1) {
        const double sigma = a + b;
        t->angle_a = t->angle_b = sigma > kPi ? kPi : (sigma == kPi ? kHalfPi : 0.0);
    } else {
        const double k = std::cos(c / 2) / s;
        const double x = std::atan2(k * std::cos((b - a) / 2), std::cos((a + b) / 2));
        const double y = std::atan2(k * std::sin((b - a) / 2), std::sin((a + b) / 2));
        t->angle_a = x - y;
        t->angle_b = x + y;
    }
    const double g = std::cos(a) * std::cos(b) + std::sin(a) * std::sin(b) * std::cos(c);
    t->side_c = g <= -1 ? kPi : (g >= 1 ? 0.0 : std::acos(g));
}

extern "C" void EarthFromPolar(const latlon8* site, const polar8* p, latlon8* out) noexcept {
    if (site == nullptr || p == nullptr || out == nullptr) return;
    double d = p->range / kEarthRadius;
    double az = p->azimuth;
    if (d == 0) {
        *out = *site;
        return;
    }
    if (d < 0) {
        d = -d;
        az += kPi;
        if (az >= kTwoPi) az -= kTwoPi;
    }
    sas_triangle t{};
    t.side_a = kHalfPi - site->lat;
    t.side_b = d;
    const bool west = az > kPi;
    t.angle_c = west ? kTwoPi - az : az;
    solve_sas_triangle(&t);

    const double site_lon = site->lon;
    out->lat = kHalfPi - t.side_c;
    out->flags = 0;
    if (west) {
        out->lon = site_lon - t.angle_b;
        if (out->lon < -kPi) out->lon += kTwoPi;
    } else {
        out->lon = site_lon + t.angle_b;
        if (out->lon > kPi) out->lon -= kTwoPi;
    }
}

extern "C" void polar_to_earth(const latlon8* site, latlon8* out, double range, double azimuth) noexcept {
    const polar8 p{range, azimuth};
    EarthFromPolar(site, &p, out);
}

extern "C" void PolarFromEarth(const latlon8* site, const latlon8* target, polar8* out) noexcept {
    if (site == nullptr || target == nullptr || out == nullptr) return;
    sas_triangle t{};
    t.side_a = kHalfPi - site->lat;
    t.side_b = kHalfPi - target->lat;
    double delta = target->lon - site->lon;
    if (delta < 0) delta += kTwoPi;
    if (delta > kPi) {
        t.angle_c = kTwoPi - delta;
        solve_sas_triangle(&t);
        out->azimuth = kTwoPi - t.angle_b;
    } else {
        t.angle_c = delta;
        solve_sas_triangle(&t);
        out->azimuth = t.angle_b;
    }
    out->range = kEarthRadius * t.side_c;
}

extern "C" void earth_to_polar(const latlon8* p, const latlon8* q, double* range, double* azimuth,
                               double* back_azimuth) noexcept {
    if (p == nullptr || q == nullptr) return;
    polar8 there{};
    polar8 back{};
    PolarFromEarth(p, q, &there);
    PolarFromEarth(q, p, &back);
    if (range != nullptr) *range = there.range;
    if (azimuth != nullptr) *azimuth = there.azimuth;
    if (back_azimuth != nullptr) *back_azimuth = back.azimuth;
}
