// The differential-phase module: its settings from configuration items, the
// state with its work arrays (grown, never shrunk, from ray to ray) and the
// filter designed at the first growth, and the run of one ray. After the
// spline algorithm the run unwraps the smoothed phase over the good bins,
// fills the gaps between them from the unwrapped phases, and moves each
// measured phase by whole periods to lie nearest the smoothed one.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "dp_phi_proc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "detail/c_number.hpp"
#include "detail/wlsq.hpp"

namespace {

using zarn::polproc::detail::read_float;
using zarn::polproc::detail::read_int;

// NaN serves twice: it marks "no good bin yet" while unwrapping, and it fills both phases of a ray
// whose period cannot be used.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;

// Every array of the state but the filters, with its length for n bins.
template <class Visit>
bool each_array(dp_phi_proc& s, std::uint64_t n, Visit&& visit) {
    // The && chain stops at the first visitor that returns false, so a failed growth leaves the
    // later arrays at their old length. The lengths differ: e takes n + 1 elements, work and
    // prepared 7 * n each.
    return visit(s.good, n) && visit(s.dcos, n) && visit(s.dsin, n) && visit(s.cosine, n) &&
           visit(s.sine, n) && visit(s.smooth1, n) && visit(s.smooth2, n) && visit(s.h, n) &&
           visit(s.rh, n) && visit(s.interval, n) && visit(s.delta, n) && visit(s.e, n + 1) &&
           visit(s.pivots, n) && visit(s.work, 7 * n) && visit(s.q1, n) && visit(s.q2, n) && visit(s.q3, n) &&
           visit(s.p0, n) && visit(s.p1, n) && visit(s.p2, n) && visit(s.prepared, 7 * n) &&
           visit(s.solution, n) && visit(s.coherence, n);
}

// Walks the arrays with a visitor that ignores the length and returns true, so none is skipped.
// Null pointers and zero counts are left behind, which lets the state be released again or grown
// anew through realloc.
void release(dp_phi_proc& s) noexcept {
    each_array(s, 0, [](auto*& a, std::uint64_t) {
        std::free(a);
        a = nullptr;
        return true;
    });
    // The taps go before the filter array, since their pointers are stored in it.
    for (std::uint64_t i = 0; i < s.filter_count; ++i) std::free(s.filters[i].taps);
    std::free(s.filters);
    std::free(s.codes);
    s.filters = nullptr;
    s.codes = nullptr;
    s.filter_count = 0;
    s.capacity = 0;
}

template <class T>
bool grow(T*& a, std::uint64_t count) noexcept {
    // Keeps the byte count from wrapping. The first array visited is checked with n itself, so by
    // the time 7 * n is formed n is at most SIZE_MAX / 32 and that product cannot wrap either.
    if (count > SIZE_MAX / 8 / sizeof(T)) return false;
    auto* p = static_cast<T*>(std::realloc(a, static_cast<std::size_t>(count) * sizeof(T)));
    // A failed realloc leaves the old block valid, so the pointer is replaced on success alone and
    // the block can still be freed.
    if (p == nullptr) return false;
    a = p;
    return true;
}

// 0 when the state holds n bins (n = 0: released); 1 otherwise.
std::int32_t dp_phi_proc_reserve(const dp_phi_proc_config* config, dp_phi_proc* s, std::uint64_t n) noexcept {
    if (n == 0) {
        release(*s);
        return 0;
    }
    // Capacity does not shrink between rays: after a ray of 100 bins, one of 60 returns here
    // without touching memory.
    if (s->capacity >= n) return 0;
    // If a growth fails midway, some arrays are longer than capacity says, but none is shorter, so
    // the old capacity still holds and a later call can try again.
    if (!each_array(*s, n, [](auto*& a, std::uint64_t count) { return grow(a, count); })) return 1;
    // The filter is designed once, from the settings at the first growth. A later change of
    // fir_width or bin_space does not reach it until the state is released.
    if (s->filter_count == 0) {
        dp_phi_filter filter{};
        auto* filters = static_cast<dp_phi_filter*>(std::calloc(1, sizeof(dp_phi_filter)));
        if (config == nullptr || filters == nullptr ||
            !zarn::polproc::detail::design_filter(filter, config->fir_width, config->bin_space)) {
            std::free(filters);
            release(*s);
            return 1;
        }
        filters[0] = filter;
        s->filters = filters;
        s->filter_count = 1;
    }
    if (!grow(s->codes, n)) return 1;
    // Set last, once all the arrays including codes have room for n bins.
    s->capacity = n;
    return 0;
}

bool is_key(const conf_par_item* item, const char* name) noexcept {
    return std::strcmp(item->key, name) == 0;
}

// Unwraps the smoothed phase over the good bins by whole periods b; gaps
// between good bins take the line between their unwrapped phases, with its
// KDP; the bins before the first and after the last take their phases.
void unwrap_smoothed(std::size_t n, const float* t, const std::int32_t* good, double b, float* phi_s,
                     float* kdp) noexcept {
    // c is the unwrapped phase of the last good bin and p its index; both move at good bins alone.
    float c = kNaN;
    std::size_t p = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (good[i] == 0) continue;
        if (!std::isfinite(c)) {
            for (std::size_t j = 0; j < i; ++j) phi_s[j] = phi_s[i];
        } else {
            // With b = 180, c = 170 and a phase of -175, q is about -1.92 and rounds to -2, so the
            // phase becomes 185, 15 above its neighbour instead of 345 below it.
            const auto q = static_cast<float>(static_cast<double>(phi_s[i] - c) / b);
            phi_s[i] -= static_cast<float>(std::nearbyint(q) * b);
            if (p + 1 < i) {
                // From 10 at bin 4 to 18 at bin 8 the rise is 8, and bins 5 to 7 get 12, 14 and
                // 16. KDP is half the range slope of the phase, hence the factor 2: over a
                // distance of 1 it is 4.
                const float rise = phi_s[i] - phi_s[p];
                const float gap_kdp = rise / (2.0f * (t[i] - t[p]));
                for (std::size_t m = p + 1; m < i; ++m) {
                    phi_s[m] = phi_s[p] + static_cast<float>(m - p) * rise / static_cast<float>(i - p);
                    kdp[m] = gap_kdp;
                }
            }
        }
        // Stored after the shift, so the next good bin is compared with the unwrapped phase and
        // earlier shifts carry on along the ray.
        c = phi_s[i];
        p = i;
    }
    // Without a good bin p is still 0, and the whole ray takes the phase of bin 0.
    for (std::size_t j = p + 1; j < n; ++j) phi_s[j] = phi_s[p];
}

