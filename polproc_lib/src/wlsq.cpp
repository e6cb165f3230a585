// WLSQ: at every bin a straight line is fitted by weighted least squares to
// the phase over a window of N + 1 bins, the weights being the taps of a
// low-pass FIR filter (a sinc of cut-off 2pi 0.68 dr / W under a Kaiser
// window, beta 1.5064); KDP is half the fitted slope. Phases are codes, 32-bit
// fractions of the period, so every difference wraps at the fold by itself;
// three trial fold points (the window's base, a third and two thirds of a
// period on) keep the fold out of at least one fit, and the window re-centres
// on every fitted phase, so the unfolding follows the phase along the ray.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdlib>
#include <limits>

#include "detail/wlsq.hpp"

namespace zarn::polproc::detail {
namespace {

constexpr double kPi = 3.141592653589793;
// Codes run from 0 to 2^32 - 1 over one period, while unsigned arithmetic wraps at 2^32, so a full
// turn is off by a single code.
constexpr double kCodeSpan = 4294967295.0;
constexpr double kBeta = 1.5064;
constexpr double kI0Beta = 1.6530262231826782; // bessel_i0(kBeta) in single precision
constexpr double kLeastFill = 0.4;
// Both limits are counted in codes above the window's base, whose centre is 2147483647.5. With a
// period of 360 the band is 4.5 either side.
constexpr double kCentreLow = 2093796556.3125;  // within 1.25 % of the period
constexpr double kCentreHigh = 2201170738.6875; // of the window's centre
// Bounds the ratio before it is cast and sizes the allocation. An odd order is rounded up after
// the test, so 1048575 still ends at 2^20 itself.
constexpr std::uint64_t kMaxOrder = 1u << 20;

double code_phase(std::uint32_t d, double period) noexcept {
    return static_cast<double>(d) * period / kCodeSpan;
}

} // namespace

// Modified Bessel function I0 by two polynomial approximations: one in (x/3.75)^2, the other in
// 3.75/|x| scaled by e^|x| / sqrt|x|. Filter design stays in the first branch, since its argument
// runs from 0 to kBeta.
double bessel_i0(double x) noexcept {
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        const double y = (x / 3.75) * (x / 3.75);
        return 1.0 +
               y * (3.5156229 +
                    y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
    }
    const double y = 3.75 / ax;
    return std::exp(ax) / std::sqrt(ax) *
           (0.39894228 +
            y * (0.01328592 +
                 y * (0.00225319 +
                      y * (-0.00157565 +
                           y * (0.00916281 + y * (-0.02057706 +
                                                  y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

// Returns false and leaves the filter as it was on a width or spacing that is not positive (NaN
// included), on too long a filter, or when memory runs out. On success the filter owns order + 1
// malloc'd taps whose sum is one, up to rounding.
bool design_filter(dp_phi_filter& filter, float fir_width, float bin_space) noexcept {
    if (!(fir_width > 0.0f) || !(bin_space > 0.0f)) return false;
    const float ratio = fir_width / bin_space;
    if (!(ratio < static_cast<float>(kMaxOrder))) return false;
    auto order = static_cast<std::uint64_t>(ratio);
    // An even order gives an odd number of taps, hence one centre tap on the fitted bin: a ratio
    // of 7 gives order 8, nine taps, four on each side.
    if (order % 2 == 1) ++order;
    auto* taps = static_cast<float*>(std::malloc(sizeof(float) * (order + 1)));
    if (taps == nullptr) return false;
    const double wc = 2.0 * kPi * bin_space / (fir_width * 0.1 / 0.068);
    const double N = static_cast<double>(order);
    double sum = 0.0;
    for (std::uint64_t j = 0; j <= order; ++j) {
        // The centre tap is the limit of sin(wc m)/(pi m) at m = 0, where the Kaiser factor is 1;
        // the general formula would divide by zero there. This also keeps order 0 away from the
        // division by N.
        double w = wc / kPi;
        if (2 * j != order) {
            const double r = 2.0 * static_cast<double>(j) / N - 1.0;
            const double m = static_cast<double>(j) - N / 2.0;
            w = bessel_i0(kBeta * std::sqrt(1.0 - r * r)) / kI0Beta * std::sin(wc * m) / (kPi * m);
        }
        taps[j] = static_cast<float>(w);
        sum += taps[j];
    }
    const double scale = 1.0 / sum;
    for (std::uint64_t j = 0; j <= order; ++j) taps[j] = static_cast<float>(taps[j] * scale);
    // The old taps go only once the new ones are complete, so they must be null or come from
    // malloc.
    std::free(filter.taps);
    filter.taps = taps;
    filter.order = order;
    return true;
}

// For a period of 360, 90 becomes 1073741823 and -90 becomes 3221225473; their unsigned difference
// is half the span. A non-finite phase gets code 0, which is also the code of phase zero.
std::uint32_t phase_code(double x, double period) noexcept {
    if (!std::isfinite(x)) return 0;
    const double scaled = std::trunc(std::fmod(x, period) * kCodeSpan / period);
    if (!std::isfinite(scaled)) return 0;
    // The step through a signed 64-bit integer makes a negative value wrap modulo 2^32; casting a
    // negative double straight to unsigned is undefined.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled));
}

// Fits the bins lo to hi - 1 around bin l without a table, for filters of any order. Since x is
// counted from l, a is the fitted phase at l in codes above the trial's reference, b the slope in
// codes per bin, and spread the weighted RMS residual in codes.
void fit_trials(const float* taps, std::size_t half, const std::uint32_t* codes, const std::int32_t* mask,
                std::size_t lo, std::size_t hi, std::size_t l, const std::uint32_t* refs,
                LineFit* fits) noexcept {
    // The three trials share their weights and abscissae: one pass gives
    // every sum, a second the residuals.
    double sw = 0.0, sx = 0.0, sxx = 0.0;
    double sy[kTrials] = {}, sxy[kTrials] = {};
    std::size_t used = 0;
    for (std::size_t m = lo; m < hi; ++m) {
        if (mask != nullptr && mask[m] == 0) continue;
        const double x = static_cast<double>(m) - static_cast<double>(l);
        const double w = taps[m + half - l];
        // The product is rounded to single precision here and in make_table alike; changing one
        // alone would make the two fitting paths differ.
        const double wx = static_cast<float>(w * x);
        sw += w;
        sx += w * x;
        sxx += wx * x;
        for (std::size_t v = 0; v < kTrials; ++v) {
            // The unsigned difference puts every phase between 0 and one period above the trial's
            // reference; a fold shows only where the data cross that reference.
            const double y = static_cast<std::uint32_t>(codes[m] - refs[v]);
            sy[v] += w * y;
            sxy[v] += wx * y;
        }
        ++used;
    }
    // One bin cannot fix a slope and would make D vanish. An infinite spread keeps such a fit from
    // winning over another trial.
    if (used < 2) {
        for (std::size_t v = 0; v < kTrials; ++v)
            fits[v] = LineFit{0.0, 0.0, std::numeric_limits<double>::infinity()};
        return;
    }
    const double D = sw * sxx - sx * sx;
    double sr[kTrials] = {};
    for (std::size_t v = 0; v < kTrials; ++v) {
        fits[v].a = (sxx * sy[v] - sx * sxy[v]) / D;
        fits[v].b = (sw * sxy[v] - sx * sy[v]) / D;
    }
    for (std::size_t m = lo; m < hi; ++m) {
        if (mask != nullptr && mask[m] == 0) continue;
        const double x = static_cast<double>(m) - static_cast<double>(l);
        const double w = taps[m + half - l];
        for (std::size_t v = 0; v < kTrials; ++v) {
            const double r = fits[v].b * x + fits[v].a -
                             static_cast<double>(static_cast<std::uint32_t>(codes[m] - refs[v]));
            sr[v] += w * r * r;
        }
    }
    for (std::size_t v = 0; v < kTrials; ++v) fits[v].spread = std::sqrt(sr[v] / sw);
}

// Needs room for order + 1 terms. The sums are added in the same order as in the fits, so a full
// window can take them ready-made.
void make_table(const float* taps, std::size_t order, WindowTable& table) noexcept {
    const std::size_t half = order / 2;
    double sw = 0.0, sx = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i <= order; ++i) {
        const double x = static_cast<double>(i) - static_cast<double>(half);
        const double w = taps[i];
        const double wx = static_cast<float>(w * x);
        table.term[i] = WindowTerm{w, x, wx};
        sw += w;
        sx += w * x;
        sxx += wx * x;
    }
    table.sw = sw;
    table.sx = sx;
    table.sxx = sxx;
}

// Does the work of fit_trials from the table. The caller may set full only when all order + 1 bins
// of the window lie in the ray and are in use, because the mask is then ignored and the table's
// sums stand in for the real ones.
void fit_window(const WindowTable& table, std::size_t half, const std::uint32_t* codes,
                const std::int32_t* mask, std::size_t lo, std::size_t hi, std::size_t l, bool full,
                const std::uint32_t* refs, LineFit* fits) noexcept {
    // A window cut at the start of the ray begins inside the table: with half = 4 and l = 1, lo is
    // 0 and the first term is number 3, where x = -1.
    const WindowTerm* term = table.term + (lo + half - l);
    const std::size_t count = hi - lo;
    const std::uint32_t* y_codes = codes + lo;
    const std::int32_t* used_bins = full || mask == nullptr ? nullptr : mask + lo;
    double sw = 0.0, sx = 0.0, sxx = 0.0;
    double sy[kTrials] = {}, sxy[kTrials] = {};
    std::size_t used = 0;
    if (used_bins == nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            const double w = term[i].w, wx = term[i].wx;
            for (std::size_t v = 0; v < kTrials; ++v) {
                const double y = static_cast<std::uint32_t>(y_codes[i] - refs[v]);
                sy[v] += w * y;
                sxy[v] += wx * y;
            }
        }
        if (full) {
            sw = table.sw, sx = table.sx, sxx = table.sxx;
        } else {
            // Without a mask, a window cut by an end of the ray still needs its own sums, as the
            // table's cover all the taps.
            for (std::size_t i = 0; i < count; ++i) {
                sw += term[i].w;
                sx += term[i].w * term[i].x;
                sxx += term[i].wx * term[i].x;
            }
        }
        used = count;
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            if (used_bins[i] == 0) continue;
            const double w = term[i].w, x = term[i].x, wx = term[i].wx;
            sw += w;
            sx += w * x;
            sxx += wx * x;
            for (std::size_t v = 0; v < kTrials; ++v) {
                const double y = static_cast<std::uint32_t>(y_codes[i] - refs[v]);
                sy[v] += w * y;
                sxy[v] += wx * y;
            }
            ++used;
        }
    }
    if (used < 2) {
        for (std::size_t v = 0; v < kTrials; ++v)
            fits[v] = LineFit{0.0, 0.0, std::numeric_limits<double>::infinity()};
        return;
    }
    const double D = sw * sxx - sx * sx;
    double sr[kTrials] = {};
    for (std::size_t v = 0; v < kTrials; ++v) {
        fits[v].a = (sxx * sy[v] - sx * sxy[v]) / D;
        fits[v].b = (sw * sxy[v] - sx * sy[v]) / D;
    }
    // These initialisers name three trials, and wlsq also loops to a literal 3, so both must
    // follow any change of kTrials.
    const double a[kTrials] = {fits[0].a, fits[1].a, fits[2].a};
    const double b[kTrials] = {fits[0].b, fits[1].b, fits[2].b};
    for (std::size_t i = 0; i < count; ++i) {
        if (used_bins != nullptr && used_bins[i] == 0) continue;
        const double x = term[i].x, w = term[i].w;
        for (std::size_t v = 0; v < kTrials; ++v) {
            const double r =
                b[v] * x + a[v] - static_cast<double>(static_cast<std::uint32_t>(y_codes[i] - refs[v]));
            sr[v] += w * r * r;
        }
    }
    for (std::size_t v = 0; v < kTrials; ++v) fits[v].spread = std::sqrt(sr[v] / sw);
}

// Needs a designed filters[0] and room for n entries in state.codes and state.good; the latter
// ends as 1 at bins with a fit of their own and 0 at filled ones.
void wlsq(const dp_phi_proc_config& config, dp_phi_proc& state, std::size_t n, const float* t,
          const std::int32_t* proc_mask, double period, double phi_0, const float* phi, float* phi_s,
          float* phi_u, float* kdp) noexcept {
    const dp_phi_filter& filter = state.filters[0];
    const auto order = static_cast<std::size_t>(filter.order);
    const std::size_t half = order / 2;
    const double A = period;
    // The last offset is -A/3 rather than 2A/3: both give the same code, but the signed value lets
    // the base move down when the phase folds downwards.
    const double offset[3] = {A * 0.0 / 3.0, A / 3.0, 2.0 * A / 3.0 - A};
    double base = phi_0 - A / 2.0;
    std::uint32_t ref[kTrials];
    const auto set_refs = [&] {
        for (int v = 0; v < 3; ++v) ref[v] = phase_code(base + offset[v], A);
    };
    set_refs();
    std::uint32_t* P = state.codes;
    std::int32_t* fitted = state.good;
    for (std::size_t j = 0; j < n; ++j) {
        P[j] = phase_code(phi[j], A);
        fitted[j] = 0;
        phi_s[j] = static_cast<float>(phi_0);
        kdp[j] = 0.0f;
    }
    // Turns codes per bin into KDP; the constant is twice kCodeSpan, the two being the half of the
    // slope. With A = 360 and bins of 0.25, one degree per bin gives 2.
    const double kdp_scale = A / (static_cast<double>(config.bin_space) * 8589934590.0);
    WindowTable table;
    const bool tabled = order < kTableBins;
    if (tabled) make_table(filter.taps, order, table);
    const auto in_fit = [proc_mask](std::size_t m) -> std::size_t {
        return proc_mask == nullptr || proc_mask[m] != 0 ? 1 : 0;
    };
    // The bins of the window that the fit uses, carried from bin to bin.
    std::size_t cnt = 0;
    for (std::size_t m = 0; m < half + 1 && m < n; ++m) cnt += in_fit(m);
    std::size_t last = 0;
    for (std::size_t l = 0; l < n; ++l) {
        const std::size_t lo = l > half ? l - half : 0;
        const std::size_t hi = l + half + 1 < n ? l + half + 1 : n;
        if (l > 0) {
            // The window gains one bin and loses one: with half = 4, l = 5 takes in bin 9 and
            // drops bin 0.
            if (l + half < n) cnt += in_fit(l + half);
            if (l > half) cnt -= in_fit(l - half - 1);
        }
        bool accepted = false;
        std::uint32_t F = 0;
        float bin_kdp = 0.0f;
        // The division is by the order, not the number of taps: order 8 needs four usable bins, as
        // 3/8 falls short.
        if (static_cast<double>(cnt) / static_cast<double>(order) > kLeastFill) {
            LineFit fit[kTrials];
            int best = 0;
            if (tabled) {
                fit_window(table, half, P, proc_mask, lo, hi, l, cnt == order + 1, ref, fit);
            } else {
                fit_trials(filter.taps, half, P, proc_mask, lo, hi, l, ref, fit);
            }
            // A later trial must beat the best so far by more than one per cent, so near ties keep
            // the window's own base.
            for (int v = 1; v < 3; ++v)
                if (0.99 * fit[best].spread > fit[v].spread) best = v;
            if (fit[best].spread < kMaxSpread) {
                accepted = true;
                const LineFit& f = fit[best];
                // Taken before the references move, because a is measured from the old ref[best].
                // F is an absolute code and stays valid afterwards.
                F = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(ref[best] + f.a)));
                bin_kdp = static_cast<float>(f.b * kdp_scale);
                if (best != 0 || !(f.a >= kCentreLow && f.a <= kCentreHigh)) {
                    const auto a = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(f.a)));
                    const auto s1 = static_cast<float>(code_phase(a, A));
                    const auto s2 = static_cast<float>(s1 - A / 2.0);
                    // The fitted phase's distance from the window's centre. With A = 360, base =
                    // -180 and trial 2, a at 115 gives 115 - 180 - 120 = -185; the base becomes
                    // -365 and the window is centred on -185.
                    const auto delta = static_cast<float>(s2 + offset[best]);
                    if (delta != 0.0f) {
                        base += delta;
                        set_refs();
                    }
                }
            }
        }
        // Uses the base as just moved, so the measured phase lands in the same turn as the fit of
        // this bin.
        phi_u[l] = std::isfinite(phi[l]) ? static_cast<float>(code_phase(P[l] - ref[0], A) + base)
                                         : std::numeric_limits<float>::quiet_NaN();
        if (!accepted) continue;
        phi_s[l] = static_cast<float>(code_phase(F - ref[0], A) + base);
        kdp[l] = bin_kdp;
        if (last < l) {
            // While last is 0, bin 0 takes this bin's phase, which makes s zero: the bins between
            // get a level phase and no KDP.
            if (last == 0) phi_s[0] = phi_s[l];
            if (t[l] > t[last]) {
                const float s = (phi_s[l] - phi_s[last]) / (t[l] - t[last]);
                for (std::size_t m = last + 1; m < l; ++m) {
                    phi_s[m] = (t[m] - t[last]) * s + phi_s[last];
                    kdp[m] = 0.5f * s;
                }
            }
        }
        fitted[l] = 1;
        last = l;
    }
    // Bins after the last fit hold its phase. If no bin past 0 was accepted, the rest of the ray
    // keeps phi_0 and zero KDP from the start.
    if (last != 0 && last + 1 < n) {
        for (std::size_t m = last + 1; m < n; ++m) {
            phi_s[m] = phi_s[last];
            kdp[m] = 0.0f;
        }
    }
}

} // namespace zarn::polproc::detail
