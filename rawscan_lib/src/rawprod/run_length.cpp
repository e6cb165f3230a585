// The run-length code of rays on the word record stream: a packed ray is
// a run of codes, PKCODE_NZBIT + n before a literal block of n words, n
// (from 3) for n zero words, PKCODE_END after the last; blocks and runs
// hold at most 32767 words. Packing finds a ray's zero runs from bit
// masks of its words, unpacking expands pairs of a short zero run and a
// short literal block with fixed copies: the plain code of both, and the
// choice among the vector kernels of run_length_sse2.cpp, _avx2.cpp and
// _avx512.cpp, which it must equal.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "rawprod/record_stream.hpp"
#include "rawprod/run_length.hpp"
#include "rawprod/run_length_kernels.hpp"
#include "rawscan_io.h"
#include "zarn/common/cpu_features.hpp"

namespace zarn::rawscan::detail {

namespace {

using common::InstructionSet;
using common::kX86Kernels;

static_assert(kUnpackSlack == kSlack);

// The longest ray packed from bit masks of its words, in one piece (a RAW
// ray has at most 8174 words); a longer one is scanned as below, its zero
// runs and literal blocks cut at 32767 words.
constexpr int kMaskedWords = 8176;

// Scans of long rays, where x86-64 takes the SSE2 kernels ([[maybe_unused]]
// there): 16 words a step by bit tricks on 64-bit words.
constexpr int kScanWords = 16;
// Bit 15 of a 16-bit lane of the result is set for every zero word of the
// four at p (and may be for a word above a zero one; never without one).
inline std::uint64_t zero_lanes(const std::int16_t* p) noexcept {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return (x - 0x0001000100010001ull) & ~x;
}
// True when one of the 16 words at p may be 0.
inline bool any_zero(const std::int16_t* p) noexcept {
    return ((zero_lanes(p) | zero_lanes(p + 4) | zero_lanes(p + 8) | zero_lanes(p + 12)) &
            0x8000800080008000ull) != 0;
}
// True when all 16 words at p are 0.
inline bool all_zero(const std::int16_t* p) noexcept {
    std::uint64_t x[4];
    std::memcpy(x, p, sizeof x);
    return (x[0] | x[1] | x[2] | x[3]) == 0;
}

[[maybe_unused]] int zero_run_end_words(const std::int16_t* w, int j, int limit) noexcept {
    while (j + kScanWords <= limit && all_zero(w + j)) j += kScanWords;
    while (j < limit && w[j] == 0) ++j;
    return j;
}

[[maybe_unused]] int literal_end_words(const std::int16_t* w, int i, int n) noexcept {
    const int limit = std::min(n, i + kMaxRun);
    int j = i + 1;
    while (j < limit) {
        if (j + kScanWords <= limit && !any_zero(w + j)) {
            j += kScanWords;
            continue;
        }
        if (w[j] == 0 && zero_run_at(w, j, n)) return j;
        ++j;
    }
    return limit;
}

// The end of the zero run from j: the first non-zero word or limit.
int zero_run_end(const std::int16_t* w, int j, int limit) noexcept {
    if constexpr (kX86Kernels)
        return zero_run_end_sse2(w, j, limit);
    else
        return zero_run_end_words(w, j, limit);
}

// The end of the literal block that starts at i: the first place from i + 1
// where a zero run starts, the end of the data, or i + 32767. Dense data
// are scanned many words at a time.
int literal_end(const std::int16_t* w, int i, int n) noexcept {
    if constexpr (kX86Kernels)
        return literal_end_sse2(w, i, n);
    else
        return literal_end_words(w, i, n);
}

// Zero bits of every 64 words of the n at w, block by block, a word at a
// time.
[[maybe_unused]] void zero_masks_words(const std::int16_t* w, int n, std::uint64_t* masks) noexcept {
    for (int at = 0; at < n; at += 64) {
        std::uint64_t m = 0;
        const int end = std::min(n - at, 64);
        for (int k = 0; k < end; ++k) m |= std::uint64_t{w[at + k] == 0} << k;
        *masks++ = m;
    }
}

ScanKernel best_scan_kernel() noexcept {
    static const ScanKernel best = why_not(ScanKernel::kAvx512) == nullptr ? ScanKernel::kAvx512
                                   : why_not(ScanKernel::kAvx2) == nullptr ? ScanKernel::kAvx2
                                                                           : ScanKernel::kWords;
    return best;
}

// Where scattered zeros make short zero runs between short literal
// blocks: the pairs of a zero run of 2 to kSlack words and a literal block
// shorter than kLongCode, from the codes at q (at most q_last, which has
// 2 + kLongCode words from it) into to with fixed copies past their ends,
// while their words end at most at end (kSlack words of room past it).
// The copies of a pair end no further than kSlack words past its words:
// one check of where they end besides its two codes. q and to are left at
// the first pair not so expanded.
void expand_pairs_words(const std::int16_t*& q_at, const std::int16_t* q_last, std::int16_t*& to_at,
                        const std::int16_t* end) noexcept {
    const std::int16_t* q = q_at;
    std::int16_t* to = to_at;
    do {
        const unsigned zero = static_cast<std::uint16_t>(q[0]);
        const unsigned literal = static_cast<std::uint16_t>(q[1]);
        const unsigned n = literal - unsigned{PKCODE_NZBIT};
        if ((zero - 2 > kSlack - 2) | (n >= kLongCode) || to + zero + n > end) break;
        // Such runs are mostly of a few words.
        std::memset(to, 0, kSlack);
        if (zero > kSlack / 2) std::memset(to + kSlack / 2, 0, kSlack);
        to += zero;
        std::memcpy(to, q + 2, 2 * kSlack);
        if (n > kSlack) std::memcpy(to + kSlack, q + 2 + kSlack, 2 * kSlack);
        to += n;
        q = next_pair(q, literal);
    } while (q <= q_last);
    q_at = q;
    to_at = to;
}

// The same in copies of 16 words where kernel is AVX2's.
inline void expand_pairs(UnpackKernel kernel, const std::int16_t*& q, const std::int16_t* q_last,
                         std::int16_t*& to, const std::int16_t* end) noexcept {
    if constexpr (kX86Kernels) {
        if (kernel == UnpackKernel::kAvx2) {
            expand_pairs_avx2(q, q_last, to, end);
            return;
        }
    }
    expand_pairs_words(q, q_last, to, end);
}

// The processor's word on AVX2, taken when the library is loaded: one load
// and a test at each call, where a guarded static cost a ray of long codes
// more than its expansion.
const bool g_has_avx2 = common::cpu_features().avx2;

inline UnpackKernel best_unpack_kernel() noexcept {
    return g_has_avx2 ? UnpackKernel::kAvx2 : UnpackKernel::kWords;
}

// Words of the stream as the reader's window shows them, record by record.
class Cursor {
public:
    explicit Cursor(i16stream* s) noexcept : s_(s) {}
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor() {
        if (used_ != 0) s_->ops->consume(s_->state, used_);
    }

