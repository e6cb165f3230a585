// The phase tables of the velocity filters and the code of a mean phase.
// The vector is folded into the first octant (base code 0, 32, 64, ... for
// each fold), its tangent scaled to 128ths, and the arc tangent read from a
// table of 129 entries round(atan(i / 128) * 256 / (2 pi)).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "detail/phase_tables.hpp"

namespace zarn::misc::detail {

namespace {

struct Tables {
    std::array<std::int16_t, 320> sine{};
    std::array<std::uint8_t, 129> atan{};
    Tables() {
        for (std::size_t i = 0; i < sine.size(); ++i) {
            sine[i] = static_cast<std::int16_t>(
                std::floor(512.0 * std::sin(2.0 * std::numbers::pi * i / 256.0) + 0.5));
        }
        for (std::size_t i = 0; i < atan.size(); ++i) {
            atan[i] = static_cast<std::uint8_t>(
                std::floor(std::atan(i / 128.0) * 256.0 / (2.0 * std::numbers::pi) + 0.5));
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

constexpr std::int64_t kScaleLimit = 0x800000; // 2^23: s * 128 stays in 31 bits

} // namespace

const std::int16_t* sine_table() {
    return tables().sine.data();
}

std::uint8_t phase_code(std::int64_t s, std::int64_t c) {
    unsigned base = 0;
    if (s < 0) {
        s = -s;
        c = -c;
        base = 128;
    }
    if (c < 0) {
        base += 64;
        const std::int64_t t = c;
        c = s;
        s = -t;
    }
    if (c < s) {
        base += 32;
        const std::int64_t t = c;
        c = t + s;
        s = s - t;
        if (s < kScaleLimit) {
            s *= 128;
        } else {
            c >>= 7;
        }
    } else if (s >= kScaleLimit) {
        c >>= 7;
    } else if (c == 0) {
        return static_cast<std::uint8_t>(base + 32);
    } else {
        s *= 128;
    }
    std::int64_t index = s / c;
    if (index > 128) index = 128;
    // A phase just below a full turn folds to 256, which is code 0.
    unsigned code = (base + tables().atan[static_cast<std::size_t>(index)]) & 0xFF;
    if (code == 0) code = 1;
    if (code == 255) code = 254;
    return static_cast<std::uint8_t>(code);
}

} // namespace zarn::misc::detail
