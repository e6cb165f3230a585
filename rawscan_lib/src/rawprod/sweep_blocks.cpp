// One sweep of a scan as RAW product data: a data block per moment of the
// group's ray configuration, with the rays' stored codes copied when the
// moment holds RAW codes already, converted through physical values
// otherwise.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "binary_angles.h"
#include "data_convert.h"
#include "detail/checks.hpp"
#include "model/objects.hpp"
#include "rawprod/patched_copy_kernels.hpp"
#include "rawprod/raw_product.hpp"
#include "model/value_codes.hpp"
#include "ymds_time.h"
#include "zarn/common/cpu_features.hpp"

namespace zarn::rawscan::detail {

namespace {

using common::kX86Kernels;

constexpr int kMaxBins = 8168;
// The sweeps' fixed angles of the task (PPI and RHI alike).
constexpr auto& kAngleList = kIngestTask.task_scan_info.scan.ppi.sweep_angles;
constexpr int kAngleSlots = static_cast<int>(kAngleList.count);
static_assert(kAngleList.offset == kIngestTask.task_scan_info.scan.rhi.sweep_angles.offset);
constexpr int kMaxRays = 32767;

struct Range {
    double start = 0, step = 0;
    std::int64_t bins = 0;
    bool operator==(const Range&) const = default;
};

Range fold(Range r, const rmoment_range_mask& m) {
    const Range own{m.range_start, m.range_step, static_cast<std::int64_t>(m.bins)};
    if (r.bins == 0) return own;
    if (r == own) return r;
    const double s = std::min(r.start, own.start), d = std::min(r.step, own.step);
    const double end = std::max(r.start + r.bins * r.step, own.start + own.bins * own.step);
    return {s, d, d > 0 ? static_cast<std::int64_t>(std::llround((end - s) / d)) : 0};
}

// The block of one moment for a sweep: its data header alone.
dblock* new_block(const rsweep* sweep, const sweep_sector& sector, int manual_rays, int type, int bin_format,
                  int position) noexcept {
    unsigned char h[L::ingest_data_header.kSize] = {};
    put<std::int16_t>(h, L::structure_header.structure_id, 24);
    put<std::int16_t>(h, L::structure_header.format_version, 3);
    put<std::int32_t>(h, L::structure_header.byte_count,
                      static_cast<std::int32_t>(L::ingest_data_header.kSize));
    timeval t{};
    rsweep_get_time(sweep, &t);
    ymds_time when{};
    timeval_to_ymds(&when, t.tv_sec, static_cast<long>(t.tv_usec));
    put(h, L::ingest_data_header.sweep_time, when);
    put<std::int16_t>(h, L::ingest_data_header.sweep_number, static_cast<std::int16_t>(position + 1));
    // A sweep without a sector counts its own rays.
    if (manual_rays >= 0) {
        put<std::int16_t>(h, L::ingest_data_header.ray_slots, static_cast<std::int16_t>(manual_rays));
    } else {
        put(h, L::ingest_data_header.rays_per_turn,
            wrap_to<std::int16_t>(std::floor(2 * std::numbers::pi / sector.step + 0.5)));
        put(h, L::ingest_data_header.sector_start_index,
            wrap_to<std::int16_t>(std::floor(sector.start / sector.step + 0.5)));
        put<std::int16_t>(h, L::ingest_data_header.ray_slots,
                          static_cast<std::int16_t>(std::clamp<std::int64_t>(sector.count, 0, kMaxRays)));
    }
    put<std::uint16_t>(h, L::ingest_data_header.fixed_angle, iBin2FromRadian(rsweep_get_fixed_angle(sweep)));
    const bool wide = bin_format == BITS_16;
    put<std::int16_t>(h, L::ingest_data_header.bits_per_bin, wide ? 16 : 8);
    const TypeRow& row = type_row(type);
    put<std::uint16_t>(h, L::ingest_data_header.data_type,
                       static_cast<std::uint16_t>(wide ? row.code16 : row.code8));
    return dblock_new_from_ihdr(h, nullptr, 0);
}

enum class Path { kStored, kCoded, kValues };

// How one moment's rays are written in a sweep.
struct Plan {
    rmoment_scale raw{}; // the RAW scale of the block
    rmoment_scale own{}; // the moment's scale
    rmoment_range_mask mask{};
    bool same_range = false;
    int code = 0; // data code written
    Path path = Path::kValues;
    CodeTable* table = nullptr; // coded path
};

// The output code of a stored code c of a moment with a foreign scale.
std::int32_t convert_code(unsigned c, const Plan& plan, const data_convert& convert) noexcept {
    double x;
    if (plan.own.bin_format == BITS_8) {
        const auto b8 = static_cast<std::uint8_t>(c);
        codes_to_values(&b8, &x, 1, plan.own);
    } else {
        const auto b16 = static_cast<std::uint16_t>(c);
        codes_to_values(&b16, &x, 1, plan.own);
    }
    return std::isfinite(x) ? iuser_to_data(plan.code, &convert, x) : x > 0 ? plan.raw.max_code : 0;
}

// The group's table of output codes for moment k, made on first use and
// kept while what the codes depend on stays; nullptr when memory runs out.
CodeTable* code_table(data_scan* group, int k, const Plan& plan, const data_convert& convert) noexcept {
    const unsigned char* h = group->ingest_hdr;
    const std::int32_t task[4] = {get<std::int32_t>(h, kIngestTask.task_dsp_info.prf),
                                  get<std::uint16_t>(h, kIngestTask.task_dsp_info.dual_prf),
                                  get<std::int32_t>(h, kIngestTask.task_misc_info.wavelength),
                                  get<std::uint16_t>(h, kIngestTask.task_misc_info.mode_word)};
    for (CodeTable& t : group->code_tables)
        if (t.moment == k && t.code == plan.code && std::memcmp(&t.own, &plan.own, sizeof t.own) == 0 &&
            std::memcmp(&t.raw, &plan.raw, sizeof t.raw) == 0 && std::memcmp(t.task, task, sizeof task) == 0)
            return &t;
    return guarded<CodeTable*>(nullptr, [&] {
        CodeTable t;
        t.moment = k;
        t.code = plan.code;
        t.own = plan.own;
        t.raw = plan.raw;
        std::memcpy(t.task, task, sizeof task);
        // Every code at once: 65536 conversions cost about what a sweep's
        // bins do, and the table then needs no test per bin.
        const unsigned codes = plan.own.bin_format == BITS_16 ? 65536 : 256;
        t.out.resize(codes);
        const unsigned written = plan.raw.bin_format == BITS_16 ? 0xFFFF : 0xFF;
        for (unsigned c = 0; c < codes; ++c) {
            t.out[c] = static_cast<std::uint16_t>(convert_code(c, plan, convert));
            if ((t.out[c] & written) != c) t.changed.push_back(static_cast<std::uint16_t>(c));
        }
        t.many = plan.raw.bin_format != plan.own.bin_format || t.changed.size() > kFewChanges;
        if (codes == 256 && plan.raw.bin_format == BITS_16 && t.out[0] == 0) {
            t.widening = std::make_unique<Widening>();
            std::copy(t.out.begin(), t.out.end(), t.widening->table);
            widening_along(*t.widening);
        }
        group->code_tables.push_back(std::move(t));
        return &group->code_tables.back();
    });
}

// Codes copied as they are, the few changed ones replaced by their table's:
// a changed code's place gets its bits flipped to the table's code (the
// places of two changed codes never meet).
template <class Code>
void patched_copy_words(const Code* in, unsigned char* out, int count, const CodeTable& t) noexcept {
    int i = 0;
    if constexpr (kX86Kernels) i = patched_copy_sse2(in, out, count, t);
    for (; i < count; ++i) {
        const auto c = static_cast<Code>(t.out[in[i]]);
        std::memcpy(out + sizeof(Code) * i, &c, sizeof c);
    }
}

// The same 32 bytes a step where kernel is AVX2's.
template <class Code>
void patched_copy(PatchKernel kernel, const Code* in, unsigned char* out, int count,
                  const CodeTable& t) noexcept {
    int i = 0;
    if constexpr (kX86Kernels) {
        if (kernel == PatchKernel::kAvx2) i = patched_copy_avx2(in, out, count, t);
    } else {
        static_cast<void>(kernel);
    }
    patched_copy_words(in + i, out + sizeof(Code) * i, count - i, t);
}

PatchKernel best_patch_kernel() noexcept {
    static const PatchKernel best =
        why_not(PatchKernel::kAvx2) == nullptr ? PatchKernel::kAvx2 : PatchKernel::kWords;
    return best;
}

// 16-bit output codes of count codes through table: four codes put
// together and stored at once (one store a code held the loop up).
template <class Code>
void coded_words(const Code* in, unsigned char* out, int count, const std::uint16_t* table) noexcept {
    int i = 0;
    if constexpr (std::endian::native == std::endian::little)
        for (; i + 4 <= count; i += 4) {
            const std::uint64_t w = std::uint64_t{table[in[i]]} | std::uint64_t{table[in[i + 1]]} << 16 |
                                    std::uint64_t{table[in[i + 2]]} << 32 |
                                    std::uint64_t{table[in[i + 3]]} << 48;
            std::memcpy(out + 2 * i, &w, sizeof w);
        }
    for (; i < count; ++i) std::memcpy(out + 2 * i, &table[in[i]], 2);
}

// Output bins of a coded moment through its table.
template <class Code, class Source>
void coded_bins(const Code* in, std::uint64_t have, unsigned char* out, int n, std::size_t bytes,
                const Plan& plan, const Source& source, bool widen) noexcept {
    const std::uint16_t* table = plan.table->out.data();
    const auto put_code = [&](int i, std::uint16_t c) {
        if (bytes == 1)
            out[i] = static_cast<unsigned char>(c);
        else
            std::memcpy(out + 2 * i, &c, 2);
    };
    if (plan.same_range) {
        const int count = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), have));
        if (!plan.table->many)
            patched_copy(best_patch_kernel(), in, out, count, *plan.table);
        else if (bytes == 1)
            for (int i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(table[in[i]]);
        else if (sizeof(Code) == 1 && widen && plan.table->widening != nullptr)
            widen_bins(*plan.table->widening, reinterpret_cast<const unsigned char*>(in), out, count);
        else
            coded_words(in, out, count, table);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const std::int64_t s = source(i, true);
        if (s < 0 || static_cast<std::uint64_t>(s) >= have) continue;
        put_code(i, table[in[s]]);
    }
}

