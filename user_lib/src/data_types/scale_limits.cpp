// The limits of a colour scale's start and step for each data type.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstdint>
#include <initializer_list>

#include "data_convert.h"

namespace {

// Clamps a requested colour scale start or step to the range listed for its data type code. One
// table for starts and one for steps are filled at compile time and stay constant; both C entries
// use the same lookup and differ only in the table they hand it. A code without an entry gets its
// value back unchanged.
struct Limits {
    // Tells an unlisted code from one limited to 0..0; without it every value of an unlisted code
    // would become 0.
    bool set = false;
    double lo = 0;
    double hi = 0;
};

constexpr int kCodes = DB_LAST_CODE + 1;
using LimitTable = std::array<Limits, kCodes>;

constexpr void put(LimitTable& t, std::initializer_list<int> codes, double lo, double hi) {
    for (int c : codes) t[static_cast<std::size_t>(c)] = {true, lo, hi};
}

constexpr void put_range(LimitTable& t, int first, int last, double lo, double hi) {
    for (int c = first; c <= last; ++c) t[static_cast<std::size_t>(c)] = {true, lo, hi};
}

// The reflectivity-like types share their limits.
constexpr void put_dbz(LimitTable& t, double lo, double hi) {
    put(t, {1, 2, 7, 8, 9, 21}, lo, hi);
    put_range(t, 60, 66, lo, hi);
    put_range(t, 71, 74, lo, hi);
    put_range(t, 77, 80, lo, hi);
}

constexpr LimitTable start_limits() {
    LimitTable t{};
    put_dbz(t, -32, 96);
    put(t, {3, 10, 41}, -327, 327);
    put(t, {4, 11}, 0, 100);
    put(t, {5, 12}, -8, 8);
    put(t, {13}, 0, 500);
    put(t, {18, 23, 75, 76, 81, 82}, 0, 1);
    put(t, {29, 38, 55}, 0, 255);
    put(t, {30, 54, 56}, 0, 65535);
    put(t, {32}, 0, 25);
    put(t, {33, 69, 70}, 0, 65);
    put(t, {35}, -25, 25);
    put(t, {36}, -32, 32);
    put(t, {37}, 0, 10000);
    put(t, {40}, 0, 32);
    put(t, {45, 67, 68}, 0, 60);
    put(t, {59}, -273.15, 327);
    put_range(t, 83, 86, 0, 5);
    put(t, {87, 88}, -0.1, 0.4);
    return t;
}

constexpr LimitTable step_limits() {
    LimitTable t{};
    put_dbz(t, 0.1, 50);
    put(t, {3, 10}, 0, 20);
    put(t, {4, 11, 41}, 0.1, 20);
    put(t, {5, 12}, 0.1, 8);
    put(t, {13, 59}, 0.1, 100);
    put(t, {18, 23, 75, 76, 81, 82}, 0.1, 1);
    put(t, {29, 30, 38, 54, 55}, 1, 128);
    put(t, {56}, 1, 32768);
    put(t, {32, 67, 68}, 0.1, 10);
    put(t, {33, 69, 70}, 0.1, 65);
    put(t, {35}, 0.1, 25);
    put(t, {36, 40}, 0.1, 32);
    put(t, {37}, 0.1, 10000);
    put(t, {45}, 0.1, 60);
    put_range(t, 83, 86, 0.02, 0.5);
    put(t, {87, 88}, 0.002, 0.05);
    return t;
}

// Constant evaluation rejects an index outside the array, so listing a code above DB_LAST_CODE
// stops the build.
constexpr LimitTable kStart = start_limits();
constexpr LimitTable kStep = step_limits();

double limit(const LimitTable& t, std::uint16_t code, double v) {
    // The range test comes first because it keeps t[code] inside the array.
    if (code >= kCodes || !t[code].set) return v;
    const Limits& l = t[code];
    if (v < l.lo) return l.lo;
    // Not a number fails both comparisons, so v != v sends it to the upper limit: 50 for a step of
    // code 1.
    if (v > l.hi || v != v) return l.hi;
    return v;
}

} // namespace

extern "C" double fDataScaleStartLimit(std::uint16_t code, double start) noexcept {
    return limit(kStart, code, start);
}

// For code 87 a step of 0.001 is raised to 0.002, while 0.01 passes unchanged.
extern "C" double fDataScaleStepLimit(std::uint16_t code, double step) noexcept {
    return limit(kStep, code, step);
}
