// SPDX-License-Identifier: LicenseRef-Ostrane
#include "code_line.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "zarn/common/cpu_features.hpp"

namespace tzkcfr2pb {

// code_along in AVX2, 16 values a step, for processors with it
// (code_line_avx2.cpp): the values done, the last fewer than 16 left.
std::size_t code_line_avx2(const code_line& line, std::span<const short> in, bool swapped,
                           std::uint16_t* out) noexcept;

namespace {

constexpr std::int64_t floor_div(std::int64_t n, std::int64_t d) noexcept {
    return n / d - (n % d < 0 ? 1 : 0);
}

inline std::uint16_t swap_bits(std::uint16_t bits) noexcept {
    return static_cast<std::uint16_t>((bits >> 8) | (bits << 8));
}

void code_plain(const code_line& line, std::span<const short> in, bool swapped, std::uint16_t* out) noexcept {
    for (const short s : in) {
        const auto bits = static_cast<std::uint16_t>(s);
        *out++ = code_on_line(line, static_cast<std::int16_t>(swapped ? swap_bits(bits) : bits));
    }
}

// Does the kernel give every entry of the table along the line?
bool follows(const code_line& line, line_kernel kernel,
             std::span<const std::uint16_t, 65536> table) noexcept {
    constexpr std::size_t kRun = 1024;
    short in[kRun];
    std::uint16_t out[kRun];
    for (std::size_t first = 0; first < table.size(); first += kRun) {
        for (std::size_t k = 0; k < kRun; ++k)
            in[k] = static_cast<short>(static_cast<std::uint16_t>(first + k));
        code_along(line, kernel, std::span<const short>(in, kRun), false, out);
        if (std::memcmp(out, table.data() + first, sizeof out) != 0) return false;
    }
    return true;
}

} // namespace

std::optional<code_line> find_code_line(std::span<const std::uint16_t, 65536> table, std::int16_t fill,
                                        line_kernel kernel) noexcept {
    const auto at = [&](std::int32_t v) -> std::int64_t { return table[static_cast<std::uint16_t>(v)]; };
    constexpr std::int32_t kMin = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int16_t>::max();
    code_line line;
    line.fill = fill;
    line.fill_code = static_cast<std::uint16_t>(at(fill));
    line.below = static_cast<std::uint16_t>(at(fill == kMin ? kMin + 1 : kMin));
    line.above = static_cast<std::uint16_t>(at(fill == kMax ? kMax - 1 : kMax));
    line.shift = 1;
    // The line runs from the first value off the code below to the last
    // value off the code above; where these cross, it covers nothing.
    std::int32_t first = kMin, last = kMax;
    while (first <= kMax && (first == fill || at(first) == line.below)) ++first;
    while (last >= kMin && (last == fill || at(last) == line.above)) --last;
    if (first > last) {
        // Below and above meet: the line is never taken.
        first = std::min(first, kMax);
        last = first - 1;
    } else {
        line.falling = at(last) < at(first);
        const std::int32_t origin = line.falling ? last : first;
        const std::int64_t base = at(origin);
        const std::int64_t span = last - first;
        const auto value_at = [&](std::int64_t d) {
            return static_cast<std::int32_t>(line.falling ? last - d : first + d);
        };
        // The steps above the base along d, which a line rounded down
        // gives only where they never fall; each run of one step binds
        // the line at its two ends only, kept here when there are few.
        constexpr std::size_t kRuns = 1024;
        std::uint16_t run_first[kRuns], run_last[kRuns], run_step[kRuns];
        std::size_t runs = 0;
        bool few = true;
        std::int64_t step = -1;
        for (std::int64_t d = 0; d <= span; ++d) {
            const std::int32_t v = value_at(d);
            if (v == fill) continue;
            const std::int64_t s = at(v) - base;
            if (s != step) {
                if (s < step) return std::nullopt;
                if (runs == kRuns) few = false;
                if (few) {
                    run_first[runs] = static_cast<std::uint16_t>(d);
                    run_step[runs] = static_cast<std::uint16_t>(s);
                    ++runs;
                }
                step = s;
            }
            if (few) run_last[runs - 1] = static_cast<std::uint16_t>(d);
        }
        const std::int64_t top = step;
        // For a slope, the offsets that give every step lie in [low,
        // high]; high - low is concave in the slope and grows with it by
        // the d that sets low less the one that sets high, so a slope with
        // room is searched for by halves between the slopes the ends allow.
        std::int64_t offset = 0, slope = 0;
        const auto fit = [&](int shift) {
            const std::int64_t one = std::int64_t{1} << shift;
            const auto room = [&](std::int64_t b, std::int64_t& low, std::int64_t& grow) {
                low = std::numeric_limits<std::int64_t>::min();
                std::int64_t high = std::numeric_limits<std::int64_t>::max();
                std::int64_t from = 0, to = 0;
                const auto bind = [&](std::int64_t d, std::int64_t s) {
                    const std::int64_t l = s * one - b * d;
                    if (l > low) low = l, from = d;
                    if (l + one - 1 < high) high = l + one - 1, to = d;
                };
                if (few) {
                    for (std::size_t r = 0; r < runs; ++r) {
                        bind(run_first[r], run_step[r]);
                        bind(run_last[r], run_step[r]);
                    }
                } else {
                    for (std::int64_t d = 0; d <= span; ++d)
                        if (value_at(d) != fill) bind(d, at(value_at(d)) - base);
                }
                grow = from - to;
                return high - low;
            };
            std::int64_t lo = std::max<std::int64_t>(0, floor_div((top - 1) * one, span));
            std::int64_t hi = floor_div((top + 1) * one, span) + 1;
            for (;;) {
                if (lo > hi) return false;
                slope = lo + (hi - lo) / 2;
                std::int64_t grow = 0;
                if (room(slope, offset, grow) >= 0) return offset >= 0;
                if (grow == 0) return false; // the most room there is, and none
                if (grow > 0)
                    lo = slope + 1;
                else
                    hi = slope - 1;
            }
        };
        // The finest fraction whose sums stay within 32 bits; where no line
        // has that few bits, the finest whose slope does (sums in 64 bits).
        int shift = 31;
        while (shift > 1 && ((top + 2) << shift) > (std::int64_t{1} << 32)) --shift;
        if (span > 0 && !(fit(shift) && offset + slope * span < (std::int64_t{1} << 32))) {
            shift = 46;
            while (shift > 1 && ((top + 2) << shift) / span >= (std::int64_t{1} << 32)) --shift;
            if (!fit(shift) || slope >= (std::int64_t{1} << 32)) return std::nullopt;
            line.wide = true;
        }
        line.base = static_cast<std::uint16_t>(base);
        line.offset = static_cast<std::uint64_t>(offset);
        line.slope = static_cast<std::uint32_t>(slope);
        line.shift = shift;
    }
    line.first = static_cast<std::int16_t>(first);
    line.last = static_cast<std::int16_t>(last);
    if (!follows(line, kernel, table)) return std::nullopt;
    return line;
}

const char* why_not(line_kernel kernel) noexcept {
    switch (kernel) {
    case line_kernel::plain:
        return nullptr;
    case line_kernel::avx2:
        return zarn::common::why_not(zarn::common::InstructionSet::kAvx2);
    }
    return "no such kernel";
}

void code_along(const code_line& line, line_kernel kernel, std::span<const short> in, bool swapped,
                std::uint16_t* out) noexcept {
    if constexpr (zarn::common::kX86Kernels) {
        if (kernel == line_kernel::avx2) {
            const std::size_t i = code_line_avx2(line, in, swapped, out);
            code_plain(line, in.subspan(i), swapped, out + i);
            return;
        }
    }
    (void)kernel;
    code_plain(line, in, swapped, out);
}

} // namespace tzkcfr2pb