// The source bin of output bin i of a moment, or -1 outside its values:
// the nearest one, or the first at or above it.
struct BinSource {
    const Plan& plan;
    const Range& common;
    std::int64_t operator()(int i, bool above) const noexcept {
        if (plan.same_range) return i;
        const rmoment_range_mask& m = plan.mask;
        if (!(m.range_step > 0)) return -1;
        const double x = (i * common.step + common.start - m.range_start) / m.range_step;
        const double at = above ? std::ceil(x) : std::nearbyint(x);
        return at >= 0 && at < static_cast<double>(m.bins) ? static_cast<std::int64_t>(at) : -1;
    }
};

// Records the sweep in the group's ingest header: the volume's time at the
// first sweep, the last sweep's time, and the fixed angle of a sweep that
// has one.
void note_sweep(data_scan* group, const rsweep* sweep, const timeval& t) noexcept {
    unsigned char* h = group->ingest_hdr;
    if (group->sweep_count == 0) {
        ymds_time when{};
        timeval_to_ymds(&when, t.tv_sec, static_cast<long>(t.tv_usec));
        put(h, kIngestCfg.volume_time, when);
        group->first_sweep_time = t;
    }
    const int kind = sweepconf_get_type(group->sweep_conf);
    const bool angled = kind == 1 || kind == 2 || kind == 4; // no pointing sweep in librawscan_vesk
    group->last_sweep_time = t;
    if (angled && group->sweep_count < kAngleSlots)
        put<std::uint16_t>(h, kAngleList[static_cast<std::size_t>(group->sweep_count)].offset,
                           iBin2FromRadian(rsweep_get_fixed_angle(sweep)));
}

} // namespace

