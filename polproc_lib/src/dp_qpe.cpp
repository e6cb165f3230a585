// Rain-rate sets: one equation per rain type, read from a configuration
// section, and the rates themselves, all in single precision:
//   R(Z)        A Z^B
//   R(Z,ZDR)    A Z^B / (a + b (ZDR - 1)^c) for ZDR > 1, A Z^B / a otherwise
//   R(KDP,ZDR)  the same with KDP
//   R(KDP)      A KDP^B
// "Azr" and "Bzr" describe Z = Azr R^Bzr, so A = (1/Azr)^(1/Bzr) and
// B = 1/Bzr; each Z form keeps the last pair it read for the whole process.
// The default R(Z) section inverts Marshall and Palmer's Z = 200 R^1.6.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "dp_qpe.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "detail/c_number.hpp"
#include "detail/c_text.hpp"

namespace {

using zarn::polproc::detail::c_copy;
using zarn::polproc::detail::read_float;
using zarn::polproc::detail::read_int;

enum Input { kZ = 0, kKdp = 1, kZdr = 2 };

// The Z-R pair last read by one Z form, in any set: Z = Azr R^Bzr.
struct ZrPair {
    float Azr = std::numeric_limits<float>::quiet_NaN();
    float Bzr = std::numeric_limits<float>::quiet_NaN();
};
ZrPair g_zr_of_rz;
ZrPair g_zr_of_rzzdr;

bool is_key(const conf_par_item* item, const char* name) noexcept {
    return std::strcmp(item->key, name) == 0;
}

// The two shapes of rate, on the driving input x (Z or KDP).
inline float power_rate(float x, const dp_qpe_eq& eq) noexcept {
    return x == 0.0f ? 0.0f : std::pow(x, eq.B) * eq.A;
}
inline float zdr_rate(float x, float zdr, const dp_qpe_eq& eq) noexcept {
    if (x == 0.0f) return 0.0f;
    const float denominator = zdr > 1.0f ? std::pow(zdr - 1.0f, eq.c) * eq.b + eq.a : eq.a;
    return std::pow(x, eq.B) * eq.A / denominator;
}

float rate_z(const float* in, const dp_qpe_eq* eq) noexcept {
    return power_rate(in[kZ], *eq);
}
float rate_z_zdr(const float* in, const dp_qpe_eq* eq) noexcept {
    return zdr_rate(in[kZ], in[kZdr], *eq);
}
float rate_kdp_zdr(const float* in, const dp_qpe_eq* eq) noexcept {
    return zdr_rate(in[kKdp], in[kZdr], *eq);
}
float rate_kdp(const float* in, const dp_qpe_eq* eq) noexcept {
    return power_rate(in[kKdp], *eq);
}

void needs_z(std::int32_t* mask) noexcept {
    mask[kZ] = 1;
}
void needs_z_zdr(std::int32_t* mask) noexcept {
    mask[kZ] = 1;
    mask[kZdr] = 1;
}
void needs_kdp_zdr(std::int32_t* mask) noexcept {
    mask[kKdp] = 1;
    mask[kZdr] = 1;
}
void needs_kdp(std::int32_t* mask) noexcept {
    mask[kKdp] = 1;
}

void parse_ab(dp_qpe_eq* eq, const conf_par_item* item) noexcept {
    if (is_key(item, "A")) {
        read_float(item->value, eq->A);
    } else if (is_key(item, "B")) {
        read_float(item->value, eq->B);
    }
}

void parse_zdr_terms(dp_qpe_eq* eq, const conf_par_item* item) noexcept {
    if (is_key(item, "a")) {
        read_float(item->value, eq->a);
    } else if (is_key(item, "b")) {
        read_float(item->value, eq->b);
    } else if (is_key(item, "c")) {
        read_float(item->value, eq->c);
    }
}

// "Azr" and "Bzr" of a Z form: the pair is remembered, and A (and B) follow
// from it once both halves are usable.
void parse_zr(dp_qpe_eq* eq, const conf_par_item* item, ZrPair& zr) noexcept {
    if (is_key(item, "Azr")) {
        read_float(item->value, zr.Azr);
        if (std::isfinite(zr.Bzr) && zr.Bzr != 0.0f && zr.Azr != 0.0f)
            eq->A = std::pow(1.0f / zr.Azr, 1.0f / zr.Bzr);
    } else if (is_key(item, "Bzr")) {
        read_float(item->value, zr.Bzr);
        if (zr.Bzr == 0.0f) return;
        eq->B = 1.0f / zr.Bzr;
        if (std::isfinite(zr.Azr) && zr.Azr != 0.0f) eq->A = std::pow(1.0f / zr.Azr, 1.0f / zr.Bzr);
    }
}

void parse_z(dp_qpe_eq* eq, const conf_par_item* item) noexcept {
    parse_ab(eq, item);
    parse_zr(eq, item, g_zr_of_rz);
}
void parse_z_zdr(dp_qpe_eq* eq, const conf_par_item* item) noexcept {
    parse_ab(eq, item);
    parse_zdr_terms(eq, item);
    parse_zr(eq, item, g_zr_of_rzzdr);
}
void parse_kdp_zdr(dp_qpe_eq* eq, const conf_par_item* item) noexcept {
    parse_ab(eq, item);
    parse_zdr_terms(eq, item);
}

struct Form {
    const char* name;
    decltype(dp_qpe_eq::rate) rate;
    decltype(dp_qpe_eq::needs) needs;
    decltype(dp_qpe_eq::parse) parse;
};

constexpr Form kForms[] = {
    {"R(Z)", rate_z, needs_z, parse_z},
    {"R(Z,ZDR)", rate_z_zdr, needs_z_zdr, parse_z_zdr},
    {"R(KDP,ZDR)", rate_kdp_zdr, needs_kdp_zdr, parse_kdp_zdr},
    {"R(KDP)", rate_kdp, needs_kdp, parse_ab},
};

bool has_form(const dp_qpe_eq& eq) noexcept {
    return eq.rate != nullptr;
}

bool z_based(const dp_qpe_eq& eq) noexcept {
    return eq.rate == rate_z || eq.rate == rate_z_zdr;
}

bool truth(const char* value) noexcept {
    return value != nullptr && (value[0] == 'y' || value[0] == 'Y' || value[0] == '1');
}

// Grows the slot array to slots entries, the new ones empty. Rain types
// are bounded only by memory: the new array comes zeroed from calloc, so
// the empty slots of a large class number are not written one by one.
bool grow_to(dp_qpe& set, std::uint64_t slots) noexcept {
    if (slots <= set.count) return true;
    if (slots > std::numeric_limits<std::size_t>::max() / sizeof(dp_qpe_eq)) return false;
    auto* grown = static_cast<dp_qpe_eq*>(std::calloc(static_cast<std::size_t>(slots), sizeof(dp_qpe_eq)));
    if (grown == nullptr) return false;
    if (set.count != 0) std::memcpy(grown, set.eqs, static_cast<std::size_t>(set.count) * sizeof(dp_qpe_eq));
    std::free(set.eqs);
    set.eqs = grown;
    set.count = slots;
    return true;
}

// Reading one section into a set; a failure makes the whole set refused.
class SectionReader {
public:
    explicit SectionReader(dp_qpe& set) noexcept : set_(set) {}

