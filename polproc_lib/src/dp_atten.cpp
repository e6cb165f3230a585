// Attenuation correction of one ray.
//
// Gates above the melting layer (4/3-earth heights, R = 8495 km) lose their
// weather flag; the runs of flag-1 gates left are the rain cells. A phase
// pass unfolds each cell by whole periods against the phase where the last
// cell ended, feeds the first cell's phase to the system-phase estimator
// (a running mean, weight 1/(t+1) up to the gate, then 1/gate with outliers
// beyond two deviations refused), and bridges the gaps between cells. An
// attenuation pass turns each cell's rise dPhi into PIA:
//   linear    A_k = alpha (phi_k - phi_r) + A_q
//   weighted  A_j = A_j-1 + w_j alpha dPhi / sum w,  w_j = Z_j^b dr_j
//   ZPHI      A_k = Z^b_k G / (I_k G + I_s),  G = exp(0.46 b alpha dPhi / (2 cos^2 el)) - 1,
//             I_k = 0.46 b int_k^e Z^b dr  (Testud et al. 2000, eq. 22,
//             the one-way specific attenuation, integrated two-way after)
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "dp_atten.h"

namespace {

// Marks gates without usable reflectivity in zb_h and zb_v; zphi tests for it with isfinite and
// gives those gates no share.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kDegrees = 180.0 / 3.141592653589793;
constexpr float kEarthRadiusKm = 8495.0f;
constexpr double kZphi = 0.46;

// Half-open run, so e - 1 is its last gate and e is where the search for the next cell resumes.
// next_cell returns only runs with e > s.
struct Cell {
    std::size_t s = 0, e = 0; // gates s .. e-1
    float dphi = 0.0f;
};

// The next run of flag-1 gates at or after from; false when none is left.
bool next_cell(const std::int32_t* flags, const float* phidp, std::size_t n, std::size_t from,
               Cell& c) noexcept {
    std::size_t s = from;
    while (s < n && flags[s] != 1) ++s;
    // A flag other than 1, not just 0, separates cells, and s == n means the rest of the ray holds
    // none.
    if (s >= n) return false;
    std::size_t e = s;
    while (e < n && flags[e] == 1) ++e;
    // The rise is last gate minus first: 0 for a single gate and negative where the phase falls.
    // attenuation_pass may replace it for the first cell.
    c = Cell{s, e, phidp[e - 1] - phidp[s]};
    return true;
}

// Makes room for n gates in all six buffers and never shrinks them. On failure the buffers already
// enlarged stay owned by w and capacity keeps its old value, which still holds for each of them.
bool grow(dp_atten& w, std::size_t n) noexcept {
    if (w.capacity >= n) return true;
    if (n > SIZE_MAX / sizeof(float)) return false;
    for (float** a : {&w.height, &w.work, &w.zb_h, &w.zb_v, &w.atten_h, &w.atten_v}) {
        auto* p = static_cast<float*>(std::realloc(*a, n * sizeof(float)));
        if (p == nullptr) return false;
        *a = p;
    }
    // Raised only after the last realloc succeeded, since capacity speaks for all six buffers at
    // once.
    w.capacity = n;
    return true;
}

bool in_mask(const std::int32_t* mask, std::size_t k) noexcept {
    return mask == nullptr || mask[k] != 0;
}

std::uint32_t saturating_add(std::uint32_t v) noexcept {
    return v == UINT32_MAX ? v : v + 1;
}

// Whole periods in d, |d| / P rounded half up with the sign of d; 0 for a
// period that is no positive number.
float periods(float d, float P) noexcept {
    if (!(P > 0.0f) || !std::isfinite(d)) return 0.0f;
    // With P = 360, d = 179 gives floor(359 / 360) = 0, d = 180 gives 1 and d = -190 gives -1.
    const float n = std::floor((std::fabs(d) + P / 2) / P);
    return d < 0.0f ? -n : n;
}

// Works on one ray in place. The passes depend on each other: the flags must be cut before cells
// are sought, start must set gate 0 before phase_pass uses it as the first anchor, and
// attenuation_pass needs the unfolded phase.
class Ray {
public:
    Ray(dp_atten_config& c, dp_atten& w, std::size_t n, float* phidp, const std::int32_t* mask,
        const float* zh, const float* zv, const float* range, std::int32_t* flags)
        : c_(c), w_(w), n_(n), phidp_(phidp), mask_(mask), zh_(zh), zv_(zv), range_(range), flags_(flags) {}

