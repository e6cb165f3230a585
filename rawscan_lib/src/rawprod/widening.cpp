// The widening of 8-bit moment codes to the codes of their 16-bit partner
// under a task: each of the 256 codes converted once, then the bins along
// a line, a line rounded down (in single precision, or with AVX2 in fixed
// point), or through the table of the codes' results; with AVX-512 (VBMI)
// every widening through the table, 64 bins a step.
// The plain code and the choice among the kernels of widening_sse2.cpp,
// widening_avx2.cpp and widening_avx512.cpp, which it must equal.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "data_convert.h"
#include "detail/checks.hpp"
#include "dsp_lib.h"
#include "rawprod/raw_product.hpp"
#include "rawprod/widening_kernels.hpp"
#include "zarn/common/cpu_features.hpp"

namespace zarn::rawscan::detail {

namespace {

using common::InstructionSet;
using common::kX86Kernels;

// Bins widened by a table of the 256 codes' results; eight bins a step
// where the host's byte order lets one load take them, eight bins of code
// 0 (no echo, common in rays) by a store of zeros.
void widen_by_table(const unsigned char* in, unsigned char* out, int bins,
                    const std::uint16_t* widened) noexcept {
    int b = 0;
    if constexpr (std::endian::native == std::endian::little)
        for (; b + 8 <= bins; b += 8) {
            std::uint64_t x;
            std::memcpy(&x, in + b, 8);
            prefetch_out(out + 2 * b);
            if (x == 0) {
                std::memset(out + 2 * b, 0, 16);
                continue;
            }
            std::uint16_t eight[8];
            for (int i = 0; i < 8; ++i) eight[i] = widened[(x >> (8 * i)) & 0xFF];
            std::memcpy(out + 2 * b, eight, sizeof eight);
        }
    for (; b < bins; ++b) std::memcpy(out + 2 * b, &widened[in[b]], 2);
}

// Bins of a code table that is a straight line, base + v * step modulo
// 65536 for every code v from 1 (code 0 stays 0).
void widen_straight(const unsigned char* in, unsigned char* out, int bins, std::uint16_t base,
                    std::uint16_t step) noexcept {
    int b = 0;
    if constexpr (kX86Kernels) b = widen_straight_sse2(in, out, bins, base, step);
    for (; b < bins; ++b) {
        const std::uint16_t v = in[b];
        const auto w = static_cast<std::uint16_t>(v != 0 ? base + v * step : 0);
        std::memcpy(out + 2 * b, &w, 2);
    }
}

// floor(n / d) for d > 0.
constexpr std::int64_t floor_div(std::int64_t n, std::int64_t d) noexcept {
    return n / d - (n % d < 0 ? 1 : 0);
}

// A line in fixed point with 16 bits of fraction, floor((a + b * v) /
// 2^16) for codes v from 1, that gives every entry of a table of the 256
// codes' results, set in w as widen_fixed_avx2 takes it (w.fixed left as
// it is); false when none is found. Results rounded to nearest from a
// line computed in double precision (velocities) can sit nearer a
// rounding edge than single precision resolves at their size. (Not
// called where there are no x86-64 kernels.)
[[maybe_unused]] bool fixed_line(const std::uint16_t* widened, Widening& w) noexcept {
    constexpr std::int64_t kOne = 65536;
    // For a slope b, the offsets a that give every code lie in [low, high];
    // high - low is concave in b (a minimum of lines less a maximum), and
    // grows with b by the code that sets low less the one that sets high,
    // so a slope with room is searched for by halves between the slopes
    // the ends allow.
    const auto room = [&](std::int64_t b, std::int64_t& low, int& grow) {
        low = std::numeric_limits<std::int64_t>::min();
        std::int64_t high = std::numeric_limits<std::int64_t>::max();
        int from = 0, to = 0;
        for (int v = 1; v < 256; ++v) {
            const std::int64_t l = widened[v] * kOne - b * v;
            const std::int64_t h = l + kOne - 1;
            if (l > low) low = l, from = v;
            if (h < high) high = h, to = v;
        }
        grow = from - to;
        return high - low;
    };
    const std::int64_t ends = static_cast<std::int64_t>(widened[255]) - widened[1];
    std::int64_t lo = floor_div((ends - 1) * kOne, 254), hi = floor_div((ends + 1) * kOne, 254) + 1;
    std::int64_t low = 0, b = 0;
    for (;;) {
        if (lo > hi) return false;
        b = lo + (hi - lo) / 2;
        int grow;
        if (room(b, low, grow) >= 0) break;
        if (grow == 0) return false; // the most room there is, and none
        if (grow > 0)
            lo = b + 1;
        else
            hi = b - 1;
    }
    // b as whole * 2^16 + part, part a signed 16-bit multiplier; only the
    // bits 16 to 31 of the sums count, so a modulo 2^32.
    const std::int64_t whole = floor_div(b + kOne / 2, kOne);
    w.fixed_whole = static_cast<std::uint16_t>(whole & 0xFFFF);
    w.fixed_part = static_cast<std::int16_t>(b - whole * kOne);
    w.fixed_offset = static_cast<std::uint32_t>(low & 0xFFFFFFFF);
    return true;
}

} // namespace

const char* why_not(WidenKernel kernel) noexcept {
    switch (kernel) {
    case WidenKernel::kLines:
        return nullptr;
    case WidenKernel::kAvx2:
        return common::why_not(InstructionSet::kAvx2);
    case WidenKernel::kAvx512Table:
        return common::why_not(InstructionSet::kAvx512vbmi);
    }
    return "no such kernel";
}

WidenKernel best_widen_kernel() noexcept {
    static const WidenKernel best = why_not(WidenKernel::kAvx512Table) == nullptr ? WidenKernel::kAvx512Table
                                    : why_not(WidenKernel::kAvx2) == nullptr      ? WidenKernel::kAvx2
                                                                                  : WidenKernel::kLines;
    return best;
}

bool widening_for(int code8, int code16, const unsigned char* ihdr, Widening& w) noexcept {
    w.prf = get<std::int32_t>(ihdr, kIngestTask.task_dsp_info.prf);
    w.dual_prf = get<std::uint16_t>(ihdr, kIngestTask.task_dsp_info.dual_prf);
    w.wavelength = get<std::int32_t>(ihdr, kIngestTask.task_misc_info.wavelength);
    w.mode_word = get<std::uint16_t>(ihdr, kIngestTask.task_misc_info.mode_word);
    data_convert convert;
    FillDataConvert(&convert, w.prf, w.dual_prf, w.wavelength, w.mode_word, 0);
    w.code8 = code8;
    w.code16 = code16;
    // One conversion per code, then a lookup per bin.
    std::uint16_t* widened = w.table;
    widened[0] = 0;
    for (int v = 1; v < 256; ++v)
        widened[v] =
            iuser_to_data(code16, &convert, fdata_to_user(static_cast<std::uint16_t>(v), code8, &convert));
    widening_along(w);
    return true;
}

void widening_along(Widening& w) noexcept {
    RAWSCAN_ASSERT(w.table[0] == 0);
    const std::uint16_t* widened = w.table;
    // Most moments (powers, reflectivities, ratios) widen along a straight
    // line; then the codes are computed, many bins a step, not looked up.
    w.step = static_cast<std::uint16_t>(widened[2] - widened[1]);
    w.base = static_cast<std::uint16_t>(widened[1] - w.step);
    bool straight = true;
    for (int v = 1; v < 256 && straight; ++v)
        straight = widened[v] == static_cast<std::uint16_t>(w.base + v * w.step);
    w.kind = straight ? Widening::kStraight : Widening::kTable;
    w.fixed = false;
    for (int v = 0; v < 256; ++v) {
        w.low[v] = static_cast<unsigned char>(widened[v] & 0xFF);
        w.high[v] = static_cast<unsigned char>(widened[v] >> 8);
    }
    if constexpr (kX86Kernels) {
        // Others (velocities) mostly follow a line with rounding: with AVX2 in
        // fixed point (fewer steps a bin, and finer, than single precision),
        // checked as that kernel computes it.
        const bool avx2 = why_not(WidenKernel::kAvx2) == nullptr;
        if (!straight && avx2 && fixed_line(widened, w)) {
            unsigned char codes[256];
            for (int v = 0; v < 256; ++v) codes[v] = static_cast<unsigned char>(v);
            std::uint16_t got[256];
            widen_fixed_avx2(codes, reinterpret_cast<unsigned char*>(got), 256, w);
            w.fixed = std::memcmp(got, widened, sizeof got) == 0;
        }
        // Else in single precision, as the lines kernel computes it (which
        // goes through the table where there is a line in fixed point).
        if (!straight && !w.fixed && rounded_line_sse2(widened, w.line_a, w.line_b))
            w.kind = Widening::kRounded;
    }
}

const Widening* widening_for(std::deque<Widening>& known, int code8, int code16,
                             const unsigned char* ihdr) noexcept {
    for (const Widening& w : known)
        if (w.code8 == code8 && w.code16 == code16 &&
            w.prf == get<std::int32_t>(ihdr, kIngestTask.task_dsp_info.prf) &&
            w.dual_prf == get<std::uint16_t>(ihdr, kIngestTask.task_dsp_info.dual_prf) &&
            w.wavelength == get<std::int32_t>(ihdr, kIngestTask.task_misc_info.wavelength) &&
            w.mode_word == get<std::uint16_t>(ihdr, kIngestTask.task_misc_info.mode_word))
            return &w;
    Widening* w = guarded(static_cast<Widening*>(nullptr), [&] { return &known.emplace_back(); });
    if (w != nullptr) widening_for(code8, code16, ihdr, *w);
    return w;
}

void widen_bins(WidenKernel kernel, const Widening& w, const unsigned char* in, unsigned char* out,
                int bins) noexcept {
    if constexpr (kX86Kernels) {
        if (kernel == WidenKernel::kAvx512Table) {
            widen_avx512(in, out, bins, w);
            return;
        }
        if (kernel == WidenKernel::kAvx2 && w.kind == Widening::kStraight) {
            widen_straight_avx2(in, out, bins, w.base, w.step);
            return;
        }
        if (kernel == WidenKernel::kAvx2 && w.fixed) {
            widen_fixed_avx2(in, out, bins, w);
            return;
        }
        if (w.kind == Widening::kRounded) {
            widen_rounded_sse2(in, out, bins, w.line_a, w.line_b);
            return;
        }
    } else {
        static_cast<void>(kernel);
    }
    if (w.kind == Widening::kStraight)
        widen_straight(in, out, bins, w.base, w.step);
    else
        widen_by_table(in, out, bins, w.table);
}

void widen_mask(const Widening& w, unsigned char* ihdr) noexcept {
    dsp_data_mask mask;
    std::memcpy(&mask, ihdr + kIngestTask.task_dsp_info.data_mask.offset, sizeof mask);
    DspMaskClear(&mask, w.code8);
    DspMaskSet(&mask, w.code16);
    std::memcpy(ihdr + kIngestTask.task_dsp_info.data_mask.offset, &mask, sizeof mask);
}

void widen_bins(const Widening& w, const unsigned char* in, unsigned char* out, int bins) noexcept {
    widen_bins(best_widen_kernel(), w, in, out, bins);
}

} // namespace zarn::rawscan::detail