    enum class Step { More, Stop, Refuse };

    Step take(const conf_par_item* item) noexcept {
        const char* v = item->value;
        if (is_key(item, "use_zc")) {
            set_.use_zc = truth(v) ? 1 : 0;
            if (set_.use_zc != 0) set_.use_t = 0;
        } else if (is_key(item, "use_t")) {
            set_.use_t = truth(v) ? 1 : 0;
            if (set_.use_t != 0) set_.use_zc = 0;
        } else if (is_key(item, "use_zdrc")) {
            set_.use_zdrc = truth(v) ? 1 : 0;
        } else if (is_key(item, "allow_zr_change")) {
            set_.allow_zr_change = truth(v) ? 1 : 0;
        } else if (is_key(item, "classifier")) {
            char* copy = c_copy(v);
            if (copy == nullptr) return Step::Stop;
            std::free(set_.classifier);
            set_.classifier = copy;
        } else if (is_key(item, "class")) {
            return select(v);
        } else if (is_key(item, "equation")) {
            return equation(v);
        } else if (rain_type_ >= 0 && has_form(slot())) {
            slot().parse(&slot(), item);
        }
        return Step::More;
    }

    // The set stands when the last rain type selected has an equation.
    bool complete() const noexcept { return rain_type_ >= 0 && has_form(set_.eqs[rain_type_]); }

private:
    dp_qpe_eq& slot() noexcept { return set_.eqs[rain_type_]; }

