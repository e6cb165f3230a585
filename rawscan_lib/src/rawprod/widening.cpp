// The widening of 8-bit moment codes to the codes of their 16-bit partner
// under a task: each of the 256 codes converted once, then the bins along
// a line, a line rounded down (in single precision, or with AVX2 in fixed
// point), or through the table of the codes' results; with AVX-512 (VBMI)
// every widening through the table, 64 bins a step.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "data_convert.h"
#include "detail/checks.hpp"
#include "detail/cpu_features.hpp"
#include "dsp_lib.h"
#include "rawprod/raw_product.hpp"

namespace zarn::rawscan::detail {

namespace {

// The bins widened land mostly in memory just made, whose lines are in
// no cache: they are fetched a little ahead of the stores.
inline void prefetch_out(const unsigned char* at) noexcept {
    __builtin_prefetch(at + 512, 1);
}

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
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_set1_epi16(static_cast<short>(base));
    const __m128i gain = _mm_set1_epi16(static_cast<short>(step));
    const auto line = [&](__m128i v) {
        const __m128i w = _mm_add_epi16(first, _mm_mullo_epi16(v, gain));
        return _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), w);
    };
    for (; b + 16 <= bins; b += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b), line(_mm_unpacklo_epi8(x, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b + 16), line(_mm_unpackhi_epi8(x, zero)));
    }
#endif
    for (; b < bins; ++b) {
        const std::uint16_t v = in[b];
        const auto w = static_cast<std::uint16_t>(v != 0 ? base + v * step : 0);
        std::memcpy(out + 2 * b, &w, 2);
    }
}

#if defined(__SSE2__)
// Bins of a code table that follows a line with rounding down: code v
// from 1 widens to floor(a + b * v), computed in single precision four
// bins a step (code 0 stays 0). Only used where it gives every code's
// table entry.
void widen_rounded(const unsigned char* in, unsigned char* out, int bins, float a, float b) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128 first = _mm_set1_ps(a), gain = _mm_set1_ps(b);
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    // Eight codes (16-bit lanes) to their eight results.
    const auto line = [&](__m128i v) {
        const auto four = [&](__m128i v32) {
            const __m128 x = _mm_add_ps(first, _mm_mul_ps(gain, _mm_cvtepi32_ps(v32)));
            return _mm_sub_epi32(_mm_cvttps_epi32(x), half);
        };
        const __m128i w = _mm_xor_si128(
            _mm_packs_epi32(four(_mm_unpacklo_epi16(v, zero)), four(_mm_unpackhi_epi16(v, zero))), flip);
        return _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), w);
    };
    int b16 = 0;
    for (; b16 + 16 <= bins; b16 += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b16), line(_mm_unpacklo_epi8(x, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b16 + 16), line(_mm_unpackhi_epi8(x, zero)));
    }
    if (b16 < bins) {
        unsigned char last[16] = {};
        std::memcpy(last, in + b16, static_cast<std::size_t>(bins - b16));
        unsigned char wide[32];
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wide), line(_mm_unpacklo_epi8(x, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 16), line(_mm_unpackhi_epi8(x, zero)));
        std::memcpy(out + 2 * b16, wide, 2 * static_cast<std::size_t>(bins - b16));
    }
}

