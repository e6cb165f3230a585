// The RAW walk: the data records are rebuilt ray by ray, because a ray's
// run-length code changes length when its words change. A sweep that no
// longer fits the records its input held is tried again with its first
// non-empty rays emptied, and the emptying is reported. The rays'
// conversions are raw_rays.cpp's.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data_types.h"
#include "detail/messages.hpp"
#include "detail/raw_walk.hpp"
#include "dsp_lib.h"
#include "raw_convert_kernels.hpp"
#include "raw_walk_state.hpp"
#include "ray_compression.h"
#include "zarn/common/cpu_features.hpp"

namespace zarn::misc::vcv {

RawCursors g_raw;
bool g_raw_carry = true;

namespace raw {

namespace {

constexpr int kAttempts = 6;
constexpr message_code kNoFit = 0; // an attempt that did not fit

Walk g_walk; // large: one walk at a time

// Copies n 16-bit words from bytes at any address (not overlapping the
// words), each word's bytes reversed on the way; from 8 words on in pieces
// of 8 where the build has SSE2.
void copy_swapped(std::uint16_t* to, const byte* from, int n) noexcept {
    if constexpr (common::kX86Kernels) {
        if (n >= 8) {
            copy_swapped_sse2(to, from, n);
            return;
        }
    }
    for (int i = 0; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, from + 2 * i, 2);
        to[i] = __builtin_bswap16(v);
    }
}

void write_block_header(Walk& w) noexcept {
    w.block_write.convert(reinterpret_cast<const byte*>(&w.current), out_record(w, g_raw.out_record));
}

raw_prod_bhdr read_block_header(const Walk& w, std::int32_t r) noexcept {
    raw_prod_bhdr b{};
    w.block_read.convert(in_record(w, r), reinterpret_cast<byte*>(&b));
    return b;
}

} // namespace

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

namespace {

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

} // namespace raw

message_code raw_walk(const byte* buffer, byte* destination, const Forms& forms, product_hdr& h,
                      std::int64_t bytes) noexcept {
    using namespace raw;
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