void spline_branch(const dp_phi_proc_config& c, dp_phi_proc& s, std::size_t n, const float* t,
                   const float* snr, float period, const float* rhohv, const float* phi, float* phi_s,
                   float* phi_u, float* kdp) noexcept {
    __spline_proc(&c, &s, n, t, snr, rhohv, period, phi, phi_s, kdp, s.good);
    // The inner quotient is narrowed to float, so b can differ from period in the last digits.
    // Unwrapping and the loop below share this b, which keeps their shifts consistent.
    const double b = kTwoPi / static_cast<float>(kTwoPi / period);
    unwrap_smoothed(n, t, s.good, b, phi_s, kdp);
    for (std::size_t j = 0; j < n; ++j) {
        // With b = 180, a measured 10 and a smoothed 365, r is about 1.97 and rounds to 2, giving
        // 370. The noise of the measurement stays, and a NaN phase stays NaN.
        const auto r = static_cast<float>(static_cast<double>(phi_s[j] - phi[j]) / b);
        phi_u[j] = phi[j] + static_cast<float>(std::nearbyint(r) * b);
    }
}

} // namespace

extern "C" {

// Fields not set here, disp_phidp among them, keep what they held; dp_proc_init_config zeroes the
// whole structure before calling this.
void dp_phi_proc_init_config(dp_phi_proc_config* c) noexcept {
    if (c == nullptr) return;
    c->phidp_alg = 0;
    c->standard_smoothing_factor = 0.1f;
    c->adaptive_smoothing_factor = 1.1f;
    c->fir_width = 3.0f;
    c->bin_space = 0.15f;
    c->start_range_phidp = 3.0f;
    c->snr_phidp = 15.0f;
    c->rhohv_phidp = 0.75f;
    c->mgood_phidp = 8;
    c->mbad_phidp = 10;
}

// Returns 0 when the key belongs to this module, whatever its value, and 1 otherwise, so the
// driver can offer the item to the next module.
std::int32_t dp_phi_proc_set_config(dp_phi_proc_config* c, const conf_par_item* item) noexcept {
    if (c == nullptr || item == nullptr || item->key == nullptr) return 1;
    const char* v = item->value;
    if (is_key(item, "phidp_alg")) {
        // Just these two spellings select the splines; a null value or another spelling such as
        // "Splines" selects least squares.
        c->phidp_alg =
            v != nullptr && (std::strcmp(v, "splines") == 0 || std::strcmp(v, "SPLINES") == 0) ? 1 : 0;
        return 0;
    }
    struct FloatKey {
        const char* name;
        float dp_phi_proc_config::*field;
    };
    static constexpr FloatKey kFloats[] = {
        {"standard_smoothing_factor", &dp_phi_proc_config::standard_smoothing_factor},
        {"adaptive_smoothing_factor", &dp_phi_proc_config::adaptive_smoothing_factor},
        {"fir_width", &dp_phi_proc_config::fir_width},
        {"bin_space", &dp_phi_proc_config::bin_space},
        {"start_range_phidp", &dp_phi_proc_config::start_range_phidp},
        {"snr_phidp", &dp_phi_proc_config::snr_phidp},
        {"disp_phidp", &dp_phi_proc_config::disp_phidp},
        {"rhohv_phidp", &dp_phi_proc_config::rhohv_phidp},
    };
    for (const FloatKey& k : kFloats) {
        if (!is_key(item, k.name)) continue;
        read_float(v, c->*k.field);
        return 0;
    }
    if (is_key(item, "mgood_phidp")) {
        read_int(v, c->mgood_phidp);
        return 0;
    }
    if (is_key(item, "mbad_phidp")) {
        read_int(v, c->mbad_phidp);
        return 0;
    }
    return 1;
}

std::int32_t dp_phi_proc_get_config(void) noexcept {
    return 1;
}

dp_phi_proc* dp_phi_proc_init(const dp_phi_proc_config* config, std::uint64_t bins) noexcept {
    // The zeroed block gives the null pointers and zero capacity that growth and release rely on.
    // With bins = 0 the state stays empty, config may be null, and the first ray does the growing.
    auto* s = static_cast<dp_phi_proc*>(std::calloc(1, sizeof(dp_phi_proc)));
    if (s == nullptr) return nullptr;
    if (bins > 0 && (config == nullptr || dp_phi_proc_reserve(config, s, bins) != 0)) {
        dp_phi_proc_uninit(s);
        return nullptr;
    }
    return s;
}

void dp_phi_proc_uninit(dp_phi_proc* state) noexcept {
    if (state == nullptr) return;
    dp_phi_proc_reserve(nullptr, state, 0);
    std::free(state);
}

void dp_phi_proc_run(const dp_phi_proc_config* config, dp_phi_proc* state, std::uint64_t n, const float* t,
                     const std::int32_t* proc_mask, const float* snr, float period, float phi_0,
                     const float* rhohv, const float* phi, float* phi_s, float* phi_u, float* kdp,
                     std::int32_t* kdp_mask) noexcept {
    if (config == nullptr || state == nullptr || t == nullptr || phi == nullptr || phi_s == nullptr ||
        phi_u == nullptr || kdp == nullptr || kdp_mask == nullptr || n <= 1)
        return;
    const bool splines = config->phidp_alg == 1;
    // The splines need SNR and RhoHV; proc_mask and phi_0 go to the least-squares branch alone.
    // Like the other early returns here, this one leaves the outputs untouched.
    if (splines && (snr == nullptr || rhohv == nullptr)) return;
    if (n > static_cast<std::uint64_t>(INT32_MAX) || dp_phi_proc_reserve(config, state, n) != 0 ||
        state->capacity < n)
        return;
    const auto bins = static_cast<std::size_t>(n);
    // The negated test also catches a NaN period. Both algorithms are skipped and the ray gets NaN
    // phases, zero KDP and an empty mask.
    if (!(period > 0.0f) || !std::isfinite(period)) {
        for (std::size_t j = 0; j < bins; ++j) {
            phi_s[j] = phi_u[j] = kNaN;
            kdp[j] = 0.0f;
            kdp_mask[j] = 0;
        }
        return;
    }
    if (splines) {
        spline_branch(*config, *state, bins, t, snr, period, rhohv, phi, phi_s, phi_u, kdp);
    } else {
        zarn::polproc::detail::wlsq(*config, *state, bins, t, proc_mask, period, phi_0, phi, phi_s, phi_u,
                                    kdp);
    }
    std::memcpy(kdp_mask, state->good, sizeof(std::int32_t) * bins);
}

} // extern "C"
