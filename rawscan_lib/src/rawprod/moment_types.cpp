// The moment type table (raw types -1 to 31 with their 8-bit and 16-bit
// data-type codes and names), moment scales, the widening of 8-bit ingest
// data to the 16-bit partner type, and data blocks in the ingest layout.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "data_convert.h"
#include "detail/checks.hpp"
#include "rawprod/raw_product.hpp"
#include "dsp_lib.h"

namespace zarn::rawscan::detail {

namespace {

// Looks up raw moment types by data-type code, and uses that lookup to widen 8-bit data, build
// moment scales and manage dblocks. A dblock holds an ingest data header, a table of 4-byte ray
// pointers and the rays, in its own malloc memory or in a SharedMemory it holds a reference to.
// Rays are appended first; dblock_prepare then widens the codes where asked and sets phidp_half,
// which dblock_get_scale reads. Checks come before walks: widened_code tests the rays that
// widened_bytes and widen then follow unchecked.
constexpr int kDbNull = 34;
constexpr std::size_t kPointerSize = 4;

std::int16_t ihdr_i16(const unsigned char* data, L::At<std::int16_t> at) noexcept {
    return get<std::int16_t>(data, at);
}
std::int32_t ihdr_bytes(const unsigned char* data) noexcept {
    return get<std::int32_t>(data, L::structure_header.byte_count);
}

} // namespace

// Type t sits in row t + 1, so type -1 is row 0 and type 31 is row 32. The second assertion holds
// the table to that order.
const TypeRow& type_row(int type) noexcept {
    RAWSCAN_ASSERT(type >= -1 && type <= 31);
    const TypeRow& row = kTypeTable[type + 1];
    RAWSCAN_ASSERT(row.type == type);
    return row;
}

// Returns the first match in the column of the given width; a bits value other than 8 selects the
// 16-bit column. Code 34 gives type 0 at either width. The search starts at row 2, which is type
// 1, and -1 means that no type has the code.
int type_from_code(int code, int bits) noexcept {
    if (code == kDbNull) return 0;
    for (int i = 2; i < kTypeRows; ++i)
        if ((bits == 8 ? kTypeTable[i].code8 : kTypeTable[i].code16) == code) return kTypeTable[i].type;
    return -1;
}

// Widening ----------------------------------------------------------------------

namespace {

// True when the header, pointer table and every ray lie inside ibytes.
bool fits(const unsigned char* in, int bytes_per_bin) noexcept {
    const std::int32_t ibytes = ihdr_bytes(in);
    const int irtotl = ihdr_i16(in, L::ingest_data_header.ray_slots);
    // Negative byte counts and slot counts must be refused here, before the casts to std::size_t
    // turn them into huge lengths.
    if (ibytes < static_cast<std::int32_t>(L::ingest_data_header.kSize) || irtotl < 0) return false;
    const std::size_t total = static_cast<std::size_t>(ibytes);
    const std::size_t table = L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(irtotl);
    if (table > total) return false;
    // Ray pointers are 1-based offsets into this area behind the table: 1 is its first byte, and 0
    // marks a slot without a ray.
    const std::size_t area = total - table;
    for (int j = 0; j < irtotl; ++j) {
        const auto p = get<std::int32_t>(in, L::ingest_data_header.kSize + kPointerSize * j);
        if (p == 0) continue;
        // The ray header must lie inside the area before its bin count is read. Testing p < 0
        // first keeps a negative p out of the unsigned sum.
        if (p < 0 || static_cast<std::size_t>(p - 1) + L::ray_header.kSize > area) return false;
        const int bins = get<std::int16_t>(in, table + (p - 1) + L::ray_header.bin_count.offset);
        if (bins < 0) return false;
        const std::size_t end = static_cast<std::size_t>(p - 1) + L::ray_header.kSize +
                                static_cast<std::size_t>(bins) * static_cast<std::size_t>(bytes_per_bin);
        if (end > area) return false;
    }
    return true;
}

// The length of the widened copy of checked 8-bit data; 0 when it would
// pass the 32-bit byte count.
std::size_t widened_bytes(const unsigned char* in) noexcept {
    // Adds up slot by slot what widen writes, so the two loops must change together. A ray of 101
    // bins takes its header plus 202 bytes, without padding.
    const int irtotl = ihdr_i16(in, L::ingest_data_header.ray_slots);
    const std::size_t table = L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(irtotl);
    std::size_t out_bytes = table;
    for (int j = 0; j < irtotl; ++j) {
        const auto p = get<std::int32_t>(in, L::ingest_data_header.kSize + kPointerSize * j);
        if (p == 0) continue;
        const int bins = get<std::int16_t>(in, table + (p - 1) + L::ray_header.bin_count.offset);
        out_bytes += L::ray_header.kSize + 2 * static_cast<std::size_t>(bins);
    }
    // The table alone makes a real length non-zero, which leaves 0 free to mean too long.
    return out_bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ? 0 : out_bytes;
}

// The 16-bit code of checked 8-bit data to widen, or 0 when it is not
// widened (16-bit data, or data of code 0 as they are) or cannot be
// (-1: bad bit count, unknown type, rays outside the data).
int widened_code(const unsigned char* in) noexcept {
    const int bits = get<std::int16_t>(in, L::ingest_data_header.bits_per_bin);
    const int code = get<std::uint16_t>(in, L::ingest_data_header.data_type);
    if (bits != 8 && bits != 16) return -1;
    if (bits == 16 || code == 0) return 0;
    const int type = type_from_code(code, 8);
    // Type 0 is refused along with unknown codes, so code 34 is not widened.
    if (type <= 0 || !fits(in, 1)) return -1;
    return type_row(type).code16;
}

} // namespace

namespace {

// The widened copy of checked 8-bit data, in memory of allocate(bytes);
// nullptr when memory runs out.
template <class Allocate>
unsigned char* widen(const unsigned char* in, int code8, int code16, unsigned char* ihdr,
                     Allocate&& allocate) noexcept {
    // Packs the rays behind each other in slot order, whatever their order in the input. The
    // nullptr returns come before ihdr is used, so a failure leaves the ingest header as it was.
    const int irtotl = ihdr_i16(in, L::ingest_data_header.ray_slots);
    const std::size_t table = L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(irtotl);

    // The widened length, known before anything is written.
    const std::size_t out_bytes = widened_bytes(in);
    if (out_bytes == 0) return nullptr;
    auto* out = allocate(out_bytes);
    if (out == nullptr) return nullptr;

    Widening w;
    widening_for(code8, code16, ihdr, w);
    std::memcpy(out, in, L::ingest_data_header.kSize);
    put<std::int32_t>(out, L::structure_header.byte_count, static_cast<std::int32_t>(out_bytes));
    put<std::int16_t>(out, L::ingest_data_header.bits_per_bin, 16);
    put<std::uint16_t>(out, L::ingest_data_header.data_type, static_cast<std::uint16_t>(code16));
    std::size_t length = 0; // of the new ray area
    for (int j = 0; j < irtotl; ++j) {
        const auto p = get<std::int32_t>(in, L::ingest_data_header.kSize + kPointerSize * j);
        if (p == 0) {
            put<std::int32_t>(out, L::ingest_data_header.kSize + kPointerSize * j, 0);
            continue;
        }
        // Pointers are rebuilt because widened rays push the later ones back. With 100 bins in
        // slots 0 and 2 and nothing in slot 1, they become 1, 0 and 1 + ray header size + 200.
        put<std::int32_t>(out, L::ingest_data_header.kSize + kPointerSize * j,
                          static_cast<std::int32_t>(length + 1));
        const unsigned char* ray_in = in + table + (p - 1);
        unsigned char* ray_out = out + table + length;
        std::memcpy(ray_out, ray_in, L::ray_header.kSize);
        const int bins = get<std::int16_t>(ray_in, L::ray_header.bin_count.offset);
        widen_bins(w, ray_in + L::ray_header.kSize, ray_out + L::ray_header.kSize, bins);
        length += L::ray_header.kSize + 2 * static_cast<std::size_t>(bins);
    }
    widen_mask(w, ihdr);
    return out;
}

} // namespace

} // namespace zarn::rawscan::detail

