// The conversions of a RAW product's rays in the walk of raw_convert.cpp:
// the plain-field headers converted through moves made once a walk, a
// decoded ray's headers converted, the bytes of 16-bit words reversed, and
// rays whose code the coder would give again carried over as their code
// stands.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "detail/messages.hpp"
#include "raw_convert_kernels.hpp"
#include "raw_walk_state.hpp"
#include "zarn/common/cpu_features.hpp"

namespace zarn::misc::vcv::raw {

void FlatConversion::make(const table::Structure* s, const Forms& f) noexcept {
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
            if (last.width == m.width && last.from + last.bytes == m.from && last.to + last.bytes == m.to) {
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

message_code FlatConversion::convert(const byte* source, byte* destination) const noexcept {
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

// Sixteen words at a time with AVX2, eight with SSE2, where the machine
// has them (the coded rays of 16-bit bins pass here whole).
void swap_words(std::uint16_t* words, int n) noexcept {
    int i = 0;
    if constexpr (common::kX86Kernels) {
        if (n >= 16 && common::cpu_features().avx2) i = swap_words_avx2(words, n);
        i = swap_words_sse2(words, i, n);
    } else {
        for (; i + 4 <= n; i += 4) {
            std::uint64_t v;
            std::memcpy(&v, words + i, 8);
            v = ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
            std::memcpy(words + i, &v, 8);
        }
    }
    for (; i < n; ++i) words[i] = __builtin_bswap16(words[i]);
}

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

namespace {

std::uint16_t load_word(const byte* p, bool swap) noexcept {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return swap ? __builtin_bswap16(v) : v;
}

// Whether n words at p hold three zero words in a row.
bool three_zeros(const byte* p, int n) noexcept {
    int i = 0;
    unsigned run = 0; // zero words just before word i, at most 2
    if constexpr (common::kX86Kernels) {
        if (three_zeros_sse2(p, n, i, run)) return true;
    }
    for (; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        run = v == 0 ? run + 1 : 0;
        if (run == 3) return true;
    }
    return false;
}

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
    if constexpr (common::kX86Kernels) i = copy_reversed_sse2(to, from, n);
    for (; i < n; ++i) {
        const byte low = from[2 * i], high = from[2 * i + 1];
        to[2 * i] = high;
        to[2 * i + 1] = low;
    }
}

} // namespace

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

} // namespace zarn::misc::vcv::raw
