// The run-length word format of rays: the writer and the four readers.
// The writer copies literal words while it looks for the next run of three
// zeros, 16 words a step with SSE2 where the machine has it; literal words
// go to their final place at once, a run found later overwrites the copies
// of its zeros. The readers copy and clear whole groups.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detail/messages.hpp"
#include "ray_compression.h"

namespace {

// A refused ray has no text of its own: the modifier says why.
constexpr message_code kTooLong = zarn::user::msg::kModifierOnly;
using zarn::user::msg::kRayOverread;
using zarn::user::msg::kRayOverwrite;
constexpr std::uint16_t kEnd = 1;
constexpr std::uint16_t kLiteral = 0x8000;
constexpr int kSkipPiece = 500;

bool zero_run_at(const std::uint16_t* in, std::size_t p, std::size_t n) {
    return p + 2 < n && in[p] == 0 && in[p + 1] == 0 && in[p + 2] == 0;
}

#if defined(__SSE2__)
// Bit k set: word k of the 16 in a and b is zero.
std::uint32_t zero_mask(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero))));
}
#endif

// Copies in[0..] to dst[0..] up to the first p (returned) at which three
// zero words start, or n when none do. Up to 31 words past dst[p] may be
// written too.
std::size_t copy_to_zero_run(const std::uint16_t* in, std::size_t n, std::uint16_t* dst) {
    std::size_t p = 0;
#if defined(__SSE2__)
    while (p + 34 <= n) {
        const auto* src = reinterpret_cast<const __m128i*>(in + p);
        auto* out = reinterpret_cast<__m128i*>(dst + p);
        const __m128i a = _mm_loadu_si128(src);
        const __m128i b = _mm_loadu_si128(src + 1);
        const __m128i c = _mm_loadu_si128(src + 2);
        const __m128i d = _mm_loadu_si128(src + 3);
        _mm_storeu_si128(out, a);
        _mm_storeu_si128(out + 1, b);
        _mm_storeu_si128(out + 2, c);
        _mm_storeu_si128(out + 3, d);
        std::uint64_t z = zero_mask(a, b) | (static_cast<std::uint64_t>(zero_mask(c, d)) << 16);
        if (z != 0) {
            // Bit k: word p + k is zero; a run may start in the last two.
            z |= (in[p + 32] == 0 ? 1ull << 32 : 0u) | (in[p + 33] == 0 ? 1ull << 33 : 0u);
            const std::uint64_t starts = z & (z >> 1) & (z >> 2) & 0xFFFFFFFFu;
            if (starts != 0) return p + static_cast<std::size_t>(__builtin_ctzll(starts));
        }
        p += 32;
    }
    const __m128i zero = _mm_setzero_si128();
    while (p + 18 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p + 8), b);
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        auto z = static_cast<std::uint32_t>(_mm_movemask_epi8(zeros));
        if (z != 0) {
            // Bit k: word p + k is zero; a run may start in the last two.
            z |= (in[p + 16] == 0 ? 1u << 16 : 0u) | (in[p + 17] == 0 ? 1u << 17 : 0u);
            const std::uint32_t starts = z & (z >> 1) & (z >> 2) & 0xFFFFu;
            if (starts != 0) return p + static_cast<std::size_t>(__builtin_ctz(starts));
        }
        p += 16;
    }
#endif
    for (; p < n; ++p) {
        if (zero_run_at(in, p, n)) return p;
        dst[p] = in[p];
    }
    return n;
}

// The first nonzero word at or after p, or n.
std::size_t skip_zeros(const std::uint16_t* in, std::size_t p, std::size_t n) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (p + 16 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        const auto z = static_cast<std::uint32_t>(_mm_movemask_epi8(zeros));
        if (z != 0xFFFFu) return p + static_cast<std::size_t>(__builtin_ctz(~z));
        p += 16;
    }
#endif
    while (p < n && in[p] == 0) ++p;
    return p;
}

void set_out(int* p, long long v) {
    if (p != nullptr) *p = static_cast<int>(std::min<long long>(v, std::numeric_limits<int>::max()));
}

// A control word's meaning: a literal group of count words, a run of
// count zeros, the end, or nothing.
struct Group {
    enum Kind { kSkip, kEndOfRay, kLiterals, kZeros } kind;
    int count;
};

Group group_of(std::uint16_t c) {
    if (c == kEnd) return {Group::kEndOfRay, 0};
    if (c == 0 || c == kLiteral) return {Group::kSkip, 0};
    if (c == 2) return {Group::kLiterals, 2};
    if (c & kLiteral) return {Group::kLiterals, c & 0x7FFF};
    return {Group::kZeros, c};
}

// Where the input words come from: memory, or a caller's read function.
class MemorySource {
public:
    explicit MemorySource(const std::uint16_t* in) : in_(in) {}
    std::uint16_t control(long long i) { return in_[i]; }
    void literals(long long i, std::uint16_t* dst, int n) {
        std::memcpy(dst, in_ + i, static_cast<std::size_t>(n) * 2);
    }
    void skip(long long, int) {}

private:
    const std::uint16_t* in_;
};

