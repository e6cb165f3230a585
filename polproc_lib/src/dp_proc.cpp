// The ray-processing driver: SNR (given, or Zh - a - 20 log10 r - b), the
// processing mask, the phase processing, the output copies with their
// scale and blanking, the weather flags and the attenuation, the ray dump,
// and the configuration from a key = value file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "dp_proc.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "detail/c_number.hpp"
#include "detail/capi_guard.hpp"
#include "dp_db_dump.h"

namespace {

using zarn::polproc::detail::guarded_void;
using zarn::polproc::detail::read_float;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The match is exact, so "True" or "on" counts as false, as does a null value: such an item clears
// its flag rather than leaving it as it was.
bool truth(const char* v) noexcept {
    if (v == nullptr) return false;
    for (const char* word : {"1", "true", "TRUE", "yes", "YES"})
        if (std::strcmp(v, word) == 0) return true;
    return false;
}

bool usable(float v) noexcept {
    return std::isfinite(v);
}

// The driver's own keys; true when key is one of them.
bool own_key(dp_proc_config& c, const char* key, const char* value) noexcept {
    struct Flag {
        const char* name;
        std::uint32_t dp_proc_config::*field;
    };
    // Each key is paired with a pointer to its member, so a new flag of this type needs just one
    // more row here.
    static constexpr Flag kFlags[] = {
        {"force_conf_melting_layer", &dp_proc_config::force_conf_melting_layer},
        {"dump_rays", &dp_proc_config::dump_rays},
        {"report_kdp", &dp_proc_config::report_kdp},
        {"report_phidp", &dp_proc_config::report_phidp},
        {"nothresh_phidp_kdp", &dp_proc_config::nothresh_phidp_kdp},
        {"report_smooth_phidp", &dp_proc_config::report_smooth_phidp},
        {"report_masks", &dp_proc_config::report_masks},
        {"report_proc_mask", &dp_proc_config::report_proc_mask},
        {"report_kdp_mask", &dp_proc_config::report_kdp_mask},
        {"debug2stderr", &dp_proc_config::debug2stderr},
        {"phase_amb_is_pi", &dp_proc_config::phase_amb_is_pi},
    };
    // The one key of the driver that holds a number, so it is handled apart from the flag table.
    if (std::strcmp(key, "phidp_output_scale") == 0) {
        read_float(value, c.phidp_output_scale);
        return true;
    }
    for (const Flag& f : kFlags) {
        if (std::strcmp(key, f.name) != 0) continue;
        c.*f.field = truth(value) ? 1 : 0;
        // The attenuation settings hold their own copies of these two flags and must follow them.
        // debug2stderr is copied again at each ray by dp_proc_run.
        if (f.field == &dp_proc_config::report_smooth_phidp)
            c.atten_config.report_smooth_phidp = static_cast<std::int32_t>(c.report_smooth_phidp);
        if (f.field == &dp_proc_config::debug2stderr)
            c.atten_config.debug2stderr = static_cast<std::int32_t>(c.debug2stderr);
        return true;
    }
    return false;
}

template <class T>
bool grow_array(T*& a, std::uint64_t n) noexcept {
    if (n > SIZE_MAX / sizeof(T)) return false;
    auto* p = static_cast<T*>(std::realloc(a, static_cast<std::size_t>(n) * sizeof(T)));
    if (p == nullptr) return false;
    a = p;
    return true;
}

// 0 when the buffers hold n bins (n = 0: released), 1 otherwise.
std::int32_t dp_proc_grow(dp_proc& p, std::uint64_t n) noexcept {
    // A ray no longer than the present capacity needs no allocation; the buffers do not shrink
    // unless they are released with n = 0.
    if (n != 0 && n <= p.capacity) return 0;
    if (n == 0) {
        // The pointers are cleared so that a later growth starts from null, where realloc
        // allocates afresh, and a second release frees nothing twice.
        for (float** a : {&p.snr_db, &p.snr_linear, &p.phidp_unfolded, &p.phidp_smoothed, &p.kdp, &p.range}) {
            std::free(*a);
            *a = nullptr;
        }
        for (std::int32_t** a : {&p.proc_mask, &p.kdp_mask, &p.flags}) {
            std::free(*a);
            *a = nullptr;
        }
        p.capacity = 0;
        return 0;
    }
    // When one of these fails, the arrays already grown stay longer and capacity keeps its old
    // value, which is still true for all of them.
    for (float** a : {&p.snr_db, &p.snr_linear, &p.phidp_unfolded, &p.phidp_smoothed, &p.kdp, &p.range})
        if (!grow_array(*a, n)) return 1;
    for (std::int32_t** a : {&p.proc_mask, &p.kdp_mask, &p.flags})
        if (!grow_array(*a, n)) return 1;
    p.capacity = n;
    return 0;
}

// 20 dB gives 100 and -10 dB gives 0.1; NaN passes through, so a bin without SNR stays without it
// on the linear scale.
float to_linear(float db) noexcept {
    return static_cast<float>(std::pow(10.0, static_cast<double>(db / 10.0f)));
}

void dump_parameters(const dp_proc_config& c) {
    const dp_atten_config& a = c.atten_config;
    const dp_phi_proc_config& f = c.phi_config;
    const std::pair<const char*, double> head[] = {
        {"azimuth", c.azimuth},
        {"elevation", c.elevation},
        {"altitude", c.altitude},
        {"bin_km", f.bin_space},
        {"melting_layer", a.melting_layer},
        {"sys_phi", a.sys_phi_dp},
        {"phidp_0", a.phidp_0},
        {"phidp_0_std_sq", a.phidp_0_std_sq},
        {"phidp_0_gate", a.phidp_0_gate},
        {"phidp_0_count", a.phidp_0_count},
        {"phidp_0_missed", a.phidp_0_missed},
        {"alpha_h", a.alpha_h},
        {"alpha_v", a.alpha_v},
        {"KDP/PHIDP alg", f.phidp_alg},
    };
    for (const auto& [name, value] : head) dp_db_dump_add_param(name, value);
    // The settings of the selected algorithm alone are written, 0 being least squares and 1 the
    // splines.
    if (f.phidp_alg == 0) dp_db_dump_add_param("WLSQ width", f.fir_width);
    if (f.phidp_alg == 1) {
        dp_db_dump_add_param("SPLINES Standrad Smoothing Factor", f.standard_smoothing_factor);
        dp_db_dump_add_param("SPLINES Adaptive Smoothing Factor", f.adaptive_smoothing_factor);
    }
    const std::pair<const char*, double> tail[] = {
        {"report_kdp", c.report_kdp},
        {"report_phidp", c.report_phidp},
        {"nothresh_phidp_kdp", c.nothresh_phidp_kdp},
        {"report_smooth_phidp", c.report_smooth_phidp},
        {"phidp_output_scale", c.phidp_output_scale},
        {"report_masks", c.report_masks},
        {"report_proc_mask", c.report_proc_mask},
        {"report_kdp_mask", c.report_kdp_mask},
        {"phase_amb_is_pi", c.phase_amb_is_pi},
        {"phase_amb", c.phase_amb},
    };
    for (const auto& [name, value] : tail) dp_db_dump_add_param(name, value);
}

// What dump_arrays needs from outside the driver's buffers. snr_db is the array that served the
// ray, so it may point into dp_proc; zh and zv may be null, and ah and av are read just when
// attenuation ran.
struct RayInputs {
    const float* zh;
    const float* zv;
    const float* phidp;
    const float* rhohv;
    const float* snr_db;
    const float* ah;
    const float* av;
};

// A reflectivity the caller did not pass is dumped as a column of NaN.
void dump_reflectivity(const char* name, const float* z, std::int32_t n, std::vector<float>& missing) {
    if (z != nullptr) {
        dp_db_dump_add_farray(name, z, n);
        return;
    }
    missing.assign(static_cast<std::size_t>(n), kNaN);
    dp_db_dump_add_farray(name, missing.data(), n);
}

void dump_arrays(const dp_proc& p, std::int32_t n, const RayInputs& in, bool attenuated) {
    dp_db_dump_add_farray("SNR", in.snr_db, n);
    dp_db_dump_add_farray("SNR(lin)", p.snr_linear, n);
    dp_db_dump_add_farray("rho_hv", in.rhohv, n);
    dp_db_dump_add_farray("PhiDP(orig)", in.phidp, n);
    dp_db_dump_add_farray("PhiDP(unfold)", p.phidp_unfolded, n);
    dp_db_dump_add_farray("PhiDP(smooth)", p.phidp_smoothed, n);
    dp_db_dump_add_farray("KDP(smooth)", p.kdp, n);
    dp_db_dump_add_iarray("ProcMask", p.proc_mask, n);
    dp_db_dump_add_iarray("KdpMask", p.kdp_mask, n);
    if (attenuated) dp_db_dump_add_iarray("WFlags", p.flags, n);
    // Zh and Zv can share this one vector: the second assign has the same length and content and
    // so keeps the same storage. It is declared here, not in the helper, so that it is still alive
    // when the dump is saved.
    std::vector<float> missing;
    dump_reflectivity("Zh", in.zh, n, missing);
    dump_reflectivity("Zv", in.zv, n, missing);
    if (attenuated) {
        dp_db_dump_add_farray("Ah", in.ah, n);
        dp_db_dump_add_farray("Av", in.av, n);
    }
    // The columns are saved before they are dropped, and the drop lets the next ray start with an
    // empty set.
    dp_db_dump_save();
    dp_db_dump_free();
}

// SNR in dB from the caller or from Zh; returns the array that serves.
const float* signal_to_noise(const dp_proc_config& c, dp_proc& p, std::size_t n, const std::int32_t* valid,
                             const float* zh, const float* snr_db, const float* range) noexcept {
    // The caller's SNR wins over Zh and is used as given, without looking at valid. It is copied
    // as well, so both SNR buffers are filled on either path.
    if (snr_db != nullptr) {
        for (std::size_t k = 0; k < n; ++k) {
            p.snr_db[k] = snr_db[k];
            p.snr_linear[k] = to_linear(snr_db[k]);
        }
        return snr_db;
    }
    for (std::size_t k = 0; k < n; ++k) {
        // A null valid means that no bin is excluded. Without a Zh array the whole ray becomes
        // NaN.
        if ((valid != nullptr && valid[k] == 0) || zh == nullptr || !usable(zh[k])) {
            p.snr_db[k] = p.snr_linear[k] = kNaN;
            continue;
        }
        // With Zh = 30, a = 10, b = 5 and a range of 10, the SNR is 30 - 10 - 20 - 5 = -5 dB,
        // about 0.32 on the linear scale.
        p.snr_db[k] = zh[k] - c.snr_offset_a - 20.0f * std::log10(range[k]) - c.snr_offset_b;
        p.snr_linear[k] = to_linear(p.snr_db[k]);
    }
    return p.snr_db;
}

void outputs(const dp_proc_config& c, const dp_proc& p, std::size_t n, const float* phidp, float* phidp_out,
             float* kdp_out) noexcept {
    if (kdp_out != nullptr) std::memcpy(kdp_out, p.kdp, n * sizeof(float));
    if (phidp_out != nullptr) {
        // Works on the caller's copy, so the scale and the blanking below do not reach the
        // driver's own phases, which the weather mask, the attenuation and the dump read
        // afterwards.
        std::memcpy(phidp_out, c.report_smooth_phidp != 0 ? p.phidp_smoothed : p.phidp_unfolded,
                    n * sizeof(float));
        if (!(c.phidp_output_scale == 1.0f))
            for (std::size_t k = 0; k < n; ++k)
                if (usable(phidp_out[k])) phidp_out[k] *= c.phidp_output_scale;
    }
    // With this flag set, the values that the phase processing filled into gaps are passed on as
    // they are.
    if (c.nothresh_phidp_kdp != 0) return;
    for (std::size_t k = 0; k < n; ++k) {
        // The measured phase decides, not the output: smoothing can leave a finite phase in a bin
        // that had no measurement, and testing the output would let it pass as data.
        if (usable(phidp[k])) continue;
        if (phidp_out != nullptr) phidp_out[k] = kNaN;
        if (kdp_out != nullptr) kdp_out[k] = kNaN;
    }
}

} // namespace

