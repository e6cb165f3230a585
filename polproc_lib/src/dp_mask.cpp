// Processing mask and weather flags of one ray.
//
// The weather scan walks the ray with a state (0 none, 1 weather, 2 held),
// an entry run E and an exit run X. From 0 it enters 1 after L gates whose
// long window (L gates from the gate on) has a low PHIDP texture (deviation
// of the unfolded phase about the smoothed one) and a high mean RhoHV; from
// 1, S failing gates in a row are judged again over those S gates and become
// 2 (held) or 0; from 2, S failing gates end the run and L holding gates that
// also pass the state-1 exit tests enter 1 again. Near the ray end, where a
// window is no longer complete, only the window values can end a run.
// Every comparison is false with a NaN side, so missing data never decide
// on their own. Window statistics are recomputed at every gate, in single
// precision, as the thresholds were tuned with.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "dp_mask.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "detail/c_number.hpp"

namespace {

using zarn::polproc::detail::read_float;
using zarn::polproc::detail::read_int;

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool usable(float v) noexcept {
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

bool in_mask(const std::int32_t* mask, std::size_t j) noexcept {
    return mask == nullptr || mask[j] != 0;
}

// Mean of the usable values of x[start, start + n) in the mask; NaN when none.
float window_mean(const float* x, std::size_t start, std::size_t n, const std::int32_t* mask) noexcept {
    if (x == nullptr) return kNaN;
    float sum = 0.0f;
    std::size_t used = 0;
    for (std::size_t j = start; j < start + n; ++j) {
        if (in_mask(mask, j) && usable(x[j])) {
            sum += x[j];
            ++used;
        }
    }
    return used == 0 ? kNaN : sum / static_cast<float>(used);
}

// Root mean square of x - ref over the window (ref not tested), or of x
// about its own window mean without ref (two gates needed then).
float window_deviation(const float* x, const float* ref, std::size_t start, std::size_t n,
                       const std::int32_t* mask) noexcept {
    if (x == nullptr || n == 0) return kNaN;
    const float centre = ref == nullptr ? window_mean(x, start, n, mask) : 0.0f;
    float sum = 0.0f;
    std::size_t used = 0;
    for (std::size_t j = start; j < start + n; ++j) {
        if (!in_mask(mask, j) || !usable(x[j])) continue;
        const float d = x[j] - (ref == nullptr ? centre : ref[j]);
        sum += d * d;
        ++used;
    }
    if (used < (ref == nullptr ? 2u : 1u)) return kNaN;
    return std::sqrt(sum / static_cast<float>(used));
}

void fill(std::int32_t* flags, std::size_t first, std::size_t last, std::int32_t value) noexcept {
    for (std::size_t j = first; j <= last; ++j) flags[j] = value;
}

// The texture, mean RhoHV and mean SNR (dB) of one window.
struct WindowValues {
    float sigma, rho, snr_db;
};

// Four floats added lane by lane.
typedef float Lanes __attribute__((vector_size(16)));

Lanes lanes_at(const float* p) noexcept {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct Ray {
    const std::int32_t* proc_mask;
    const float* phidp_unfolded;
    const float* phidp_smoothed;
    const float* rhohv;
    const float* snr_linear;
    const float* range;

    float sigma(std::size_t start, std::size_t n) const noexcept {
        return window_deviation(phidp_unfolded, phidp_smoothed, start, n, proc_mask);
    }
    float rho(std::size_t start, std::size_t n) const noexcept {
        return window_mean(rhohv, start, n, proc_mask);
    }
    // sigma and rho of one window in one pass: the same sums in the same
    // order, side by side.
    void long_values(std::size_t start, std::size_t n, float& sigma_out, float& rho_out) const noexcept {
        if (phidp_unfolded == nullptr || phidp_smoothed == nullptr || rhohv == nullptr || n == 0) {
            sigma_out = sigma(start, n);
            rho_out = rho(start, n);
            return;
        }
        float sum_sq = 0.0f, sum_rho = 0.0f;
        std::size_t used_sq = 0, used_rho = 0;
        for (std::size_t j = start; j < start + n; ++j) {
            if (!in_mask(proc_mask, j)) continue;
            const float x = phidp_unfolded[j];
            if (usable(x)) {
                const float d = x - phidp_smoothed[j];
                sum_sq += d * d;
                ++used_sq;
            }
            const float r = rhohv[j];
            if (usable(r)) {
                sum_rho += r;
                ++used_rho;
            }
        }
        window_result(sum_sq, used_sq, sum_rho, used_rho, sigma_out, rho_out);
    }
    // long_values of the windows of n gates from the gates first to
    // first + count - 1 (count <= kRunGates, 0 < n <= kRunWindow), all inside
    // the ray. The terms of each gate are worked once, a gate left out as +0,
    // which leaves a sum unchanged (a sum from +0 is never -0); then each
    // window adds its terms in the same order as above, eight windows side
    // by side, and counts its gates from running counts.
    static constexpr std::size_t kRunGates = 256;
    static constexpr std::size_t kRunWindow = 256;
    void long_values_run(std::size_t first, std::size_t count, std::size_t n, float* sigma_out,
                         float* rho_out) const noexcept {
        if (phidp_unfolded == nullptr || phidp_smoothed == nullptr || rhohv == nullptr) {
            for (std::size_t k = 0; k < count; ++k) long_values(first + k, n, sigma_out[k], rho_out[k]);
            return;
        }
        constexpr std::size_t kSpan = kRunGates + kRunWindow;
        float sq[kSpan], rs[kSpan];
        std::uint32_t used_sq[kSpan + 1], used_rho[kSpan + 1];
        const std::size_t span = count + n - 1;
        used_sq[0] = used_rho[0] = 0;
        for (std::size_t j = 0; j < span; ++j) {
            const std::size_t g = first + j;
            const bool in = in_mask(proc_mask, g);
            const float x = phidp_unfolded[g];
            const float d = x - phidp_smoothed[g];
            const bool x_used = in && usable(x);
            sq[j] = x_used ? d * d : 0.0f;
            used_sq[j + 1] = used_sq[j] + (x_used ? 1u : 0u);
            const float r = rhohv[g];
            const bool r_used = in && usable(r);
            rs[j] = r_used ? r : 0.0f;
            used_rho[j + 1] = used_rho[j] + (r_used ? 1u : 0u);
        }
        constexpr std::size_t kLanes = 8;
        std::size_t k = 0;
        for (; k + kLanes <= count; k += kLanes) {
            Lanes sq_low{}, sq_high{}, rho_low{}, rho_high{};
            for (std::size_t t = 0; t < n; ++t) {
                sq_low += lanes_at(sq + k + t);
                sq_high += lanes_at(sq + k + t + 4);
                rho_low += lanes_at(rs + k + t);
                rho_high += lanes_at(rs + k + t + 4);
            }
            float sum_sq[kLanes], sum_rho[kLanes];
            std::memcpy(sum_sq, &sq_low, sizeof sq_low);
            std::memcpy(sum_sq + 4, &sq_high, sizeof sq_high);
            std::memcpy(sum_rho, &rho_low, sizeof rho_low);
            std::memcpy(sum_rho + 4, &rho_high, sizeof rho_high);
            for (std::size_t l = 0; l < kLanes; ++l)
                window_result(sum_sq[l], used_sq[k + l + n] - used_sq[k + l], sum_rho[l],
                              used_rho[k + l + n] - used_rho[k + l], sigma_out[k + l], rho_out[k + l]);
        }
        for (; k < count; ++k) {
            float sum_sq = 0.0f, sum_rho = 0.0f;
            for (std::size_t t = 0; t < n; ++t) {
                sum_sq += sq[k + t];
                sum_rho += rs[k + t];
            }
            window_result(sum_sq, used_sq[k + n] - used_sq[k], sum_rho, used_rho[k + n] - used_rho[k],
                          sigma_out[k], rho_out[k]);
        }
    }
    static void window_result(float sum_sq, std::size_t used_sq, float sum_rho, std::size_t used_rho,
                              float& sigma_out, float& rho_out) noexcept {
        sigma_out = used_sq < 1 ? kNaN : std::sqrt(sum_sq / static_cast<float>(used_sq));
        rho_out = used_rho == 0 ? kNaN : sum_rho / static_cast<float>(used_rho);
    }
    WindowValues held(std::size_t start, std::size_t n) const noexcept {
        return {sigma(start, n), rho(start, n),
                10.0f * std::log10(window_mean(snr_linear, start, n, proc_mask))};
    }
};

// The weather scan over one ray; see the file comment.
class WeatherScan {
public:
    WeatherScan(const dp_mask_config& c, const Ray& ray, std::int32_t* flags, std::size_t n) noexcept
        : c_(c), ray_(ray), flags_(flags), n_(n),
          L_(c.long_gate > 0 ? static_cast<std::size_t>(c.long_gate) : 0),
          S_(c.short_gate > 0 ? static_cast<std::size_t>(c.short_gate) : 0) {}

    // The long windows do not depend on the state: those that are complete
    // are worked a block of gates at a time, ahead of the steps.
    void run() noexcept {
        constexpr std::size_t kBlock = Ray::kRunGates;
        float sigma_l[kBlock], rho_l[kBlock];
        const std::size_t complete = L_ > 0 && L_ <= n_ && L_ <= Ray::kRunWindow ? n_ - L_ + 1 : 0;
        std::size_t i = 0;
        for (; i < complete; i += kBlock) {
            const std::size_t m = complete - i < kBlock ? complete - i : kBlock;
            ray_.long_values_run(i, m, L_, sigma_l, rho_l);
            for (std::size_t k = 0; k < m; ++k) step(i + k, sigma_l[k], rho_l[k]);
        }
        for (i = complete; i < n_; ++i) {
            const std::size_t left = n_ - i;
            float sigma, rho;
            ray_.long_values(i, L_ < left ? L_ : left, sigma, rho);
            step(i, sigma, rho);
        }
    }

private:
    void step(std::size_t i, float sigma_l, float rho_l) noexcept {
        const bool long_complete = L_ > 0 && L_ <= n_ - i;
        flags_[i] = state_;
        if (state_ == 0) {
            none(i, long_complete, sigma_l, rho_l);
        } else if (state_ == 1) {
            weather(i, long_complete, sigma_l, rho_l);
        } else {
            held(i, sigma_l, rho_l);
        }
    }

    void none(std::size_t i, bool long_complete, float sigma_l, float rho_l) noexcept {
        const float r = ray_.range[i];
        const bool qualifies = long_complete && ray_.proc_mask[i] != 0 && sigma_l < c_.phidp_std_enter_r &&
                               r >= c_.recovery_range && r > 0.0f && rho_l > c_.rhohv_enter_r;
        if (qualifies) {
            enter_count(i);
        } else {
            entry_ = 0;
        }
    }

    void weather(std::size_t i, bool long_complete, float sigma_l, float rho_l) noexcept {
        const bool exceeds = sigma_l > c_.phidp_std_exit_r || rho_l < c_.rhohv_exit_r;
        if (!long_complete) {
            if (exceeds) drop_from(i);
            return;
        }
        if (ray_.proc_mask[i] != 0 && !exceeds) {
            exit_ = 0;
            return;
        }
        if (!counted(exit_, S_)) return;
        const std::size_t j0 = i + 1 - S_;
        const WindowValues w = ray_.held(j0, S_);
        const bool hold =
            w.snr_db > c_.snr_exit_h && w.rho > c_.rhohv_exit_h && w.sigma < c_.phidp_std_exit_h;
        state_ = hold ? 2 : 0;
        fill(flags_, j0, i, state_);
        exit_ = 0;
    }

    void held(std::size_t i, float sigma_l, float rho_l) noexcept {
        const std::size_t left = n_ - i;
        const std::size_t ws = S_ < left ? S_ : left;
        const bool short_complete = S_ > 0 && ws == S_;
        const WindowValues w = ray_.held(i, ws);
        const bool fails =
            w.sigma >= c_.phidp_std_exit_h || w.rho <= c_.rhohv_exit_h || w.snr_db < c_.snr_exit_h;
        if (!short_complete) {
            if (fails) drop_from(i);
            return;
        }
        if (ray_.proc_mask[i] == 0 || fails) {
            entry_ = 0;
            if (!counted(exit_, S_)) return;
            fill(flags_, i + 1 - S_, i, 0);
            state_ = 0;
            exit_ = 0;
            return;
        }
        exit_ = 0;
        // Re-entry takes the exit thresholds of state 1, and any window length.
        if (sigma_l <= c_.phidp_std_exit_r && rho_l >= c_.rhohv_exit_r) {
            enter_count(i);
        } else {
            entry_ = 0;
        }
    }

    // One more gate towards entering state 1.
    void enter_count(std::size_t i) noexcept {
        if (!counted(entry_, L_)) return;
        fill(flags_, i + 1 - L_, i, 1);
        state_ = 1;
        entry_ = 0;
    }

    // Adds one to a run; true when it reaches its length (a length of 0,
    // an unset window, is never reached).
    static bool counted(std::size_t& run, std::size_t length) noexcept { return ++run == length; }

    // Ends the run near the ray end: the failing gates counted and this one.
    void drop_from(std::size_t i) noexcept {
        fill(flags_, i - exit_, i, 0);
        exit_ = 0;
        state_ = 0;
    }

    const dp_mask_config& c_;
    const Ray& ray_;
    std::int32_t* flags_;
    std::size_t n_;
    std::size_t L_;
    std::size_t S_;
    std::int32_t state_ = 0;
    std::size_t entry_ = 0;
    std::size_t exit_ = 0;
};

void set_degrees(float& field, const char* value) noexcept {
    if (read_float(value, field)) field = static_cast<float>(static_cast<double>(field) / kDegreesPerRadian);
}

} // namespace

extern "C" {

void dp_mask_init_config(dp_mask_config* config) noexcept {
    if (config == nullptr) return;
    config->long_gate = 20;
    config->short_gate = 10;
    config->recovery_range = 1.0f;
    config->snr_lim = 0.5f;
    config->rhohv_lim = 0.5f;
    config->rhohv_enter_r = 0.85f;
    config->rhohv_exit_r = 0.7f;
    config->phidp_std_enter_r = 0.17453292f;
    config->phidp_std_exit_r = 0.34906584f;
    config->rhohv_exit_h = 1.0f;
    config->phidp_std_exit_h = 0.43633232f;
}

std::int32_t dp_mask_set_config(dp_mask_config* config, const conf_par_item* item) noexcept {
    if (config == nullptr || item == nullptr || item->key == nullptr) return 1;
    const char* key = item->key;
    const char* value = item->value;
    const auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
    if (is("recovery_range")) {
        read_float(value, config->recovery_range);
    } else if (is("long_gate")) {
        read_int(value, config->long_gate);
    } else if (is("short_gate")) {
        read_int(value, config->short_gate);
    } else if (is("snr_lim")) {
        read_float(value, config->snr_lim);
    } else if (is("rhohv_lim")) {
        read_float(value, config->rhohv_lim);
    } else if (is("snr_exit_h")) {
        read_float(value, config->snr_exit_h);
    } else if (is("rhohv_exit_h")) {
        read_float(value, config->rhohv_exit_h);
    } else if (is("rhohv_exit_r")) {
        read_float(value, config->rhohv_exit_r);
    } else if (is("rhohv_enter_r")) {
        read_float(value, config->rhohv_enter_r);
    } else if (is("phidp_std_enter_r")) {
        set_degrees(config->phidp_std_enter_r, value);
    } else if (is("phidp_std_exit_r")) {
        set_degrees(config->phidp_std_exit_r, value);
    } else if (is("phidp_std_exit_h")) {
        set_degrees(config->phidp_std_exit_h, value);
    } else {
        return 1;
    }
    return 0;
}

std::int32_t dp_mask_get_config(void) noexcept {
    return 1;
}

void dp_mask_get_proc_mask(const dp_mask_config* config, std::int32_t* proc_mask, const std::int32_t* valid,
                           const float* range, const float* snr_db, const float* rhohv,
                           std::uint64_t count) noexcept {
    if (config == nullptr || proc_mask == nullptr) return;
    const dp_mask_config& c = *config;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Strict tests: a NaN never fails one.
        const bool bad =
            (valid != nullptr && valid[i] == 0) || (range != nullptr && range[i] < c.recovery_range) ||
            (rhohv != nullptr && rhohv[i] < c.rhohv_lim) || (snr_db != nullptr && snr_db[i] < c.snr_lim);
        proc_mask[i] = bad ? 0 : 1;
    }
}

void dp_mask_get_weather_mask(const dp_mask_config* config, const std::int32_t* proc_mask,
                              const float* phidp_unfolded, const float* phidp_smoothed, const float* rhohv,
                              const float* snr_linear, float, float, const float* range, std::int32_t* flags,
                              std::uint64_t count) noexcept {
    if (config == nullptr || proc_mask == nullptr || range == nullptr || flags == nullptr) return;
    const Ray ray{proc_mask, phidp_unfolded, phidp_smoothed, rhohv, snr_linear, range};
    WeatherScan(*config, ray, flags, static_cast<std::size_t>(count)).run();
}

} // extern "C"
