// The per-type rules between stored and physical values. Codes of the same
// behaviour share a rule; each rule's two directions are inline templates
// so that the array conversions resolve the rule once per call and run a
// plain loop. Rounding is floor(v + 0.5); a clamp tests before it rounds.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "data_convert.h"

namespace zarn::user::detail {

// X(rule): the codes of each rule are in rule_of below.
// clang-format off
#define ZARN_VALUE_RULES(X) \
    X(None) X(Dbz8) X(Vel8) X(Width8) X(Zdr8) X(Dbz16) \
    X(Width16) X(RainRate) X(Kdp8) X(Phi8) X(Vc8) X(Rho8) \
    X(Rho16) X(Phi16) X(Ldr8) X(Plain8) X(Plain16) X(Float) \
    X(Height) X(Vil) X(Turb) X(Shear) X(Diverg) X(Deform) \
    X(RainTotal) X(Signed100) X(Direction) X(Time) X(Vir) X(Albedo8) \
    X(Albedo16) X(Atten8) X(Atten16) X(Azdr8) X(Azdr16)
// clang-format on

enum class Rule : std::uint8_t {
#define ZARN_RULE_ENUM(name) name,
    ZARN_VALUE_RULES(ZARN_RULE_ENUM)
#undef ZARN_RULE_ENUM
};

constexpr Rule rule_of(int code) noexcept {
    switch (code) {
    case 1:
    case 2:
    case 7:
    case 61:
    case 63:
    case 65:
    case 71:
    case 73:
    case 77:
    case 79:
        return Rule::Dbz8;
    case 3:
        return Rule::Vel8;
    case 4:
        return Rule::Width8;
    case 5:
    case 57:
        return Rule::Zdr8;
    case 8:
    case 9:
    case 10:
    case 12:
    case 15:
    case 21:
    case 22:
    case 26:
    case 28:
    case 58:
    case 59:
    case 62:
    case 64:
    case 66:
    case 72:
    case 74:
    case 78:
    case 80:
        return Rule::Dbz16;
    case 11:
        return Rule::Width16;
    case 13:
        return Rule::RainRate;
    case 14:
        return Rule::Kdp8;
    case 16:
    case 50:
    case 52:
        return Rule::Phi8;
    case 17:
        return Rule::Vc8;
    case 18:
    case 19:
    case 46:
    case 48:
    case 75:
    case 81:
        return Rule::Rho8;
    case 20:
    case 23:
    case 47:
    case 49:
    case 76:
    case 82:
        return Rule::Rho16;
    case 24:
    case 51:
    case 53:
        return Rule::Phi16;
    case 25:
    case 27:
        return Rule::Ldr8;
    case 29:
    case 38:
    case 39:
    case 55:
        return Rule::Plain8;
    case 30:
    case 54:
    case 56:
        return Rule::Plain16;
    case 31:
        return Rule::Float;
    case 32:
        return Rule::Height;
    case 33:
    case 69:
        return Rule::Vil;
    case 70:
        return Rule::Turb;
    case 35:
        return Rule::Shear;
    case 36:
        return Rule::Diverg;
    case 40:
        return Rule::Deform;
    case 37:
        return Rule::RainTotal;
    case 41:
    case 42:
        return Rule::Signed100;
    case 43:
    case 44:
        return Rule::Direction;
    case 45:
        return Rule::Time;
    case 60:
        return Rule::Vir;
    case 67:
        return Rule::Albedo8;
    case 68:
        return Rule::Albedo16;
    case 83:
    case 85:
        return Rule::Atten8;
    case 84:
    case 86:
        return Rule::Atten16;
    case 87:
        return Rule::Azdr8;
    case 88:
        return Rule::Azdr16;
    default:
        return Rule::None;
    }
}

// Calls f with the rule as a compile-time constant.
template <class F>
decltype(auto) with_rule(Rule r, F&& f) {
    switch (r) {
#define ZARN_RULE_CASE(name)                                                                                 \
    case Rule::name:                                                                                         \
        return f(std::integral_constant<Rule, Rule::name>{});
        ZARN_VALUE_RULES(ZARN_RULE_CASE)
#undef ZARN_RULE_CASE
    }
    return f(std::integral_constant<Rule, Rule::None>{});
}

// What the rules read of a record; an absent record reads as zeros.
struct Context {
    bool has_record = false;
    double vn = 0;     // Nyquist velocity
    double wn = 0;     // Nyquist width
    double lambda = 0; // wavelength, cm
    bool inches = false;
    bool kfeet = false;
};

inline Context context_of(const data_convert* rec) noexcept {
    Context c;
    if (rec == nullptr) return c;
    c.has_record = true;
    c.vn = rec->nyquist_velocity;
    c.wn = rec->nyquist_width;
    c.lambda = rec->wavelength;
    c.inches = (rec->unit_flags & DATA_UNITS_INCHES) != 0;
    c.kfeet = (rec->unit_flags & DATA_UNITS_KFEET) != 0;
    return c;
}

constexpr double kFeetPerKm = 0.3048; // km per thousand feet
constexpr double kMmPerInch = 25.4;

// floor(v + 0.5) for |v| below 2^62, without a call to floor.
inline std::int64_t round_half_up(double v) noexcept {
    const double t = v + 0.5;
    const auto i = static_cast<std::int64_t>(t);
    return i - (static_cast<double>(i) > t ? 1 : 0);
}

// Below lo (or not a number) gives lo, above hi gives hi, else rounded.
// The limits are integers of at most 17 bits: the selects and the 32-bit
// conversion let a loop of these run in vector registers.
inline std::int32_t clamp_round(double v, double lo, double hi) noexcept {
    v = v >= lo ? v : lo;
    v = v > hi ? hi : v;
    const double t = v + 0.5;
    const auto i = static_cast<std::int32_t>(t);
    return i - (static_cast<double>(i) > t ? 1 : 0);
}

// clamp_round for one value: the same results, without branches (the
// loops keep the form they vectorise).
struct OneValueClamp {
    static std::int32_t round(double v, double lo, double hi) noexcept {
        // v > lo ? v : lo is lo for not a number, as v >= lo ? v : lo (a
        // zero's sign aside, which rounds alike); the compilers make it one
        // maxsd on x86-64, and the second select one minsd.
        v = v > lo ? v : lo;
        v = v < hi ? v : hi;
        const double t = v + 0.5;
        const auto i = static_cast<std::int32_t>(t);
        // From a limit of 0 on, t is positive and cutting it is flooring.
        if (lo >= 0) return i;
        return i - (static_cast<double>(i) > t ? 1 : 0);
    }
};

struct LoopClamp {
    static std::int32_t round(double v, double lo, double hi) noexcept { return clamp_round(v, lo, hi); }
};

inline std::uint16_t stored(std::int64_t v) noexcept {
    return static_cast<std::uint16_t>(v);
}

// The 16-bit floating word of a count: counts from 0x8000000 on, and those
// just below whose word would be the 0xFFFF sentinel, give 0xFFFE.
inline std::uint16_t word_of_count(std::uint64_t c) noexcept {
    if (c >= 0x8000000u) return 0xFFFE;
    if (c < 0x1000u) return static_cast<std::uint16_t>(c);
    const int e = 63 - __builtin_clzll(c) - 11;
    const auto w = static_cast<std::uint16_t>((e << 12) | ((c >> (e - 1)) & 0xFFFu));
    return w == 0xFFFF ? 0xFFFE : w;
}

inline std::uint32_t count_of_word(std::uint16_t w) noexcept {
    if (w == 0xFFFF) return 0xFFFFFFFFu;
    const unsigned e = w >> 12;
    const std::uint32_t m = w & 0xFFFu;
    return e == 0 ? m : (0x1000u + m) << (e - 1);
}

// A non-negative count of up to about 2^40 from a physical product, for
// the floating words (which hold nothing above 0x8000000 anyway).
inline std::uint64_t count_from(double v) noexcept {
    if (v > 1099511627776.0) v = 1099511627776.0;
    return static_cast<std::uint64_t>(round_half_up(v));
}

// positive_remainder outside 0..m, apart so that the common case needs
// neither a frame nor a jump.
[[gnu::noinline]] inline double positive_remainder_rest(double x, double m) noexcept {
    if (x < 0 && x > -m) return x + m;
    double d = std::fmod(x, m);
    if (d < 0) d += m;
    return d;
}

// x modulo m plus m when negative; values already in -m..m need no fmod.
inline double positive_remainder(double x, double m) noexcept {
    if (x >= 0 && x < m) [[likely]]
        return x;
    return positive_remainder_rest(x, m);
}

template <Rule R>
inline double user_of(std::uint16_t s, const Context& c) noexcept {
    const double v = s;
    if constexpr (R == Rule::Dbz8) {
        return v / 2 - 32;
    } else if constexpr (R == Rule::Vel8) {
        return c.has_record ? (v - 128) * c.vn / 127 : 0.0;
    } else if constexpr (R == Rule::Width8) {
        return c.has_record ? v * c.wn / 256 : 0.0;
    } else if constexpr (R == Rule::Zdr8) {
        return (v - 128) / 16;
    } else if constexpr (R == Rule::Dbz16) {
        return (v - 32768) / 100;
    } else if constexpr (R == Rule::Width16) {
        return v / 100;
    } else if constexpr (R == Rule::RainRate) {
        const double x = static_cast<std::uint32_t>(count_of_word(s) - 1u) / 10000.0;
        return c.inches ? x / kMmPerInch : x;
    } else if constexpr (R == Rule::Kdp8) {
        if (!c.has_record || c.lambda == 0) return 0.0;
        if (s < 128) return -0.25 * std::pow(600.0, (127 - v) / 126) / c.lambda;
        if (s == 128) return 0.0;
        return 0.25 * std::pow(600.0, (v - 129) / 126) / c.lambda;
    } else if constexpr (R == Rule::Phi8) {
        return (v - 1) * 180 / 254;
    } else if constexpr (R == Rule::Vc8) {
        return (v - 128) * 0.5905511811023622;
    } else if constexpr (R == Rule::Rho8) {
        return s == 0 ? 0.0 : std::sqrt((v - 1) / 253);
    } else if constexpr (R == Rule::Rho16) {
        return s == 0 ? 0.0 : (v - 1) / 65533;
    } else if constexpr (R == Rule::Phi16) {
        return (v - 1) * 360 / 65534;
    } else if constexpr (R == Rule::Ldr8) {
        return v / 5 - 45.2;
    } else if constexpr (R == Rule::Plain8 || R == Rule::Plain16) {
        return v;
    } else if constexpr (R == Rule::Float) {
        return count_of_word(s) / 1000.0;
    } else if constexpr (R == Rule::Height) {
        const double km = v / 10 - 0.1;
        return c.kfeet ? km / kFeetPerKm : km;
    } else if constexpr (R == Rule::Vil || R == Rule::Turb) {
        return (v - 1) / 1000;
    } else if constexpr (R == Rule::Shear) {
        return v / 5 - 25.6;
    } else if constexpr (R == Rule::Diverg || R == Rule::Deform) {
        return static_cast<std::int16_t>(s) / 1000.0;
    } else if constexpr (R == Rule::RainTotal) {
        const double x = count_of_word(s) / 1000.0;
        return c.inches ? x / kMmPerInch : x;
    } else if constexpr (R == Rule::Signed100) {
        return static_cast<std::int16_t>(s) / 100.0;
    } else if constexpr (R == Rule::Direction) {
        return v / 10;
    } else if constexpr (R == Rule::Time) {
        return (v - 32768) / 60;
    } else if constexpr (R == Rule::Vir) {
        const double x = (v - 32768) / 100;
        return c.kfeet ? x * kFeetPerKm : x;
    } else if constexpr (R == Rule::Albedo8) {
        return s == 0 ? 0.0 : (v - 1) * 100 / 253;
    } else if constexpr (R == Rule::Albedo16) {
        return s == 0 ? 0.0 : (v - 1) * 100 / 65533;
    } else if constexpr (R == Rule::Atten8) {
        return (v - 1) / 253 * 5;
    } else if constexpr (R == Rule::Atten16) {
        return (v - 1) / 65533 * 5;
    } else if constexpr (R == Rule::Azdr8) {
        return (v - 1) / 253 * 0.5 - 0.1;
    } else if constexpr (R == Rule::Azdr16) {
        return (v - 1) / 65533 * 0.5 - 0.1;
    } else {
        return 0.0;
    }
}

// Clamp: LoopClamp in the array loops, OneValueClamp for single values.
template <Rule R, class Clamp = LoopClamp>
inline std::uint16_t data_of(double x, const Context& c) noexcept {
    if constexpr (R == Rule::Dbz8) {
        return stored(Clamp::round(2 * (x + 32), 0, 254));
    } else if constexpr (R == Rule::Vel8) {
        if (!c.has_record || c.vn == 0) return 128;
        return stored(Clamp::round(127 * x / c.vn + 128, 1, 254));
    } else if constexpr (R == Rule::Width8) {
        if (!c.has_record || c.wn == 0) return 1;
        return stored(Clamp::round(256 * x / c.wn, 1, 254));
    } else if constexpr (R == Rule::Zdr8) {
        return stored(Clamp::round(16 * x + 128, 1, 254));
    } else if constexpr (R == Rule::Dbz16) {
        return stored(Clamp::round(100 * x + 32768, 0, 65534));
    } else if constexpr (R == Rule::Width16) {
        return stored(Clamp::round(100 * x, 1, 65534));
    } else if constexpr (R == Rule::RainRate) {
        const double v = c.inches ? 10000 * x * kMmPerInch : 10000 * x;
        if (!(v >= 0)) return word_of_count(1);
        if (v > 4294967295.0) return word_of_count(0x80000000u);
        return word_of_count(static_cast<std::uint64_t>(round_half_up(v)) + 1);
    } else if constexpr (R == Rule::Kdp8) {
        if (!c.has_record) return 128;
        constexpr double k = 19.696949441558708; // 126 / ln 600
        const double y = x * c.lambda;
        if (y > 0.2438) return stored(Clamp::round(129 + k * std::log(4 * y), 128, 254));
        if (y < -0.2438) return stored(Clamp::round(127 - k * std::log(-4 * y), 1, 128));
        return 128;
    } else if constexpr (R == Rule::Phi8) {
        return stored(Clamp::round(254 * positive_remainder(x, 180) / 180 + 1, 1, 254));
    } else if constexpr (R == Rule::Vc8) {
        return stored(Clamp::round(1.6933333333333334 * x + 128, 1, 254));
    } else if constexpr (R == Rule::Rho8) {
        const double v = 253 * x * x;
        if (!(v < 253)) return 254;
        return stored(round_half_up(v) + 1);
    } else if constexpr (R == Rule::Rho16) {
        const double v = 65533 * x;
        if (!(v >= 0)) return 1;
        if (v > 65533) return 65534;
        return stored(round_half_up(v) + 1);
    } else if constexpr (R == Rule::Phi16) {
        return stored(Clamp::round(65534 * positive_remainder(x, 360) / 360 + 1, 1, 65534));
    } else if constexpr (R == Rule::Ldr8) {
        return stored(Clamp::round(5 * (x + 45.2), 1, 254));
    } else if constexpr (R == Rule::Plain8) {
        return stored(Clamp::round(x, 1, 254));
    } else if constexpr (R == Rule::Plain16) {
        return stored(Clamp::round(x, 1, 65534));
    } else if constexpr (R == Rule::Float) {
        const double v = 1000 * x;
        return word_of_count(v >= 0 ? count_from(v) : 0);
    } else if constexpr (R == Rule::Height) {
        const double km = c.kfeet ? x * kFeetPerKm : x;
        return stored(Clamp::round(10 * (km + 0.1), 1, 253));
    } else if constexpr (R == Rule::Vil || R == Rule::Turb) {
        return stored(Clamp::round(1000 * (x + 0.001), 1, 65534));
    } else if constexpr (R == Rule::Shear) {
        return stored(Clamp::round(5 * (x + 25.6), 1, 254));
    } else if constexpr (R == Rule::Diverg || R == Rule::Deform) {
        return stored(Clamp::round(1000 * x, -32767, 32767));
    } else if constexpr (R == Rule::RainTotal) {
        const double v = c.inches ? 1000 * x * kMmPerInch : 1000 * x;
        if (!(v >= 0)) return word_of_count(0);
        if (v > 4294967296.0) return word_of_count(0x7FFFFFFFu);
        return word_of_count(static_cast<std::uint64_t>(round_half_up(v)));
    } else if constexpr (R == Rule::Signed100) {
        return stored(Clamp::round(100 * x, -32767, 32767));
    } else if constexpr (R == Rule::Direction) {
        const double v = 10 * x;
        if (!(v >= 0) || v > 3600) return 0;
        const std::int64_t r = round_half_up(v);
        return r == 3600 ? 0 : stored(r);
    } else if constexpr (R == Rule::Time) {
        return stored(Clamp::round(60 * x + 32768, 1, 65534));
    } else if constexpr (R == Rule::Vir) {
        // Undoes the stored-to-physical direction, which multiplies by the
        // factor: thousands of feet divide by it here.
        const double v = c.kfeet ? x / kFeetPerKm : x;
        return stored(Clamp::round(100 * v + 32768, 0, 65534));
    } else if constexpr (R == Rule::Albedo8) {
        return stored(Clamp::round(2.53 * x + 1, 1, 254));
    } else if constexpr (R == Rule::Albedo16) {
        return stored(Clamp::round(655.33 * x + 1, 1, 65534));
    } else if constexpr (R == Rule::Atten8) {
        return stored(Clamp::round(253 * x / 5 + 1, 1, 254));
    } else if constexpr (R == Rule::Atten16) {
        return stored(Clamp::round(65533 * x / 5 + 1, 1, 65534));
    } else if constexpr (R == Rule::Azdr8) {
        return stored(Clamp::round(2 * 253 * (x + 0.1) + 1, 1, 254));
    } else if constexpr (R == Rule::Azdr16) {
        return stored(Clamp::round(2 * 65533 * (x + 0.1) + 1, 1, 65534));
    } else {
        return 1;
    }
}

inline double user_value(Rule r, std::uint16_t s, const Context& c) noexcept {
    switch (r) {
#define ZARN_RULE_USER(name)                                                                                 \
    case Rule::name:                                                                                         \
        return user_of<Rule::name>(s, c);
        ZARN_VALUE_RULES(ZARN_RULE_USER)
#undef ZARN_RULE_USER
    }
    return 0.0;
}

inline std::uint16_t data_value(Rule r, double x, const Context& c) noexcept {
    switch (r) {
#define ZARN_RULE_DATA(name)                                                                                 \
    case Rule::name:                                                                                         \
        return data_of<Rule::name>(x, c);
        ZARN_VALUE_RULES(ZARN_RULE_DATA)
#undef ZARN_RULE_DATA
    }
    return 1;
}

} // namespace zarn::user::detail