// The blocks of one sweep, made a step at a time: a block per moment, the
// plan of each moment, then the rays, copied into the blocks or kept in
// the scan and made record by record as they are written. The blocks are
// deleted with it unless the group took them.
class SweepBlocks {
public:
    SweepBlocks(data_scan* group, const rsweep* sweep, const timeval& t) noexcept
        : group_(group), sweep_(sweep), time_(t), rc_(sweepconf_get_next_rayconf(group->sweep_conf, nullptr)),
          moments_(static_cast<int>(rayconf_get_moments_count(rc_))),
          ray_count_(static_cast<int>(std::min<std::uint64_t>(rsweep_get_ray_count(sweep), INT32_MAX))),
          bytes_(group->bin_format == BITS_16 ? 2 : 1) {}
    ~SweepBlocks() {
        if (!kept_)
            for (dblock* b : blocks_) dblock_delete(b);
        if (memory_ != nullptr) SharedMemory::unref(memory_);
        std::free(values_.data);
    }
    SweepBlocks(const SweepBlocks&) = delete;
    SweepBlocks& operator=(const SweepBlocks&) = delete;

    int moments() const noexcept { return moments_; }
    int ray_count() const noexcept { return ray_count_; }

    // A block per moment, with the sweep's number (position + 1) and the
    // sector of its configuration; false when memory runs out.
    bool open_blocks(int position) noexcept;
    // How each moment's rays are written; false when memory runs out.
    bool plan_moments() noexcept;
    // Room for the rays in the blocks.
    void reserve_rays() noexcept;
    // Ray j of the sweep appended to every block; false when memory runs
    // out.
    bool append_ray(int j) noexcept;
    // True when every ray's record can be made from the scan later, as
    // append_ray would make it now (the moments' codes are read, none of
    // their values, and every ray has them); the blocks' data headers
    // are then made final as if the rays were appended.
    bool keep_rays_in_scan() noexcept;
    // The record of ray slot `slot` of moment k (kept in the scan) at out:
    // its bytes, 0 for an empty slot, -1 when it cannot be made.
    int ray_record(int slot, int k, unsigned char* out) noexcept;
    // The codes that record will read asked for ahead.
    void prefetch(int slot, int k) const noexcept;
    // The blocks handed to the group, and this with them when the rays
    // stay in the scan; false when memory runs out.
    bool hand_over(bool with_rays) noexcept;

private:
    void plan_moment(int k) noexcept;
    void put_ray_header(const rray* r) noexcept;
    bool put_bins(const rray* r, int k, unsigned char* out) noexcept;
    bool stored_bins(const rray* r, int k, const BinSource& source, unsigned char* out) noexcept;
    bool coded_moment_bins(const rray* r, int k, const BinSource& source, unsigned char* out) noexcept;
    bool value_bins(const rray* r, int k, const BinSource& source, unsigned char* out) noexcept;