namespace detail = zarn::rawscan::detail;
namespace L = zarn::layout;
using namespace detail::records;

// Returns nullptr when the data cannot be widened, the data pointer itself when there is nothing
// to widen, or a new malloc block that the caller must free. The caller therefore has to compare
// the result with data before freeing it. The length is taken from the byte count in the data's
// own header.
extern "C" void* ingest_to_16bit(const void* data, void* ingest_hdr) noexcept {
    if (data == nullptr || ingest_hdr == nullptr) return nullptr;
    const auto* in = static_cast<const unsigned char*>(data);
    const int code16 = detail::widened_code(in);
    if (code16 < 0) return nullptr;
    if (code16 == 0) return const_cast<void*>(data);
    return detail::widen(in, detail::get<std::uint16_t>(in, L::ingest_data_header.data_type), code16,
                         static_cast<unsigned char*>(ingest_hdr),
                         [](std::size_t bytes) { return static_cast<unsigned char*>(std::malloc(bytes)); });
}

// Fills scale for codes of the type stored in bin_format; a format other than BITS_16 counts as
// 8-bit. Gain and offset are computed from the code of the chosen width, so one type can scale
// differently in the two widths.
extern "C" rmoment_scale* get_descriptor(rmoment_scale* scale, int type, int bin_format,
                                         const data_convert* convert) noexcept {
    if (scale == nullptr) return nullptr;
    const detail::TypeRow& row = detail::type_row(type);
    const bool wide = bin_format == BITS_16;
    const int code = wide ? row.code16 : row.code8;
    std::memset(scale, 0, sizeof *scale);
    scale->bin_format = bin_format;
    scale->max_code = wide ? 65535 : 255;
    // Code 0 is both the threshold and the no-data code, so values start at 1.
    scale->min_code = 1;
    scale->gain = fDataScalePerBit(code, convert);
    scale->offset = fDataStartValue(code, convert);
    scale->threshold_code = 0;
    scale->nodata_code = 0;
    scale->cyclic = type == detail::kTypeVelocity || type == detail::kTypePhiDp ? 1 : 0;
    detail::clear_scale_thresholds(*scale);
    return scale;
}

