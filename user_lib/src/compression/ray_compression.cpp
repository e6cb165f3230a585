// The run-length word format of rays: the writer and the four readers.
// The writer copies literal words while it looks for the next run of three
// zeros, 16 words a step with SSE2 where the machine has it; literal words
// go to their final place at once, a run found later overwrites the copies
// of its zeros. Where groups come short and many, it takes the boundaries
// of a window of 512 words from the words' zero masks at once and copies
// each literal group in 64-word pieces, instead of stopping the scan at
// every run. The readers copy and clear each group in place, never past
// its last word.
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

__m128i load8(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void store8(std::uint16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#endif

// Bit k set: word k of the 64 from p is zero.
[[gnu::always_inline]] inline std::uint64_t zero_mask64(const std::uint16_t* p) {
    std::uint64_t z = 0;
#if defined(__SSE2__)
    for (int q = 0; q < 4; ++q) {
        const std::uint16_t* s = p + 16 * q;
        z |= static_cast<std::uint64_t>(zero_mask(load8(s), load8(s + 8))) << (16 * q);
    }
#else
    for (int k = 0; k < 64; ++k) z |= static_cast<std::uint64_t>(p[k] == 0) << k;
#endif
    return z;
}

// Copies 64 words.
void copy64(const std::uint16_t* src, std::uint16_t* dst) {
#if defined(__SSE2__)
    for (int q = 0; q < 8; ++q) store8(dst + 8 * q, load8(src + 8 * q));
#else
    std::memcpy(dst, src, 128);
#endif
}

// Groups are copied and cleared in pieces of 8 words, the last one
// ending at the group's last word: nothing past it is written, and short
// groups need no call. Longer ones go to the C library.
constexpr std::size_t kInlineCopy = 64;
constexpr std::size_t kInlineZeros = 32;

// Copies n words and nothing more.
[[gnu::always_inline]] inline void copy_words(const std::uint16_t* src, std::uint16_t* dst, std::size_t n) {
#if defined(__SSE2__)
    if (n >= 8 && n <= kInlineCopy) {
        for (std::size_t k = 0; k + 8 < n; k += 8) store8(dst + k, load8(src + k));
        store8(dst + n - 8, load8(src + n - 8));
        return;
    }
#endif
    if (n >= 4 && n < 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 4, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 4, &b, 8);
        return;
    }
    if (n >= 2 && n < 4) {
        std::uint32_t a;
        std::uint32_t b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 2, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 2, &b, 4);
        return;
    }
    std::memcpy(dst, src, n * 2);
}

// Clears n words and nothing more, as copy_words copies.
[[gnu::always_inline]] inline void zero_words(std::uint16_t* dst, std::size_t n) {
#if defined(__SSE2__)
    if (n >= 8 && n <= kInlineZeros) {
        const __m128i zero = _mm_setzero_si128();
        for (std::size_t k = 0; k + 8 < n; k += 8) store8(dst + k, zero);
        store8(dst + n - 8, zero);
        return;
    }
#endif
    const std::uint64_t none = 0;
    if (n >= 4 && n < 8) {
        std::memcpy(dst, &none, 8);
        std::memcpy(dst + n - 4, &none, 8);
        return;
    }
    if (n >= 2 && n < 4) {
        std::memcpy(dst, &none, 4);
        std::memcpy(dst + n - 2, &none, 4);
        return;
    }
    std::memset(dst, 0, n * 2);
}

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

// Where the writer stands: the next literal group starts at input word
// `at` with its header at out[slot]; `done` once the end word is written
// (the ray's length is then slot).
struct WriterState {
    std::size_t at;
    std::size_t slot;
    bool done;
    bool dense; // the last window held many groups
};

// A literal group of groups short enough to take many to a window.
constexpr std::size_t kShortGroup = 64;
constexpr std::size_t kWindowMasks = 8; // 512 words
// Fewer boundaries than this in a window: back to the scan.
constexpr std::size_t kDenseCuts = 8;