    data_scan* group_;
    const rsweep* sweep_;
    timeval time_;
    const rayconf* rc_;
    int moments_;
    int ray_count_;
    std::size_t bytes_; // of a written bin
    std::vector<dblock*> blocks_;
    std::vector<rmoment_range_mask> masks_;
    Range common_; // of every moment
    int n_ = 0;    // bins written a ray
    data_convert convert_{};
    std::vector<unsigned char> record_; // the header of the ray being written
    SharedMemory* memory_ = nullptr;    // the sweep's (one hold), or nullptr
    std::vector<Plan> plans_;
    radar_ray_data values_{}; // a ray's physical values
    bool kept_ = false;
    int slots_ = 0;       // ray slots of a sweep kept in the scan that hold a ray
    int header_ray_ = -1; // the ray whose header record_ holds
    // Rays kept in the scan: their 8-bit codes converted to 16 bits by the
    // widening kernels (the copies by the table, code by code).
    bool from_scan_ = false;
};

bool SweepBlocks::open_blocks(int position) noexcept {
    sweep_sector sector{0, 0, 0};
    sweepconf_get_sector(group_->sweep_conf, &sector);
    // A sweep without a sector counts its own rays. A sector of no rays
    // counts as none: written as it is, its file would carry no ray and
    // its zero ray total would make the reader refuse the whole file. Any
    // other sector, a counter-clockwise one too, gives its own fields.
    const bool manual = sector.count <= 0;
    const int manual_rays = manual ? std::min(ray_count_, kMaxRays) : -1;
    if (!guarded(false, [&] {
            blocks_.reserve(static_cast<std::size_t>(moments_));
            masks_.resize(static_cast<std::size_t>(moments_));
            return true;
        }))
        return false;
    for (int k = 0; k < moments_; ++k) {
        const rmoment* m = rayconf_get_moment(rc_, k);
        dblock* b =
            new_block(sweep_, sector, manual_rays, rmoment_get_raw_type(m), group_->bin_format, position);
        if (b == nullptr) return false;
        blocks_.push_back(b);
        rmoment_get_range_mask(m, &masks_[static_cast<std::size_t>(k)]);
        common_ = fold(common_, masks_[static_cast<std::size_t>(k)]);
    }
    // A wider range than a ray record holds keeps its first bins.
    n_ = static_cast<int>(std::clamp<std::int64_t>(common_.bins, 0, kMaxBins));
    return true;
}