// Data blocks --------------------------------------------------------------------

namespace zarn::rawscan::detail {

namespace {

// The block's type and sweep from its header, and its ray count from its
// pointer table when it has one (rest: the table and rays); false when
// the header's code has no raw type of its width.
bool describe_block(dblock* block, const unsigned char* header, const unsigned char* rest) noexcept {
    // The block is written to after the type is known, so false leaves it untouched.
    const int bits = get<std::int16_t>(header, L::ingest_data_header.bits_per_bin);
    const int type =
        type_from_code(get<std::uint16_t>(header, L::ingest_data_header.data_type), bits == 8 ? 8 : 16);
    if (type < 0) return false;
    block->type = type;
    // The header counts sweeps from 1, the block from 0.
    block->sweep = get<std::int16_t>(header, L::ingest_data_header.sweep_number) - 1;
    if (rest != nullptr) {
        const int irtotl = get<std::int16_t>(header, L::ingest_data_header.ray_slots);
        // Scans back from the last slot, so ray_count also covers empty slots in between: pointers
        // 1, 0, 900, 0 give 3. rest starts at the table, hence no header size in the offset.
        for (int j = irtotl; j > 0; --j)
            if (get<std::int32_t>(rest, kPointerSize * (j - 1)) != 0) {
                block->ray_count = j;
                break;
            }
    }
    return true;
}

} // namespace

namespace {

// Room for the block's data to grow to bytes (at least). Data in a
// sweep's memory moves to an allocation of its own. False, the block
// unchanged, when memory runs out.
bool grow_block(dblock* block, std::size_t bytes) noexcept {
    if (block->memory == nullptr) {
        // realloc keeps the old allocation when it fails, so block->data is replaced after the
        // test.
        auto* grown = static_cast<unsigned char*>(std::realloc(block->data, bytes));
        if (grown == nullptr) return false;
        block->data = grown;
    } else {
        auto* own = static_cast<unsigned char*>(std::malloc(bytes));
        if (own == nullptr) return false;
        // The copy must precede unref, which may let the sweep's memory go. It carries data_size
        // bytes; anything written beyond them is not taken along.
        std::memcpy(own, block->data, block->data_size);
        SharedMemory::unref(block->memory);
        block->memory = nullptr;
        block->data = own;
    }
    block->capacity = bytes;
    return true;
}

// Lets the block's data go: its sweep's memory, or its own allocation.
void release_data(dblock* block) noexcept {
    // data, data_size and capacity keep their old values, so the caller must replace them or
    // delete the block straight after.
    if (block->memory != nullptr)
        SharedMemory::unref(block->memory);
    else if (block->data_size != 0)
        std::free(block->data);
    block->memory = nullptr;
}

} // namespace

// Moves the block into memory taken from m and holds a reference to m while the data lives there.
// take comes before release_data, so false leaves the block with its old data.
bool dblock_move_to(dblock* block, SharedMemory* m, std::size_t capacity) noexcept {
    RAWSCAN_ASSERT(block != nullptr && m != nullptr && capacity >= block->data_size);
    unsigned char* to = m->take(capacity);
    if (to == nullptr) return false;
    std::memcpy(to, block->data, block->data_size);
    release_data(block);
    block->data = to;
    block->capacity = capacity;
    block->memory = m->ref();
    return true;
}

// Copies the header and, if given, the pointer table and rays in rest; nullptr means a code
// without a raw type or no memory. With rest, the header's byte count must equal rest_len plus the
// header size. Without it, data_size covers the header alone until dblock_append_ray extends it.
dblock* dblock_new_from_ihdr(const unsigned char* header, const unsigned char* rest,
                             std::size_t rest_len) noexcept {
    const int bits = get<std::int16_t>(header, L::ingest_data_header.bits_per_bin);
    const int type =
        type_from_code(get<std::uint16_t>(header, L::ingest_data_header.data_type), bits == 8 ? 8 : 16);
    if (type < 0) return nullptr;
    const int irtotl = get<std::int16_t>(header, L::ingest_data_header.ray_slots);
    RAWSCAN_ASSERT(irtotl >= 0);
    const bool with_rest = rest != nullptr && rest_len != 0;
    if (with_rest) {
        RAWSCAN_ASSERT(static_cast<std::size_t>(ihdr_bytes(header)) ==
                       rest_len + L::ingest_data_header.kSize);
        RAWSCAN_ASSERT(rest_len >= kPointerSize * static_cast<std::size_t>(irtotl));
    }
    auto* block = new (std::nothrow) dblock;
    if (block == nullptr) return nullptr;
    block->data_size = L::ingest_data_header.kSize + (with_rest ? rest_len : 0);
    block->data = static_cast<unsigned char*>(std::malloc(block->data_size));
    block->capacity = block->data_size;
    if (block->data == nullptr) {
        delete block;
        return nullptr;
    }
    std::memcpy(block->data, header, L::ingest_data_header.kSize);
    if (with_rest) std::memcpy(block->data + L::ingest_data_header.kSize, rest, rest_len);
    // The result can be ignored, as the same type lookup succeeded above.
    describe_block(block, header, with_rest ? rest : nullptr);
    return block;
}

// Uses data in place. With memory the block takes a reference to it; without, the block takes data
// over and later hands it to realloc or free, so it must come from malloc.
dblock* dblock_new_from_file(unsigned char* data, std::size_t capacity, SharedMemory* memory) noexcept {
    const std::size_t bytes = static_cast<std::size_t>(ihdr_bytes(data));
    RAWSCAN_ASSERT(bytes >= L::ingest_data_header.kSize && bytes <= capacity);
    RAWSCAN_ASSERT(bytes - L::ingest_data_header.kSize >=
                   kPointerSize *
                       static_cast<std::size_t>(get<std::int16_t>(data, L::ingest_data_header.ray_slots)));
    auto* block = new (std::nothrow) dblock;
    if (block == nullptr) return nullptr;
    if (!describe_block(block, data,
                        bytes > L::ingest_data_header.kSize ? data + L::ingest_data_header.kSize : nullptr)) {
        // data is not attached yet, so on failure it stays with the caller.
        delete block;
        return nullptr;
    }
    block->data = data;
    block->data_size = bytes;
    block->capacity = capacity;
    if (memory != nullptr) block->memory = memory->ref();
    return block;
}

// Returns 0 when the ray is in, 1 when the slots are used up and 2 when memory runs out. A null
// ray_in or a ray without bins still uses a slot, with pointer 0. ray_in may be the address from
// dblock_ray_room; the ray is then not copied.
int dblock_append_ray(dblock* block, const unsigned char* ray_in) noexcept {
    RAWSCAN_ASSERT(block != nullptr);
    const int irtotl = get<std::int16_t>(block->data, L::ingest_data_header.ray_slots);
    if (block->ray_count >= irtotl) return 1;
    const std::size_t table = L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(irtotl);
    const int bins = ray_in != nullptr ? get<std::int16_t>(ray_in, L::ray_header.bin_count.offset) : 0;
    const std::size_t bytes_per_bin =
        get<std::int16_t>(block->data, L::ingest_data_header.bits_per_bin) == 16 ? 2 : 1;
    // The bin count is rounded up to even in both widths: 101 bins take 102 bytes at 8 bits and
    // 204 at 16 bits.
    const std::size_t size =
        bins > 0
            ? L::ray_header.kSize + ((static_cast<std::size_t>(bins) + 1) & ~std::size_t{1}) * bytes_per_bin
            : 0;
    // append_offset is the 1-based pointer of the next ray, so need is the data's length once this
    // ray is in. It spans the pointer table even for an empty ray.
    const std::size_t need = table + static_cast<std::size_t>(block->append_offset - 1) + size;
    if (need > block->data_size) {
        // Rays are appended one at a time: the room grows geometrically.
        if (need > block->capacity && !grow_block(block, std::max(need, block->capacity * 2)) &&
            !grow_block(block, need))
            return 2;
        // New bytes start at 0; those the ray fills are written once.
        const std::size_t at = table + static_cast<std::size_t>(block->append_offset - 1);
        // In a block that holds just its header, the gap up to at is the pointer table: 1440 bytes
        // for 360 slots. The ray's own bytes are skipped, which preserves a ray already unpacked
        // there.
        const std::size_t from = size != 0 ? std::max(at, block->data_size) : need;
        std::memset(block->data + block->data_size, 0, from - block->data_size);
        const std::size_t filled = at + L::ray_header.kSize + static_cast<std::size_t>(bins) * bytes_per_bin;
        if (size != 0 && need > filled) std::memset(block->data + filled, 0, need - filled);
        block->data_size = need;
    }
    const std::size_t slot =
        L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(block->ray_count);
    // An empty ray counts in ray_count but leaves append_offset and the header's rays_present
    // alone.
    if (size == 0) {
        put<std::int32_t>(block->data, slot, 0);
        ++block->ray_count;
        return 0;
    }
    put<std::int32_t>(block->data, slot, block->append_offset);
    unsigned char* to = block->data + table + (block->append_offset - 1);
    if (to != ray_in) // else unpacked in place
        std::memcpy(to, ray_in, L::ray_header.kSize + static_cast<std::size_t>(bins) * bytes_per_bin);
    block->append_offset += static_cast<std::int32_t>(size);
    ++block->ray_count;
    put<std::int32_t>(block->data, L::structure_header.byte_count,
                      static_cast<std::int32_t>(block->data_size));
    put<std::int16_t>(
        block->data, L::ingest_data_header.rays_present,
        static_cast<std::int16_t>(get<std::int16_t>(block->data, L::ingest_data_header.rays_present) + 1));
    return 0;
}

// Gives the address where the next ray will lie, for unpacking it there before dblock_append_ray.
// bytes should cover the ray header and the bin count rounded up to even; with less, the append
// may grow the block and leave the address stale. data_size is left to the append.
unsigned char* dblock_ray_room(dblock* block, std::size_t bytes) noexcept {
    RAWSCAN_ASSERT(block != nullptr);
    const int irtotl = get<std::int16_t>(block->data, L::ingest_data_header.ray_slots);
    const std::size_t at = L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(irtotl) +
                           static_cast<std::size_t>(block->append_offset - 1);
    if (at + bytes > block->capacity && !grow_block(block, std::max(at + bytes, block->capacity * 2)) &&
        !grow_block(block, at + bytes))
        return nullptr;
    return block->data + at;
}

// Grows to exactly bytes, without the doubling of the append path.
bool dblock_reserve(dblock* block, std::size_t bytes) noexcept {
    RAWSCAN_ASSERT(block != nullptr);
    return bytes <= block->capacity || grow_block(block, bytes);
}

int dblock_delete(dblock* block) noexcept {
    if (block == nullptr) return 1;
    release_data(block);
    delete block;
    return 0;
}

// This is the header's number of slots, not block->ray_count, so unfilled slots are included.
int dblock_get_ray_count(const dblock* block) noexcept {
    RAWSCAN_ASSERT(block != nullptr);
    return get<std::int16_t>(block->data, L::ingest_data_header.ray_slots);
}

// Gives the length dblock_prepare will ask of memory->take, or 0 when it will make no widened
// copy.
std::size_t dblock_widened_bytes(const dblock* block) noexcept {
    RAWSCAN_ASSERT(block != nullptr);
    if (block->to_16bit == 0 || widened_code(block->data) <= 0) return 0;
    return widened_bytes(block->data);
}

// Returns 1 when widening was asked for but did not happen, which includes 8-bit data of code 0.
// The block then keeps its data, and phidp_half and the flags are still set.
int dblock_prepare(dblock* block, unsigned char* ihdr, SharedMemory* memory) noexcept {
    RAWSCAN_ASSERT(block != nullptr && ihdr != nullptr);
    int status = 0;
    block->phidp_half = 0;
    if (block->to_16bit != 0 && get<std::int16_t>(block->data, L::ingest_data_header.bits_per_bin) != 16) {
        // Widened into the sweep's memory when it has the room.
        const int code16 = widened_code(block->data);
        bool in_memory = false;
        void* wide =
            code16 < 0 ? nullptr
            : code16 == 0
                ? block->data
                : widen(block->data, get<std::uint16_t>(block->data, L::ingest_data_header.data_type), code16,
                        ihdr, [&](std::size_t bytes) {
                            // Without room in the sweep's memory the copy goes to malloc;
                            // in_memory records which of the two holds it.
                            unsigned char* to = memory != nullptr ? memory->take(bytes) : nullptr;
                            in_memory = to != nullptr;
                            return to != nullptr ? to : static_cast<unsigned char*>(std::malloc(bytes));
                        });
        if (wide != nullptr && wide != block->data) {
            // The old data can go now that widen has read it. data_size is then taken from the
            // byte count widen wrote.
            release_data(block);
            block->data = static_cast<unsigned char*>(wide);
            block->data_size = static_cast<std::size_t>(ihdr_bytes(block->data));
            block->capacity = block->data_size;
            if (in_memory) block->memory = memory->ref();
            block->phidp_half = 1;
        } else {
            status = 1;
        }
    }
    // For data not widened here the ingest header decides. A phase word of 0x1000 sets phidp_half;
    // 0x3000 leaves it at 0 unless bit 16 of the recorded mask is set.
    if (block->phidp_half == 0) {
        dsp_data_mask recorded;
        std::memcpy(&recorded, ihdr + kIngestTask.task_dsp_info.start_mask.offset, sizeof recorded);
        const auto phase = get<std::uint16_t>(ihdr, L::ingest_header.gparm.word[30]);
        if (lDspMaskTest(&recorded, 16) || (phase & 0x3000) != 0x3000) block->phidp_half = 1;
    }
    put<std::int16_t>(block->data, L::structure_header.flags, 1);
    return status;
}

// Needs the header alone: unlike widened_code it does not check the rays, and it gives 0 instead
// of -1 for an unknown code.
int widened_code16(const unsigned char* h) noexcept {
    const int code = get<std::uint16_t>(h, L::ingest_data_header.data_type);
    if (get<std::int16_t>(h, L::ingest_data_header.bits_per_bin) != 8 || code == 0) return 0;
    const int type = type_from_code(code, 8);
    return type > 0 ? type_row(type).code16 : 0;
}

// Repeats what follows a successful widening in dblock_prepare without converting bins, so the
// caller must have widened them with the same w.
void dblock_prepare_widened(dblock* block, const Widening& w, unsigned char* ihdr) noexcept {
    RAWSCAN_ASSERT(block != nullptr && ihdr != nullptr);
    widen_mask(w, ihdr);
    block->phidp_half = 1;
    put<std::int16_t>(block->data, L::structure_header.flags, 1);
}

// Call this after dblock_prepare or dblock_prepare_widened, which settle phidp_half. task must
// point to a task configuration; it is not tested for null.
rmoment_scale* dblock_get_scale(const dblock* block, const unsigned char* task,
                                rmoment_scale* scale) noexcept {
    if (block == nullptr || block->data == nullptr || scale == nullptr) return nullptr;
    data_convert convert;
    FillDataConvert(&convert, get<std::int32_t>(task, L::task_configuration.task_dsp_info.prf.offset),
                    get<std::uint16_t>(task, L::task_configuration.task_dsp_info.dual_prf.offset),
                    get<std::int32_t>(task, L::task_configuration.task_misc_info.wavelength.offset),
                    get<std::uint16_t>(task, L::task_configuration.task_misc_info.mode_word.offset), 0);
    const int bits = get<std::int16_t>(block->data, L::ingest_data_header.bits_per_bin);
    get_descriptor(scale, block->type, bits == 8 ? BITS_8 : BITS_16, &convert);
    // The half range ends in the middle of the codes: 65535 becomes 32768, and 255 becomes 128.
    if (block->phidp_half != 0 && block->type == kTypePhiDp)
        scale->max_code = static_cast<std::uint16_t>(scale->max_code / 2 + 1);
    return scale;
}

namespace {
template <class T>
int three_way(T a, T b) noexcept {
    // Comparing instead of subtracting avoids overflow for values far apart.
    return a < b ? -1 : a > b ? 1 : 0;
}
} // namespace

int block_code_compare(const void* a, const void* b) noexcept {
    return three_way(static_cast<const BlockCode*>(a)->code, static_cast<const BlockCode*>(b)->code);
}

// Microseconds decide between equal seconds: 10 s and 900000 sorts before 11 s and 0.
int sweep_time_compare(const void* a, const void* b) noexcept {
    const auto* x = static_cast<const SweepTime*>(a);
    const auto* y = static_cast<const SweepTime*>(b);
    if (const int c = three_way(x->seconds, y->seconds); c != 0) return c;
    return three_way(x->microseconds, y->microseconds);
}

} // namespace zarn::rawscan::detail
