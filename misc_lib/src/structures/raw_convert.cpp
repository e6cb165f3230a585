// The RAW walk: the data records are rebuilt ray by ray, because a ray's
// run-length code changes length when its words change. A sweep that no
// longer fits the records its input held is tried again with its first
// non-empty rays emptied, and the emptying is reported.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RAW_WALK_AVX2 1
#else
#define RAW_WALK_AVX2 0
#endif

#include "data_types.h"
#include "detail/messages.hpp"
#include "detail/raw_walk.hpp"
#include "dsp_lib.h"
#include "ray_compression.h"
#include "zarn/layout.hpp"

namespace zarn::misc::vcv {

RawCursors g_raw;
bool g_raw_carry = true;

namespace {

constexpr int kRecord = static_cast<int>(zarn::layout::kRawRecordBytes);
// Where a data record's words begin, after its block header.
constexpr int kBlockHeader = sizeof(raw_prod_bhdr);
constexpr int kDataHeader = sizeof(ingest_data_header);
constexpr int kRayHeader = sizeof(ray_header);
constexpr int kWorkWords = 16348 / 2;
constexpr int kAttempts = 6;
constexpr message_code kNoFit = 0; // an attempt that did not fit

enum class RayKind : std::uint8_t { Eight, Sixteen, Extended0, Extended1 };

// A structure of plain fields only (the ray and block headers), converted
// through moves made once a walk from its table entries instead of through
// the table for every ray: the same bytes as convert_structure gives.
class FlatConversion {
public:
    // Not flat (members, selector rules, header rules, a bad width): the
    // table does the work.
    void make(const table::Structure* s, const Forms& f) noexcept {
        s_ = s;
        f_ = f;
        flat_ = false;
        n_ = 0;
        if (s == nullptr) return;
        if (s->name == "structure_header" || s->name == "product_configuration" || s->name == "product_end" ||
            s->name == "protect_setup")
            return;
        const std::uint32_t g = source_generation(f.form);
        const std::uint32_t h = destination_generation(f.form);
        const bool swap = byte_action(f.form) == 2;
        for (const table::Entry& e : s->entries) {
            if (e.kind != table::Kind::Run || (e.width != 1 && e.width != 2 && e.width != 4)) return;
            const int from = g == 1 ? e.gen1 : e.gen2;
            const int to = h == 1 ? e.gen1 : e.gen2;
            if (from < 0 || to < 0 || e.count == 0) continue;
            Move m{from, to, e.count * e.width, swap && e.width != 1 ? e.width : 1};
            // Neighbouring fields of one width move as one.
            if (n_ > 0) {
                Move& last = moves_[n_ - 1];
                if (last.width == m.width && last.from + last.bytes == m.from &&
                    last.to + last.bytes == m.to) {
                    last.bytes += m.bytes;
                    continue;
                }
            }
            if (n_ == kMoves) return;
            moves_[n_++] = m;
        }
        out_size_ = static_cast<std::size_t>(element_size(*s, h));
        flat_ = true;
    }

    // One structure from source into destination (apart).
    message_code convert(const byte* source, byte* destination) const noexcept {
        if (!flat_) return convert_structure(*s_, source, destination, 0, 0, f_, 1);
        std::memset(destination, 0, out_size_);
        for (const Move& m : std::span(moves_, static_cast<std::size_t>(n_))) {
            const byte* from = source + m.from;
            byte* to = destination + m.to;
            if (m.width == 1) {
                std::memcpy(to, from, static_cast<std::size_t>(m.bytes));
            } else if (m.width == 2) {
                for (int i = 0; i < m.bytes; i += 2) {
                    std::uint16_t v;
                    std::memcpy(&v, from + i, 2);
                    v = __builtin_bswap16(v);
                    std::memcpy(to + i, &v, 2);
                }
            } else {
                for (int i = 0; i < m.bytes; i += 4) {
                    std::uint32_t v;
                    std::memcpy(&v, from + i, 4);
                    v = __builtin_bswap32(v);
                    std::memcpy(to + i, &v, 4);
                }
            }
        }
        return 1;
    }

private:
    struct Move {
        int from;
        int to;
        int bytes;
        int width; // 1: copied; 2 or 4: each value reversed
    };
    static constexpr int kMoves = 32;
    const table::Structure* s_ = nullptr;
    Forms f_{};
    bool flat_ = false;
    int n_ = 0;
    std::size_t out_size_ = 0;
    Move moves_[kMoves];
};

#if RAW_WALK_AVX2
// Sixteen words at a time; the rest is left to the caller.
[[gnu::target("avx2")]] int swap_words_avx2(std::uint16_t* words, int n) noexcept {
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2,
                                           5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        auto* p = reinterpret_cast<__m256i*>(words + i);
        _mm256_storeu_si256(p, _mm256_shuffle_epi8(_mm256_loadu_si256(p), order));
    }
    return i;
}

bool avx2_runs() noexcept {
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return runs;
}
#endif

// Reverses the bytes of n 16-bit words in place: sixteen at a time with
// AVX2, eight with SSE2, where the machine has them (the coded rays of
// 16-bit bins pass here whole).
void swap_words(std::uint16_t* words, int n) noexcept {
    int i = 0;
#if RAW_WALK_AVX2
    if (n >= 16 && avx2_runs()) i = swap_words_avx2(words, n);
#endif
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i), v);
    }
