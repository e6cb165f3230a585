// The building blocks of the WLSQ phase algorithm: the Kaiser-windowed sinc filter
// whose taps weight the fits, the phase codes (32-bit fractions of the
// period), the weighted straight-line fit of one window, and the ray walk.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>

#include "dp_phi_proc.h"

namespace zarn::polproc::detail {

// A fit is accepted below one sixth of the period, in code units.
inline constexpr double kMaxSpread = 715827882.5;

// I0 by Abramowitz and Stegun 9.8.1 (|x| < 3.75) and 9.8.2.
double bessel_i0(double x) noexcept;

// Designs the taps of order (fir_width / bin_space, truncated, raised to
// even) into filter; false (filter untouched) when either is not positive,
// the order is out of reach or the taps cannot be allocated.
bool design_filter(dp_phi_filter& filter, float fir_width, float bin_space) noexcept;

// trunc(fmod(x, A) * 4294967295 / A) modulo 2^32; 0 for a phase that is no
// finite number.
std::uint32_t phase_code(double x, double period) noexcept;

struct LineFit {
    double a = 0.0;      // intercept at bin l, code units above ref
    double b = 0.0;      // slope, code units per bin
    double spread = 0.0; // weighted root mean square residual; infinite below two bins
};

// The trial fold points of every window.
inline constexpr std::size_t kTrials = 3;

// The fits of codes[lo, hi) relative to each of the kTrials refs about bin
// l, bin m weighted by taps[m - l + half] when mask is NULL or mask[m] is
// nonzero.
void fit_trials(const float* taps, std::size_t half, const std::uint32_t* codes, const std::int32_t* mask,
                std::size_t lo, std::size_t hi, std::size_t l, const std::uint32_t* refs,
                LineFit* fits) noexcept;

// The terms of window offset i = m + half - l, which depend on i alone: the
// tap w, the abscissa x = i - half and w x rounded to single precision as
// fit_trials takes it.
struct WindowTerm {
    double w, x, wx;
};

// Windows up to this many bins take their terms from a table made once a
// ray; longer ones go through fit_trials.
inline constexpr std::size_t kTableBins = 256;

struct WindowTable {
    WindowTerm term[kTableBins];
    // sw, sx and sxx of a window that uses every bin: one and the same for
    // every such window, summed in the order of the fits.
    double sw = 0.0, sx = 0.0, sxx = 0.0;
};

// The table of the taps of an order below kTableBins.
void make_table(const float* taps, std::size_t order, WindowTable& table) noexcept;

// fit_trials with the terms from the table, bit for bit the same: the sums
// run over the same bins in the same order. full says that the window holds
// order + 1 bins, all used; it then takes sw, sx and sxx as made.
void fit_window(const WindowTable& table, std::size_t half, const std::uint32_t* codes,
                const std::int32_t* mask, std::size_t lo, std::size_t hi, std::size_t l, bool full,
                const std::uint32_t* refs, LineFit* fits) noexcept;

// The WLSQ branch over n bins (state holding n, its filter designed).
void wlsq(const dp_phi_proc_config& config, dp_phi_proc& state, std::size_t n, const float* t,
          const std::int32_t* proc_mask, double period, double phi_0, const float* phi, float* phi_s,
          float* phi_u, float* kdp) noexcept;

} // namespace zarn::polproc::detail
