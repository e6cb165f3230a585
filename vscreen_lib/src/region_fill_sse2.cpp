// The SSE2 scans of the region fill (SSE2 is part of every x86-64
// processor): eight pixels tested at once as the map is built, two entries
// laid or compared at once, the map's rows prefetched and painted past the
// caches; and the fill made with them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "region_fill.hpp"

namespace zarn::vscreen::detail::flood {

namespace {

// What the plain scans of region_fill.cpp do, eight pixels or two entries
// a step.
struct Sse2Scans {
    // Whether the pixels p[0 .. 7] are open, as the bits of a byte.
    template <bool Across>
    static std::uint64_t open8(const std::uint32_t* p, std::uint32_t cls, std::uint32_t value) noexcept {
        const __m128i mask = _mm_set1_epi32(static_cast<int>(kClassMask));
        const __m128i vcls = _mm_set1_epi32(static_cast<int>(cls));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        __m128i oa = _mm_cmpeq_epi32(_mm_and_si128(a, mask), vcls);
        __m128i ob = _mm_cmpeq_epi32(_mm_and_si128(b, mask), vcls);
        if constexpr (!Across) {
            const __m128i v = _mm_set1_epi32(static_cast<int>(value));
            oa = _mm_or_si128(oa, _mm_cmpeq_epi32(a, v));
            ob = _mm_or_si128(ob, _mm_cmpeq_epi32(b, v));
        }
        const int m = _mm_movemask_ps(_mm_castsi128_ps(oa)) | (_mm_movemask_ps(_mm_castsi128_ps(ob)) << 4);
        return static_cast<std::uint64_t>(Across ? m : (~m & 0xFF));
    }
    // The `across` pixels from p asked for ahead of the map's build.
    static void prefetch(const std::uint32_t* row, std::size_t across) noexcept {
        const char* p = reinterpret_cast<const char*>(row);
        for (std::size_t b = 0; b < across * 4; b += 64) _mm_prefetch(p + b, _MM_HINT_T0);
    }
    // After the stores past the caches.
    static void fence() noexcept { _mm_sfence(); }
    // value into p[0 .. 7] past the caches when far and p is aligned: false
    // when not stored.
    static bool stream8(std::uint32_t* p, std::uint32_t value, bool far) noexcept {
        if (!far || (reinterpret_cast<std::uintptr_t>(p) & 15u) != 0) return false;
        const __m128i v = _mm_set1_epi32(static_cast<int>(value));
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + 4), v);
        return true;
    }
    // The first entries of a run of k laid at out, two at a time, from the
    // word v stepped by step: the entries laid.
    static std::size_t lay_pairs(vscreen_fill_entry* out, std::uint64_t v, std::uint64_t step,
                                 std::size_t k) noexcept {
        std::size_t j = 0;
        __m128i two = _mm_set_epi64x(static_cast<long long>(v + step), static_cast<long long>(v));
        const __m128i step2 = _mm_set1_epi64x(static_cast<long long>(2 * step));
        for (; j + 2 <= k; j += 2, two = _mm_add_epi64(two, step2)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), two);
        }
        return j;
    }
    // The run of entries at run from len on (up to limit), compared with
    // want stepped by step, eight and then two entries at a time: len and
    // want moved past those that match; true when the run ends there.
    static bool run_pairs(const vscreen_fill_entry* run, std::uint64_t step, std::size_t limit,
                          std::size_t& len, std::uint64_t& want) noexcept {
        const __m128i step2 = _mm_set1_epi64x(static_cast<long long>(2 * step));
        __m128i pair = _mm_set_epi64x(static_cast<long long>(want + step), static_cast<long long>(want));
        // Eight entries at a time while they all match, then two at a time.
        const __m128i step4 = _mm_add_epi64(step2, step2);
        const __m128i step6 = _mm_add_epi64(step4, step2);
        const __m128i step8 = _mm_add_epi64(step4, step4);
        while (len + 8 <= limit) {
            const auto* at = reinterpret_cast<const __m128i*>(run + len);
            const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(at), pair);
            const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(at + 1), _mm_add_epi64(pair, step2));
            const __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128(at + 2), _mm_add_epi64(pair, step4));
            const __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128(at + 3), _mm_add_epi64(pair, step6));
            if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) != 0xFFFF) break;
            pair = _mm_add_epi64(pair, step8);
            len += 8;
            want += 8 * step;
        }
        while (len + 2 <= limit) {
            const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + len));
            const int same = _mm_movemask_epi8(_mm_cmpeq_epi32(got, pair));
            if (same != 0xFFFF) {
                len += (same & 0xFF) == 0xFF ? 1 : 0;
                return true;
            }
            pair = _mm_add_epi64(pair, step2);
            len += 2;
            want += 2 * step;
        }
        return false;
    }
};

} // namespace

std::uint32_t checked_fill_sse2(std::uint32_t* pixels, int width, int height, vscreen_fill_entry* stack,
                                std::uint32_t stack_bytes, std::uint32_t fill_value, std::uint32_t class_top,
                                std::uint32_t start, std::uint32_t* panics, std::uint32_t flags) noexcept {
    return checked_fill<Sse2Scans>(pixels, width, height, stack, stack_bytes, fill_value, class_top, start,
                                   panics, flags);
}

} // namespace zarn::vscreen::detail::flood

#endif // ZARN_X86_KERNELS