bool SweepBlocks::plan_moments() noexcept {
    const unsigned char* h = group_->ingest_hdr;
    FillDataConvert(&convert_, get<std::int32_t>(h, kIngestTask.task_dsp_info.prf),
                    get<std::uint16_t>(h, kIngestTask.task_dsp_info.dual_prf),
                    get<std::int32_t>(h, kIngestTask.task_misc_info.wavelength),
                    get<std::uint16_t>(h, kIngestTask.task_misc_info.mode_word), 0);
    if (!guarded(false, [&] {
            record_.resize(L::ray_header.kSize);
            plans_.resize(static_cast<std::size_t>(moments_));
            return true;
        }))
        return false;
    // What a ray's moment needs depends on the moment alone: worked out once.
    for (int k = 0; k < moments_; ++k) plan_moment(k);
    return true;
}

void SweepBlocks::reserve_rays() noexcept {
    // The blocks take their rays without moving: room for them in one
    // piece of memory for the sweep (room only: appending grows a block
    // anyway when this fails).
    const std::size_t ray_bytes =
        L::ray_header.kSize + ((static_cast<std::size_t>(n_) + 1) & ~std::size_t{1}) * bytes_;
    const auto room = [&](const dblock* b) {
        const int irtotl = get<std::int16_t>(b->data, L::ingest_data_header.ray_slots);
        return L::ingest_data_header.kSize + 4 * static_cast<std::size_t>(irtotl) +
               static_cast<std::size_t>(std::min(ray_count_, irtotl)) * ray_bytes + ray_bytes;
    };
    std::size_t total = 0;
    for (const dblock* b : blocks_) total += (room(b) + 15) & ~std::size_t{15};
    memory_ = SharedMemory::make(total);
    for (dblock* b : blocks_)
        if (memory_ == nullptr || !dblock_move_to(b, memory_, room(b))) dblock_reserve(b, room(b));
}