    // Elevation is in radians, altitude in metres and range in kilometres. The height follows from
    // the law of cosines about the earth's centre, and flags_ is only ever cleared here, never
    // set.
    void cut_melting_layer(float elevation, float altitude) noexcept {
        const float R = kEarthRadiusKm + altitude / 1000.0f;
        const double lift = std::sin(static_cast<double>(elevation));
        for (std::size_t k = 0; k < n_; ++k) {
            const double r = range_[k];
            // Summed in double, but the root is rounded to float before R is taken off; near 8495
            // km floats lie about 1 m apart, so heights move in steps of that size.
            const double root = std::sqrt(r * r + static_cast<double>(R) * R + 2.0 * r * R * lift);
            w_.height[k] = (static_cast<float>(root) - R) * 1000.0f + altitude;
            if (w_.height[k] > c_.melting_layer) flags_[k] = 0;
        }
    }

    // Walks the cells with g as the last gate already settled and ref as the phase to unfold
    // against, at first gate 0 and the system phase. Afterwards every gate of the ray has a phase
    // continuous by whole periods from cell to cell.
    void phase_pass() noexcept {
        const float P = c_.phase_amb;
        std::size_t g = 0;
        float ref = c_.phidp_0;
        bool first = true;
        Cell cell;
        for (std::size_t from = 0; next_cell(flags_, phidp_, n_, from, cell); from = cell.e) {
            // With a period of 360, ref 10 and a cell starting at 350, the difference 340 rounds
            // to one period and the cell moves to -10.
            const float shift = periods(phidp_[cell.s] - ref, P) * P;
            // The shift goes to all gates after g, not just this cell, so later cells are compared
            // with ref on the same footing.
            if (shift != 0.0f)
                for (std::size_t k = g + 1; k < n_; ++k) phidp_[k] -= shift;
            // Only the first cell of a ray feeds the estimator. recentre may move the whole ray,
            // so ref has to be read again; it then equals the cell's own phase, the slope below is
            // 0 and the gates before the cell take the phase of gate 0.
            if (first) {
                estimate(phidp_[cell.s]);
                recentre(P);
                ref = phidp_[cell.s];
                first = false;
            }
            // Equal ranges, as when the cell starts at gate 0, would divide by zero.
            if (range_[cell.s] != range_[g]) {
                const float slope = (phidp_[cell.s] - ref) / (range_[cell.s] - range_[g]);
                for (std::size_t k = g + 1; k < cell.s; ++k)
                    phidp_[k] = phidp_[g] + (range_[k] - range_[g]) * slope;
            }
            g = cell.e - 1;
            ref = phidp_[g];
        }
        // Holds the last cell's final phase to the ray end. Without any cell g is still 0, and the
        // whole ray takes the system phase.
        for (std::size_t k = g + 1; k < n_; ++k) phidp_[k] = phidp_[g];
        if (first) {
            c_.phidp_0_run = 0;
            c_.phidp_0_missed = saturating_add(c_.phidp_0_missed);
        }
    }

