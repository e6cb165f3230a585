// The RAW product side of the library shared by its sources: the moment
// type table, data blocks (one moment of one sweep in the ingest layout),
// raw product groups with their headers, and the header mapping used by
// the readers and the writer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <sys/time.h>
#include <vector>

#include "detail/build_rules.hpp"
#include "detail/records.hpp"
#include "detail/shared_memory.hpp"
#include "rawscan_io.h"

namespace zarn::rawscan::detail {

constexpr int kTypeVelocity = 9;

// The row of a raw type, -1 to 31 (another is a programming error).
const TypeRow& type_row(int type) noexcept;
// The raw type holding code in the 8-bit (bits 8) or 16-bit column: code 34
// gives 0, others are looked for from type 1 up; -1 when no row has it.
int type_from_code(int code, int bits) noexcept;

// One moment of one sweep, holding the data of an ingest data file.
struct dblock {
    std::int32_t type = 0;
    std::int32_t sweep = 0;
    std::int32_t ray_count = 0;
    std::int32_t append_offset = 1;
    std::size_t data_size = 0; // bytes in use, the block's ibytes
    std::size_t capacity = 0;  // bytes allocated
    std::int32_t to_16bit = 0;
    std::int32_t phidp_half = 0;
    unsigned char* data = nullptr;  // malloc'd, or in memory
    SharedMemory* memory = nullptr; // the sweep's memory data lies in (one hold), or nullptr
};

// Moves a block's data (capacity bytes of room) into memory taken from m,
// which the block then holds; false, the block unchanged, when m has not
// the room.
bool dblock_move_to(dblock* block, SharedMemory* m, std::size_t capacity) noexcept;

// A block from a 76-byte ingest data header and, when rest is given, the
// remainder of its file (rest_len + 76 must equal ibytes, rest_len hold the
// pointer table: programming errors otherwise). nullptr when memory runs out
// or the header's code has no raw type of its width.
dblock* dblock_new_from_ihdr(const unsigned char* header, const unsigned char* rest,
                             std::size_t rest_len) noexcept;
// A block of a whole ingest data file, checked (data: capacity bytes,
// ibytes of them in use, malloc'd or in memory), that takes the data (or a
// hold on memory); nullptr when memory runs out or the header's code has
// no raw type of its width (data then stays the caller's).
dblock* dblock_new_from_file(unsigned char* data, std::size_t capacity, SharedMemory* memory) noexcept;
// 0 stored, 1 the block is full, 2 out of memory (block unchanged).
int dblock_append_ray(dblock* block, const unsigned char* ray) noexcept;
// Where the next ray's record goes, with room for bytes there (the block
// may move); a record unpacked there is appended in place. nullptr when
// memory runs out (the block unchanged).
unsigned char* dblock_ray_room(dblock* block, std::size_t bytes) noexcept;
// Room for a block's data to grow to bytes without moving; false (the
// block unchanged) when memory runs out.
bool dblock_reserve(dblock* block, std::size_t bytes) noexcept;
// 0, or 1 for nullptr.
int dblock_delete(dblock* block) noexcept;
int dblock_get_ray_count(const dblock* block) noexcept;
// The bytes a read block takes widened when widening is asked for and
// possible, else 0.
std::size_t dblock_widened_bytes(const dblock* block) noexcept;
// Readies a read block, widened into room of memory when it has it (else
// into an allocation of its own); 0, or 1 when widening was asked for and
// failed (the block then stays as it was).
int dblock_prepare(dblock* block, unsigned char* ingest_hdr, SharedMemory* memory = nullptr) noexcept;
// How the 8-bit codes of a moment widen to the codes of its 16-bit partner
// under a task: along a line, along a line rounded down, or through the
// table of the 256 codes' results (code 0 stays 0); and for the AVX2
// kernel, when not along a line, maybe along a line rounded down in fixed
// point.
struct Widening {
    enum Kind { kStraight, kRounded, kTable };
    Kind kind = kTable;
    int code8 = 0;
    int code16 = 0;
    std::uint16_t base = 0, step = 0; // kStraight
    float line_a = 0, line_b = 0;     // kRounded
    // When fixed: code v widens to whole * v + ((offset + part * v) >> 16)
    // modulo 2^16, the sum in 32 bits.
    bool fixed = false;
    std::uint16_t fixed_whole = 0;
    std::int16_t fixed_part = 0;
    std::uint32_t fixed_offset = 0;
    std::uint16_t table[256] = {};
    // What the codes' conversion depends on: the task's PRF, multi-PRF
    // code, wavelength and mode word.
    std::int32_t prf = 0, wavelength = 0;
    std::uint16_t dual_prf = 0, mode_word = 0;
    // The table's low and high bytes apart (AVX-512 kernel).
    alignas(64) unsigned char low[256] = {};
    alignas(64) unsigned char high[256] = {};
};
// The widening of data-type code code8 to code16 under the ingest header's
// task. True.
bool widening_for(int code8, int code16, const unsigned char* ingest_hdr, Widening& w) noexcept;
// The ways of widening a table of the 256 codes' results (w.table, code 0
// giving 0) along: the rest of w made as widening_for makes it.
void widening_along(Widening& w) noexcept;
// The widening of code8 to code16 under the ingest header's task from
// those found before (known), else found and kept there (the elements stay
// in place); nullptr when memory runs out.
const Widening* widening_for(std::deque<Widening>& known, int code8, int code16,
                             const unsigned char* ingest_hdr) noexcept;
// The ways of widening bins: the line or table of the widening (SSE2
// where there is SSE2, or its lines with AVX2), or every widening through
// its table with AVX-512 VBMI.
enum class WidenKernel { kLines, kAvx2, kAvx512Table };
inline constexpr WidenKernel kWidenKernels[] = {WidenKernel::kLines, WidenKernel::kAvx2,
                                                WidenKernel::kAvx512Table};
// Null where this build and processor run kernel, else why not.
const char* why_not(WidenKernel kernel) noexcept;
// The fastest kernel that runs here, found once.
WidenKernel best_widen_kernel() noexcept;
// bins 8-bit codes at in widened into out, with kernel (which must run
// here) or the best one.
void widen_bins(WidenKernel kernel, const Widening& w, const unsigned char* in, unsigned char* out,
                int bins) noexcept;
void widen_bins(const Widening& w, const unsigned char* in, unsigned char* out, int bins) noexcept;
// The ingest header's data mask, which then names the 16-bit code instead.
void widen_mask(const Widening& w, unsigned char* ingest_hdr) noexcept;
// The 16-bit code that the moment of an 8-bit data header widens to; 0
// when its data stay as they are or cannot widen.
int widened_code16(const unsigned char* data_header) noexcept;
// A block whose data were widened as they were read: readied as
// dblock_prepare readies the blocks it widens.
void dblock_prepare_widened(dblock* block, const Widening& w, unsigned char* ingest_hdr) noexcept;

// The scale of the block's moment under a task configuration (2612 bytes).
rmoment_scale* dblock_get_scale(const dblock* block, const unsigned char* task,
                                rmoment_scale* scale) noexcept;

// Sort records and three-way orders.
struct BlockCode {
    std::int32_t position;
    std::int32_t code;
};
struct SweepTime {
    const rsweep* sweep;
    std::int64_t seconds;
    std::int64_t microseconds;
};
int block_code_compare(const void* a, const void* b) noexcept;
int sweep_time_compare(const void* a, const void* b) noexcept;

// A moment's output code for each of its stored codes, kept by a group
// for its later sweeps with what the codes depend on.
struct CodeTable {
    int moment = -1;
    int code = 0;
    rmoment_scale own{};       // the moment's scale
    rmoment_scale raw{};       // the RAW scale written
    std::int32_t task[4] = {}; // PRF, multi-PRF code, wavelength, polarization
    std::vector<std::uint16_t> out;
    // The codes that do not come out as they are; many is set when there
    // are too many to patch into a copy, or the width changes.
    std::vector<std::uint16_t> changed;
    bool many = true;
    // The table of 8-bit codes written in 16 bits as a widening, for its
    // kernels; nullptr for others, and where code 0 does not give 0.
    std::unique_ptr<Widening> widening;
};

// The ways of copying the codes of a moment whose table changes a few
// (CodeTable::many false) with those changed: compares of a few codes a
// step (SSE2 where there is SSE2), or of 32 bytes with AVX2.
enum class PatchKernel { kWords, kAvx2 };
inline constexpr PatchKernel kPatchKernels[] = {PatchKernel::kWords, PatchKernel::kAvx2};
// Null where this build and processor run kernel, else why not.
const char* why_not(PatchKernel kernel) noexcept;
// count codes at in, each through table (which changes at most 8), into
// out (as many codes of the same width); kernel must run here.
void patch_codes(PatchKernel kernel, const std::uint8_t* in, unsigned char* out, int count,
                 const CodeTable& table) noexcept;
void patch_codes(PatchKernel kernel, const std::uint16_t* in, unsigned char* out, int count,
                 const CodeTable& table) noexcept;

class SweepBlocks;

// One raw product group being written.
struct data_scan {
    timeval first_sweep_time{0, 0};
    timeval last_sweep_time{0, 0};
    std::uint64_t sweep_count = 0;
    int bin_format = BITS_8;
    sweepconf* sweep_conf = nullptr; // one reference
    unsigned char ingest_hdr[L::ingest_header.kSize] = {};
    int moment_count = 0;
    int raw_types[34] = {};
    std::vector<std::vector<dblock*>> blocks;
    // Beside blocks[q]: the rays of a sweep written straight from the
    // scan (its blocks then hold their data headers alone), or nullptr
    // where the blocks hold the rays. May be shorter than blocks.
    std::vector<SweepBlocks*> rays;
    std::deque<CodeTable> code_tables; // stays in place as it grows