#else
    for (; i + 4 <= n; i += 4) {
        std::uint64_t v;
        std::memcpy(&v, words + i, 8);
        v = ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
        std::memcpy(words + i, &v, 8);
    }
#endif
    for (; i < n; ++i) words[i] = __builtin_bswap16(words[i]);
}

// Copies n 16-bit words from bytes at any address (not overlapping the
// words), each word's bytes reversed on the way; from 8 words on in pieces
// of 8, the last one ending at the last word.
void copy_swapped(std::uint16_t* to, const byte* from, int n) noexcept {
    int i = 0;
#if defined(__SSE2__)
    const auto piece = [&](int k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * k));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), v);
    };
    if (n >= 8) {
        for (; i + 8 < n; i += 8) piece(i);
        piece(n - 8);
        return;
    }
#endif
    for (; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, from + 2 * i, 2);
        to[i] = __builtin_bswap16(v);
    }
}

struct Walk {
    const byte* in;
    byte* out;
    Forms f;
    std::int32_t records;
    FlatConversion ray_header;
    FlatConversion extended[2];
    int extended_size[2];
    const table::Structure* data_header;
    FlatConversion block_write; // host copy into the destination
    FlatConversion block_read;  // source into a host copy
    RayKind kinds[RAW_DATA_TYPES];
    int types[RAW_DATA_TYPES];
    int k = 0;
    int rays_per_sweep = 0;
    int sweep = 0;
    std::int32_t rays = 0;
    std::int32_t touched = 0; // highest output record written
    raw_prod_bhdr current{};  // host copy of the output record's block header
    bool first_set = false;
    std::uint16_t work[kWorkWords + 64];
    std::uint16_t coded[kWorkWords + 8];
    // Where the control words of a carried ray lie in it.
    int controls[kWorkWords / 2 + 2];
    bool carry = false; // rays carried over where their code stands
    int length = 0;
    // The ray's 16-bit bins, read in the host's order, left in it to be
    // reversed with its whole code once coded: the zeros, the groups and the
    // bins come out as when reversed one by one as they are decoded.
    bool late = false;
};

Walk g_walk; // large: one walk at a time

byte* out_record(Walk& w, std::int32_t r) noexcept {
    return w.out + static_cast<std::int64_t>(r) * kRecord;
}
const byte* in_record(const Walk& w, std::int32_t r) noexcept {
    return w.in + static_cast<std::int64_t>(r) * kRecord;
}

void write_block_header(Walk& w) noexcept {
    w.block_write.convert(reinterpret_cast<const byte*>(&w.current), out_record(w, g_raw.out_record));
}

raw_prod_bhdr read_block_header(const Walk& w, std::int32_t r) noexcept {
    raw_prod_bhdr b{};
    w.block_read.convert(in_record(w, r), reinterpret_cast<byte*>(&b));
    return b;
}

// Moves the output to the next record and gives it its block header;
// false when there is no such record.
bool next_output_record(Walk& w) noexcept {
    if (g_raw.out_record + 1 >= w.records) return false;
    ++g_raw.out_record;
    g_raw.out_offset = kBlockHeader;
    w.touched = std::max(w.touched, g_raw.out_record);
    w.current = raw_prod_bhdr{};
    w.current.record_number = static_cast<std::uint16_t>(g_raw.out_record);
    w.current.sweep_number = static_cast<std::uint16_t>(w.sweep);
    w.current.first_ray_index = static_cast<std::uint16_t>(w.rays);
    w.first_set = false;
    write_block_header(w);
    return true;
}

