// Settings of the attenuation correction and its work area. The
// coefficients are given per degree of PHIDP and held per radian; a
// sys_phi_dp item restarts the system-phase estimator from the configured
// phase, weighted like 150 accepted samples.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <limits>

#include "detail/c_number.hpp"
#include "dp_atten.h"

namespace {

using zarn::polproc::detail::read_double;
using zarn::polproc::detail::read_float;

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kEstimatorGate = 300;
// Half of kEstimatorGate, so after a restart the estimator still counts as settling and takes
// samples without the outlier test.
constexpr std::uint32_t kConfiguredWeight = 150;

bool is_key(const conf_par_item* item, const char* name) noexcept {
    return std::strcmp(item->key, name) == 0;
}

void per_radian(const char* value, float& field) noexcept {
    float v = 0.0f;
    if (read_float(value, v)) field = static_cast<float>(v * kDegreesPerRadian);
}

// The next accepted sample gets weight 1/151, so the configured phase gives way slowly. Infinite
// bounds let any finite phase through.
void restart_estimator(dp_atten_config& c) noexcept {
    c.phidp_0 = c.sys_phi_dp;
    c.phidp_0_min = -kInf;
    c.phidp_0_max = kInf;
    c.phidp_0_gate = kEstimatorGate;
    c.phidp_0_run = 0;
    c.phidp_0_missed = 0;
    c.phidp_0_count = kConfiguredWeight;
}

} // namespace

extern "C" {

// A count of 0 gives a valid area without buffers, which dp_atten_run fills on first use.
dp_atten* dp_atten_init(std::uint64_t count) noexcept {
    auto* w = static_cast<dp_atten*>(std::calloc(1, sizeof(dp_atten)));
    if (w == nullptr || count == 0) return w;
    if (count > SIZE_MAX / sizeof(float)) {
        std::free(w);
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    // calloc left all six pointers NULL, so dp_atten_uninit can free a half-filled area.
    for (float** a : {&w->height, &w->work, &w->zb_h, &w->zb_v, &w->atten_h, &w->atten_v}) {
        *a = static_cast<float*>(std::malloc(bytes));
        if (*a == nullptr) {
            dp_atten_uninit(w);
            return nullptr;
        }
    }
    w->capacity = count;
    return w;
}

void dp_atten_uninit(dp_atten* w) noexcept {
    if (w == nullptr) return;
    for (float* a : {w->height, w->work, w->zb_h, w->zb_v, w->atten_h, w->atten_v}) std::free(a);
    std::free(w);
}

void dp_atten_init_config(dp_atten_config* c) noexcept {
    if (c == nullptr) return;
    c->phidp_0 = 0.0f;
    c->phidp_0_min = -kInf;
    c->phidp_0_max = kInf;
    c->phidp_0_gate = kEstimatorGate;
    c->phidp_0_run = 0;
    c->phidp_0_missed = 0;
    // With no samples counted, the first accepted one replaces phidp_0 entirely.
    c->phidp_0_count = 0;
    c->b_exp = 0.78;
    c->sys_phi_dp = 0.0f;
    // Method 2 shares the rise by reflectivity; 0 is linear and 1 is ZPHI.
    c->atten_method = 2;
    c->alpha_h = 0.9f;
    c->reserved_h1 = 0.8f;
    c->reserved_h2 = 1.1f;
    c->alpha_v = 0.8f;
    c->reserved_v1 = 0.7f;
    c->reserved_v2 = 1.0f;
    c->melting_layer = 4.0f;
    c->reserved_m1 = 3.0f;
    c->reserved_m2 = 5.0f;
}

// Returns 1 for a missing argument or an unknown key and 0 for a known key, even when its value
// could not be read.
std::int32_t dp_atten_set_config(dp_atten_config* c, const conf_par_item* item) noexcept {
    if (c == nullptr || item == nullptr || item->key == nullptr) return 1;
    const char* v = item->value;
    if (is_key(item, "alpha_h")) {
        per_radian(v, c->alpha_h);
    } else if (is_key(item, "alpha_v")) {
        per_radian(v, c->alpha_v);
    } else if (is_key(item, "sys_phi_dp")) {
        float degrees = 0.0f;
        // A phase, unlike the coefficients, is divided: 90 degrees become about 1.571.
        if (read_float(v, degrees)) c->sys_phi_dp = static_cast<float>(degrees / kDegreesPerRadian);
        // Runs even if the value was unreadable, and then restarts from the phase configured
        // before.
        restart_estimator(*c);
    } else if (is_key(item, "bright_band") || is_key(item, "melting_layer")) {
        read_float(v, c->melting_layer);
    } else if (is_key(item, "b_exp")) {
        read_double(v, c->b_exp);
    } else {
        return 1;
    }
    return 0;
}

std::int32_t dp_atten_get_config(void) noexcept {
    return 1;
}

} // extern "C"
