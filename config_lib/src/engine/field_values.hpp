// Field values as doubles and back, by item kind. A double that no integer
// of the path can hold saturates there (NaN gives 0), so every conversion
// is defined; the low bits of the path are then kept.
//   Truncate:    300 -> uint8 44;  -2.7 -> int16 -2;  1e10 -> uint8 255
//   RoundHalfUp: 2.5 -> 3;  -2.5 -> -2;  254.5 -> uint8 255
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "setup_kernel.hpp"
#include "zarn/layout_fields.hpp"

namespace zarn::config::detail {

inline std::int32_t saturate32(double v) noexcept {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

inline std::int64_t saturate64(double v) noexcept {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Rounded to the nearest float; beyond the largest float (by more than half
// its last unit) an infinity.
inline float to_float(double v) noexcept {
    constexpr double kOverflow = 0x1.ffffffp127;
    if (v >= kOverflow) return std::numeric_limits<float>::infinity();
    if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

using ::zarn::layout::get;
using ::zarn::layout::put;

inline double load(Kind kind, const void* f) noexcept {
    switch (kind) {
    case Kind::U8:
        return get<std::uint8_t>(f);
    case Kind::S8:
        return get<std::int8_t>(f);
    case Kind::U16:
        return get<std::uint16_t>(f);
    case Kind::S16:
        return get<std::int16_t>(f);
    case Kind::U32:
        return get<std::uint32_t>(f);
    case Kind::S32:
        return get<std::int32_t>(f);
    case Kind::S64:
        return static_cast<double>(get<std::int64_t>(f));
    case Kind::F32:
        return get<float>(f);
    case Kind::F64:
        return get<double>(f);
    default:
        return 0;
    }
}

// A selector or count as an integer.
inline std::int64_t load_integer(Kind kind, const void* f) noexcept {
    switch (kind) {
    case Kind::U32:
        return get<std::uint32_t>(f);
    case Kind::S64:
        return get<std::int64_t>(f);
    default:
        return saturate64(load(kind, f));
    }
}

inline void store(Kind kind, Store how, void* f, double v) noexcept {
    if (how == Store::RoundHalfUp && kind != Kind::F32 && kind != Kind::F64) v = std::floor(v + 0.5);
    switch (kind) {
    case Kind::U8:
        put(f, 0, static_cast<std::uint8_t>(saturate32(v)));
        break;
    case Kind::S8:
        put(f, 0, static_cast<std::int8_t>(saturate32(v)));
        break;
    case Kind::U16:
        put(f, 0, static_cast<std::uint16_t>(saturate32(v)));
        break;
    case Kind::S16:
        put(f, 0, static_cast<std::int16_t>(saturate32(v)));
        break;
    case Kind::S32:
        put(f, 0, saturate32(v));
        break;
    case Kind::U32:
        put(f, 0, static_cast<std::uint32_t>(saturate64(v)));
        break;
    case Kind::S64:
        put(f, 0, saturate64(v));
        break;
    case Kind::F32:
        put(f, 0, to_float(v));
        break;
    case Kind::F64:
        put(f, 0, v);
        break;
    default:
        break;
    }
}

} // namespace zarn::config::detail