// The first thing that begins in an output record names it.
void mark_start(Walk& w) noexcept {
    if (w.first_set) return;
    w.current.first_ray_offset = static_cast<std::uint16_t>(g_raw.out_offset);
    w.current.first_ray_index = static_cast<std::uint16_t>(w.rays);
    w.first_set = true;
    write_block_header(w);
}

bool put(Walk& w, const void* data, std::size_t n) noexcept {
    if (g_raw.out_offset >= kRecord && !next_output_record(w)) return false;
    mark_start(w);
    const auto* p = static_cast<const byte*>(data);
    while (n > 0) {
        if (g_raw.out_offset >= kRecord && !next_output_record(w)) return false;
        const std::size_t k = std::min(n, static_cast<std::size_t>(kRecord - g_raw.out_offset));
        std::memcpy(out_record(w, g_raw.out_record) + g_raw.out_offset, p, k);
        g_raw.out_offset += static_cast<std::int32_t>(k);
        p += k;
        n -= k;
    }
    return true;
}

message_code take(Walk& w, void* to, std::size_t n) noexcept {
    auto* p = static_cast<byte*>(to);
    while (n > 0) {
        if (g_raw.in_offset >= kRecord) {
            ++g_raw.in_record;
            g_raw.in_offset = kBlockHeader;
        }
        if (g_raw.in_record >= w.records) return kRayOverread;
        const std::size_t k = std::min(n, static_cast<std::size_t>(kRecord - g_raw.in_offset));
        std::memcpy(p, in_record(w, g_raw.in_record) + g_raw.in_offset, k);
        g_raw.in_offset += static_cast<std::int32_t>(k);
        p += k;
        n -= k;
    }
    return 1;
}

// Zeros or copies n words where both sides are known to have room for
// kShort words: the short groups that most rays are made of go without a
// call.
constexpr int kShort = 16;
static_assert(kShort <= 64, "the work area's slack");

void zero_words(std::uint16_t* to, int n) noexcept {
    if (n <= kShort) {
        std::memset(to, 0, 2 * kShort);
    } else {
        std::memset(to, 0, 2u * static_cast<unsigned>(n));
    }
}

// The groups of a ray in the host's order that lie whole in the record
// from offset at, expanded by the base library's reader: true when they
// end the ray (at past its end word). Where the reader stops short (a
// group going on in the next record, no room left) at is moved to the
// group it stopped at, which the caller's loop reads as before; when the
// reader ran to the record's end, that group may be the record's last word
// or none, so the caller's loop reads all of it.
bool expand_in_record(Walk& w, const byte* record, int& at) noexcept {
    const byte* from = record + at;
    const int words = (kRecord - at) / 2;
    if (words <= 0 || reinterpret_cast<std::uintptr_t>(from) % alignof(std::uint16_t) != 0) return false;
    int used = 0;
    int produced = 0;
    const message_code code = uncompress_words(reinterpret_cast<const std::uint16_t*>(from), words, &used,
                                               w.work + w.length, kWorkWords - w.length, &produced);
    if (code != 1 && code != kRayOverwrite && code != kRayOverread) return false;
    if (code == kRayOverread && used > words) return false;
    w.length += produced;
    if (code == 1) {
        at += 2 * used;
        return true;
    }
    at += 2 * (used - 2); // the control word it stopped at
    return false;
}

