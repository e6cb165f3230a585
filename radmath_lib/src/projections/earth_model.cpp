// The earth model of a projection record (WGS84 unless the record names a
// plausible radius, a sphere of that radius unless it also names a
// plausible flattening), the inverse flattening of two axes, and the
// ellipsoidal series of the USGS manual "Map Projections: A Working Manual"
// (Professional Paper 1395): the meridian arc (3-21) and the Lambert
// conformal conic constants (15-1 to 15-9).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "detail/constants.hpp"
#include "projections/earth_model.hpp"
#include "radar_geometry.h"

namespace zarn::radmath::detail {

namespace {

constexpr double kTangentCone = 0.0017453292519943279; // 0.1 degree

double lambert_m(double phi, double e) noexcept {
    const double s = std::sin(phi);
    return std::cos(phi) / std::sqrt(1.0 - e * e * s * s);
}

// WGS84 from the ellipsoid table (its first entry when the name is
// missing), looked up once: the table is constant.
struct Wgs84 {
    double a_km;
    double rf;
};

const Wgs84& wgs84() noexcept {
    static const Wgs84 w = [] {
        int index = iGetEllipseByName("WGS84");
        if (index < 0) index = 0;
        Wgs84 v{};
        v.a_km = fGetEllipseByIndex(nullptr, &v.rf, index);
        return v;
    }();
    return w;
}

} // namespace

EarthModel earth_model(const mpj_projection8& p) noexcept {
    const double wgs_a = wgs84().a_km;
    const double wgs_rf = wgs84().rf;

    EarthModel m{};
    double rf = 0.0;
    if (p.earth_radius < 6300.0 || p.earth_radius > 6400.0 || !(p.earth_radius == p.earth_radius)) {
        m.a = wgs_a * 1000.0;
        rf = wgs_rf;
    } else {
        m.a = p.earth_radius * 1000.0;
        if (!(p.inv_flattening >= 200.0 && p.inv_flattening <= 400.0)) {
            m.b = m.a;
            m.e = 0.0;
            m.rf = 0.0;
            return m;
        }
        rf = p.inv_flattening;
    }
    m.rf = rf;
    if (rf > 200.0) {
        const double f = 1.0 / rf;
        m.b = (1.0 - f) * m.a;
        m.e = std::sqrt(2.0 * f - f * f);
    } else {
        m.b = m.a;
        m.e = 0.0;
    }
    return m;
}

double meridian_arc(double a, double e2, double phi) noexcept {
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    return a * ((1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0) * phi -
                (3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0) * std::sin(2.0 * phi) +
                (15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0) * std::sin(4.0 * phi) -
                (35.0 * e6 / 3072.0) * std::sin(6.0 * phi));
}

double lambert_t(double phi, double e) noexcept {
    const double es = e * std::sin(phi);
    return std::tan(kQuarterPi - phi / 2.0) / std::pow((1.0 - es) / (1.0 + es), e / 2.0);
}

namespace {

LambertConstants compute_lambert_constants(const mpj_projection8& p, double a, double e) noexcept {
    const double phi1 = p.std_par1;
    const double phi2 = p.std_par2;
    const double m1 = lambert_m(phi1, e);
    const double t1 = lambert_t(phi1, e);
    LambertConstants c{};
    if (std::fabs(phi1 - phi2) < kTangentCone) {
        c.n = std::sin(phi1);
    } else {
        const double m2 = lambert_m(phi2, e);
        const double t2 = lambert_t(phi2, e);
        c.n = (std::log(m1) - std::log(m2)) / (std::log(t1) - std::log(t2));
    }
    c.F = m1 / (c.n * std::pow(t1, c.n));
    c.rho0 = a * c.F * std::pow(lambert_t(p.ref.lat, e), c.n);
    return c;
}

// The constants of the last cone this thread used: a caller projects many
// points through one projection, and the constants cost more than a point.
struct LambertCache {
    bool valid = false;
    double par1, par2, lat0, a, e;
    LambertConstants c;
};

thread_local LambertCache t_lambert;

} // namespace

LambertConstants lambert_constants(const mpj_projection8& p, double a, double e) noexcept {
    LambertCache& k = t_lambert;
    if (!(k.valid && k.par1 == p.std_par1 && k.par2 == p.std_par2 && k.lat0 == p.ref.lat && k.a == a &&
          k.e == e)) {
        k.c = compute_lambert_constants(p, a, e);
        k.par1 = p.std_par1, k.par2 = p.std_par2, k.lat0 = p.ref.lat, k.a = a, k.e = e;
        k.valid = true;
    }
    return k.c;
}

} // namespace zarn::radmath::detail

extern "C" void mpj_get_geode_info(double* a, double* b, double* e, double* inv_flattening,
                                   const mpj_projection8* p) noexcept {
    if (p == nullptr) return;
    const auto m = zarn::radmath::detail::earth_model(*p);
    if (a != nullptr) *a = m.a;
    if (b != nullptr) *b = m.b;
    if (e != nullptr) *e = m.e;
    if (inv_flattening != nullptr) *inv_flattening = m.rf;
}

extern "C" double mpj_rf_from_a_b(double a, double b) noexcept {
    const auto plausible = [](double v) { return v >= 6300000.0 && v <= 6400000.0; };
    if (!plausible(a) || !plausible(b)) return 0.0;
    const double ratio = b / a;
    if (ratio >= 1.0) return 0.0;
    const double f = 1.0 - ratio;
    if (f < 0.0025 || f > 0.005) return 0.0;
    return a / (a - b);
}