bool SweepBlocks::keep_rays_in_scan() noexcept {
    for (const Plan& plan : plans_)
        if (plan.path == Path::kValues) return false;
    // The rays append_ray would be given, each moment's codes (and the
    // coded moments' tables) as put_bins would ask for them.
    for (int j = 0; j < ray_count_; ++j) {
        const rray* r = rsweep_get_ray(sweep_, j);
        if (r == nullptr) continue;
        for (int k = 0; k < moments_; ++k) {
            Plan& plan = plans_[static_cast<std::size_t>(k)];
            int format = 0;
            std::uint64_t have = 0;
            if (native_codes(r, k, &format, &have) == nullptr) return false;
            if (plan.path == Path::kCoded && plan.table == nullptr &&
                (plan.table = code_table(group_, k, plan, convert_)) == nullptr)
                return false;
        }
    }
    if (blocks_.empty()) return true;
    const int irtotl = get<std::int16_t>(blocks_[0]->data, L::ingest_data_header.ray_slots);
    slots_ = std::min(ray_count_, irtotl);
    // The data headers as the blocks would end: the byte count of the
    // rays in the slots, set by the last ray appended (none, or rays of
    // no bins: as made), and the count of those rays.
    int rays = 0;
    if (n_ > 0)
        for (int j = 0; j < slots_; ++j) rays += rsweep_get_ray(sweep_, j) != nullptr;
    const std::size_t ray_bytes =
        L::ray_header.kSize + ((static_cast<std::size_t>(n_) + 1) & ~std::size_t{1}) * bytes_;
    for (dblock* b : blocks_) {
        const int total = get<std::int16_t>(b->data, L::ingest_data_header.ray_slots);
        RAWSCAN_ASSERT(total == irtotl);
        if (rays == 0) continue;
        put<std::int32_t>(b->data, L::structure_header.byte_count,
                          static_cast<std::int32_t>(L::ingest_data_header.kSize + 4 * std::size_t(total) +
                                                    static_cast<std::size_t>(rays) * ray_bytes));
        put<std::int16_t>(
            b->data, L::ingest_data_header.rays_present,
            static_cast<std::int16_t>(get<std::int16_t>(b->data, L::ingest_data_header.rays_present) + rays));
    }
    return true;
}

void SweepBlocks::prefetch(int slot, int k) const noexcept {
    if (slot < 0 || slot >= slots_ || n_ <= 0) return;
    const rray* r = rsweep_get_ray(sweep_, slot);
    int format = 0;
    std::uint64_t have = 0;
    const void* in = r != nullptr ? native_codes(r, k, &format, &have) : nullptr;
    if (in == nullptr) return;
    const std::size_t bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(have, static_cast<std::uint64_t>(n_))) *
        (format == BITS_16 ? 2 : 1);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(static_cast<const char*>(in) + at);
}

int SweepBlocks::ray_record(int slot, int k, unsigned char* out) noexcept {
    if (slot < 0 || slot >= slots_ || n_ <= 0) return 0;
    const rray* r = rsweep_get_ray(sweep_, slot);
    if (r == nullptr) return 0;
    // The moments of a ray are written one after another: its header once.
    if (slot != header_ray_) {
        put_ray_header(r);
        header_ray_ = slot;
    }
    std::memcpy(out, record_.data(), L::ray_header.kSize);
    if (!put_bins(r, k, out + L::ray_header.kSize)) return -1;
    return static_cast<int>(L::ray_header.kSize +
                            ((static_cast<std::size_t>(n_) + 1) & ~std::size_t{1}) * bytes_);
}

void SweepBlocks::plan_moment(int k) noexcept {
    Plan& plan = plans_[static_cast<std::size_t>(k)];
    dblock* b = blocks_[static_cast<std::size_t>(k)];
    std::memset(&plan.raw, 0, sizeof plan.raw);
    std::memset(&plan.own, 0, sizeof plan.own);
    dblock_get_scale(b, group_->ingest_hdr + kIngestTask.offset, &plan.raw);
    rmoment_get_scale(rayconf_get_moment(rc_, k), &plan.own);
    plan.mask = masks_[static_cast<std::size_t>(k)];
    plan.same_range = Range{plan.mask.range_start, plan.mask.range_step,
                            static_cast<std::int64_t>(plan.mask.bins)} == common_;
    const TypeRow& row = type_row(b->type);
    plan.code = bytes_ == 2 ? row.code16 : row.code8;
    plan.path = std::memcmp(&plan.raw, &plan.own, sizeof plan.raw) == 0           ? Path::kStored
                : plan.own.bin_format == BITS_8 || plan.own.bin_format == BITS_16 ? Path::kCoded
                                                                                  : Path::kValues;
}