// The literal words reversed on the way when Reverse: the 16-bit bins of
// a ray read in the other byte order going into the host's, the zeros
// between them left be.
template <bool Reverse>
message_code decode(Walk& w) noexcept {
    const bool swap = byte_action(w.f.read) == 2;
    w.length = 0;
    for (;;) {
        // The groups that lie whole in the input record, read in place.
        if (g_raw.in_record < w.records) {
            const byte* record = in_record(w, g_raw.in_record);
            int at = g_raw.in_offset;
            if (!swap && expand_in_record(w, record, at)) {
                g_raw.in_offset = at;
                return 1;
            }
            while (at + 2 <= kRecord) {
                std::uint16_t c;
                std::memcpy(&c, record + at, 2);
                if (swap) c = __builtin_bswap16(c);
                if (c == 1) {
                    g_raw.in_offset = at + 2;
                    return 1;
                }
                if (c >= 3 && c <= 0x7FFF) {
                    if (w.length + c > kWorkWords) return kRayOverwrite;
                    zero_words(w.work + w.length, c);
                    w.length += c;
                    at += 2;
                    continue;
                }
                const int n = c & 0x7FFF;
                if (w.length + n > kWorkWords) return kRayOverwrite;
                const int end = at + 2 + 2 * n;
                if (end > kRecord) break; // the group goes on in the next record
                const bool short_group = n <= kShort && at + 2 + 2 * kShort <= kRecord;
                if (Reverse)
                    copy_swapped(w.work + w.length, record + at + 2, short_group ? kShort : n);
                else if (short_group)
                    std::memcpy(w.work + w.length, record + at + 2, 2 * kShort);
                else
                    std::memcpy(w.work + w.length, record + at + 2, 2u * static_cast<unsigned>(n));
                w.length += n;
                at = end;
            }
            g_raw.in_offset = at;
        }
        // A control word or group across records, or past the last one.
        std::uint16_t c = 0;
        const message_code got = take(w, &c, 2);
        if (got != 1) return got;
        if (swap) c = __builtin_bswap16(c);
        if (c == 1) return 1;
        if (c >= 3 && c <= 0x7FFF) {
            if (w.length + c > kWorkWords) return kRayOverwrite;
            zero_words(w.work + w.length, c);
            w.length += c;
            continue;
        }
        const int n = c & 0x7FFF;
        if (w.length + n > kWorkWords) return kRayOverwrite;
        const message_code read = take(w, w.work + w.length, 2u * static_cast<unsigned>(n));
        if (read != 1) return read;
        if (Reverse) swap_words(w.work + w.length, n);
        w.length += n;
    }
}

bool reversed(const Walk& w, RayKind kind) noexcept {
    return kind == RayKind::Sixteen && byte_action(w.f.form) == 2;
}

// A ray decoded as attempt() decodes it: its 16-bit bins reversed as
// they were decoded, or late.
message_code convert_ray(Walk& w, RayKind kind) noexcept {
    byte* ray = reinterpret_cast<byte*>(w.work);
    constexpr int kHead = kRayHeader / 2;
    // A short ray's header is converted over zeros and cut back to its length.
    if (w.length < 64) std::memset(w.work + w.length, 0, 2 * 64);
    // The header is converted from its words as they came.
    if (reversed(w, kind) && !w.late) swap_words(w.work, std::min(w.length, kHead));
    byte converted[64];
    message_code code = w.ray_header.convert(ray, converted);
    if (code != 1) return code;
    std::memcpy(ray, converted, kRayHeader);
    if (w.late) swap_words(w.work, kHead); // reversed again with the code
    switch (kind) {
    case RayKind::Eight:
        return 1;
    case RayKind::Sixteen:
        return 1; // the bins were reversed as they were decoded
    case RayKind::Extended0:
    case RayKind::Extended1: {
        const int v = kind == RayKind::Extended1 ? 1 : 0;
        code = w.extended[v].convert(ray + kRayHeader, converted);
        if (code == 1) std::memcpy(ray + kRayHeader, converted, static_cast<std::size_t>(w.extended_size[v]));
        return code;
    }
    }
    return msg::kConversionInternal;
}

// The base library's code, its control words then put into the
// destination's byte order (the literal words are in it already). Coded in
// place when the output record has room for the longest code of the ray,
// else aside and put across records; false when no record is left.
bool encode_and_put(Walk& w) noexcept {
    const bool swap = byte_action(w.f.write) == 2;
    const std::size_t longest = 2 * (static_cast<std::size_t>(w.length) + 2);
    std::uint16_t* out = w.coded;
    if (g_raw.out_offset >= kRecord && !next_output_record(w)) return false;
    byte* place = out_record(w, g_raw.out_record) + g_raw.out_offset;
    const bool in_place = static_cast<std::size_t>(g_raw.out_offset) + longest <= kRecord &&
                          reinterpret_cast<std::uintptr_t>(place) % alignof(std::uint16_t) == 0;
    if (in_place) {
        mark_start(w);
        out = reinterpret_cast<std::uint16_t*>(place);
    }
    int n = 1;
    out[0] = 1;
    compress_words(w.work, w.length, out, &n);
    if (w.late) {
        swap_words(out, n);
    } else if (swap) {
        // Without a branch on the group's kind, which follows the data.
        for (int i = 0; i < n;) {
            const unsigned c = out[i];
            out[i] = __builtin_bswap16(static_cast<std::uint16_t>(c));
            i += 1 + static_cast<int>((c & 0x7FFFu) & (0u - (c >> 15)));
        }
    }
    w.length = n;
    if (!in_place) return put(w, w.coded, 2u * static_cast<unsigned>(n));
    g_raw.out_offset += 2 * n;
    return true;
}