    bool word(std::int16_t& w) noexcept {
        if (used_ == avail_ && !refill()) return false;
        w = p_[used_++];
        return true;
    }
    // Expands the codes of a packed ray that the window holds, with their
    // words and kSlack more, into stage from *produced, while they stay
    // below limit (stage has kSlack words of room past it) and shorter
    // than kLongCode: short blocks are written kSlack words at a time, past
    // their end. True when the ray ended here (at its end code, or at a
    // code that would pass max, read); false at a code left for the
    // caller.
    bool expand(zarn::rawscan::detail::UnpackKernel kernel, std::int16_t* stage, int* produced, int max,
                int limit) noexcept {
        const std::int16_t* p = p_;
        int used = used_;
        const int avail = avail_;
        int done = *produced;
        bool ended = false;
        const int safe_used = avail - (2 + kLongCode);
        while (used < avail) {
            // The first pair's codes looked at here: where codes are long,
            // no call.
            if (used <= safe_used && static_cast<std::uint16_t>(p[used] - 2) <= kSlack - 2 &&
                static_cast<std::uint16_t>(p[used + 1] - PKCODE_NZBIT) < kLongCode) {
                const std::int16_t* q = p + used;
                std::int16_t* to = stage + done;
                const std::int16_t* const end = stage + std::min(max, limit - kSlack);
                expand_pairs(kernel, q, p + safe_used, to, end);
                used = static_cast<int>(q - p);
                done = static_cast<int>(to - stage);
            }
            if (used >= avail) break;
            const auto code = static_cast<std::uint16_t>(p[used]);
            const int n = code & 0x7FFF;
            if (code == PKCODE_END || done + n > max) {
                ++used;
                ended = true;
                break;
            }
            if (n >= kLongCode || done + n + kSlack > limit) break;
            // n < kLongCode = 2 * kSlack: one or two fixed copies.
            static_assert(kLongCode == 2 * kSlack);
            std::int16_t* to = stage + done;
            if ((code & PKCODE_NZBIT) != 0) {
                if (used + 1 + n + kSlack > avail) break;
                const std::int16_t* from = p + used + 1;
                std::memcpy(to, from, 2 * kSlack);
                if (n > kSlack) std::memcpy(to + kSlack, from + kSlack, 2 * kSlack);
                used += 1 + n;
            } else {
                std::memset(to, 0, 2 * kSlack);
                if (n > kSlack) std::memset(to + kSlack, 0, 2 * kSlack);
                used += 1;
            }
            done += n;
        }
        used_ = used;
        *produced = done;
        return ended;
    }
    // Copies (out not null) or drops up to n words; the number moved.
    int take(std::int16_t* out, int n) noexcept {
        int done = 0;
        while (done < n) {
            if (used_ == avail_ && !refill()) break;
            const int k = std::min(n - done, avail_ - used_);
            if (out != nullptr)
                std::memcpy(out + done, p_ + used_, sizeof(std::int16_t) * static_cast<std::size_t>(k));
            used_ += k;
            done += k;
        }
        return done;
    }

private:
    bool refill() noexcept {
        if (used_ != 0) s_->ops->consume(s_->state, used_);
        used_ = 0;
        avail_ = s_->ops->window(s_->state, &p_);
        return avail_ > 0;
    }

