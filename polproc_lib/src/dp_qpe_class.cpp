// Rain-type classifiers of the rain-rate sets. "CLASS_NSSL2005" splits by
// the rate of the NEXRAD relation R = 0.017 Z^0.714 (the inverse of
// Z = 300 R^1.4): up to 6 mm/h type 0, above 50 mm/h type 2, else type 1,
// as the synthetic algorithm of Ryzhkov, Giangrande and Schuur (2005)
// chooses between its R(Z,ZDR), R(KDP,ZDR) and R(KDP) relations.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "detail/c_number.hpp"
#include "dp_qpe.h"

namespace {

using zarn::polproc::detail::read_float;

constexpr const char* kNone = "CLASS_NONE";
constexpr const char* kNssl2005 = "CLASS_NSSL2005";

std::int32_t rule_none(const dp_qpe_class*, float) noexcept {
    return 0;
}

// A NaN rate (a negative Z) fails both tests and is type 1.
inline std::int32_t nssl2005_type(const dp_qpe_class& p, float z) noexcept {
    const float r = std::pow(z, p.B) * p.A;
    if (p.R0 >= r) return 0;
    return r > p.R1 ? 2 : 1;
}

std::int32_t rule_nssl2005(const dp_qpe_class* p, float z) noexcept {
    return nssl2005_type(*p, z);
}

// The parameters of the classifier's own section, read in the "C" locale.
void read_nssl2005(dp_qpe_class& c, conf_par* parser) noexcept {
    conf_par_rewind(parser);
    while (const conf_par_item* item = conf_par_next(parser, kNssl2005)) {
        const char* key = item->key;
        if (std::strcmp(key, "A") == 0) {
            read_float(item->value, c.A);
        } else if (std::strcmp(key, "B") == 0) {
            read_float(item->value, c.B);
        } else if (std::strcmp(key, "R0") == 0) {
            read_float(item->value, c.R0);
        } else if (std::strcmp(key, "R1") == 0) {
            read_float(item->value, c.R1);
        }
    }
}

} // namespace

extern "C" {

dp_qpe_class* dp_qpe_class_init(conf_par* parser, const char* name) noexcept {
    if (name == nullptr) return nullptr;
    const bool none = std::strcmp(name, kNone) == 0;
    const bool nssl = std::strcmp(name, kNssl2005) == 0;
    if (!none && !(nssl && parser != nullptr)) return nullptr;
    auto* c = static_cast<dp_qpe_class*>(std::calloc(1, sizeof(dp_qpe_class)));
    if (c == nullptr) return nullptr;
    if (none) {
        c->rule = rule_none;
        return c;
    }
    c->rule = rule_nssl2005;
    c->inputs[0] = 1;
    c->A = 0.017f;
    c->B = 0.714f;
    c->R0 = 6.0f;
    c->R1 = 50.0f;
    read_nssl2005(*c, parser);
    return c;
}

void dp_qpe_class_uninit(dp_qpe_class* classifier) noexcept {
    std::free(classifier);
}

std::int32_t dp_qpe_class_get_type(const dp_qpe_class* classifier, float z) noexcept {
    if (classifier == nullptr || classifier->rule == nullptr) return 0;
    // The library's own rule without a call per gate.
    if (classifier->rule == rule_nssl2005) return nssl2005_type(*classifier, z);
    return classifier->rule(classifier, z);
}

void dp_qpe_class_get_input_mask(const dp_qpe_class* classifier, std::int32_t* mask) noexcept {
    if (classifier == nullptr || mask == nullptr) return;
    for (int i = 0; i < 4; ++i) {
        if (classifier->inputs[i] != 0) mask[i] = 1;
    }
}

} // extern "C"
