// Stored to physical values and back for single values, each type's linear
// scale and start, the conversion record, and the 16-bit floating counts.
// Single values are converted gate by gate by many callers: each code's
// two directions are plain functions picked from a table made when
// compiling, one indirect call instead of two switches and a copy of the
// whole record.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "data_convert.h"
#include "data_types/value_rules.hpp"
#include "radar_geometry.h"

namespace {

using zarn::user::detail::Context;
using zarn::user::detail::context_of;
using zarn::user::detail::Rule;
using zarn::user::detail::rule_of;

// Turns stored counts into physical values and back through two function tables indexed by data
// code, both built from the rule that rule_of gives each code. fdata_to_user and iuser_to_data
// bound the code and then make one call through the table; a context built from the caller's
// record supplies whatever depends on the radar settings. The scale and start queries take a
// separate path through linear_of, which holds its own copy of each rule's numbers. A record is
// filled by one of the two fill functions before it is used for converting.
constexpr int kCodes = DB_LAST_CODE + 1;

using UserFn = double (*)(std::uint16_t, const data_convert*) noexcept;
using DataFn = std::uint16_t (*)(double, const data_convert*) noexcept;

// A rule's directions; each reads only what its rule needs of the record.
template <Rule R>
double to_user(std::uint16_t stored, const data_convert* rec) noexcept {
    return zarn::user::detail::user_of<R>(stored, context_of(rec));
}

template <Rule R>
std::uint16_t to_data(double value, const data_convert* rec) noexcept {
    return zarn::user::detail::data_of<R, zarn::user::detail::OneValueClamp>(value, context_of(rec));
}

// ZARN_VALUE_RULES expands to one case per rule, so a rule added to that list gets its pointer
// here without an edit. data_fn expands the same list, which keeps the two directions in step.
constexpr UserFn user_fn(Rule r) {
    switch (r) {
#define ZARN_RULE_USER_FN(name)                                                                              \
    case Rule::name:                                                                                         \
        return &to_user<Rule::name>;
        ZARN_VALUE_RULES(ZARN_RULE_USER_FN)
#undef ZARN_RULE_USER_FN
    }
    // Reached only by a Rule value that has no case; it keeps the table slot callable instead of
    // null.
    return &to_user<Rule::None>;
}

constexpr DataFn data_fn(Rule r) {
    switch (r) {
#define ZARN_RULE_DATA_FN(name)                                                                              \
    case Rule::name:                                                                                         \
        return &to_data<Rule::name>;
        ZARN_VALUE_RULES(ZARN_RULE_DATA_FN)
#undef ZARN_RULE_DATA_FN
    }
    return &to_data<Rule::None>;
}

struct Directions {
    UserFn user[kCodes];
    DataFn data[kCodes];
};

// Built as a constant, so it is ready before dynamic initialisation starts. Both slots of a code
// must come from the same rule, or a value would not survive the round trip.
constexpr Directions kDirections = [] {
    // The braces are needed: before C++20 a constant expression may not leave a variable
    // uninitialised, even if a loop fills it next.
    Directions d{};
    for (int code = 0; code < kCodes; ++code) {
        d.user[code] = user_fn(rule_of(code));
        d.data[code] = data_fn(rule_of(code));
    }
    return d;
}();

// A power of two is exact in binary, so 4096 counts make exactly 1.0.
constexpr double kCountStep = 0.000244140625; // 2^-12

struct Linear {
    double scale;
    double start;
};

// Gives the two numbers of value = start + scale * stored. Signed quantities put zero at a middle
// count, as Dbz16 does with 0.01 * 32768 - 327.68 = 0.
Linear linear_of(Rule r, const Context& c) {
    switch (r) {
    case Rule::None:
        return {1, 0};
    case Rule::Dbz8:
        return {0.5, -32};
    case Rule::Vel8:
        // The start factor is -128/127, so count 128 is zero, 1 is -vn and 255 is +vn.
        return c.has_record ? Linear{c.vn / 127, -1.0078740157480315 * c.vn} : Linear{1, 1};
    case Rule::Width8:
        return {c.has_record ? c.wn / 256 : 1.0, 0};
    case Rule::Zdr8:
        return {0.0625, -8};
    case Rule::Dbz16:
        return {0.01, -327.68};
    case Rule::Width16:
        return {0.01, 0};
    case Rule::RainRate:
        return {kCountStep, -0.0001};
    case Rule::Kdp8:
        // A zero lambda would make the start infinite, so it gets the same -150 as a call without
        // a record.
        return {0.072811999417504, c.has_record && c.lambda != 0 ? -150 / c.lambda : -150.0};
    case Rule::Phi8:
        return {0.7086614173228346, -0.7086614173228346};
    case Rule::Vc8:
        return {0.5905511811023622, -75.59055118110236};
    case Rule::Rho8:
        return {0.00278391, 0};
    case Rule::Rho16:
        // The step is 1/65533, so count 1 is 0 and 65534 is 1. Phi16 uses 360/65534 instead, which
        // puts 360 on count 65535.
        return {1.525948758640685e-05, -1.525948758640685e-05};
    case Rule::Phi16:
        return {0.005493331705679495, -0.005493331705679495};
    case Rule::Ldr8:
        return {0.2, -45.2};
    case Rule::Plain8:
    case Rule::Plain16:
        return {1, 0};
    case Rule::Float:
        return {kCountStep, 0};
    case Rule::Height:
        return {0.1, -0.1};
    case Rule::Vil:
        return {0.001, -0.001};
    case Rule::Turb:
        return {0.001, 0};
    case Rule::Shear:
        return {0.2, -25.6};
    case Rule::Diverg:
        return {0.001, -32.768};
    case Rule::Deform:
        return {0.001, 0};
    case Rule::RainTotal:
        return {kCountStep, 0};
    case Rule::Signed100:
        return {0.01, -327.68};
    case Rule::Direction:
        return {0.1, 0};
    case Rule::Time:
        // The step is 1/60 and the start -32768/60: count 32768 is 0 and 32828 is 1.
        return {0.016666666666666666, -546.1333333333333};
    case Rule::Vir:
        // The kfeet pair is the other pair times 0.3048, so zero stays at count 32768.
        return c.kfeet ? Linear{0.003048, -99.876864} : Linear{0.01, -327.68};
    case Rule::Albedo8:
        return {0.3952569169960474, -0.3952569169960474};
    case Rule::Albedo16:
        return {0.0015259487586406848, -0.0015259487586406848};
    case Rule::Atten8:
        return {0.019762845849802372, 0};
    case Rule::Atten16:
        return {7.629743793203424e-05, 0};
    case Rule::Azdr8:
        return {0.001976284584980237, -0.1};
    case Rule::Azdr16:
        return {7.629743793203424e-06, -0.1};
    }
    return {1, 0};
}

} // namespace