    // Here q is the last gate of the last cell that added attenuation; 0 means none has yet. Cells
    // are sought again with the same flags, so they are those of phase_pass, now with unfolded
    // rises.
    void attenuation_pass(float elevation, float azimuth) noexcept {
        if (c_.atten_method == 1) {
            powers(zh_, w_.zb_h);
            powers(zv_, w_.zb_v);
        }
        const float cos_el = std::cos(elevation);
        const float cos_sq = cos_el * cos_el;
        std::size_t q = 0;
        Cell cell;
        for (std::size_t from = 0; next_cell(flags_, phidp_, n_, from, cell); from = cell.e) {
            float g0 = phidp_[cell.s];
            if (q == 0) {
                if (c_.debug2stderr != 0) header(elevation, azimuth);
                const float off = c_.phidp_0 - phidp_[cell.s];
                // Squares are compared to spare the root. If the estimate is 10 with deviation 2
                // and the cell runs from 16 to 30, then 36 > 16 and the rise counts from the
                // estimate: 20 instead of 14.
                if (off * off > 4.0f * c_.phidp_0_std_sq) {
                    cell.dphi = phidp_[cell.e - 1] - c_.phidp_0;
                    g0 = c_.phidp_0;
                }
            }
            if (c_.debug2stderr != 0)
                std::fprintf(stderr, " (%u:%u) DP %f deg {%f(measured %f):%f};",
                             static_cast<unsigned>(cell.s), static_cast<unsigned>(cell.e - 1),
                             cell.dphi * kDegrees, g0 * kDegrees, phidp_[cell.s] * kDegrees,
                             phidp_[cell.e - 1] * kDegrees);
            // Written as a negation so that a NaN rise is skipped too. q stays put, so the next
            // cell that counts is joined to the last one that did.
            if (!(cell.dphi > 0.0f)) continue;
            apply(cell, q, c_.alpha_h, zh_, w_.zb_h, w_.atten_h, cos_sq);
            apply(cell, q, c_.alpha_v, zv_, w_.zb_v, w_.atten_v, cos_sq);
            // Moved only after both channels are done, as both must start from the same gate.
            q = cell.e - 1;
        }
        complete(q, w_.atten_h);
        complete(q, w_.atten_v);
    }

    // Gate 0 of the phase starts at the estimate; both channels at 0.
    void start() noexcept {
        // zphi writes only gates inside cells, so these zeros are what makes complete add nothing
        // in the gaps, in skipped cells and for an unknown method.
        for (std::size_t k = 0; k < n_; ++k) w_.atten_h[k] = w_.atten_v[k] = 0.0f;
        phidp_[0] = c_.phidp_0;
    }

private:
    // Updates the running system phase with one sample. The strict bounds also turn away NaN,
    // before it could spoil the mean and the variance for later rays.
    void estimate(float v) noexcept {
        if (!(c_.phidp_0_min < v && v < c_.phidp_0_max)) return;
        const float d = v - c_.phidp_0;
        const float d_sq = d * d;
        const bool settling = c_.phidp_0_count < c_.phidp_0_gate;
        // A count of 0 gives weight 1, so the sample replaces the estimate outright; a count of
        // 150 gives 1/151.
        const auto w = static_cast<float>(1.0 / (settling ? static_cast<double>(c_.phidp_0_count) + 1.0
                                                          : static_cast<double>(c_.phidp_0_gate)));
        // The variance takes in the sample before the outlier test, refused or not. A lasting jump
        // therefore widens the limit until it is accepted: from zero variance and a gate of 300, a
        // constant offset passes at the 87th sample, when the variance exceeds a quarter of its
        // square.
        c_.phidp_0_std_sq = (1.0f - w) * c_.phidp_0_std_sq + w * d_sq;
        if (!settling && !(d_sq < 4.0f * c_.phidp_0_std_sq)) return;
        c_.phidp_0 = (1.0f - w) * c_.phidp_0 + w * v;
        c_.phidp_0_missed = 0;
        c_.phidp_0_run = saturating_add(c_.phidp_0_run);
        c_.phidp_0_count = saturating_add(c_.phidp_0_count);
    }

    // Brings the estimate, and the whole ray with it, back into [0, P).
    void recentre(float P) noexcept {
        if (!(P > 0.0f)) return;
        // Acts only once the estimate is half a period outside [0, P), so one that wavers around 0
        // or P is left alone.
        if (!(c_.phidp_0 < -P / 2 || c_.phidp_0 >= 1.5f * P)) return;
        // With P = 360, an estimate of 550 gives 370, one period, and becomes 190; -200 gives
        // -380, minus one period, and becomes 160.
        const float shift = periods(c_.phidp_0 - P / 2, P) * P;
        for (std::size_t k = 0; k < n_; ++k) phidp_[k] -= shift;
        c_.phidp_0 -= shift;
    }