class ReadSource {
public:
    explicit ReadSource(ray_read_fn read) : read_(read) {}
    std::uint16_t control(long long) {
        std::uint16_t c = 0;
        read_(&c, 2);
        return c;
    }
    void literals(long long, std::uint16_t* dst, int n) { read_(dst, n * 2); }
    void skip(long long, int n) {
        std::uint16_t scratch[kSkipPiece];
        while (n > 0) {
            const int piece = std::min(n, kSkipPiece);
            read_(scratch, piece * 2);
            n -= piece;
        }
    }

private:
    ray_read_fn read_;
};

// The readers' common walk. With out NULL nothing is written and the
// capacity is not checked; literal groups are then skipped.
template <class Source>
message_code expand(Source& src, int in_count, int* used, std::uint16_t* out, long long capacity,
                    int* produced) {
    set_out(produced, 0);
    if (in_count <= 0) {
        set_out(used, 1);
        return kRayOverread;
    }
    long long i = 0;
    long long o = 0;
    while (i < in_count) {
        const Group g = group_of(src.control(i));
        switch (g.kind) {
        case Group::kEndOfRay:
            set_out(used, i + 1);
            set_out(produced, o);
            return MESSAGE_SUCCESS;
        case Group::kSkip:
            ++i;
            continue;
        case Group::kZeros:
            if (out != nullptr) {
                if (o + g.count > capacity) {
                    set_out(used, i + 2);
                    set_out(produced, o);
                    return kRayOverwrite;
                }
                std::memset(out + o, 0, static_cast<std::size_t>(g.count) * 2);
            }
            o += g.count;
            ++i;
            continue;
        case Group::kLiterals:
            if (out != nullptr && o + g.count > capacity) {
                set_out(used, i + 2);
                set_out(produced, o);
                return kRayOverwrite;
            }
            if (i + 1 + g.count > in_count) {
                set_out(used, i + 2);
                set_out(produced, o);
                return kRayOverread;
            }
            if (out != nullptr) {
                src.literals(i + 1, out + o, g.count);
            } else {
                src.skip(i + 1, g.count);
            }
            o += g.count;
            i += 1 + g.count;
            continue;
        }
    }
    set_out(used, static_cast<long long>(in_count) + 1);
    set_out(produced, o);
    return kRayOverread;
}

} // namespace

extern "C" message_code compress_words(const std::uint16_t* in, int count, std::uint16_t* out,
                                       int* out_len) noexcept {
    if (out == nullptr) return iMessageMod_va(kTooLong, 1, "%s", "compress_words(): no output");
    if (count > RAY_MAX_WORDS) {
        // A longer literal group or run has no control word.
        out[0] = kEnd;
        if (out_len != nullptr) *out_len = 1;
        return iMessageMod_va(kTooLong, 1, "compress_words(): %d words, at most %d a ray", count,
                              RAY_MAX_WORDS);
    }
    if (count <= 0 || in == nullptr) {
        out[0] = kEnd;
        if (out_len != nullptr) *out_len = 1;
        return MESSAGE_SUCCESS;
    }
    const auto n = static_cast<std::size_t>(count);
    std::size_t i = 0; // next input word
    std::size_t h = 0; // header slot of the current group
    for (;;) {
        // The group's words go after its header; h <= i always, so the
        // output never runs ahead of the input by more than one word.
        const std::size_t literals = copy_to_zero_run(in + i, n - i, out + h + 1);
        const std::size_t p = i + literals;
        std::size_t run_slot = h;
        if (literals > 0) {
            out[h] = static_cast<std::uint16_t>(kLiteral | literals);
            run_slot = h + 1 + literals;
        }
        if (p == n) {
            out[run_slot] = kEnd;
            if (out_len != nullptr) *out_len = static_cast<int>(run_slot + 1);
            return MESSAGE_SUCCESS;
        }
        const std::size_t q = skip_zeros(in, p + 3, n);
        out[run_slot] = static_cast<std::uint16_t>(q - p);
        if (q == n) {
            out[run_slot + 1] = kEnd;
            if (out_len != nullptr) *out_len = static_cast<int>(run_slot + 2);
            return MESSAGE_SUCCESS;
        }
        i = q;
        h = run_slot + 1;
    }
}

extern "C" message_code uncompress_words(const std::uint16_t* in, int in_count, int* used, std::uint16_t* out,
                                         int capacity, int* produced) noexcept {
    if (in == nullptr) in_count = 0;
    std::uint16_t none = 0; // no output holds no words
    if (out == nullptr) capacity = 0;
    MemorySource src(in);
    return expand(src, in_count, used, out != nullptr ? out : &none, std::max(capacity, 0), produced);
}

extern "C" message_code uncompress_words_skip(const std::uint16_t* in, int in_count, int* used,
                                              int* expands) noexcept {
    if (in == nullptr) in_count = 0;
    MemorySource src(in);
    return expand(src, in_count, used, nullptr, 0, expands);
}

extern "C" message_code uncompress_cowords(ray_read_fn read, int in_count, int* used, std::uint16_t* out,
                                           int capacity, int* produced) noexcept {
    if (read == nullptr) in_count = 0;
    std::uint16_t none = 0;
    if (out == nullptr) capacity = 0;
    ReadSource src(read);
    return expand(src, in_count, used, out != nullptr ? out : &none, std::max(capacity, 0), produced);
}

extern "C" message_code uncompress_cowords_skip(ray_read_fn read, int in_count, int* used,
                                                int* expands) noexcept {
    if (read == nullptr) in_count = 0;
    ReadSource src(read);
    return expand(src, in_count, used, nullptr, 0, expands);
}