bool SweepBlocks::append_ray(int j) noexcept {
    const rray* r = rsweep_get_ray(sweep_, j);
    if (r == nullptr) {
        for (dblock* b : blocks_)
            if (dblock_append_ray(b, nullptr) == 2) return false;
        return true;
    }
    put_ray_header(r);
    // Each moment's record is written in place, where its block appends it.
    for (int k = 0; k < moments_; ++k) {
        dblock* b = blocks_[static_cast<std::size_t>(k)];
        unsigned char* room =
            dblock_ray_room(b, L::ray_header.kSize + static_cast<std::size_t>(n_ + 1) * bytes_);
        if (room == nullptr) return false;
        std::memcpy(room, record_.data(), L::ray_header.kSize);
        if (!put_bins(r, k, room + L::ray_header.kSize) || dblock_append_ray(b, room) == 2) return false;
    }
    return true;
}

void SweepBlocks::put_ray_header(const rray* r) noexcept {
    const rray_angle az = rray_get_azimuth(r), el = rray_get_elevation(r);
    timeval rt{};
    rray_get_time(r, &rt);
    constexpr auto& rh = L::ray_header;
    unsigned char* out = record_.data();
    put<std::uint16_t>(out, rh.azimuth_start, iBin2FromRadian(az.start));
    put<std::uint16_t>(out, rh.elevation_start, iBin2FromRadian(el.start));
    put<std::uint16_t>(out, rh.azimuth_end, iBin2FromRadian(az.end));
    put<std::uint16_t>(out, rh.elevation_end, iBin2FromRadian(el.end));
    put<std::int16_t>(out, rh.bin_count, static_cast<std::int16_t>(n_));
    put<std::uint16_t>(out, rh.time_offset, static_cast<std::uint16_t>(rt.tv_sec - time_.tv_sec));
}

// The record's bins (at out, n_ + 1 of them) of moment k of ray r, no data
// (0) where the moment has no value; false when memory runs out.
bool SweepBlocks::put_bins(const rray* r, int k, unsigned char* out) noexcept {
    const Plan& plan = plans_[static_cast<std::size_t>(k)];
    std::memset(out, 0, static_cast<std::size_t>(n_ + 1) * bytes_);
    const BinSource source{plan, common_};
    switch (plan.path) {
    case Path::kStored:
        return stored_bins(r, k, source, out);
    case Path::kCoded:
        return coded_moment_bins(r, k, source, out);
    case Path::kValues:
        break;
    }
    return value_bins(r, k, source, out);
}

// Codes of the block's own scale, copied.
bool SweepBlocks::stored_bins(const rray* r, int k, const BinSource& source, unsigned char* out) noexcept {
    int format = 0;
    std::uint64_t have = 0;
    const auto* in = static_cast<const unsigned char*>(native_codes(r, k, &format, &have));
    if (in == nullptr) return false;
    if (source.plan.same_range) {
        const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n_), have);
        std::memcpy(out, in, static_cast<std::size_t>(count) * bytes_);
        return true;
    }
    for (int i = 0; i < n_; ++i) {
        const std::int64_t s = source(i, false);
        if (s < 0 || static_cast<std::uint64_t>(s) >= have) continue;
        std::memcpy(out + i * bytes_, in + s * bytes_, bytes_);
    }
    return true;
}

// Coded values of another scale: each code is converted once, then looked
// up (the result is that of the physical values).
bool SweepBlocks::coded_moment_bins(const rray* r, int k, const BinSource& source,
                                    unsigned char* out) noexcept {
    Plan& plan = plans_[static_cast<std::size_t>(k)];
    int format = 0;
    std::uint64_t have = 0;
    const void* in = native_codes(r, k, &format, &have);
    if (in == nullptr) return false;
    if (plan.table == nullptr && (plan.table = code_table(group_, k, plan, convert_)) == nullptr)
        return false;
    if (plan.own.bin_format == BITS_8)
        coded_bins(static_cast<const std::uint8_t*>(in), have, out, n_, bytes_, plan, source, from_scan_);
    else
        coded_bins(static_cast<const std::uint16_t*>(in), have, out, n_, bytes_, plan, source, from_scan_);
    return true;
}