    // Raises reflectivity from dB to Z^b, the form zphi integrates: 30 dB with b = 0.78 gives
    // 10^2.34, about 219. A missing channel becomes NaN throughout and so ends without
    // attenuation.
    void powers(const float* z, float* zb) const noexcept {
        for (std::size_t k = 0; k < n_; ++k) {
            if (z == nullptr || !in_mask(mask_, k) || !std::isfinite(z[k])) {
                zb[k] = kNaN;
                continue;
            }
            const auto linear = static_cast<float>(std::pow(10.0, z[k] / 10.0));
            zb[k] = static_cast<float>(std::pow(static_cast<double>(linear), c_.b_exp));
        }
    }

    void apply(const Cell& cell, std::size_t q, float alpha, const float* z, const float* zb, float* A,
               float cos_sq) noexcept {
        switch (c_.atten_method) {
        case 0:
            linear(cell, q, alpha, A);
            break;
        case 1:
            zphi(cell, alpha, zb, A, cos_sq);
            break;
        case 2:
            weighted(cell, q, alpha, z, A);
            break;
        default:
            break;
        }
    }

    // Attenuation proportional to the phase above ref, added to A[q]. For later cells start is the
    // phase at q, so the rise across the gap counts as well. weighted uses the result as its first
    // guess.
    void linear(const Cell& cell, std::size_t q, float alpha, float* A) const noexcept {
        float start = phidp_[q];
        if (q == 0) {
            start = phidp_[cell.s];
            A[0] = 0.0f;
        }
        // Phases below ref are lifted to it, so noise under the start cannot pull the sum below
        // A[q]. With alpha 0.9, ref 0.1 and a phase of 0.3 the gate adds 0.18.
        const float ref = std::fmax(c_.phidp_0, start);
        for (std::size_t k = cell.s; k < cell.e; ++k) A[k] = alpha * (std::fmax(phidp_[k], ref) - ref) + A[q];
        bridge(q, cell.s, A);
    }

    // The straight line in range from A[q] to A[s] over the gates between.
    void bridge(std::size_t q, std::size_t s, float* A) const noexcept {
        if (range_[s] == range_[q]) return;
        const float slope = (A[s] - A[q]) / (range_[s] - range_[q]);
        for (std::size_t k = q + 1; k < s; ++k) A[k] = A[q] + (range_[k] - range_[q]) * slope;
    }

    // Shares alpha dPhi among the gates by reflectivity. A must hold the linear solution first:
    // each weight raises z[j] by the provisional attenuation up to the gate before.
    void weighted(const Cell& cell, std::size_t q, float alpha, const float* z, float* A) noexcept {
        linear(cell, q, alpha, A);
        // Every step looks back to gate j - 1, so a cell at the ray start begins with gate 1.
        const std::size_t s1 = cell.s == 0 ? 1 : cell.s;
        double total = 0.0;
        for (std::size_t j = s1; j < cell.e; ++j) {
            float wj = 0.0f;
            if (z != nullptr && std::isfinite(z[j]))
                wj = static_cast<float>(std::pow(10.0, c_.b_exp * (z[j] + A[j - 1]) / 10.0) *
                                        (range_[j] - range_[j - 1]));
            w_.work[j] = wj;
            total += wj;
        }
        // No gate has a weight, for instance without reflectivity: the linear solution stands.
        if (total == 0.0) return;
        const double F = alpha * static_cast<double>(cell.dphi) / total;
        // Replaces the linear slope over the gap by a constant, so that the sum below starts from
        // A[q].
        if (range_[cell.s] != range_[q])
            for (std::size_t k = q + 1; k < s1; ++k) A[k] = A[q];
        // Weights 1 and 3 with alpha dPhi = 2 give steps of 0.5 and 1.5. Reading A[j - 1] just
        // after it was written is what accumulates them.
        for (std::size_t j = s1; j < cell.e; ++j) A[j] = static_cast<float>(A[j - 1] + w_.work[j] * F);
    }