    // A negative rain type has no slot, and an unreadable first one gives
    // no type to describe: the set is refused. Large types are read; only
    // memory bounds them.
    Step select(const char* value) noexcept {
        std::int32_t type = rain_type_;
        if (!read_int(value, type) && rain_type_ < 0) return Step::Refuse;
        if (type < 0) return Step::Refuse;
        rain_type_ = type;
        return grow_to(set_, static_cast<std::uint64_t>(type) + 1) ? Step::More : Step::Refuse;
    }

    // Takes the selected slot while it is empty, else the next one.
    Step equation(const char* value) noexcept {
        if (rain_type_ < 0 || has_form(slot())) {
            if (rain_type_ == INT32_MAX) return Step::Refuse;
            ++rain_type_;
            if (!grow_to(set_, static_cast<std::uint64_t>(rain_type_) + 1)) return Step::Refuse;
        }
        for (const Form& f : kForms) {
            if (value != nullptr && std::strcmp(value, f.name) == 0) {
                slot().rate = f.rate;
                slot().needs = f.needs;
                slot().parse = f.parse;
                break;
            }
        }
        return Step::More;
    }

    dp_qpe& set_;
    std::int32_t rain_type_ = -1;
};

} // namespace

extern "C" {

static char kClassifierKey[] = "classifier";
static char kClassKey[] = "class";
static char kEquationKey[] = "equation";
static char kAKey[] = "A";
static char kBKey[] = "B";
static char kClassNone[] = "CLASS_NONE";
static char kZero[] = "0";
static char kRzSection[] = "R(Z)";
static char kRkdpSection[] = "R(KDP)";
static char kRzA[] = "0.036463";
static char kRzB[] = "0.625";
static char kRkdpA[] = "33.33";
static char kRkdpB[] = "0.8695";

conf_par_item __r_z_defaults[5] = {
    {kRzSection, kClassifierKey, kClassNone, nullptr},
    {kRzSection, kClassKey, kZero, nullptr},
    {kRzSection, kEquationKey, kRzSection, nullptr},
    {kRzSection, kAKey, kRzA, nullptr},
    {kRzSection, kBKey, kRzB, nullptr},
};

conf_par_item __r_kdp_defaults[5] = {
    {kRkdpSection, kClassifierKey, kClassNone, nullptr},
    {kRkdpSection, kClassKey, kZero, nullptr},
    {kRkdpSection, kEquationKey, kRkdpSection, nullptr},
    {kRkdpSection, kAKey, kRkdpA, nullptr},
    {kRkdpSection, kBKey, kRkdpB, nullptr},
};

void dp_qpe_set_defaults(conf_par* parser) noexcept {
    if (parser == nullptr) return;
    for (const conf_par_item& item : __r_z_defaults) conf_par_append(parser, &item);
    for (const conf_par_item& item : __r_kdp_defaults) conf_par_append(parser, &item);
}

dp_qpe* dp_qpe_init(conf_par* parser, const char* section) noexcept {
    if (parser == nullptr) return nullptr;
    auto* set = static_cast<dp_qpe*>(std::calloc(1, sizeof(dp_qpe)));
    conf_par_clear_locale(parser);
    bool keep = false;
    if (set != nullptr) {
        conf_par_rewind(parser);
        SectionReader reader(*set);
        SectionReader::Step step = SectionReader::Step::More;
        while (step == SectionReader::Step::More) {
            const conf_par_item* item = conf_par_next(parser, section);
            if (item == nullptr) break;
            step = reader.take(item);
        }
        keep = step != SectionReader::Step::Refuse && reader.complete();
    }
    conf_par_restore_locale(parser);
    if (keep) return set;
    dp_qpe_uninit(set);
    return nullptr;
}

void dp_qpe_uninit(dp_qpe* set) noexcept {
    if (set == nullptr) return;
    std::free(set->eqs);
    std::free(set->classifier);
    std::free(set);
}

const char* dp_qpe_get_classifier(const dp_qpe* set) noexcept {
    return set != nullptr ? set->classifier : nullptr;
}

std::int32_t dp_qpe_get_mask(const dp_qpe* set, std::int32_t* mask, std::uint64_t entries) noexcept {
    if (set == nullptr || mask == nullptr || entries < 3) return 1;
    for (std::uint64_t i = 0; i < set->count; ++i) {
        if (set->eqs[i].needs != nullptr) set->eqs[i].needs(mask);
    }
    return 0;
}

std::int32_t dp_qpe_need_zc(const dp_qpe* set) noexcept {
    return set != nullptr ? set->use_zc : 0;
}
std::int32_t dp_qpe_need_zt(const dp_qpe* set) noexcept {
    return set != nullptr ? set->use_t : 0;
}
std::int32_t dp_qpe_need_zdrc(const dp_qpe* set) noexcept {
    return set != nullptr ? set->use_zdrc : 0;
}
std::int32_t dp_qpe_is_zr_adj(const dp_qpe* set) noexcept {
    return set != nullptr ? set->allow_zr_change : 0;
}

std::int32_t dp_qpe_adj_zr(dp_qpe* set, double A, double B) noexcept {
    if (set == nullptr || set->allow_zr_change == 0 || set->count == 0) return 1;
    bool changed = false;
    for (std::uint64_t i = 0; i < set->count; ++i) {
        dp_qpe_eq& eq = set->eqs[i];
        if (!z_based(eq)) continue;
        eq.A = static_cast<float>(A);
        eq.B = static_cast<float>(B);
        changed = true;
    }
    return changed ? 0 : 1;
}

std::int32_t dp_qpe_get_zr(const dp_qpe* set, double* A, double* B) noexcept {
    if (set == nullptr || A == nullptr || B == nullptr || set->count != 1 || !z_based(set->eqs[0])) return 1;
    *A = set->eqs[0].A;
    *B = set->eqs[0].B;
    return 0;
}

float dp_qpe_get_r(const dp_qpe* set, std::int32_t rain_type, float z, float kdp, float zdr) noexcept {
    if (set == nullptr || rain_type < 0 || static_cast<std::uint64_t>(rain_type) >= set->count) return 0.0f;
    const dp_qpe_eq& eq = set->eqs[rain_type];
    // The library's own forms are worked out here, without a call per gate;
    // an operation a host put in the slot is called.
    const auto rate = eq.rate;
    if (rate == rate_z_zdr) return zdr_rate(z, zdr, eq);
    if (rate == rate_kdp_zdr) return zdr_rate(kdp, zdr, eq);
    if (rate == rate_kdp) return power_rate(kdp, eq);
    if (rate == rate_z) return power_rate(z, eq);
    if (rate == nullptr) return 0.0f;
    const float in[3] = {z, kdp, zdr};
    return rate(in, &eq);
}

} // extern "C"