// A line (a, b) that widen_rounded follows to every entry of the table of
// the 256 codes' results, or false when none is found.
bool rounded_line(const std::uint16_t* widened, float& a, float& b) noexcept {
    // A slope fits when the residues widened[v] - slope * v of the codes
    // spread over less than 1; the spread is convex in the slope, so its
    // least is searched for between the slopes the ends allow when the
    // slope of the ends misses (results rounded to nearest put the ends up
    // to 1 / 254 off the line). The offset is then the middle of the range the
    // residues leave, and the line is checked as it will be computed.
    const auto spread = [widened](double slope, double& low, double& high) {
        low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
        for (int v = 1; v < 256; ++v) {
            low = std::max(low, widened[v] - slope * v);
            high = std::min(high, widened[v] + 1.0 - slope * v);
        }
        return low - high;
    };
    const double ends = static_cast<double>(widened[255]) - widened[1];
    double slope = ends / 254.0;
    double low, high;
    if (!(spread(slope, low, high) < 0)) {
        // Golden-section search, one spread a step.
        constexpr double kCut = 0.6180339887498949;
        double lo = (ends - 1) / 254.0, hi = (ends + 1) / 254.0;
        double m1 = hi - kCut * (hi - lo), m2 = lo + kCut * (hi - lo);
        double s1 = spread(m1, low, high), s2 = spread(m2, low, high);
        for (int i = 0; i < 60; ++i)
            if (s1 < s2) {
                hi = m2, m2 = m1, s2 = s1;
                m1 = hi - kCut * (hi - lo);
                s1 = spread(m1, low, high);
            } else {
                lo = m1, m1 = m2, s1 = s2;
                m2 = lo + kCut * (hi - lo);
                s2 = spread(m2, low, high);
            }
        slope = (lo + hi) / 2;
        if (!(spread(slope, low, high) < 0)) return false;
    }
    a = static_cast<float>((low + high) / 2);
    b = static_cast<float>(slope);
    unsigned char codes[256];
    for (int v = 0; v < 256; ++v) codes[v] = static_cast<unsigned char>(v);
    std::uint16_t got[256];
    widen_rounded(codes, reinterpret_cast<unsigned char*>(got), 256, a, b);
    return std::memcmp(got, widened, sizeof got) == 0;
}
#endif

#if defined(__SSE2__)
#define ZARN_AVX2 __attribute__((target("avx2")))

// Bins widened 16 a step with AVX2 by sixteen (the results of 16 codes
// from their bytes), 16 bins of code 0 stored as zeros; the last bins
// through a copy of their own (nothing read or written past them).
template <typename Sixteen>
ZARN_AVX2 inline void widen_by_sixteen(const unsigned char* in, unsigned char* out, int bins,
                                       Sixteen sixteen) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    int b = 0;
    for (; b + 16 <= bins; b += 16) {
        prefetch_out(out + 2 * b);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * b),
                            _mm_testz_si128(x, x) != 0 ? zero : sixteen(x));
    }
    if (b < bins) {
        unsigned char last[16] = {};
        std::memcpy(last, in + b, static_cast<std::size_t>(bins - b));
        unsigned char wide[32];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(wide),
                            sixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last))));
        std::memcpy(out + 2 * b, wide, 2 * static_cast<std::size_t>(bins - b));
    }
}

// widen_straight with AVX2 (code 0 gives 0).
ZARN_AVX2 void widen_straight_avx2(const unsigned char* in, unsigned char* out, int bins, std::uint16_t base,
                                   std::uint16_t step) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i first = _mm256_set1_epi16(static_cast<short>(base));
    const __m256i gain = _mm256_set1_epi16(static_cast<short>(step));
    widen_by_sixteen(in, out, bins, [&](__m128i x) ZARN_AVX2 {
        const __m256i v = _mm256_cvtepu8_epi16(x);
        const __m256i w = _mm256_add_epi16(first, _mm256_mullo_epi16(v, gain));
        return _mm256_andnot_si256(_mm256_cmpeq_epi16(v, zero), w);
    });
}

// Bins along a line rounded down in fixed point with AVX2 (code 0 gives
// 0): whole * v + ((offset + part * v) >> 16), the first product and the
// sum modulo 2^16, the rest in 32 bits. The even bins' sums are shifted
// down, the odd bins' sums have their results in their high halves
// already.
ZARN_AVX2 void widen_fixed_avx2(const unsigned char* in, unsigned char* out, int bins,
                                const Widening& w) noexcept {
    const __m256i offset = _mm256_set1_epi32(static_cast<int>(w.fixed_offset));
    const __m256i even = _mm256_set1_epi32(static_cast<std::uint16_t>(w.fixed_part));
    const __m256i odd = _mm256_slli_epi32(even, 16);
    const __m256i whole = _mm256_set1_epi16(static_cast<short>(w.fixed_whole));
    widen_by_sixteen(in, out, bins, [&](__m128i x) ZARN_AVX2 {
        const __m256i v = _mm256_cvtepu8_epi16(x);
        const __m256i low = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, even), offset), 16);
        const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(v, odd), offset);
        const __m256i part = _mm256_blend_epi16(low, high, 0xAA);
        return _mm256_sign_epi16(_mm256_add_epi16(part, _mm256_mullo_epi16(v, whole)), v);
    });
}
#endif

