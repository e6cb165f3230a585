// The sun's azimuth and elevation by a low-precision astronomical series
// (mean longitude, anomaly, node, nutation and the larger planetary and
// lunar terms), good to a few thousandths of a degree in 2000-2040. The
// constants are the series' own, pi included, so that results stay those
// of the radars' records. Intermediate values stay local: the function is
// reentrant.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "ant_motion.h"

namespace {

constexpr double kPi = 3.1415926535898;
constexpr double kHalfPi = 1.5707963267949;
constexpr double kThreeHalfPi = 4.7123889803847;
constexpr double kTwoPi = 6.2831853071796;
constexpr double kDegPerRad = 57.295779513082195;
constexpr double kRad = kPi / 180.0;

double wrap_hours(double h) {
    if (h >= 24.0) return h - 24.0;
    if (h < 0.0) return h + 24.0;
    return h;
}

} // namespace

extern "C" double sun_position(int year, int day, double seconds, const double site[2], double* azimuth,
                               double* elevation) noexcept {
    const double longitude = site[0];
    const double latitude = site[1];
    const double h = seconds / 3600.0;
    const double st = wrap_hours(longitude / 15.0 + h);
    const double colat = (90.0 - latitude) * kPi / 180.0;

    // Julian centuries from 1900 January 0.5 of the day, then of the hour.
    const double t0 = (day + std::trunc((year - 1901) * 365.25) + 365.0 - 0.5) / 36525.0;
    const double t = h / 876600.0 + t0;

    const double eps0 = 23.452294 - ((1.64e-6 - 5.03e-7 * t) * t + 0.0130125) * t;
    const double mean_lon = std::fmod((0.0003025 * t + 0.76892) * t + 279.69668 + 36000.0 * t, 360.0);
    const double anomaly =
        std::fmod(-((0.00015 + 3.3e-6 * t) * t + 0.95025) * t - 1.52417 + 36000.0 * t, 360.0) * kRad;
    const double node = std::fmod(2419.1833 - (1934.142 - 0.002078 * t) * t, 360.0) * kRad;
    const double nutation = 0.00479 * std::sin(node) + 0.000354 * std::sin(2.0 * mean_lon * kRad);
    const double sin_m = std::sin(anomaly);
    const double lon0 = (1.920339 - (1.4e-5 * t + 0.004789) * t - 0.001172 * sin_m * sin_m) * sin_m +
                        (0.020094 - 0.0001 * t) * std::sin(2.0 * anomaly) + mean_lon;

    // Sidereal time (hours) from t0, the start of the day.
    const double g = std::fmod((2.581e-5 * t0 + 0.051262) * t0 + 6.6460656 + 2400.0 * t0, 24.0);
    double theta = 0.002737909 * h + g + st;
    if (theta >= 24.0) theta -= 24.0;

    const double d = (267.1142 - 0.00144 * t) * t + 350.74;
    const double perturbation = 0.00134 * std::cos((153.23 + 22518.7541 * t) * kRad) +
                                0.00154 * std::cos((216.57 + 45037.5082 * t) * kRad) +
                                0.002 * std::cos((312.69 + 32964.3577 * t) * kRad) +
                                0.00179 * std::sin((d + 445000.0 * t) * kRad) +
                                0.00178 * std::sin((231.19 + 20.2 * t) * kRad);
    const double lambda = (lon0 - 0.00569 - nutation) + perturbation;
    const double theta_apparent = wrap_hours(theta - 0.061165 * nutation);

    const double eps = (0.00256 * std::cos(node) + eps0) * kRad;
    const double lambda_r = lambda * kRad;
    const double declination = std::asin(std::sin(lambda_r) * std::sin(eps));
    double alpha = std::atan(std::tan(lambda_r) * std::cos(eps)) * kDegPerRad / 15.0;
    if (kHalfPi < lambda_r && lambda_r < kThreeHalfPi) alpha += 12.0;
    if (alpha < 0.0) {
        alpha += 24.0;
    } else if (alpha >= 24.0) {
        alpha -= 24.0;
    }

    double tau = theta_apparent - alpha; // hour angle
    if (tau > 12.0) tau -= 24.0;
    if (tau <= -12.0) tau += 24.0;

    // Napier's analogies of the triangle pole, zenith, sun.
    const double hour = std::fabs(tau) * kPi / 12.0;
    const double zeta = kHalfPi - declination;
    const double k = 1.0 / std::tan(hour / 2.0);
    const double x1 = std::atan(k * std::sin((zeta - colat) / 2.0) / std::sin((colat + zeta) / 2.0));
    double x2 = std::atan(k * std::cos((zeta - colat) / 2.0) / std::cos((colat + zeta) / 2.0));
    if (x2 < 0.0) x2 += kPi;
    const double a = x1 + x2;
    const double b = x2 - x1;
    const double s = std::fabs(kHalfPi - a) > std::fabs(kHalfPi - b)
                         ? std::sin(hour) * std::sin(colat) / std::sin(b)
                         : std::sin(hour) * std::sin(zeta) / std::sin(a);
    const double c = std::cos(colat) * std::cos(zeta) + std::sin(colat) * std::sin(zeta) * std::cos(hour);
    double zenith;
    if (s <= 0.71) {
        zenith = std::asin(s);
        if (c < 0.0) zenith = kPi - zenith;
    } else {
        zenith = std::acos(c);
    }

    *azimuth = tau > 0.0 ? kTwoPi - a : a;
    *elevation = kHalfPi - zenith;
    return *elevation;
}