// Bit k set: word p + k is zero, for the words before n (none past it).
// Reading back from n keeps the loads inside the ray when it holds 64 words.
[[gnu::always_inline]] inline std::uint64_t zero_mask_at(const std::uint16_t* in, std::size_t n,
                                                         std::size_t p) {
    if (p + 64 <= n) return zero_mask64(in + p);
    if (p >= n) return 0;
    const std::size_t rest = n - p;
    if (n >= 64) return zero_mask64(in + n - 64) >> (64 - rest);
    std::uint64_t z = 0;
    for (std::size_t k = 0; k < rest; ++k) z |= static_cast<std::uint64_t>(in[p + k] == 0) << k;
    return z;
}

// The lowest set bit's position; 63 for none (unused then).
unsigned low_bit(std::uint64_t m) {
    return static_cast<unsigned>(__builtin_ctzll(m | (1ull << 63)));
}

// Codes the groups of the window of 512 words from `at`, where a literal
// group starts (in[at] is not zero) with its header at out[slot]. A word
// is in a run when it belongs to three or more zeros in a row; the groups
// change where that changes. Every group that ends inside the window is
// written; a literal group still open is left to the caller, a run still
// open is followed to its end.
WriterState code_window(const std::uint16_t* in, std::size_t n, std::uint16_t* out, std::size_t at,
                        std::size_t slot) {
    // Boundaries in the window: at most one every other word.
    std::uint32_t cut[kWindowMasks * 64 / 2 + 8];
    std::size_t cuts = 0;
    const std::size_t end = std::min(n, at + kWindowMasks * 64);
    std::uint64_t z = zero_mask_at(in, n, at);
    // Bits 63 of the previous mask's triples and run words: none before a
    // literal word.
    std::uint64_t triples_before = 0;
    std::uint64_t run_before = 0;
    for (std::size_t p = at; p < end; p += 64) {
        const std::uint64_t next = zero_mask_at(in, n, p + 64);
        // Bit k: words k, k + 1 and k + 2 are zero.
        const std::uint64_t triples = z & ((z >> 1) | (next << 63)) & ((z >> 2) | (next << 62));
        const std::uint64_t run =
            triples | (triples << 1) | (triples_before >> 63) | (triples << 2) | (triples_before >> 62);
        std::uint64_t changes = run ^ ((run << 1) | (run_before >> 63));
        if (end - p < 64) changes &= (1ull << (end - p)) - 1;
        triples_before = triples;
        run_before = run;
        z = next;
        if (changes == 0) continue;
        // Four positions without a branch, the rare rest one by one.
        const auto base = static_cast<std::uint32_t>(p);
        std::uint32_t* c = cut + cuts;
        for (int j = 0; j < 4; ++j) {
            c[j] = base + low_bit(changes);
            cuts += changes != 0;
            changes &= changes - 1;
        }
        while (changes != 0) {
            cut[cuts++] = base + low_bit(changes);
            changes &= changes - 1;
        }
    }

    std::size_t seg = at;
    bool literal = true;
    for (std::size_t k = 0; k < cuts; ++k) {
        const std::size_t x = cut[k];
        if (literal) {
            // Copied in pieces of 64 words; a piece past the group's end
            // is overwritten by what follows (the output never runs ahead
            // of the input by more than one word, so it stays in count + 2).
            const std::size_t length = x - seg;
            out[slot] = static_cast<std::uint16_t>(kLiteral | length);
            std::size_t t = 0;
            do {
                if (seg + t + 64 > n) {
                    std::memcpy(out + slot + 1 + t, in + seg + t, (length - t) * 2);
                    break;
                }
                copy64(in + seg + t, out + slot + 1 + t);
                t += 64;
            } while (t < length);
            slot += 1 + length;
        } else {
            out[slot] = static_cast<std::uint16_t>(x - seg);
            slot += 1;
        }
        seg = x;
        literal = !literal;
    }
    const bool dense = cuts >= kDenseCuts;
    if (literal) return {seg, slot, false, dense};
    // A run of at least three zeros starts at seg.
    const std::size_t q = skip_zeros(in, std::max(seg + 3, end), n);
    out[slot] = static_cast<std::uint16_t>(q - seg);
    if (q == n) {
        out[slot + 1] = kEnd;
        return {q, slot + 2, true, dense};
    }
    return {q, slot + 1, false, dense};
}