    i16stream* s_;
    const std::int16_t* p_ = nullptr;
    int avail_ = 0;
    int used_ = 0;
};

// Codes and short blocks of a packed ray gathered into few writes; long
// literal blocks go to the stream straight from the caller's words.
class Packer {
public:
    explicit Packer(i16stream* s) noexcept : s_(s) {}
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    void code(int c) noexcept {
        if (used_ == kSize) flush();
        buf_[used_++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(c));
    }
    void block(const std::int16_t* w, int n) noexcept {
        if (n > kSize - used_) {
            flush();
            if (n >= kDirect) {
                put(w, n);
                return;
            }
        }
        std::memcpy(buf_ + used_, w, sizeof(std::int16_t) * static_cast<std::size_t>(n));
        used_ += n;
    }
    // True when the stream took every word.
    bool finish() noexcept {
        flush();
        return ok_;
    }

private:
    static constexpr int kSize = 512;
    static constexpr int kDirect = 64;

    void put(const std::int16_t* w, int n) noexcept {
        if (ok_ && n > 0) ok_ = s_->ops->write(s_->state, w, n) == n;
    }
    void flush() noexcept {
        put(buf_, used_);
        used_ = 0;
    }

    i16stream* s_;
    std::int16_t buf_[kSize];
    int used_ = 0;
    bool ok_ = true;
};

// Copies n words from `from` to `to`; with Slack, where 32 words may be
// read at from and written at to, short blocks (most of those of
// scattered zeros) take two fixed copies of 32 words and no branch on
// their length.
template <bool Slack>
inline void copy_words(std::int16_t* to, const std::int16_t* from, int n) noexcept {
    if (Slack && n <= 32) {
        std::memcpy(to, from, 32);
        std::memcpy(to + 16, from + 16, 32);
        return;
    }
    std::memcpy(to, from, sizeof(std::int16_t) * static_cast<std::size_t>(n));
}

// The set bits of x: without the instruction for it (not in the baseline
// of x86-64), in a few steps on the word rather than a call.
inline int bit_count(std::uint64_t x) noexcept {
    x -= x >> 1 & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// The zero runs of blocks [0, blocks) from their zero masks (zero past
// the last): runs[b] with a bit for each place in a run (three zeros or
// more), bounds[b] with one where a run begins or ends.
void run_bounds(const std::uint64_t* zeros_of, int blocks, std::uint64_t* bounds,
                std::uint64_t* runs) noexcept {
    std::uint64_t s_prev = 0, r_prev = 0;
    for (int b = 0; b < blocks; ++b) {
        const std::uint64_t z = zeros_of[b], z_next = zeros_of[b + 1];
        // Starts of three zeros, the places of zero runs, their boundaries.
        const std::uint64_t starts = z & (z >> 1 | z_next << 63) & (z >> 2 | z_next << 62);
        const std::uint64_t r = starts | starts << 1 | s_prev >> 63 | starts << 2 | s_prev >> 62;
        bounds[b] = r ^ (r << 1 | r_prev >> 63);
        runs[b] = r;
        s_prev = starts, r_prev = r;
    }
}

// The zero runs as run_bounds finds them, four blocks a step where kernel
// has AVX2.
inline void find_run_bounds(ScanKernel kernel, const std::uint64_t* zeros_of, int blocks,
                            std::uint64_t* bounds, std::uint64_t* runs) noexcept {
    if constexpr (kX86Kernels) {
        if (kernel != ScanKernel::kWords) {
            run_bounds_avx2(zeros_of, blocks, bounds, runs);
            return;
        }
    }
    run_bounds(zeros_of, blocks, bounds, runs);
}

// Packs the n <= kMaskedWords words at w into out, which has room for
// n + 2 words (a packed ray has at most n + 2); the words written, and no
// word past them is touched. A zero run is a place of three zero words or
// more up to the next non-zero word; zero runs and literal blocks
// alternate, so the tokens are the places between the boundaries of the
// zero runs, which masks of 64 places give: a bit per word, no scan word
// by word. The masks of all blocks come first: short literal blocks are
// copied whole, 32 words, where the words after them, their literal
// words at least, overwrite what is copied past their end.
int pack_into(ScanKernel kernel, const std::int16_t* w, int n, std::int16_t* out) noexcept {
    // Four blocks more than a ray has, zero masks in them: room for the
    // AVX2 steps of four blocks.
    constexpr int kBlocks = (kMaskedWords + 63) / 64 + 4;
    std::uint64_t bounds[kBlocks], runs[kBlocks];
    const int blocks = (n + 63) / 64;
    std::uint64_t zeros_of[kBlocks];
    zero_masks(kernel, w, n, zeros_of);
    std::fill(zeros_of + blocks, zeros_of + blocks + 4, std::uint64_t{0});
    find_run_bounds(kernel, zeros_of, blocks, bounds, runs);
    if (blocks == 0) {
        out[0] = static_cast<std::int16_t>(PKCODE_END);
        return 1;
    }
    bool zeros = (runs[0] & 1) != 0;
    bounds[0] &= ~std::uint64_t{1}; // the first token begins at 0
    // A place past n is never in a run, so a boundary there is the end of
    // the last run at n itself.
    const std::uint64_t last = n % 64 != 0 ? (std::uint64_t{1} << (n % 64)) - 1 : ~std::uint64_t{0};
    bounds[blocks - 1] &= last;
    // The blocks before `slack` end no short literal block closer than 32
    // words to the end of the packed ray (the literal words of the blocks
    // after them and the end code) or to the end of w.
    int slack = std::min(blocks, (n - 32) / 64);
    for (int b = blocks - 1, after = 1; b >= 0; --b) {
        if (after >= 32) {
            slack = std::min(slack, b + 1);
            break;
        }
        after += bit_count(~runs[b] & (b == blocks - 1 ? last : ~std::uint64_t{0}));
        if (b == 0) slack = 0;
    }
    // Places as 64-bit numbers and the output as a pointer: no widening
    // of an index at each token.
    std::int16_t* o = out;
    std::size_t begin = 0;
    const auto literal = [&]<bool Slack>(std::size_t end) {
        const std::size_t len = end - begin;
        *o = static_cast<std::int16_t>(static_cast<std::uint16_t>(PKCODE_NZBIT + len));
        copy_words<Slack>(o + 1, w + begin, static_cast<int>(len));
        o += 1 + len;
        begin = end;
    };
    const auto zero_run = [&](std::size_t end) {
        *o++ = static_cast<std::int16_t>(end - begin);
        begin = end;
    };
    // The boundaries of a block alternate: a zero run ends at one, a
    // literal block at the next.
    const auto emit = [&]<bool Slack>(int b) {
        std::uint64_t bound = bounds[b];
        const std::size_t base = 64 * static_cast<std::size_t>(b);
        const auto next = [&] {
            const std::size_t end = base + static_cast<unsigned>(std::countr_zero(bound));
            bound &= bound - 1;
            return end;
        };
        if (zeros && bound != 0) {
            zero_run(next());
            zeros = false;
        }
        while (bound != 0) {
            literal.template operator()<Slack>(next());
            if (bound == 0) {
                zeros = true;
                break;
            }
            zero_run(next());
        }
    };
    int b = 0;
    for (; b < slack; ++b) emit.template operator()<true>(b);
    for (; b < blocks; ++b) emit.template operator()<false>(b);
    const auto last_end = static_cast<std::size_t>(n);
    if (begin < last_end) {
        if (zeros)
            zero_run(last_end);
        else
            literal.template operator()<false>(last_end);
    }
    *o++ = static_cast<std::int16_t>(PKCODE_END);
    return static_cast<int>(o - out);
}

int unpack_staged(UnpackKernel kernel, i16stream* s, std::int16_t* out, int max) noexcept {
    if (s == nullptr) return 0;
    if (out == nullptr || max < 0) max = 0;
    Cursor in(s);
    // Short blocks and runs are expanded into a buffer of their own first,
    // where they are written whatever their length, and copied out in one
    // piece; long ones (of dense rays, long gaps) go straight into out, as
    // do the codes a record's end cuts and what would pass the buffer,
    // after the buffer's words. The buffer holds out[base, produced).
    constexpr int kStage = 8192;
    std::int16_t stage[kStage + kSlack];
    int produced = 0, base = 0;
    const auto flush = [&] {
        if (produced > base)
            std::memcpy(out + base, stage, sizeof(std::int16_t) * static_cast<std::size_t>(produced - base));
        base = produced;
    };
    for (;;) {
        int staged = produced - base;
        const bool ended = in.expand(kernel, stage, &staged, max - base, kStage);
        produced = base + staged;
        if (ended) break;
        std::int16_t word;
        if (!in.word(word)) break;
        const auto code = static_cast<std::uint16_t>(word);
        if (code == PKCODE_END) break;
        const int n = code & 0x7FFF;
        // A code that does not fit ends the call; its words stay unread.
        if (produced + n > max) break;
        const bool direct = n >= kLongCode || produced - base + n + kSlack > kStage;
        if (direct) flush();
        std::int16_t* to = direct ? out + produced : stage + (produced - base);
        int got = n;
        if ((code & PKCODE_NZBIT) != 0)
            got = in.take(to, n);
        else
            std::fill(to, to + n, std::int16_t{0});
        produced += got;
        if (direct) base = produced;
        if (got != n) break;
    }
    flush();
    return produced;
}

int unpack_direct(UnpackKernel kernel, i16stream* s, std::int16_t* out, int max) noexcept {
    if (s == nullptr) return 0;
    if (out == nullptr || max < 0) max = 0;
    Cursor in(s);
    // As unpack_staged, with out as its own stage.
    int produced = 0;
    for (;;) {
        if (in.expand(kernel, out, &produced, max, max + kSlack)) break;
        std::int16_t word;
        if (!in.word(word)) break;
        const auto code = static_cast<std::uint16_t>(word);
        if (code == PKCODE_END) break;
        const int n = code & 0x7FFF;
        if (produced + n > max) break;
        int got = n;
        if ((code & PKCODE_NZBIT) != 0)
            got = in.take(out + produced, n);
        else
            std::fill(out + produced, out + produced + n, std::int16_t{0});
        produced += got;
        if (got != n) break;
    }
    return produced;
}

} // namespace

int pack_with(ScanKernel kernel, i16stream* s, const std::int16_t* w, int n) noexcept {
    if (s == nullptr) return -1;
    if (w == nullptr || n < 0) n = 0;
    if (n <= kMaskedWords) {
        // Straight into the open record when it has the room, else in one
        // write.
        std::int16_t* to = nullptr;
        if (s->ops->write_window(s->state, &to) >= n + 2) {
            s->ops->commit(s->state, pack_into(kernel, w, n, to));
            return n;
        }
        std::int16_t buf[kMaskedWords + 2];
        const int used = pack_into(kernel, w, n, buf);
        return s->ops->write(s->state, buf, used) == used ? n : -1;
    }
    Packer out(s);
    int i = 0;
    while (i < n) {
        if (zero_run_at(w, i, n)) {
            const int j = zero_run_end(w, i + 3, std::min(n, i + kMaxRun));
            out.code(j - i);
            i = j;
        } else {
            const int end = literal_end(w, i, n);
            out.code(PKCODE_NZBIT + (end - i));
            out.block(w + i, end - i);
            i = end;
        }
    }
    out.code(PKCODE_END);
    return out.finish() ? n : -1;
}

int unpack_into(i16stream* s, std::int16_t* out, int max) noexcept {
    return unpack_direct(best_unpack_kernel(), s, out, max);
}

int unpack_with(UnpackKernel kernel, i16stream* s, std::int16_t* out, int max, bool into) noexcept {
    return into ? unpack_direct(kernel, s, out, max) : unpack_staged(kernel, s, out, max);
}

const char* why_not(UnpackKernel kernel) noexcept {
    switch (kernel) {
    case UnpackKernel::kWords:
        return nullptr;
    case UnpackKernel::kAvx2:
        return common::why_not(InstructionSet::kAvx2);
    }
    return "no such kernel";
}

const char* why_not(ScanKernel kernel) noexcept {
    switch (kernel) {
    case ScanKernel::kWords:
        return nullptr;
    case ScanKernel::kAvx2:
        return common::why_not(InstructionSet::kAvx2);
    case ScanKernel::kAvx512:
        return common::why_not(InstructionSet::kAvx512bw);
    }
    return "no such kernel";
}

void zero_masks(ScanKernel kernel, const std::int16_t* w, int n, std::uint64_t* masks) noexcept {
    if constexpr (kX86Kernels) {
        if (kernel == ScanKernel::kAvx512)
            zero_masks_avx512(w, n, masks);
        else if (kernel == ScanKernel::kAvx2)
            zero_masks_avx2(w, n, masks);
        else
            zero_masks_sse2(w, n, masks);
    } else {
        static_cast<void>(kernel);
        zero_masks_words(w, n, masks);
    }
}

} // namespace zarn::rawscan::detail

extern "C" int i16stream_pack(i16stream* s, const std::int16_t* w, int n) noexcept {
    return zarn::rawscan::detail::pack_with(zarn::rawscan::detail::best_scan_kernel(), s, w, n);
}

extern "C" int i16stream_unpack(i16stream* s, std::int16_t* out, int max) noexcept {
    return zarn::rawscan::detail::unpack_with(zarn::rawscan::detail::best_unpack_kernel(), s, out, max,
                                              false);
}