extern "C" {

void FillDataConvertClasses(data_convert* rec, int prf, std::uint16_t dual_case, int wavelength,
                            std::uint16_t mode, int unit_flags, int /*reserved*/,
                            const enum_convert* classes) noexcept {
    if (rec == nullptr) return;
    // Clears the whole record before the fields are set, so classes must not point into rec
    // itself.
    std::memset(rec, 0, sizeof *rec);
    rec->nyquist_velocity = fNyquistVelocity(prf, dual_case, wavelength, mode);
    rec->nyquist_width = fNyquistWidth(prf, wavelength, mode);
    rec->unit_flags = unit_flags;
    // Dividing by 100.0 keeps the fraction: 532 becomes 5.32, where integer division would give 5.
    rec->wavelength = wavelength / 100.0;
    enum_convert_copy(rec->classes, classes, CLASS_LIST_ENTRIES);
}

void FillDataConvert(data_convert* rec, int prf, std::uint16_t dual_case, int wavelength, std::uint16_t mode,
                     int unit_flags) noexcept {
    // The null class list goes on to enum_convert_copy, which therefore has to accept null.
    FillDataConvertClasses(rec, prf, dual_case, wavelength, mode, unit_flags, 0, nullptr);
}

double fdata_to_user(std::uint16_t stored, int code, const data_convert* rec) noexcept {
    // Codes past the table have no rule: 0, as Rule::None gives.
    if (static_cast<unsigned>(code) >= static_cast<unsigned>(kCodes)) return to_user<Rule::None>(stored, rec);
    return kDirections.user[code](stored, rec);
}

std::uint16_t iuser_to_data(int code, const data_convert* rec, double value) noexcept {
    // The unsigned cast folds two tests into one: -1 becomes a huge number and fails the same
    // bound as a code past the end.
    if (static_cast<unsigned>(code) >= static_cast<unsigned>(kCodes)) return to_data<Rule::None>(value, rec);
    return kDirections.data[code](value, rec);
}

// The code is not bounded here or in the next two functions, so rule_of itself has to accept any
// int.
double fDataScalePerBit(int code, const data_convert* rec) noexcept {
    return linear_of(rule_of(code), context_of(rec)).scale;
}

double fDataStartValue(int code, const data_convert* rec) noexcept {
    return linear_of(rule_of(code), context_of(rec)).start;
}

int bDataCanConvert(int code) noexcept {
    return rule_of(code) == Rule::None ? 0 : 1;
}

// Converts the largest count that idata_max_value allows for the code; with the Dbz8 numbers, 254
// gives 0.5 * 254 - 32 = 95.
double fuser_max_value(int code, const data_convert* rec) noexcept {
    return fdata_to_user(idata_max_value(code), code, rec);
}

void rain_long_to_file(const std::uint32_t* counts, int n, std::uint16_t* words) noexcept {
    if (counts == nullptr || words == nullptr) return;
    for (int i = 0; i < n; ++i) {
        // All ones is a marker, not an amount: it stays all ones in 16 bits and bypasses the
        // packing.
        words[i] = counts[i] == 0xFFFFFFFFu ? 0xFFFF : zarn::user::detail::word_of_count(counts[i]);
    }
}

std::uint32_t rain_file_to_long(std::uint16_t word) noexcept {
    return zarn::user::detail::count_of_word(word);
}

} // extern "C"