std::uint16_t load_word(const byte* p, bool swap) noexcept {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return swap ? __builtin_bswap16(v) : v;
}

// Whether n words at p hold three zero words in a row.
bool three_zeros(const byte* p, int n) noexcept {
    int i = 0;
    unsigned run = 0; // zero words just before word i, at most 2
#if defined(__SSE2__)
    // Two mask bits a word; the last two words of the piece before lead.
    unsigned carry = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
        const unsigned all = (m << 4) | carry;
        if ((all & (all >> 2) & (all >> 4)) != 0) return true;
        carry = m >> 12;
    }
    run = carry == 0xF ? 2 : (carry & 0xC) != 0 ? 1 : 0;
#endif
    for (; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        run = v == 0 ? run + 1 : 0;
        if (run == 3) return true;
    }
    return false;
}

enum class Carry { No, Done, NoRoom };

// A code's groups checked as carry_ray() describes: its words with the end
// word (0 when not a coder's code, -1 when it goes on past available
// words), the positions of its control words and the words it stands for.
int scan_code(const byte* code, int available, bool swap_in, int* controls, int& groups,
              int& expanded) noexcept {
    int i = 0;
    groups = 0;
    expanded = 0;
    enum { None, Literal, Run } last = None;
    bool last_zero = false; // the literal group before ends with a zero word
    for (;;) {
        if (i >= available) return -1;
        const std::uint16_t c = load_word(code + 2 * i, swap_in);
        if (c == 1) return i + 1;
        controls[groups++] = i;
        if (c >= 3 && c <= 0x7FFF) {
            if (last == Run || (last == Literal && last_zero)) return 0;
            expanded += c;
            last = Run;
            ++i;
        } else if ((c & 0x8000) != 0 && c != 0x8000) {
            const int n = c & 0x7FFF;
            if (last == Literal) return 0;
            if (i + 1 + n > available) return -1;
            const byte* words = code + 2 * (i + 1);
            if ((last == Run && load_word(words, false) == 0) || three_zeros(words, n)) return 0;
            last_zero = load_word(words + 2 * (n - 1), false) == 0;
            expanded += n;
            last = Literal;
            i += 1 + n;
        } else {
            return 0; // 0, 2 and 0x8000 are no coder's words
        }
        if (expanded > kWorkWords) return 0;
    }
}

// n words from `from` to `to` (any addresses; apart, or the same when
// reverse), each word's bytes reversed on the way when reverse.
void copy_words(byte* to, const byte* from, int n, bool reverse) noexcept {
    if (!reverse) {
        std::memcpy(to, from, 2u * static_cast<unsigned>(n));
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), v);
    }
#endif
    for (; i < n; ++i) {
        const byte low = from[2 * i], high = from[2 * i + 1];
        to[2 * i] = high;
        to[2 * i + 1] = low;
    }
}