// floor(n / d) for d > 0.
constexpr std::int64_t floor_div(std::int64_t n, std::int64_t d) noexcept {
    return n / d - (n % d < 0 ? 1 : 0);
}

// A line in fixed point with 16 bits of fraction, floor((a + b * v) /
// 2^16) for codes v from 1, that gives every entry of a table of the 256
// codes' results, set in w as widen_fixed_avx2 takes it (w.fixed left as
// it is); false when none is found. Results rounded to nearest from a
// line computed in double precision (velocities) can sit nearer a
// rounding edge than single precision resolves at their size.
bool fixed_line(const std::uint16_t* widened, Widening& w) noexcept {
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

#if defined(__SSE2__)
#define ZARN_AVX512_TABLE __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Bins through the table, 64 a step: the low and the high bytes of the
// 256 results looked up by byte permutes over two halves of 128 codes.
ZARN_AVX512_TABLE void widen_avx512(const unsigned char* in, unsigned char* out, int bins,
                                    const Widening& w) noexcept {
    const unsigned char* low = w.low;
    const unsigned char* high = w.high;
    const __m512i l0 = _mm512_load_si512(low), l1 = _mm512_load_si512(low + 64);
    const __m512i l2 = _mm512_load_si512(low + 128), l3 = _mm512_load_si512(low + 192);
    const __m512i h0 = _mm512_load_si512(high), h1 = _mm512_load_si512(high + 64);
    const __m512i h2 = _mm512_load_si512(high + 128), h3 = _mm512_load_si512(high + 192);
    // The unpacked halves of each 128-bit lane back in bin order.
    const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    int b = 0;
    while (b < bins) {
        const int n = std::min(64, bins - b);
        const __mmask64 take = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
        const __m512i x = _mm512_maskz_loadu_epi8(take, in + b);
        const __mmask64 upper = _mm512_movepi8_mask(x); // codes from 128
        const __m512i lo = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(l0, x, l1),
                                                  _mm512_permutex2var_epi8(l2, x, l3));
        const __m512i hi = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(h0, x, h1),
                                                  _mm512_permutex2var_epi8(h2, x, h3));
        const __m512i a = _mm512_unpacklo_epi8(lo, hi), c = _mm512_unpackhi_epi8(lo, hi);
        const __m512i w0 = _mm512_permutex2var_epi64(a, first, c);
        const __m512i w1 = _mm512_permutex2var_epi64(a, second, c);
        unsigned char* to = out + 2 * b;
        if (n == 64) {
            _mm512_storeu_si512(to, w0);
            _mm512_storeu_si512(to + 64, w1);
        } else {
            const int m = n - 32;
            const __mmask32 first_words = n >= 32 ? ~__mmask32{0} : (__mmask32{1} << n) - 1;
            const __mmask32 second_words = m <= 0 ? 0 : (__mmask32{1} << m) - 1;
            _mm512_mask_storeu_epi16(to, first_words, w0);
            _mm512_mask_storeu_epi16(to + 64, second_words, w1);
        }
        b += n;
    }
}
#endif

} // namespace

const char* why_not(WidenKernel kernel) noexcept {
    switch (kernel) {
    case WidenKernel::kLines:
        return nullptr;
    case WidenKernel::kAvx2:
        return why_no_avx2();
    case WidenKernel::kAvx512Table:
        return why_no_avx512vbmi();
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
#if defined(__SSE2__)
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
    if (!straight && !w.fixed && rounded_line(widened, w.line_a, w.line_b)) w.kind = Widening::kRounded;
#endif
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
#if defined(__SSE2__)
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
#else
    static_cast<void>(kernel);
#endif
    switch (w.kind) {
    case Widening::kStraight:
        widen_straight(in, out, bins, w.base, w.step);
        return;
#if defined(__SSE2__)
    case Widening::kRounded:
        widen_rounded(in, out, bins, w.line_a, w.line_b);
        return;
#endif
    default:
        widen_by_table(in, out, bins, w.table);
        return;
    }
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
