// The projections on the ellipsoid of the earth model (PP 1395): transverse
// Mercator by the series 8-9 and 8-10 (forward) and the footpoint latitude
// with 8-17 and 8-18 (inverse), scale factor 0.9996 for UTM and 1 for
// Gauss, origin at the reference point and no false easting; Lambert
// conformal conic by 15-1 to 15-9 with the latitude of the inverse found by
// iterating 7-9.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "detail/constants.hpp"
#include "projections/earth_model.hpp"
#include "projections/projection_kinds.hpp"

namespace zarn::radmath::detail {

namespace {

constexpr double kUtmScale = 0.9996;
constexpr double kLatTolerance = 4.848136811095355e-06; // one arc second
constexpr int kMaxLatIterations = 50;                   // converges in a handful

double tm_scale(const mpj_projection8& p) noexcept {
    return p.type == MPJ_UTM ? kUtmScale : 1.0;
}

} // namespace

void tmerc_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept {
    const EarthModel m = earth_model(p);
    const double e2 = m.e * m.e;
    const double ep2 = e2 / (1 - e2);
    const double phi = q.lat;
    const double M = meridian_arc(m.a, e2, phi);
    const double M0 = meridian_arc(m.a, e2, p.ref.lat);
    const double cp = std::cos(phi);
    double x = 0;
    double y = M - M0;
    if (cp != 0) {
        const double sp = std::sin(phi);
        const double tp = sp / cp;
        const double A = wrap_once(q.lon - p.ref.lon) * cp;
        const double T = tp * tp;
        const double C = ep2 * cp * cp;
        const double N = m.a / std::sqrt(1 - e2 * sp * sp);
        const double A2 = A * A;
        const double A3 = A2 * A;
        const double A4 = A2 * A2;
        x = N * (A + (1 - T + C) * A3 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * ep2) * A4 * A / 120);
        y += N * tp *
             (A2 / 2 + (5 - T + 9 * C + 4 * C * C) * A4 / 24 +
              (61 - 58 * T + T * T + 600 * C - 330 * ep2) * A4 * A2 / 720);
    }
    const double k = tm_scale(p) / 1000;
    xy[0] = x * k;
    xy[1] = y * k;
    visible = true;
}

void tmerc_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept {
    const EarthModel m = earth_model(p);
    const double e2 = m.e * m.e;
    const double ep2 = e2 / (1 - e2);
    const double k = 1000 / tm_scale(p);
    const double x = xy[0] * k;
    const double y = xy[1] * k;
    const double M = meridian_arc(m.a, e2, p.ref.lat) + y;
    const double e4 = e2 * e2;
    const double mu = M / (m.a * (1 - e2 / 4 - 3 * e4 / 64 - 5 * e4 * e2 / 256));
    const double r = std::sqrt(1 - e2);
    const double e1 = (1 - r) / (1 + r);
    const double e1_2 = e1 * e1;
    const double e1_3 = e1_2 * e1;
    const double phi1 = mu + (3 * e1 / 2 - 27 * e1_3 / 32) * std::sin(2 * mu) +
                        (21 * e1_2 / 16 - 55 * e1_2 * e1_2 / 32) * std::sin(4 * mu) +
                        (151 * e1_3 / 96) * std::sin(6 * mu) + (1097 * e1_2 * e1_2 / 512) * std::sin(8 * mu);
    const double s1 = std::sin(phi1);
    const double c1 = std::cos(phi1);
    const double t1 = s1 / c1;
    const double T1 = t1 * t1;
    const double C1 = ep2 * c1 * c1;
    const double w = 1 - e2 * s1 * s1;
    const double N1 = m.a / std::sqrt(w);
    const double R1 = m.a * (1 - e2) / (w * std::sqrt(w));
    const double D = x / N1;
    const double D2 = D * D;
    const double D4 = D2 * D2;
    out.lat = phi1 - (N1 * t1 / R1) *
                         (D2 / 2 - (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 9 * ep2) * D4 / 24 +
                          (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 252 * ep2 - 3 * C1 * C1) * D4 * D2 / 720);
    out.lon =
        wrap_once(p.ref.lon + (D - (1 + 2 * T1 + C1) * D2 * D / 6 +
                               (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 8 * ep2 + 24 * T1 * T1) * D4 * D / 120) /
                                  c1);
}

void lambert_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept {
    const EarthModel m = earth_model(p);
    const LambertConstants c = lambert_constants(p, m.a, m.e);
    const double rho = m.a * c.F * std::pow(lambert_t(q.lat, m.e), c.n);
    // Wrapped like the other cylindrical and transverse types, so a region
    // across the date line stays whole.
    const double theta = c.n * wrap_once(q.lon - p.ref.lon);
    xy[0] = rho * std::sin(theta) / 1000;
    xy[1] = (c.rho0 - rho * std::cos(theta)) / 1000;
    visible = true;
}

void lambert_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept {
    // Not a number, or no finite point: no earth point, rather than an
    // iteration on NaN.
    if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) {
        out.flags = LATLON8_INVALID;
        return;
    }
    const EarthModel m = earth_model(p);
    const LambertConstants c = lambert_constants(p, m.a, m.e);
    const double x = 1000 * xy[0];
    const double y = c.rho0 - 1000 * xy[1];
    double theta = 0;
    if (x != 0 || y != 0) theta = c.n > 0 ? std::atan2(x, y) : std::atan2(-x, -y);
    double rho = std::sqrt(x * x + y * y);
    if (c.n < 0) rho = -rho;
    const double t = std::pow(rho / (m.a * c.F), 1 / c.n);
    // The iteration phi = pi/2 - 2 atan(t ((1 - e sin phi)/(1 + e sin phi))^(e/2)),
    // from phi = pi/2 - 2 atan(t), carried as u = tan(pi/4 - phi/2): then
    // sin phi = (1 - u^2)/(1 + u^2), and two iterates differ by no more than
    // the tolerance when |u' - u|/(1 + u u') is at most tan(tolerance/2). The
    // same iterates, without an arc tangent and a sine each round.
    const double tan_tolerance = std::tan(kLatTolerance / 2);
    double u = t;
    bool converged = false;
    for (int i = 0; i < kMaxLatIterations; ++i) {
        const double sin_phi = u > 1 ? (1 / u - u) / (1 / u + u) : (1 - u * u) / (1 + u * u);
        const double es = m.e * sin_phi;
        const double next = t * std::pow((1 - es) / (1 + es), m.e / 2);
        const double change = std::fabs((next - u) / (1 + u * next));
        u = next;
        if (change <= tan_tolerance) {
            converged = true;
            break;
        }
    }
    if (!converged) {
        out.flags = LATLON8_INVALID;
        return;
    }
    const double phi = kHalfPi - 2 * std::atan(u);
    out.lat = phi;
    out.lon = wrap_once(theta / c.n + p.ref.lon);
}

} // namespace zarn::radmath::detail