void set_out(int* p, long long v) {
    if (p != nullptr) *p = static_cast<int>(std::min<long long>(v, std::numeric_limits<int>::max()));
}

// Where the input words come from: memory, or a caller's read function.
class MemorySource {
public:
    explicit MemorySource(const std::uint16_t* in) : in_(in) {}
    std::uint16_t control(long long i) { return in_[i]; }
    void literals(long long i, std::uint16_t* dst, int n) {
        copy_words(in_ + i, dst, static_cast<std::size_t>(n));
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

// The readers' common walk. Without Write nothing is written and the
// capacity is not checked; literal groups are then skipped. The writer's
// groups alternate, so the branches on the kind of group predict well.
template <bool Write, class Source>
message_code expand(Source src, int in_count, int* used, std::uint16_t* out, long long capacity,
                    int* produced) {
    set_out(produced, 0);
    if (in_count <= 0) {
        set_out(used, 1);
        return kRayOverread;
    }
    long long i = 0;
    long long o = 0;
    while (i < in_count) {
        const unsigned c = src.control(i);
        if (c > kLiteral || c == 2) {
            const long long count = c == 2 ? 2 : c & 0x7FFF;
            if (Write && o + count > capacity) {
                set_out(used, i + 2);
                set_out(produced, o);
                return kRayOverwrite;
            }
            if (i + 1 + count > in_count) {
                set_out(used, i + 2);
                set_out(produced, o);
                return kRayOverread;
            }
            if (Write) {
                src.literals(i + 1, out + o, static_cast<int>(count));
            } else {
                src.skip(i + 1, static_cast<int>(count));
            }
            o += count;
            i += 1 + count;
        } else if (c > kEnd && c < kLiteral) {
            if (Write) {
                if (o + c > capacity) {
                    set_out(used, i + 2);
                    set_out(produced, o);
                    return kRayOverwrite;
                }
                zero_words(out + o, c);
            }
            o += c;
            ++i;
        } else if (c == kEnd) {
            set_out(used, i + 1);
            set_out(produced, o);
            return MESSAGE_SUCCESS;
        } else {
            ++i; // 0 and 0x8000 say nothing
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
        if (literals >= kShortGroup) continue;
        // Short groups: take them a window at a time while they stay many.
        WriterState w{};
        do {
            w = code_window(in, n, out, i, h);
            i = w.at;
            h = w.slot;
        } while (w.dense && !w.done);
        if (w.done) {
            if (out_len != nullptr) *out_len = static_cast<int>(h);
            return MESSAGE_SUCCESS;
        }
    }
}

extern "C" message_code uncompress_words(const std::uint16_t* in, int in_count, int* used, std::uint16_t* out,
                                         int capacity, int* produced) noexcept {
    if (in == nullptr) in_count = 0;
    std::uint16_t none = 0; // no output holds no words
    if (out == nullptr) capacity = 0;
    MemorySource src(in);
    return expand<true>(src, in_count, used, out != nullptr ? out : &none, std::max(capacity, 0), produced);
}

extern "C" message_code uncompress_words_skip(const std::uint16_t* in, int in_count, int* used,
                                              int* expands) noexcept {
    if (in == nullptr) in_count = 0;
    MemorySource src(in);
    return expand<false>(src, in_count, used, nullptr, 0, expands);
}

extern "C" message_code uncompress_cowords(ray_read_fn read, int in_count, int* used, std::uint16_t* out,
                                           int capacity, int* produced) noexcept {
    if (read == nullptr) in_count = 0;
    std::uint16_t none = 0;
    if (out == nullptr) capacity = 0;
    ReadSource src(read);
    return expand<true>(src, in_count, used, out != nullptr ? out : &none, std::max(capacity, 0), produced);
}

extern "C" message_code uncompress_cowords_skip(ray_read_fn read, int in_count, int* used,
                                                int* expands) noexcept {
    if (read == nullptr) in_count = 0;
    ReadSource src(read);
    return expand<false>(src, in_count, used, nullptr, 0, expands);
}
