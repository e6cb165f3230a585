// Conversions between a moment's stored codes and physical values.
//   code -> value: c == nodata_code -> NaN; else c == threshold_code ->
//                  -infinity; else c * gain + offset (no-data wins).
//   value -> code: NaN -> nodata_code; -inf -> threshold_code; +inf ->
//                  max_code; else q = (v - offset) / gain truncated toward
//                  zero: below min_code -> threshold_code, above max_code ->
//                  max_code, else q. The quotient is range-checked as a double
//                  before any integer conversion, so huge values and a zero
//                  gain stay defined; 0 / 0 (a zero gain at v == offset) has
//                  no code and stores nodata_code.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "rawscan_ray.h"

namespace zarn::rawscan::detail {

template <class Code>
void codes_to_values(const Code* in, double* out, std::size_t n, const rmoment_scale& s) noexcept {
    // The 16-bit code fields are compared with the code's value, so in an
    // 8-bit moment a field above 255 never matches.
    const unsigned nodata = s.nodata_code;
    const unsigned threshold = s.threshold_code;
    const double gain = s.gain;
    const double offset = s.offset;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kBelow = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = in[i];
        out[i] = c == nodata ? kNaN : c == threshold ? kBelow : c * gain + offset;
    }
}

template <class Code>
Code value_to_code(double v, const rmoment_scale& s) noexcept {
    if (std::isnan(v)) return static_cast<Code>(s.nodata_code);
    if (std::isinf(v)) return static_cast<Code>(v < 0 ? s.threshold_code : s.max_code);
    const double q = std::trunc((v - s.offset) / s.gain);
    if (q < s.min_code) return static_cast<Code>(s.threshold_code);
    if (q > s.max_code) return static_cast<Code>(s.max_code);
    if (std::isnan(q)) return static_cast<Code>(s.nodata_code);
    return static_cast<Code>(static_cast<unsigned>(q));
}

template <class Code>
void values_to_codes(const double* in, Code* out, std::size_t n, const rmoment_scale& s) noexcept {
    for (std::size_t i = 0; i < n; ++i) out[i] = value_to_code<Code>(in[i], s);
}

} // namespace zarn::rawscan::detail