// A ray carried over as its code stands: when the code is what the coder
// gives for the words it stands for (runs of three or more zeros and
// nothing else as runs, no group next to one of its kind, none empty), is
// no longer than the work area and has its header converted with its zero
// words where the stored header has them, then decoding, converting and
// coding again changes the words and nothing else: the code is copied,
// its words put into the destination's order and the header's literal
// words converted. No, with nothing changed, for every other ray (and one
// that goes on past the next input record), which takes the plain way;
// NoRoom when the output has no record left, as the plain way finds.
Carry carry_ray(Walk& w, RayKind kind) noexcept {
    if (kind != RayKind::Eight && kind != RayKind::Sixteen) return Carry::No;
    // Where the plain reader takes the code from.
    std::int32_t record = g_raw.in_record;
    std::int32_t offset = g_raw.in_offset;
    if (offset >= kRecord) {
        ++record;
        offset = kBlockHeader;
    }
    if (record >= w.records) return Carry::No;
    const byte* code = in_record(w, record) + offset;
    const int first = (kRecord - offset) / 2; // the words of the first piece
    int available = first;
    const bool swap_in = byte_action(w.f.read) == 2;
    int groups = 0;
    int expanded = 0;
    int n = scan_code(code, available, swap_in, w.controls, groups, expanded);
    bool gathered = false;
    if (n < 0) {
        // Going on in the next record: both pieces side by side, as much
        // of the second as the control words reach.
        if (record + 1 >= w.records) return Carry::No;
        const byte* next = in_record(w, record + 1) + kBlockHeader;
        constexpr int kNextWords = (kRecord - kBlockHeader) / 2;
        const auto word = [&](int k) {
            return load_word(k < available ? code + 2 * k : next + 2 * (k - available), swap_in);
        };
        int end = 0;
        for (std::uint16_t c; end < available + kNextWords && (c = word(end)) != 1;)
            end += (c & 0x8000) != 0 ? 1 + (c & 0x7FFF) : 1;
        if (end >= available + kNextWords) return Carry::No;
        auto* joined = reinterpret_cast<byte*>(w.coded);
        std::memcpy(joined, code, 2u * static_cast<unsigned>(available));
        std::memcpy(joined + 2 * available, next, 2u * static_cast<unsigned>(end + 1 - available));
        code = joined;
        available = end + 1;
        n = scan_code(code, available, swap_in, w.controls, groups, expanded);
        gathered = true;
    }
    if (n <= 0) return Carry::No;
    constexpr int kHead = kRayHeader / 2;
    if (n > 1 && expanded < kHead) return Carry::No; // converted over zeros, then cut
    // The header's words as stored: those of literal groups, zeros of runs.
    byte stored[kRayHeader] = {};
    byte header[64];
    struct Piece {
        int code_word; // where in the code
        int header_word;
        int words;
    } pieces[kHead];
    int n_pieces = 0;
    if (n > 1) {
        for (int g = 0, at = 0; g < groups && at < kHead; ++g) {
            const std::uint16_t c = load_word(code + 2 * w.controls[g], swap_in);
            const int k = c & 0x7FFF;
            if ((c & 0x8000) != 0) {
                const Piece p{w.controls[g] + 1, at, std::min(k, kHead - at)};
                std::memcpy(stored + 2 * p.header_word, code + 2 * p.code_word,
                            2u * static_cast<unsigned>(p.words));
                pieces[n_pieces++] = p;
            }
            at += k;
        }
        if (w.ray_header.convert(stored, header) != 1) return Carry::No;
        for (int k = 0; k < kHead; ++k)
            if ((load_word(header + 2 * k, false) == 0) != (load_word(stored + 2 * k, false) == 0))
                return Carry::No;
    }
    // Carried: the input moves past the code as the plain reader moves.
    if (gathered) {
        g_raw.in_record = record + 1;
        g_raw.in_offset = kBlockHeader + 2 * (n - first);
    } else {
        g_raw.in_record = record;
        g_raw.in_offset = offset + 2 * n;
    }
    // Straight into the output record when it has the room, else aside
    // and put across records.
    if (g_raw.out_offset >= kRecord && !next_output_record(w)) return Carry::NoRoom;
    const bool direct = g_raw.out_offset + 2 * n <= kRecord;
    if (direct) mark_start(w);
    byte* to = direct ? out_record(w, g_raw.out_record) + g_raw.out_offset : reinterpret_cast<byte*>(w.coded);
    // The bins of a 16-bit ray change order with the control words (an
    // action of 2 reads one side in the other order); 8-bit bins stay.
    const bool swap_controls = swap_in != (byte_action(w.f.write) == 2);
    const bool swap_all = reversed(w, kind);
    if (to != code || swap_all) copy_words(to, code, n, swap_all);
    if (swap_all != swap_controls) {
        for (int g = 0; g < groups; ++g) std::swap(to[2 * w.controls[g]], to[2 * w.controls[g] + 1]);
        std::swap(to[2 * n - 2], to[2 * n - 1]);
    }
    // The converted header over the stored one's literal words (its zero
    // words are zero in both).
    for (const Piece& p : std::span(pieces, static_cast<std::size_t>(n_pieces)))
        std::memcpy(to + 2 * p.code_word, header + 2 * p.header_word, 2u * static_cast<unsigned>(p.words));
    w.length = n;
    if (!direct) return put(w, to, 2u * static_cast<unsigned>(n)) ? Carry::Done : Carry::NoRoom;
    g_raw.out_offset += 2 * n;
    return Carry::Done;
}

