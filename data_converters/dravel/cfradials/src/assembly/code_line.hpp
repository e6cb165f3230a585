// The codes of a packed moment computed instead of looked up, where its
// table of the 65536 stored values follows a line: a constant code below
// a first stored value and above a last, one code for the fill value, and
// between them a line rounded down in fixed point. The line is taken only
// when it gives every entry of the table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tzkcfr2pb {

struct code_line {
    std::int16_t first = 0; // stored values first .. last follow the line
    std::int16_t last = 0;
    std::uint16_t below = 0; // the code below first
    std::uint16_t above = 0; // the code above last
    std::int16_t fill = 0;
    std::uint16_t fill_code = 0;
    // With d = v - first (or last - v where the codes fall), the code is
    // base + ((offset + slope * d) >> shift), in 32 bits (`wide`: in 64).
    bool falling = false;
    bool wide = false;
    std::uint16_t base = 0;
    std::uint64_t offset = 0;
    std::uint32_t slope = 0;
    int shift = 0;
};

enum class line_kernel {
    plain, // value by value
    avx2,  // 16 values a step
};

// Why a kernel cannot run on this processor, or null when it can.
const char* why_not(line_kernel kernel) noexcept;

// The line of a code table indexed by the stored value's bits, with `fill`
// the stored fill value; none when the line that `kernel` computes does not
// give every entry.
std::optional<code_line> find_code_line(std::span<const std::uint16_t, 65536> table, std::int16_t fill,
                                        line_kernel kernel) noexcept;

// The code of one stored value, as the kernels compute it.
inline std::uint16_t code_on_line(const code_line& line, std::int16_t v) noexcept {
    if (v == line.fill) return line.fill_code;
    if (v < line.first) return line.below;
    if (v > line.last) return line.above;
    const auto d = static_cast<std::uint32_t>(line.falling ? line.last - v : v - line.first);
    const std::uint64_t sum = line.wide
                                  ? line.offset + std::uint64_t{line.slope} * d
                                  : std::uint32_t(static_cast<std::uint32_t>(line.offset) + line.slope * d);
    const std::uint64_t step = sum >> line.shift;
    return static_cast<std::uint16_t>(line.base + (step > 0xFFFF ? 0xFFFF : step));
}

// out[i] = the code of in[i] (`swapped`: each with its two bytes in the
// other order), by the kernel.
void code_along(const code_line& line, line_kernel kernel, std::span<const short> in, bool swapped,
                std::uint16_t* out) noexcept;

} // namespace tzkcfr2pb