    // A cell without reflectivity (I_s = 0) or seen from straight above
    // (cos^2 = 0) has no defined share: it adds nothing.
    void zphi(const Cell& cell, float alpha, const float* zb, float* A, float cos_sq) noexcept {
        const double c = kZphi * c_.b_exp;
        float* I = w_.work;
        // The integral runs from each gate to the far end of the cell, so it is built backwards
        // from 0 there, and I[cell.s] ends up as the whole-cell value I_s. A cell of one gate
        // keeps 0.
        I[cell.e - 1] = 0.0f;
        for (std::size_t k = cell.e - 1; k-- > cell.s;) {
            I[k] = I[k + 1];
            if (in_mask(mask_, k) && std::isfinite(zb[k]))
                I[k] = static_cast<float>(I[k + 1] + c * zb[k] * (range_[k + 1] - range_[k]));
        }
        // expm1 keeps the digits of a small rise that exp minus 1 would lose. Integrated over the
        // cell, the gate values come to about alpha dPhi / (2 cos^2 el), which complete then
        // doubles for the two-way path.
        const double G = std::expm1(alpha * c * cell.dphi / (2.0 * cos_sq));
        if (I[cell.s] == 0.0f || cos_sq == 0.0f || !std::isfinite(G)) return;
        for (std::size_t k = cell.s; k < cell.e; ++k) {
            A[k] = 0.0f;
            if (in_mask(mask_, k) && std::isfinite(zb[k]))
                A[k] = static_cast<float>(zb[k] * G / (I[k] * G + I[cell.s]));
        }
    }

    // For ZPHI, turns the specific values into a running two-way sum in place: A[j] is still a
    // rate when read and a total once written. The other methods already hold totals, so the value
    // at q is carried to the ray end.
    void complete(std::size_t q, float* A) const noexcept {
        if (c_.atten_method == 1) {
            A[0] = 0.0f;
            for (std::size_t j = 1; j < n_; ++j) A[j] = A[j - 1] + 2.0f * A[j] * (range_[j] - range_[j - 1]);
        } else if (c_.atten_method == 0 || c_.atten_method == 2) {
            for (std::size_t k = q + 1; k < n_; ++k) A[k] = A[q];
        }
    }

    void header(float elevation, float azimuth) const noexcept {
        std::fprintf(stderr, "\nDPAT_DBG: (Az,El): (%4.2f,%4.2f dgr) Phi_DP(0): %f deg(STD %f deg); Cells:",
                     azimuth * kDegrees, elevation * kDegrees, c_.phidp_0 * kDegrees,
                     std::sqrt(c_.phidp_0_std_sq) * kDegrees);
    }

    // Not just settings: the system-phase estimator lives here and is updated by each ray, so the
    // result depends on the rays run before with the same config.
    dp_atten_config& c_;
    // The work buffer serves as scratch for weighted and zphi in turn; nothing in it outlives one
    // call of apply.
    dp_atten& w_;
    std::size_t n_;
    float* phidp_;
    const std::int32_t* mask_;
    const float* zh_;
    const float* zv_;
    const float* range_;
    std::int32_t* flags_;
};

} // namespace

// Corrects nothing and leaves the outputs untouched when a needed pointer is NULL, count is 0 or
// memory runs out. proc_mask, zh, zv, ah and av may be NULL. phidp and flags are changed in place;
// angles are in radians.
extern "C" void dp_atten_run(dp_atten_config* config, dp_atten* work, std::uint64_t count, float* phidp,
                             const std::int32_t* proc_mask, const float* zh, float elevation, float azimuth,
                             float altitude, const float* zv, const float* range, float* ah, float* av,
                             std::int32_t* flags) noexcept {
    if (config == nullptr || work == nullptr || phidp == nullptr || range == nullptr || flags == nullptr ||
        count == 0 || count > SIZE_MAX || !grow(*work, static_cast<std::size_t>(count)))
        return;
    const auto n = static_cast<std::size_t>(count);
    Ray ray(*config, *work, n, phidp, proc_mask, zh, zv, range, flags);
    ray.cut_melting_layer(elevation, altitude);
    ray.start();
    ray.phase_pass();
    ray.attenuation_pass(elevation, azimuth);
    for (std::size_t k = 0; k < n; ++k) {
        if (ah != nullptr) ah[k] = work->atten_h[k];
        if (av != nullptr) av[k] = work->atten_v[k];
    }
}