// One attempt at a sweep, emptying its first `drop` non-empty rays.
message_code attempt(Walk& w, std::int32_t first_in, std::int32_t first_out, int drop) noexcept {
    g_raw.in_record = first_in;
    g_raw.in_offset = 0;
    g_raw.out_record = first_out;
    g_raw.out_offset = 0;
    w.rays = 0;
    if (first_in >= w.records) return kRayOverread;
    const raw_prod_bhdr b = read_block_header(w, first_in);
    if (b.sweep_number != w.sweep || b.record_number != first_in) return msg::kInconsistentProduct;
    if (first_in > 2) {
        const raw_prod_bhdr before = read_block_header(w, first_in - 1);
        if (before.sweep_number != w.sweep - 1 || before.record_number != first_in - 1)
            return msg::kInconsistentProduct;
    }
    w.current = raw_prod_bhdr{};
    w.current.record_number = static_cast<std::uint16_t>(first_out);
    w.current.sweep_number = static_cast<std::uint16_t>(w.sweep);
    w.current.first_ray_offset = kBlockHeader;
    w.first_set = true;
    write_block_header(w);
    w.touched = std::max(w.touched, first_out);
    g_raw.in_offset = g_raw.out_offset = kBlockHeader;
    const int headers = kDataHeader * w.k;
    if (kBlockHeader + headers > kRecord) return msg::kInconsistentProduct;
    for (int j = 0; j < w.k; ++j) {
        // The writer leaves out the header of a type without data; rays
        // read as headers would be garbled, so such a sweep is refused.
        const byte* head = in_record(w, first_in) + kBlockHeader + kDataHeader * j;
        const int g = static_cast<int>(source_generation(w.f.form));
        ingest_data_header dh{};
        convert_structure(*w.data_header, head, reinterpret_cast<byte*>(&dh), 0, 0, derive(w.f.read), 1);
        const int empty_id = g == 1 ? ZARN_GEN1_ID_OFFSET : 0; // a header of nothing, converted
        if (dh.structure_header.structure_id != empty_id &&
            (dh.structure_header.structure_id != ZARN_ID_INGEST_DATA_HEADER || dh.data_type != w.types[j]))
            return msg::kInconsistentProduct;
        const message_code code = convert_structure(
            *w.data_header, head, out_record(w, first_out) + kBlockHeader + kDataHeader * j, 0, 0, w.f, 1);
        if (code != 1) return code;
    }
    g_raw.in_offset += headers;
    g_raw.out_offset += headers;
    int dropped = 0;
    for (int p = 0; p < w.rays_per_sweep; ++p) {
        for (int j = 0; j < w.k; ++j) {
            if (w.carry && dropped >= drop) {
                const Carry carried = carry_ray(w, w.kinds[j]);
                if (carried == Carry::NoRoom) return kNoFit;
                if (carried == Carry::Done) {
                    ++w.rays;
                    continue;
                }
            }
            // Bins read in the host's order are reversed late, with the code.
            const bool reverse = reversed(w, w.kinds[j]);
            w.late = reverse && byte_action(w.f.read) != 2;
            message_code code = reverse && !w.late ? decode<true>(w) : decode<false>(w);
            if (code != 1) return code;
            if (w.length > 0) {
                if (dropped < drop) {
                    ++dropped;
                    w.length = 0;
                } else if ((code = convert_ray(w, w.kinds[j])) != 1) {
                    return code;
                }
            }
            if (!encode_and_put(w)) return kNoFit;
            ++w.rays;
        }
    }
    if (g_raw.in_offset != kBlockHeader) ++g_raw.in_record;
    if (g_raw.out_offset != kBlockHeader) {
        if (g_raw.out_offset < kRecord) {
            mark_start(w); // the padding begins here
            std::memset(out_record(w, g_raw.out_record) + g_raw.out_offset, 0,
                        static_cast<std::size_t>(kRecord - g_raw.out_offset));
        }
        ++g_raw.out_record;
    }
    g_raw.in_offset = g_raw.out_offset = 0;
    return g_raw.out_record > g_raw.in_record ? kNoFit : 1;
}

message_code sweep_attempts(Walk& w, int sweep, std::int32_t first_in, std::int32_t first_out) noexcept {
    for (int a = 0; a < kAttempts; ++a) {
        if (a > 0) {
            // What the failed attempt wrote is no part of the file.
            const std::int32_t last = std::min(w.touched, w.records - 1);
            if (last >= first_out)
                std::memset(out_record(w, first_out), 0,
                            static_cast<std::size_t>(last - first_out + 1) * kRecord);
        }
        const message_code code = attempt(w, first_in, first_out, a);
        if (code == kNoFit) continue;
        if (code == 1 && a > 0) qor_signal_va(msg::kRawRaysEmptied, 2, sweep, a);
        return code;
    }
    return msg::kInconsistentProduct;
}

message_code walk_sweep(Walk& w, int sweep) noexcept {
    w.sweep = sweep;
    const std::int32_t first_in = g_raw.in_record;
    const std::int32_t first_out = g_raw.out_record;
    w.carry = g_raw_carry;
    message_code code = sweep_attempts(w, sweep, first_in, first_out);
    if (code != 1 && w.carry) {
        // A sweep that fails is walked again the plain way, which leaves
        // in the output what the coder wrote past the code of the ray
        // before the failure, as it always has.
        w.carry = false;
        code = sweep_attempts(w, sweep, first_in, first_out);
    }
    return code;
}