extern "C" {

void dp_proc_init_config(dp_proc_config* c) noexcept {
    if (c == nullptr) return;
    // Must come before the three module defaults, which it would otherwise erase. It also gives a
    // defined zero to fields that no default sets, such as the report flags.
    std::memset(c, 0, sizeof *c);
    c->phidp_output_scale = 1.0f;
    dp_mask_init_config(&c->mask_config);
    dp_phi_proc_init_config(&c->phi_config);
    dp_atten_init_config(&c->atten_config);
}

std::int32_t dp_proc_set_config(dp_proc_config* c, const conf_par_item* item) noexcept {
    if (c == nullptr) return 1;
    std::int32_t result = 1;
    if (item != nullptr && item->key != nullptr) {
        // The first owner that accepts the key ends the search, so a key known to two of them
        // would reach the earlier one alone: the driver, then mask, phase and attenuation.
        if (own_key(*c, item->key, item->value) || dp_mask_set_config(&c->mask_config, item) == 0 ||
            dp_phi_proc_set_config(&c->phi_config, item) == 0 ||
            dp_atten_set_config(&c->atten_config, item) == 0)
            result = 0;
    }
    // Refreshed at each call, even for an unknown key or a null item. A value written straight to
    // c->phase_amb therefore reaches the attenuation settings at the next call, while dp_proc_run
    // hands the phase module c->phase_amb itself.
    c->atten_config.phase_amb = static_cast<float>(c->phase_amb);
    return result;
}

std::int32_t dp_proc_get_config(void) noexcept {
    return 1;
}

void dp_proc_configure(dp_proc_config* config, const char* path, const char* section) noexcept {
    if (config == nullptr) return;
    const char* wanted = section == nullptr ? "" : section;
    conf_par* parser = conf_par_new();
    // Without a parser the whole process ends here; the caller gets no error to handle.
    if (parser == nullptr) std::exit(1);
    conf_par_config(parser, 0, nullptr, nullptr, nullptr);
    conf_par_parse(parser, path);
    conf_par_clear_locale(parser);
    while (const conf_par_item* item = conf_par_next(parser, nullptr)) {
        const char* s = item->section == nullptr ? "" : item->section;
        // Items outside a section apply to every caller, the others just to the section asked for:
        // with "radar1", those of "radar2" are skipped. Items are applied in the order the parser
        // yields them, so a later one overrides an earlier one with the same key.
        if (s[0] == '\0' || std::strcmp(s, wanted) == 0) dp_proc_set_config(config, item);
    }
    conf_par_restore_locale(parser);
    conf_par_delete(parser);
}

dp_proc* dp_proc_init(const dp_proc_config* config, std::uint64_t bins) noexcept {
    if (config == nullptr) return nullptr;
    auto* p = static_cast<dp_proc*>(std::calloc(1, sizeof(dp_proc)));
    if (p == nullptr) return nullptr;
    // With bins = 0 the buffers stay empty and dp_proc_run grows them at the first ray.
    if (bins != 0 && dp_proc_grow(*p, bins) != 0) {
        dp_proc_uninit(p);
        return nullptr;
    }
    p->atten = dp_atten_init(bins);
    p->phi = dp_phi_proc_init(&config->phi_config, bins);
    // Every ray needs both work objects.
    if (p->atten == nullptr || p->phi == nullptr) {
        dp_proc_uninit(p);
        return nullptr;
    }
    // The flag is read here once, but dp_proc_run reads it again for each ray, so it should be set
    // before this call if rays are to be dumped.
    if (config->dump_rays != 0) dp_db_dump_init();
    return p;
}

void dp_proc_uninit(dp_proc* p) noexcept {
    if (p == nullptr) return;
    // The two work objects go first, because the pointers to them are stored in p.
    dp_phi_proc_uninit(p->phi);
    dp_atten_uninit(p->atten);
    dp_proc_grow(*p, 0);
    std::free(p);
}

// The order of the steps is fixed by their data: the SNR feeds the processing mask, the mask feeds
// the phase processing, and its phases feed the weather flags, which the attenuation takes. ah,
// av, phidp_out, kdp_out and mask_out may each be null, and the step or copy that serves them is
// then left out.
void dp_proc_run(dp_proc_config* c, dp_proc* p, std::uint64_t count, const std::int32_t* valid,
                 const float* zh, const float* zv, const float* phidp, const float* rhohv,
                 const float* snr_db, const float* range, float* ah, float* av, float* phidp_out,
                 float* kdp_out, std::int32_t* mask_out) noexcept {
    if (c == nullptr || p == nullptr) return;
    const auto debug = static_cast<std::int32_t>(c->debug2stderr);
    // The three modules read their own copy of the debug flag, so it is passed down at each ray;
    // this is one reason why the configuration is not const.
    c->mask_config.debug2stderr = c->phi_config.debug2stderr = c->atten_config.debug2stderr = debug;
    // The phase processing needs at least two bins. Growth comes last in the test, so a refused
    // ray does not allocate, and the outputs stay untouched.
    if (count < 2 || phidp == nullptr || rhohv == nullptr || dp_proc_grow(*p, count) != 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (range == nullptr) {
        // Builds the range by adding up the bin spacing from zero: a spacing of 0.15 gives 0,
        // 0.15, 0.30 and so on. The result goes into the driver's buffer, not to the caller.
        float r = 0.0f;
        for (std::size_t k = 0; k < n; ++k) {
            p->range[k] = r;
            r += c->phi_config.bin_space;
        }
        range = p->range;
    }
    const float* snr = signal_to_noise(*c, *p, n, valid, zh, snr_db, range);
    dp_mask_get_proc_mask(&c->mask_config, p->proc_mask, valid, range, snr, rhohv, count);
    dp_phi_proc_run(&c->phi_config, p->phi, count, range, p->proc_mask, snr, static_cast<float>(c->phase_amb),
                    c->atten_config.phidp_0, rhohv, phidp, p->phidp_smoothed, p->phidp_unfolded, p->kdp,
                    p->kdp_mask);
    // A phase state that could not grow to the ray wrote nothing to pass on.
    if (p->phi->capacity < count) return;
    // Nothing above changed the settings: the parameters are those before the ray.
    const bool dumping = c->dump_rays != 0 && count <= static_cast<std::uint64_t>(INT32_MAX);
    // The dump code is not noexcept while dp_proc_run is, so an exception escaping from it would
    // end the program; hence the guard around both dump calls.
    if (dumping) guarded_void([&] { dump_parameters(*c); });
    outputs(*c, *p, n, phidp, phidp_out, kdp_out);
    // Attenuation needs both output arrays; with just one of them given, neither is written.
    const bool attenuate = ah != nullptr && av != nullptr;
    if (attenuate || c->report_masks != 0) {
        dp_mask_get_weather_mask(&c->mask_config, p->proc_mask, p->phidp_unfolded, p->phidp_smoothed, rhohv,
                                 p->snr_linear, c->atten_config.phidp_0, c->atten_config.alpha_h, range,
                                 p->flags, count);
    }
    if (attenuate)
        dp_atten_run(&c->atten_config, p->atten, count, p->phidp_smoothed, p->proc_mask, zh, c->elevation,
                     c->azimuth, c->altitude, zv, range, ah, av, p->flags);
    // The arrays are dumped after the attenuation, so that Ah, Av and the flags hold the values of
    // this ray.
    if (dumping) {
        const RayInputs in{zh, zv, phidp, rhohv, snr, ah, av};
        guarded_void([&] { dump_arrays(*p, static_cast<std::int32_t>(count), in, attenuate); });
    }
    if (mask_out == nullptr) return;
    // One mask is returned, by priority: the processing mask, then the KDP mask, then the weather
    // flags if attenuation ran. With none of these, mask_out keeps what it held.
    const std::int32_t* mask = c->report_proc_mask != 0  ? p->proc_mask
                               : c->report_kdp_mask != 0 ? p->kdp_mask
                               : attenuate               ? p->flags
                                                         : nullptr;
    if (mask != nullptr) std::memcpy(mask_out, mask, n * sizeof(std::int32_t));
}

} // extern "C"