    data_scan() = default;
    ~data_scan();
    data_scan(const data_scan&) = delete;
    data_scan& operator=(const data_scan&) = delete;
};

// A group for its first sweep (whose configuration holds one ray
// configuration), its ingest header derived from the configuration;
// nullptr when memory runs out.
data_scan* data_scan_new(const rsweep* sweep, int bin_format) noexcept;
// Releases every group of a writer's list (each its configuration
// reference and its blocks), then empties the list.
void data_scan_group_free(std::vector<data_scan*>& groups) noexcept;
// Derives the ingest header fields from the configuration (done by
// data_scan_new).
void ingest_header_set(data_scan* group, const sweepconf* sc, const rayconf* rc, int bin_format) noexcept;
// Writes the scan's identity into the group's ingest header; letter -1 or
// 0 to 24. 0.
int data_scan_finalize(data_scan* group, const ::rawscan* scan, int letter) noexcept;
// Appends the blocks of one sweep (the index-th of the group) to the
// group, a block per moment of its ray configuration. 0 (a sweep that
// cannot be added is left out, as it would be with its rays copied).
// With from_scan, a sweep whose moments take their codes from the rays'
// codes keeps them in the scan: its blocks get their final data headers
// alone and group->rays makes each ray's record when it is written.
int data_scan_add_sweep(data_scan* group, const rsweep* sweep, int index, bool from_scan = false) noexcept;
// Words of the longest ray record.
constexpr int kRayRecordWords = (L::ray_header.kSize + 2 * 8170) / 2;
// The record of ray slot `slot` of moment k of a sweep kept in the scan,
// as its block would hold it, put at out (kRayRecordWords words): its
// words, 0 for a slot without a ray.
int sweep_ray_record(SweepBlocks* rays, int slot, int k, std::int16_t* out) noexcept;
// The scan's codes of that record asked for ahead of it.
void sweep_ray_prefetch(const SweepBlocks* rays, int slot, int k) noexcept;
void sweep_rays_delete(SweepBlocks* rays) noexcept;
// The product header (640 bytes) of a group's file, made at time now.
void group_product_header(const data_scan* group, const char* site_text, const timeval& now,
                          unsigned char* out) noexcept;

// The scheduled volume of a single sweep saved alone (mode 1), as
// librawscan's rawscan_save_raw takes it.
struct SweepSchedule {
    timeval volume_time;
    std::int32_t sweep_number; // from 1
    std::int32_t sweep_total;
    const double* angles; // sweep_total fixed angles, degrees
};
// rawscan_save_raw after its preconditions; schedule may be nullptr.
// plain: every ray copied into its block and written record by record
// (the way the fast one is checked against).
int save_raw(const ::rawscan* scan, void* context, const char* site_text, int mode, int bin_format,
             const SweepSchedule* schedule, raw_output_fn output, bool plain = false) noexcept;

// The RAW reader's walk over the caller's files: the scan (nullptr when
// none was read), the ingest header of every file whose first two records
// were read, one after another, and the product header of the last file
// read copied into product.
struct RawResult {
    ::rawscan* scan = nullptr;
    std::vector<unsigned char> headers;
};
RawResult raw_walk(void* context, raw_input_fn input, message_fn messages, int to_16bit,
                   unsigned char* product) noexcept;

// Sweeps from data blocks ---------------------------------------------------------

// A ready ingest data file of length bytes (header, pointer table, rays):
// nullptr when it is sound, else what is wrong with it (a message line).
const char* ingest_data_problem(const unsigned char* data, std::size_t length) noexcept;

// One sweep from the blocks of one moment each and the task's ingest
// header; the two slots carry the configurations from sweep to sweep of a
// task (empty on its first). nullptr with *problem nullptr when the blocks
// make no sweep or memory runs out; nullptr with *problem set (a message
// line) when the blocks disagree with each other, their header or the
// configurations of the task's first sweep.
rsweep* rsweep_new_from_blocks(const unsigned char* ingest_hdr, sweepconf** sweep_slot, rayconf** ray_slot,
                               int count, dblock* const* blocks, const char** problem) noexcept;

} // namespace zarn::rawscan::detail
