// SPDX-License-Identifier: LicenseRef-Ostrane
#include "code_line.hpp"
#include "code_line_kernels.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "zarn/common/cpu_features.hpp"

namespace tzkcfr2pb {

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

namespace {

using code_table = std::span<const std::uint16_t, 65536>;

constexpr std::int32_t kMin = std::numeric_limits<std::int16_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int16_t>::max();

// The fixed-point line through the codes of the values first .. last of a
// table: the steps above the base along d (d = v - first, or last - v where
// the codes fall), and the offset and slope that give every one of them.
class line_fit {
public:
    line_fit(code_table table, std::int16_t fill, std::int32_t first, std::int32_t last) noexcept
        : table_(table), fill_(fill), first_(first), last_(last), falling_(at(last) < at(first)),
          base_(at(falling_ ? last : first)), span_(last - first) {}

    bool falling() const noexcept { return falling_; }
    std::int64_t base() const noexcept { return base_; }
    std::int64_t span() const noexcept { return span_; }
    std::int64_t top() const noexcept { return top_; }

    // The steps above the base along d, which a line rounded down gives
    // only where they never fall (false then); each run of one step binds
    // the line at its two ends only, kept here when there are few.
    bool gather_steps() noexcept {
        std::int64_t step = -1;
        for (std::int64_t d = 0; d <= span_; ++d) {
            const std::int32_t v = value_at(d);
            if (v == fill_) continue;
            const std::int64_t s = at(v) - base_;
            if (s != step) {
                if (s < step) return false;
                if (runs_ == kRuns) few_ = false;
                if (few_) {
                    run_first_[runs_] = static_cast<std::uint16_t>(d);
                    run_step_[runs_] = static_cast<std::uint16_t>(s);
                    ++runs_;
                }
                step = s;
            }
            if (few_) run_last_[runs_ - 1] = static_cast<std::uint16_t>(d);
        }
        top_ = step;
        return true;
    }

    // For a slope, the offsets that give every step lie in [low, high];
    // high - low is concave in the slope and grows with it by the d that
    // sets low less the one that sets high, so a slope with room is
    // searched for by halves between the slopes the ends allow. Sets
    // offset and slope, also where it finds none.
    bool fit(int shift) noexcept {
        const std::int64_t one = std::int64_t{1} << shift;
        std::int64_t lo = std::max<std::int64_t>(0, floor_div((top_ - 1) * one, span_));
        std::int64_t hi = floor_div((top_ + 1) * one, span_) + 1;
        for (;;) {
            if (lo > hi) return false;
            slope = lo + (hi - lo) / 2;
            std::int64_t grow = 0;
            if (room(slope, one, offset, grow) >= 0) return offset >= 0;
            if (grow == 0) return false; // the most room there is, and none
            if (grow > 0)
                lo = slope + 1;
            else
                hi = slope - 1;
        }
    }

    std::int64_t offset = 0;
    std::int64_t slope = 0;

private:
    static constexpr std::size_t kRuns = 1024;

    std::int64_t at(std::int32_t v) const noexcept { return table_[static_cast<std::uint16_t>(v)]; }
    std::int32_t value_at(std::int64_t d) const noexcept {
        return static_cast<std::int32_t>(falling_ ? last_ - d : first_ + d);
    }

    // high - low for the slope b; low, and the growth of the room with b.
    std::int64_t room(std::int64_t b, std::int64_t one, std::int64_t& low,
                      std::int64_t& grow) const noexcept {
        low = std::numeric_limits<std::int64_t>::min();
        std::int64_t high = std::numeric_limits<std::int64_t>::max();
        std::int64_t from = 0, to = 0;
        const auto bind = [&](std::int64_t d, std::int64_t s) {
            const std::int64_t l = s * one - b * d;
            if (l > low) low = l, from = d;
            if (l + one - 1 < high) high = l + one - 1, to = d;
        };
        if (few_) {
            for (std::size_t r = 0; r < runs_; ++r) {
                bind(run_first_[r], run_step_[r]);
                bind(run_last_[r], run_step_[r]);
            }
        } else {
            for (std::int64_t d = 0; d <= span_; ++d)
                if (value_at(d) != fill_) bind(d, at(value_at(d)) - base_);
        }
        grow = from - to;
        return high - low;
    }

    code_table table_;
    std::int32_t fill_;
    std::int32_t first_, last_;
    bool falling_;
    std::int64_t base_;
    std::int64_t span_;
    std::int64_t top_ = -1;
    std::uint16_t run_first_[kRuns], run_last_[kRuns], run_step_[kRuns];
    std::size_t runs_ = 0;
    bool few_ = true;
};

// The line's base, offset, slope and shift from first to last: the finest
// fraction whose sums stay within 32 bits; where no line has that few bits,
// the finest whose slope does (sums in 64 bits). False where none fits.
bool fit_line(code_table table, std::int32_t first, std::int32_t last, code_line& line) noexcept {
    line_fit fit(table, line.fill, first, last);
    line.falling = fit.falling();
    if (!fit.gather_steps()) return false;
    const std::int64_t top = fit.top();
    const std::int64_t span = fit.span();
    int shift = 31;
    while (shift > 1 && ((top + 2) << shift) > (std::int64_t{1} << 32)) --shift;
    if (span > 0 && !(fit.fit(shift) && fit.offset + fit.slope * span < (std::int64_t{1} << 32))) {
        shift = 46;
        while (shift > 1 && ((top + 2) << shift) / span >= (std::int64_t{1} << 32)) --shift;
        if (!fit.fit(shift) || fit.slope >= (std::int64_t{1} << 32)) return false;
        line.wide = true;
    }
    line.base = static_cast<std::uint16_t>(fit.base());
    line.offset = static_cast<std::uint64_t>(fit.offset);
    line.slope = static_cast<std::uint32_t>(fit.slope);
    line.shift = shift;
    return true;
}

} // namespace

std::optional<code_line> find_code_line(code_table table, std::int16_t fill, line_kernel kernel) noexcept {
    const auto at = [&](std::int32_t v) -> std::int64_t { return table[static_cast<std::uint16_t>(v)]; };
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
    } else if (!fit_line(table, first, last, line)) {
        return std::nullopt;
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
