// Beam geometry over a 4/3 earth (R' = 8495 km, 2R' = 16990 km): with e
// the earth range, s the slant range, h the height, h0 the radar height and
// theta the elevation, h = (sin theta + s/2R') s + h0 and e = s cos(s/R' +
// theta), the usual short forms of the 4/3-earth model (Doviak and Zrnic,
// Doppler Radar and Weather Observations, section 2.2); the slant range of
// a height is the exact inverse of the law of cosines. Also the range and
// velocity intervals of a PRF.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "radar_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kHalfPi = 1.570796326794895;
constexpr double kRadius = 8495.0;
constexpr double kDiameter = 16990.0;
// tan of an elevation this close to the zenith is held at its value there.
constexpr double kSteepest = 1.570596326794895;
constexpr double kSteepestTan = 4999.999933293495;

double below_zenith(double theta) {
    return theta > kHalfPi ? kPi - theta : theta;
}

double nyquist(int prf, int wavelength) {
    return static_cast<double>(wavelength) * prf / 40000.0;
}

} // namespace

extern "C" {

double fearthcurve(double r) noexcept {
    return r * r / kDiameter;
}

double fslr_from_ear_hgt(double e, double h, double h0) noexcept {
    const double d = h - h0;
    return std::sqrt(e * e * (1.0 + d / kRadius) + d * d);
}

double felv_from_ear_hgt(double e, double h, double h0) noexcept {
    if (e <= 0) return kHalfPi;
    return std::atan((h - h0) / e - e / kDiameter);
}

double fslr_from_ear_elv(double e, double theta) noexcept {
    e = std::fabs(e);
    theta = below_zenith(theta);
    return e / std::max(0.001, std::cos(e / kRadius + theta));
}

double fhgt_from_ear_elv(double e, double theta, double h0) noexcept {
    theta = below_zenith(theta);
    double t = std::tan(theta);
    if (theta >= kSteepest) {
        t = kSteepestTan;
    } else if (theta <= -kSteepest) {
        t = -kSteepestTan;
    }
    e = std::fabs(e);
    return (t + e / kDiameter) * e + h0;
}

double fear_from_slr_elv(double s, double theta) noexcept {
    return s * std::cos(s / kRadius + theta);
}

double fhgt_from_slr_elv(double s, double theta, double h0) noexcept {
    return (std::sin(theta) + s / kDiameter) * s + h0;
}

double fslr_from_hgt_elv(double h, double theta, double h0) noexcept {
    const double q = (h - h0) / kRadius;
    const double p = q < 0 ? 0.0 : (2.0 + q) * q;
    const double st = std::sin(theta);
    return kRadius * (std::sqrt(st * st + p) - st);
}

double fhgt_from_slr_ear(double s, double e, double h0) noexcept {
    return std::sqrt(s * s - e * e) - e * e / kDiameter + h0;
}

double felv_from_slr_hgt(double s, double h, double h0) noexcept {
    const double k = 2.0 * s * (h0 + kRadius);
    if (k == 0) return 0.0;
    const double r0 = h0 + kRadius;
    const double r1 = h + kRadius;
    const double x = (s * s + r0 * r0 - r1 * r1) / k;
    if (x >= 1) return -kHalfPi;
    if (x <= -1) return kHalfPi;
    return std::acos(x) - kHalfPi;
}

double fambiguous_range(int prf) noexcept {
    return prf <= 0 ? 0.0 : 299792.5 / (2.0 * prf);
}

double fNyquistVelocity(int prf, std::uint16_t dual_case, int wavelength, std::uint16_t mode) noexcept {
    double v = nyquist(prf, wavelength);
    if (dual_case >= 1 && dual_case <= 3) v *= dual_case + 1;
    if (mode == 2) v *= 0.5;
    return v;
}

double fNyquistWidth(int prf, int wavelength, std::uint16_t mode) noexcept {
    const double w = nyquist(prf, wavelength);
    return mode == 2 ? w * 0.5 : w;
}

double fPrfFromNyquistVelocity(int dual_case, int wavelength, int mode, double velocity) noexcept {
    double prf = velocity * 40000.0 / wavelength;
    switch (dual_case) {
    case 1:
        prf *= 0.5;
        break;
    case 2:
        prf /= 3.0;
        break;
    case 3:
        prf *= 0.25;
        break;
    default:
        break;
    }
    return mode == 2 ? prf * 2.0 : prf;
}

double fPrfLowFromHighCase(int high, std::uint16_t dual_case) noexcept {
    switch (dual_case) {
    case 1:
        return high * 2.0 / 3.0;
    case 2:
        return high * 3.0 * 0.25;
    case 3:
        return high * 4.0 / 5.0;
    default:
        return high;
    }
}

int iPrfCaseFromHighLow(double high, double low) noexcept {
    if (high <= 0 || low <= 0) return 0;
    const double r = low / high;
    if (r > 0.9) return 0;
    if (r > 0.775) return 3;
    if (r > 0.708) return 2;
    return 1;
}

} // extern "C"