// Floating values, each converted to the block's code.
bool SweepBlocks::value_bins(const rray* r, int k, const BinSource& source, unsigned char* out) noexcept {
    const Plan& plan = source.plan;
    if (rray_get_dat(r, k, &values_) == nullptr) return false;
    const auto* v = static_cast<const double*>(values_.data);
    for (int i = 0; i < n_; ++i) {
        const std::int64_t s = source(i, true);
        if (s < 0 || static_cast<std::uint64_t>(s) >= values_.bins) continue;
        const double x = v[s];
        std::uint16_t c = 0;
        if (std::isfinite(x))
            c = iuser_to_data(plan.code, &convert_, x);
        else if (x > 0)
            c = plan.raw.max_code;
        if (bytes_ == 1)
            out[i] = static_cast<unsigned char>(c);
        else
            std::memcpy(out + 2 * i, &c, 2);
    }
    return true;
}

bool SweepBlocks::hand_over(bool with_rays) noexcept {
    from_scan_ = with_rays;
    kept_ = guarded(false, [&] {
        if (with_rays || !group_->rays.empty()) {
            group_->rays.reserve(group_->blocks.size() + 1);
            group_->rays.resize(group_->blocks.size(), nullptr);
        }
        group_->blocks.push_back(blocks_);
        if (with_rays || !group_->rays.empty()) group_->rays.push_back(with_rays ? this : nullptr);
        return true;
    });
    return kept_;
}

int sweep_ray_record(SweepBlocks* rays, int slot, int k, std::int16_t* out) noexcept {
    RAWSCAN_ASSERT(rays != nullptr && out != nullptr);
    const int bytes = rays->ray_record(slot, k, reinterpret_cast<unsigned char*>(out));
    return bytes < 0 ? -1 : bytes / 2;
}

void sweep_ray_prefetch(const SweepBlocks* rays, int slot, int k) noexcept {
    rays->prefetch(slot, k);
}

void sweep_rays_delete(SweepBlocks* rays) noexcept {
    delete rays;
}

int data_scan_add_sweep(data_scan* group, const rsweep* sweep, int index, bool from_scan) noexcept {
    RAWSCAN_ASSERT(group != nullptr && sweep != nullptr);
    const sweepconf* sc = group->sweep_conf;
    RAWSCAN_ASSERT(sweepconf_get_rayconf_count(sc) == 1);
    RAWSCAN_ASSERT(group->bin_format == BITS_8 || group->bin_format == BITS_16);
    if (kBlocksNumberedBySchedule) index = rsweep_get_schedule_index(sweep);
    timeval t{};
    rsweep_get_time(sweep, &t);
    std::unique_ptr<SweepBlocks> blocks(new (std::nothrow) SweepBlocks(group, sweep, t));
    if (blocks == nullptr) {
        note_sweep(group, sweep, t);
        return 0;
    }
    group->moment_count = blocks->moments();
    note_sweep(group, sweep, t);
    if (!blocks->open_blocks(index) || !blocks->plan_moments()) return 0;
    if (from_scan && blocks->keep_rays_in_scan()) {
        // The group holds the sweep from here, its rays written from the scan.
        if (!blocks->hand_over(true)) return 0;
        blocks.release();
        ++group->sweep_count;
        return 0;
    }
    blocks->reserve_rays();
    for (int j = 0; j < blocks->ray_count(); ++j)
        if (!blocks->append_ray(j)) return 0;
    if (!blocks->hand_over(false)) return 0;
    ++group->sweep_count;
    return 0;
}

const char* why_not(PatchKernel kernel) noexcept {
    switch (kernel) {
    case PatchKernel::kWords:
        return nullptr;
    case PatchKernel::kAvx2:
        return common::why_not(common::InstructionSet::kAvx2);
    }
    return "no such kernel";
}

void patch_codes(PatchKernel kernel, const std::uint8_t* in, unsigned char* out, int count,
                 const CodeTable& table) noexcept {
    patched_copy(kernel, in, out, count, table);
}

void patch_codes(PatchKernel kernel, const std::uint16_t* in, unsigned char* out, int count,
                 const CodeTable& table) noexcept {
    patched_copy(kernel, in, out, count, table);
}

} // namespace zarn::rawscan::detail