// The records after the last one the sweeps reached stay zero.
message_code clear_rest(Walk& w) noexcept {
    const std::int32_t from = std::max(g_raw.out_record, 2);
    if (from < w.records)
        std::memset(out_record(w, from), 0, static_cast<std::size_t>(w.records - from) * kRecord);
    return 1;
}

} // namespace

message_code raw_walk(const byte* buffer, byte* destination, const Forms& forms, product_hdr& h,
                      std::int64_t bytes) noexcept {
    if (bytes < 3 * kRecord) return kRayOverread;
    Walk& w = g_walk;
    w.in = buffer;
    w.out = destination;
    w.f = forms;
    w.records = static_cast<std::int32_t>(bytes / kRecord);
    w.ray_header.make(table::find("ray_header"), forms);
    const table::Structure* extended[2] = {table::find("extended_header_v0"),
                                           table::find("extended_header_v1")};
    for (int v = 0; v < 2; ++v) {
        w.extended[v].make(extended[v], forms);
        w.extended_size[v] = extended[v]->gen2_size;
    }
    w.data_header = table::find("ingest_data_header");
    const table::Structure* block = table::find("raw_prod_bhdr");
    w.block_write.make(block, derive(forms.write));
    w.block_read.make(block, derive(forms.read));
    w.touched = 0;
    g_raw = RawCursors{};
    g_raw.records = w.records;
    // Every byte of a record the sweeps reach is written; the others are
    // cleared at the end.
    std::memset(destination, 0, 2 * kRecord);

    ingest_header ingest;
    const table::Structure* ih = table::find("ingest_header");
    message_code code = convert_structure(*ih, buffer + kRecord, reinterpret_cast<byte*>(&ingest), 0, 0,
                                          derive(forms.read), 1);
    if (code != 1) return code;
    const task_configuration& task = ingest.task_configuration;
    if (ingest.structure_header.structure_id != ZARN_ID_INGEST_HEADER ||
        ingest.structure_header.byte_count != sizeof(ingest_header) ||
        task.structure_header.structure_id != ZARN_ID_TASK_CONFIGURATION ||
        task.structure_header.byte_count != sizeof(task_configuration))
        return msg::kInconsistentProduct;
    code = convert_structure(*ih, reinterpret_cast<const byte*>(&ingest), destination + kRecord, 0, 0,
                             derive(forms.write), 1);
    if (code != 1) return code;

    const raw_psi_struct& raw = h.product_configuration.product_specific.raw;
    const bool one_sweep = (raw.raw_flags & 1) != 0;
    if (!one_sweep) {
        h.product_configuration.ingest_time = ingest.ingest_configuration.volume_time;
        h.product_configuration.f44 = ingest.ingest_configuration.volume_time;
    }

    const dsp_data_mask& mask = task.task_dsp_info.data_mask;
    w.k = 0;
    for (int t = 0; t < RAW_DATA_TYPES; ++t) {
        if (!lDspMaskTest(&mask, t)) continue;
        if (t == 0) {
            if (mask.word[1] > 1) return msg::kInconsistentProduct;
            w.types[w.k] = t;
            w.kinds[w.k++] = mask.word[1] == 1 ? RayKind::Extended1 : RayKind::Extended0;
            continue;
        }
        const int bits = idata_resolution(t);
        if (bits != 8 && bits != 16) return msg::kInconsistentProduct;
        w.types[w.k] = t;
        w.kinds[w.k++] = bits == 8 ? RayKind::Eight : RayKind::Sixteen;
    }
    if (w.k == 0) return msg::kInconsistentProduct;
    w.rays_per_sweep = static_cast<std::int16_t>(ingest.ingest_configuration.rays_per_sweep);

    g_raw.in_record = g_raw.out_record = 2;
    if (one_sweep) {
        code = walk_sweep(w, static_cast<int>(raw.raw_sweep));
        return code == 1 ? clear_rest(w) : code;
    }
    const int sweeps = static_cast<std::int16_t>(task.task_scan_info.sweep_count);
    for (int s = 1; s <= sweeps && code == 1; ++s) code = walk_sweep(w, s);
    return code == 1 ? clear_rest(w) : code;
}

} // namespace zarn::misc::vcv
