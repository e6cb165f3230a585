// The spline algorithm of the differential phase. Each bin's phase becomes
// an angle theta = phi 2pi/A on the unit circle; cos theta and sin theta are
// smoothed separately, so folds of the phase do not disturb the fit:
//   1. standard splines of cos and sin; the angle's slope
//      u = (c s' - s c') / (c^2 + s^2);
//   2. good runs: M bins in a row of high phase coherence (length of the
//      mean unit vector over M bins) and SNR open a run, mbad weak bins
//      whose last one also fails SNR or RhoHV close it;
//   3. adaptive splines, data weight 1/(1 - RhoHV) in good bins, penalty
//      weight min(82000, 1/u^2) (heavy where the phase is flat);
//   4. at good bins phi_s = atan2(s, c)/k and KDP = u/(2k); gaps between good
//      bins filled linearly by index.
// Missing phases take random angles, so they carry no coherent phase; the
// angles come from the state's own generator, started with a fixed seed at
// every call, so that a ray always gives the same result and the process's
// drand48 sequence is left alone.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdlib>
#include <limits>

#include "detail/cs_spline.hpp"
#include "dp_phi_proc.h"

namespace {

using zarn::polproc::detail::set_adpcs_spline;
using zarn::polproc::detail::slope_adpcs_spline;
using zarn::polproc::detail::std_cs_spline;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;
constexpr unsigned short kSeed[3] = {0x330e, 0x5eed, 0x7a3c};
constexpr int kFewestGood = 5;
constexpr double kMaxPenalty = 82000.0;
constexpr double kRhoCap = 0.99999;
constexpr double kWeightAtCap = 100000.0000004551; // 1 / (1 - 0.99999)
constexpr float kTailKdp = 0.0001f;

// D_k over the windows k .. k+M-1 into state->coherence; bins past the
// last full window take its value.
void coherence(dp_phi_proc& s, std::size_t n, std::size_t M) noexcept {
    double C = 0.0, S = 0.0;
    for (std::size_t j = 0; j < M; ++j) {
        C += s.cosine[j];
        S += s.sine[j];
    }
    const double scale = 1.0 / static_cast<double>(M);
    for (std::size_t k = 0;; ++k) {
        s.coherence[k] = std::sqrt(C * C + S * S) * scale;
        if (k + M >= n) break;
        C += s.cosine[k + M] - s.cosine[k];
        S += s.sine[k + M] - s.sine[k];
    }
    for (std::size_t k = n - M + 1; k < n; ++k) s.coherence[k] = s.coherence[n - M];
}

// First bin examined by the good-run scan: start_range / bin_space rounded
// half to even; a quotient that is no number examines from bin 0.
std::size_t start_bin(const dp_phi_proc_config& c, std::size_t n) noexcept {
    const float q = std::nearbyint(c.start_range_phidp / c.bin_space);
    if (!(q > 0.0f)) return 0;
    if (q >= static_cast<float>(n)) return n;
    return static_cast<std::size_t>(q);
}

// Writes G, 0 or 1; returns the number of good bins.
std::size_t good_runs(const dp_phi_proc_config& c, const dp_phi_proc& s, std::size_t n, const float* snr,
                      const float* rhohv, std::int32_t* G) noexcept {
    for (std::size_t i = 0; i < n; ++i) G[i] = 0;
    if (c.mgood_phidp < 1 || static_cast<std::uint64_t>(c.mgood_phidp) > n) return 0;
    const auto M = static_cast<std::size_t>(c.mgood_phidp);
    const std::size_t bad = c.mbad_phidp < 1 ? 0 : static_cast<std::size_t>(c.mbad_phidp);
    bool run = false;
    std::size_t count = 0;
    for (std::size_t i = start_bin(c, n); i < n; ++i) {
        const double D = s.coherence[i];
        if (!run) {
            const bool good = !std::isnan(snr[i]) && D >= c.disp_phidp && snr[i] >= c.snr_phidp;
            count = good ? count + 1 : 0;
            if (count == M) {
                for (std::size_t j = i + 1 - M; j <= i; ++j) G[j] = 1;
                count = 0;
                run = true;
            }
            continue;
        }
        G[i] = 1;
        if (D > c.disp_phidp) {
            count = 0;
            continue;
        }
        if (bad == 0 || ++count < bad) continue;
        count = 0;
        if (snr[i] > c.snr_phidp && rhohv[i] > c.rhohv_phidp) continue;
        for (std::size_t j = i + 1 - bad; j <= i; ++j) G[j] = 0;
        run = false;
    }
    std::size_t good = 0;
    for (std::size_t i = 0; i < n; ++i) good += static_cast<std::size_t>(G[i]);
    return good;
}

double data_weight(std::int32_t G, float rho) noexcept {
    const double r = rho;
    if (G != 1 || !(r >= 0.0) || !(r < 1.0)) return 1.0;
    return r <= kRhoCap ? 1.0 / (1.0 - r) : kWeightAtCap;
}

double penalty_weight(std::int32_t G, double slope) noexcept {
    if (G != 1 || slope < 0.0 || slope == 0.0 || std::isnan(slope)) return kMaxPenalty;
    const double w = 1.0 / (slope * slope);
    return w < kMaxPenalty ? w : kMaxPenalty;
}

// Phase and KDP at the good bins, gaps filled between their folded values.
void output_walk(const dp_phi_proc& s, std::size_t n, const float* t, float k, const std::int32_t* G,
                 float* phi_s, float* kdp) noexcept {
    bool seen = false;
    std::size_t p = 0;
    float phi_p = kNaN;
    for (std::size_t m = 0; m < n; ++m) {
        if (G[m] != 1) continue;
        const double c = s.cosine[m], sn = s.sine[m];
        kdp[m] = static_cast<float>((c * s.dsin[m] - sn * s.dcos[m]) / (c * c + sn * sn) / (2.0 * k));
        phi_s[m] = static_cast<float>(std::atan2(sn, c)) / k;
        if (!seen) {
            for (std::size_t j = 0; j < m; ++j) {
                phi_s[j] = phi_s[m];
                kdp[j] = 0.0f;
            }
        } else if (p + 1 < m) {
            const float rise = phi_s[m] - phi_p;
            const float gap_kdp = rise / (2.0f * (t[m] - t[p]));
            for (std::size_t j = p + 1; j < m; ++j) {
                phi_s[j] = phi_p + static_cast<float>(j - p) * rise / static_cast<float>(m - p);
                kdp[j] = gap_kdp;
            }
        }
        seen = true;
        p = m;
        phi_p = phi_s[m];
    }
    for (std::size_t j = p + 1; j < n; ++j) {
        phi_s[j] = phi_p;
        kdp[j] = kTailKdp;
    }
}

std::int32_t spline_proc(const dp_phi_proc_config& c, dp_phi_proc& s, std::size_t n, const float* t,
                         const float* snr, const float* rhohv, float period, const float* phi, float* phi_s,
                         float* kdp, std::int32_t* G) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        phi_s[i] = kNaN;
        kdp[i] = kNaN;
        G[i] = 0;
    }
    if (n < 3 || n > s.capacity || n > static_cast<std::size_t>(INT32_MAX)) return -1;
    if (!(period > 0.0f) || !std::isfinite(period)) {
        for (std::size_t i = 0; i < n; ++i) kdp[i] = 0.0f;
        return 0;
    }
    const auto in = static_cast<std::int32_t>(n);
    const auto k = static_cast<float>(kTwoPi / period);
    for (int j = 0; j < 3; ++j) s.random[j] = kSeed[j];
    for (std::size_t i = 0; i < n; ++i) {
        const float theta =
            std::isfinite(phi[i]) ? phi[i] * k : static_cast<float>(::erand48(s.random) * kTwoPi);
        s.cosine[i] = std::cos(static_cast<double>(theta));
        s.sine[i] = std::sin(static_cast<double>(theta));
    }
    pre_cs_spline(&s, in, t);
    set_stdcs_spline(&s, in, t, c.standard_smoothing_factor);
    if (std_cs_spline(&s, in, s.cosine, s.smooth1, s.dcos, c.standard_smoothing_factor) != 0 ||
        std_cs_spline(&s, in, s.sine, s.smooth2, s.dsin, c.standard_smoothing_factor) != 0)
        return -1;
    for (std::size_t i = 0; i < n; ++i) {
        const double cb = s.smooth1[i], sb = s.smooth2[i];
        s.smooth2[i] = (cb * s.dsin[i] - sb * s.dcos[i]) / (cb * cb + sb * sb);
    }
    if (c.mgood_phidp >= 1 && static_cast<std::uint64_t>(c.mgood_phidp) <= n)
        coherence(s, n, static_cast<std::size_t>(c.mgood_phidp));
    if (good_runs(c, s, n, snr, rhohv, G) < kFewestGood) {
        for (std::size_t i = 0; i < n; ++i) kdp[i] = 0.0f;
        return 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        s.smooth1[i] = data_weight(G[i], rhohv[i]);
        s.smooth2[i] = penalty_weight(G[i], s.smooth2[i]);
    }
    s.smooth2[0] = (t[n - 1] - t[0]) * c.adaptive_smoothing_factor / static_cast<float>(n);
    set_adpcs_spline(&s, in, s.smooth2, s.smooth1);
    if (slope_adpcs_spline(&s, in, s.cosine, s.smooth2, s.smooth1, s.cosine, s.dcos) != 0 ||
        slope_adpcs_spline(&s, in, s.sine, s.smooth2, s.smooth1, s.sine, s.dsin) != 0)
        return -1;
    output_walk(s, n, t, k, G, phi_s, kdp);
    return 0;
}

} // namespace

extern "C" std::int32_t __spline_proc(const dp_phi_proc_config* config, dp_phi_proc* state, std::uint64_t n,
                                      const float* t, const float* snr, const float* rhohv, float period,
                                      const float* phi, float* phi_s, float* kdp,
                                      std::int32_t* good) noexcept {
    if (config == nullptr || state == nullptr || t == nullptr || snr == nullptr || rhohv == nullptr ||
        phi == nullptr || phi_s == nullptr || kdp == nullptr || good == nullptr)
        return -1;
    return spline_proc(*config, *state, static_cast<std::size_t>(n), t, snr, rhohv, period, phi, phi_s, kdp,
                       good);
}
