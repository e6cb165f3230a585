// Sweeps from the data blocks of one sweep: the task's ray configuration
// and range bins from its ingest header, the threshold settings of a
// moment's scale, and the sweep with its configurations and rays.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "binary_angles.h"
#include "detail/checks.hpp"
#include "dsp_lib.h"
#include "model/objects.hpp"
#include "rawprod/raw_product.hpp"
#include "ymds_time.h"

namespace detail = zarn::rawscan::detail;
namespace L = zarn::layout;
using namespace detail::records;
using detail::get;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr std::size_t kPointerSize = 4;
constexpr const char* kTaskNameKey = "ZARN Scan Task Name";
constexpr const char* kMajorKey = "ZARN Sweep Major Task ID";
constexpr const char* kMinorKey = "ZARN Sweep Minor Task ID";
constexpr const char* kIngestHeaderKey = "ZARN Sweep Ingest Header";
constexpr const char* kCardinalityKey = "ZARN Hybrid Task Cardinality";
// A task configuration alone.
constexpr auto& kTask = L::task_configuration;

// Sweep kinds of the sweep configurations.
enum Kind { kPpi = 1, kRhi = 2, kManual = 3, kPointing = 4 };

struct Geometry {
    int kind;
    sweep_sector sector;
};

Geometry geometry(const unsigned char* h, int irtotl) noexcept {
    const int mode = get<std::uint16_t>(h, kIngestTask.task_scan_info.scan_mode);
    const auto first = get<std::uint16_t>(h, kIngestTask.task_scan_info.scan.ppi.angle_start);
    Geometry g{
        kManual,
        {0.0, get<std::int16_t>(h, kIngestTask.task_scan_info.resolution_mdeg) * std::numbers::pi / 180000.0,
         irtotl}};
    switch (mode) {
    case 1:
        g.kind = kPpi, g.sector.start = fPDegFromBin2(first) * kDegree;
        break;
    case 4:
        g.kind = kPpi;
        break;
    case 2:
        g.kind = kRhi, g.sector.start = fElDegFromBin2(first) * kDegree;
        break;
    case 7:
        g.kind = kRhi;
        break;
    case 8:
        if (detail::kPointingSweeps) g.kind = kPointing, g.sector.start = fPDegFromBin2(first) * kDegree;
        break;
    default:
        break;
    }
    return g;
}

sweepconf* new_sweepconf(const Geometry& g) noexcept {
    switch (g.kind) {
    case kPpi:
        return sweepconf_new_ppi(&g.sector);
    case kRhi:
        return sweepconf_new_rhi(&g.sector);
    case kPointing:
        return detail::new_sweepconf(kPointing, &g.sector);
    default:
        return sweepconf_new_manual();
    }
}

bool same_bits(double a, double b) noexcept {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The header's ray configuration with one moment per moment block; nullptr
// when memory runs out or a block's type takes no moment (*bad_type set).
rayconf* rayconf_with_moments(const unsigned char* h, const std::vector<detail::dblock*>& moments,
                              bool* bad_type) noexcept {
    rayconf* rc = rayconf_new_from_ingest_header(h);
    if (rc == nullptr) return nullptr;
    const unsigned char* task = h + kIngestTask.offset;
    rmoment_range_mask mask{};
    get_range_mask(&mask, task);
    for (std::size_t j = 0; j < moments.size(); ++j) {
        rmoment_scale scale;
        detail::dblock_get_scale(moments[j], task, &scale);
        detail::scale_fill_thresholds(moments[j]->type, task, &scale);
        const int type = moments[j]->type;
        if (type < 1 || type > 31) {
            *bad_type = true;
            rayconf_unref(rc);
            return nullptr;
        }
        if (rayconf_add_moment(rc, static_cast<unsigned>(type), &mask, &scale) != static_cast<int>(j)) {
            rayconf_unref(rc);
            return nullptr;
        }
    }
    return rc;
}

// The ray at position j of a block, or nullptr when the block has none.
const unsigned char* block_ray(const detail::dblock* b, int j) noexcept {
    if (j >= b->ray_count) return nullptr;
    const int bits = get<std::int16_t>(b->data, L::ingest_data_header.bits_per_bin);
    if (bits != 8 && bits != 16) return nullptr;
    const auto p =
        get<std::int32_t>(b->data, L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(j));
    if (p <= 0) return nullptr;
    const int irtotl = get<std::int16_t>(b->data, L::ingest_data_header.ray_slots);
    return b->data + L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(irtotl) + (p - 1);
}

timeval sweep_start(const unsigned char* block_data, int minutes_west) noexcept {
    const auto start = get<ymds_time>(block_data, L::ingest_data_header.sweep_time);
    timeval t{};
    ymds_to_timeval(&t, &start, minutes_west);
    return t;
}

} // namespace

extern "C" rayconf* rayconf_new_from_ingest_header(const void* ingest_hdr) noexcept {
    RAWSCAN_ASSERT(ingest_hdr != nullptr);
    const auto* h = static_cast<const unsigned char*>(ingest_hdr);
    const std::int32_t p = get<std::int32_t>(h, kIngestTask.task_dsp_info.prf);
    const std::int32_t w = get<std::int32_t>(h, kIngestTask.task_misc_info.wavelength);
    const double prf = p > 0 ? p : kNaN;
    const double rf = w > 0 ? 2.997925e12 / w : kNaN;
    double nyquist = kNaN;
    const int polarization = get<std::uint16_t>(h, kIngestTask.task_misc_info.mode_word);
    if (p > 0 && w > 0) {
        nyquist = static_cast<double>(p) * w / 40000.0;
        const int multi = get<std::uint16_t>(h, kIngestTask.task_dsp_info.dual_prf);
        if (multi >= 1 && multi <= 3) nyquist *= multi + 1;
        if (polarization == 2) nyquist /= 2;
    }
    const double range = p > 0 ? 299792.5 / (2.0 * p) : kNaN;
    const std::int32_t width = get<std::int32_t>(h, kIngestTask.task_dsp_info.pulse_width);
    const double pulse = width > 0 ? width * 1e-8 : kNaN;
    const double radar_const = get<std::int16_t>(h, kIngestTask.task_calib_info.radar_constant_horiz) / 100.0;
    const double calib = get<std::int16_t>(h, kIngestTask.task_calib_info.calibration_constant) * 0.0625;
    const double gas = fGasAttenFromCode16(get<std::uint16_t>(h, kIngestTask.task_dsp_info.gas_attenuation));
    static constexpr int kTx[4] = {1, 2, 4, 3};
    const int tx = polarization >= 0 && polarization <= 3 ? kTx[polarization] : 0;
    return rayconf_new(get<std::int16_t>(h, kIngestTask.task_dsp_info.sample_count), tx, prf, rf, nyquist,
                       range, pulse, radar_const, calib, gas);
}

extern "C" rmoment_range_mask* get_range_mask(rmoment_range_mask* mask, const void* task_config) noexcept {
    if (task_config == nullptr || mask == nullptr) return nullptr;
    const auto* t = static_cast<const unsigned char*>(task_config);
    mask->range_start = get<std::int32_t>(t, kTask.task_range_info.range_first_bin) / 100.0;
    mask->range_step = get<std::int32_t>(t, kTask.task_range_info.output_spacing) / 100.0;
    mask->bins =
        static_cast<std::uint64_t>(std::int64_t{get<std::int16_t>(t, kTask.task_range_info.output_bins)});
    return mask;
}

namespace zarn::rawscan::detail {

const char* ingest_data_problem(const unsigned char* data, std::size_t length) noexcept {
    if (length < L::ingest_data_header.kSize) return "Ingest data file is shorter than its header.\n";
    const std::int32_t ibytes = get<std::int32_t>(data, L::structure_header.byte_count);
    if (ibytes < 0 || static_cast<std::size_t>(ibytes) != length)
        return "Ingest data file length differs from its byte count.\n";
    const int irtotl = get<std::int16_t>(data, L::ingest_data_header.ray_slots);
    if (irtotl <= 0) return "Ingest data file has no rays.\n";
    const int bits = get<std::int16_t>(data, L::ingest_data_header.bits_per_bin);
    if (bits != 8 && bits != 16) return "Ingest file has bad bit count\n";
    const int code = get<std::uint16_t>(data, L::ingest_data_header.data_type);
    const int type = type_from_code(code, bits);
    if (type < 1) return "Ingest data file has an unknown data type.\n";
    const std::size_t table = L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(irtotl);
    if (table > length) return "Ingest data file is too short for its ray table.\n";
    const std::size_t area = length - table;
    for (int j = 0; j < irtotl; ++j) {
        const auto p =
            get<std::int32_t>(data, L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(j));
        if (p == 0) continue;
        if (p < 0 || static_cast<std::size_t>(p - 1) + L::ray_header.kSize > area)
            return "Ingest data file has a ray pointer outside the file.\n";
        const int bins =
            get<std::int16_t>(data, table + static_cast<std::size_t>(p - 1) + L::ray_header.bin_count.offset);
        if (bins < 0) return "Ingest data file has a ray with a negative bin count.\n";
        const std::size_t size = ((static_cast<std::size_t>(bins) + 1) & ~std::size_t{1}) * (bits / 8);
        if (static_cast<std::size_t>(p - 1) + L::ray_header.kSize + size > area)
            return "Ingest data file has a ray that runs past the file.\n";
    }
    return nullptr;
}

namespace {

constexpr const char* kMismatch = "Sweep does not match the first sweep of its task.\n";
constexpr const char* kNoMomentType = "Ingest data has a data type that holds no moment.\n";

// What identifies the task of a sweep: its geometry, name and ids.
struct TaskIdentity {
    Geometry g;
    char name[13];
    int major;
    int minor;
};

TaskIdentity task_identity(const unsigned char* h, int irtotl) noexcept {
    TaskIdentity id{geometry(h, irtotl),
                    {},
                    get<std::int16_t>(h, kIngestTask.task_end_info.task_major_id),
                    get<std::int16_t>(h, kIngestTask.task_end_info.task_minor_id)};
    fstr2cstr(id.name, reinterpret_cast<const char*>(h + kIngestTask.task_end_info.task_name.offset), 12);
    return id;
}

// The blocks that hold a moment, in their order; false when memory runs out.
bool moment_blocks(int count, dblock* const* blocks, std::vector<dblock*>& moments) noexcept {
    return guarded(false, [&] {
        for (int i = 0; i < count; ++i)
            if (blocks[i]->type != -1) moments.push_back(blocks[i]);
        return true;
    });
}

// Why the blocks of one sweep cannot make it (every block has irtotl ray
// slots, the task's bin count sizes every ray's values), or nullptr.
const char* blocks_problem(const unsigned char* h, int count, dblock* const* blocks, int irtotl) noexcept {
    for (int i = 0; i < count; ++i)
        if (get<std::int16_t>(blocks[i]->data, L::ingest_data_header.ray_slots) != irtotl)
            return "Ingest data of one sweep differ in their ray count.\n";
    if (get<std::int16_t>(h, kIngestTask.task_range_info.output_bins) < 0)
        return "Ingest header has a negative bin count.\n";
    return nullptr;
}

// The configuration of a task's first sweep, with its attributes and its
// ray configuration (the one in *ray_slot when equal, which then holds the
// configuration's); nullptr when memory runs out or a block's type holds
// no moment (*problem set).
sweepconf* first_sweepconf(const unsigned char* h, const TaskIdentity& id,
                           const std::vector<dblock*>& moments, rayconf** ray_slot,
                           const char** problem) noexcept {
    sweepconf* sc = new_sweepconf(id.g);
    if (sc == nullptr) return nullptr;
    bool ok = sweepconf_add_string(sc, kTaskNameKey, id.name) == 0 &&
              sweepconf_add_int(sc, kMajorKey, id.major) == 0 &&
              sweepconf_add_int(sc, kMinorKey, id.minor) == 0;
    if (kSweepsCarryHybridCount)
        ok = ok && sweepconf_add_int(sc, kCardinalityKey,
                                     get<std::int32_t>(h, kIngestTask.task_end_info.hybrid_tasks)) == 0;
    ok = ok && sweepconf_add_buf(sc, kIngestHeaderKey, h, L::ingest_header.kSize) == 0;
    bool bad_type = false;
    rayconf* rc = ok ? rayconf_with_moments(h, moments, &bad_type) : nullptr;
    if (rc == nullptr) {
        sweepconf_unref(sc);
        if (bad_type) *problem = kNoMomentType;
        return nullptr;
    }
    if (*ray_slot != nullptr && rayconf_compare(rc, *ray_slot)) {
        rayconf_unref(rc);
        rc = rayconf_ref(*ray_slot);
    }
    rayconf* held = sweepconf_add_rayconf(sc, rc);
    rayconf_unref(rc);
    if (held == nullptr) {
        sweepconf_unref(sc);
        return nullptr;
    }
    *ray_slot = held;
    return sc;
}

// True when a later sweep of the task fits the configuration of its first
// (*ray_slot then holds the configuration's ray configuration); else
// *problem tells why, unless memory ran out.
bool fits_first_sweep(sweepconf* sc, const unsigned char* h, const TaskIdentity& id,
                      const std::vector<dblock*>& moments, rayconf** ray_slot,
                      const char** problem) noexcept {
    const Geometry& g = id.g;
    sweep_sector own{};
    bool same = sweepconf_get_type(sc) == g.kind;
    if (same && (g.kind == kPpi || g.kind == kRhi)) {
        sweepconf_get_sector(sc, &own);
        char own_name[13] = {};
        sweepconf_get_string(sc, kTaskNameKey, own_name, sizeof own_name);
        same = same_bits(own.start, g.sector.start) && same_bits(own.step, g.sector.step) &&
               own.count == g.sector.count && std::strcmp(own_name, id.name) == 0 &&
               sweepconf_get_int(sc, kMajorKey) == id.major && sweepconf_get_int(sc, kMinorKey) == id.minor;
    }
    same = same && sweepconf_get_rayconf_count(sc) == 1;
    if (!same) {
        *problem = kMismatch;
        return false;
    }
    *ray_slot = sweepconf_get_next_rayconf(sc, nullptr);
    bool bad_type = false;
    rayconf* rc = rayconf_with_moments(h, moments, &bad_type);
    if (rc == nullptr) {
        if (bad_type) *problem = kNoMomentType;
        return false;
    }
    const bool equal = rayconf_compare(rc, *ray_slot) != 0;
    rayconf_unref(rc);
    if (!equal) *problem = kMismatch;
    return equal;
}

// The angles of a ray record.
void record_angles(const unsigned char* in, rray_angle& az, rray_angle& el) noexcept {
    constexpr auto& rh = L::ray_header;
    const auto az0 = get<std::uint16_t>(in, rh.azimuth_start),
               el0 = get<std::uint16_t>(in, rh.elevation_start);
    const auto az1 = get<std::uint16_t>(in, rh.azimuth_end), el1 = get<std::uint16_t>(in, rh.elevation_end);
    az = rray_angle{fPDegFromBin2(az0) * kDegree, fPDegFromBin2(iBin2NarrowMidPt(az0, az1)) * kDegree,
                    fPDegFromBin2(az1) * kDegree};
    el = rray_angle{fElDegFromBin2(el0) * kDegree, fElDegFromBin2(iBin2NarrowMidPt(el0, el1)) * kDegree,
                    fElDegFromBin2(el1) * kDegree};
}

// Bytes of a moment's values copied into the store, rounded up to 8.
std::size_t copied_size(const rmoment& m) noexcept {
    return (static_cast<std::size_t>(m.mask.bins) * detail::value_size(m.scale.bin_format) + 7) &
           ~std::size_t{7};
}

// Where the values of a sweep's rays come from. A record that holds all of
// its moment's bins, at an address of their format and past the values
// earlier rays keep in its block, keeps them in place: its block's memory
// goes to the rays' store. Other values are copied into the store's memory,
// filled with no data past the record's bins.
struct ValuePlan {
    std::size_t moments = 0;
    std::vector<const unsigned char*> records; // per ray position and moment, or nullptr
    std::vector<std::uint8_t> in_place;        // per ray position and moment
    std::vector<std::uint8_t> kept;            // per moment: its block keeps values
    std::size_t rays = 0;                      // positions with a record
    std::size_t copied = 0;                    // bytes of copied values
};

bool plan_values(const rayconf* rc, const std::vector<dblock*>& moments, int irtotl,
                 ValuePlan& plan) noexcept {
    return guarded(false, [&] {
        const std::size_t m = moments.size();
        const std::size_t cells = static_cast<std::size_t>(irtotl) * m;
        plan.moments = m;
        plan.records.assign(cells, nullptr);
        plan.in_place.assign(cells, 0);
        plan.kept.assign(m, 0);
        std::vector<const unsigned char*> end(m, nullptr); // of the values kept in place
        for (int j = 0; j < irtotl; ++j) {
            const std::size_t row = static_cast<std::size_t>(j) * m;
            bool any = false;
            for (std::size_t k = 0; k < m; ++k)
                any = (plan.records[row + k] = block_ray(moments[k], j)) || any;
            if (!any) continue;
            ++plan.rays;
            for (std::size_t k = 0; k < m; ++k) {
                const rmoment& mo = rc->moment[k];
                const unsigned char* in = plan.records[row + k];
                const std::size_t size = detail::value_size(mo.scale.bin_format);
                if (in != nullptr) {
                    const int bits = get<std::int16_t>(moments[k]->data, L::ingest_data_header.bits_per_bin);
                    RAWSCAN_ASSERT_TEXT(mo.scale.bin_format == (bits == 16 ? BITS_16 : BITS_8),
                                        "bin_type == dray->type");
                    const unsigned char* values = in + L::ray_header.kSize;
                    const int bins = get<std::int16_t>(in, L::ray_header.bin_count.offset);
                    if (bins >= 0 && static_cast<std::uint64_t>(bins) >= mo.mask.bins &&
                        reinterpret_cast<std::uintptr_t>(values) % size == 0 && values >= end[k]) {
                        plan.in_place[row + k] = 1;
                        plan.kept[k] = 1;
                        end[k] = values + static_cast<std::size_t>(mo.mask.bins) * size;
                        continue;
                    }
                }
                plan.copied += copied_size(mo);
            }
        }
        return true;
    });
}

// The values of moment k of a ray from a record not kept in place (or
// none) into out.
void copy_values(const unsigned char* in, const rmoment& m, unsigned char* out) noexcept {
    const std::size_t size = detail::value_size(m.scale.bin_format);
    std::size_t n = 0;
    if (in != nullptr) {
        const int bins = get<std::int16_t>(in, L::ray_header.bin_count.offset);
        n = static_cast<std::size_t>(std::min<std::uint64_t>(bins > 0 ? bins : 0, m.mask.bins));
        if (n > 0) std::memcpy(out, in + L::ray_header.kSize, n * size);
    }
    detail::fill_nodata(out, n, static_cast<std::size_t>(m.mask.bins), m);
}

// The sweep's rays, ray position after ray position, each with the angles
// and time of the first block that has it, made together in one store;
// false when memory runs out. The store takes the data of blocks that keep
// values: a block's own allocation (the block is left empty), or a hold
// on the sweep's memory the block lies in.
bool read_rays(rsweep* sweep, rayconf* rc, std::vector<dblock*>& moments, int irtotl, int west) noexcept {
    ValuePlan plan;
    if (!plan_values(rc, moments, irtotl, plan)) return false;
    const std::size_t m = plan.moments;
    std::unique_ptr<detail::RayMaker> maker;
    std::vector<timeval> starts;
    if (!guarded(false, [&] {
            maker = std::make_unique<detail::RayMaker>(rc, plan.rays);
            maker->reserve_memory(m + 1);
            starts.resize(m);
            sweep->rays.reserve(sweep->rays.size() +
                                (kMissingRaysKeepSlots ? static_cast<std::size_t>(irtotl) : plan.rays));
            return true;
        }))
        return false;
    for (std::size_t k = 0; k < m; ++k) starts[k] = sweep_start(moments[k]->data, west);
    unsigned char* copies = nullptr;
    if (plan.copied != 0) {
        copies = static_cast<unsigned char*>(std::malloc(plan.copied));
        if (copies == nullptr) return false;
        maker->keep(copies);
    }
    for (std::size_t k = 0; k < m; ++k) {
        if (plan.kept[k] == 0) continue;
        dblock* b = moments[k];
        if (b->memory != nullptr) {
            // The sweep's memory, held once however many blocks lie in it.
            bool held = false;
            for (std::size_t e = 0; e < k && !held; ++e)
                held = plan.kept[e] != 0 && moments[e]->memory == b->memory;
            if (!held) maker->keep(b->memory->ref(), SharedMemory::unref);
            continue;
        }
        maker->keep(b->data);
        b->data = nullptr;
        b->data_size = b->capacity = 0;
    }
    for (int j = 0; j < irtotl; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * m;
        std::size_t first = 0;
        while (first < m && plan.records[row + first] == nullptr) ++first;
        if (first == m) {
            if (kMissingRaysKeepSlots && rsweep_add_ray(sweep, nullptr) < 0) return false;
            continue;
        }
        const unsigned char* in = plan.records[row + first];
        rray_angle az{}, el{};
        record_angles(in, az, el);
        timeval t = starts[first];
        t.tv_sec += get<std::uint16_t>(in, L::ray_header.time_offset);
        rray* r = maker->make(az, el, t);
        for (std::size_t k = 0; k < m; ++k) {
            const rmoment& mo = rc->moment[k];
            if (plan.in_place[row + k] != 0) {
                detail::RayMaker::set_buffer(r, const_cast<unsigned char*>(plan.records[row + k]) +
                                                    L::ray_header.kSize);
                continue;
            }
            copy_values(plan.records[row + k], mo, copies);
            detail::RayMaker::set_buffer(r, copies);
            copies += copied_size(mo);
        }
        if (rsweep_add_ray(sweep, r) < 0) {
            rray_delete(r);
            return false;
        }
    }
    return true;
}

// The sweep's time, fixed angle and schedule index from the first block.
void finish_sweep(rsweep* sweep, const unsigned char* b0, const Geometry& g, int west) noexcept {
    const timeval t = sweep_start(b0, west);
    rsweep_set_time(sweep, &t);
    const bool fixed = g.kind != kManual;
    if (fixed)
        rsweep_set_fixed_angle(sweep,
                               fRadianFromBin2(get<std::uint16_t>(b0, L::ingest_data_header.fixed_angle)));
    rsweep_set_schedule_index(sweep, get<std::int16_t>(b0, L::ingest_data_header.sweep_number) - 1);
}

} // namespace

rsweep* rsweep_new_from_blocks(const unsigned char* h, sweepconf** sweep_slot, rayconf** ray_slot, int count,
                               dblock* const* blocks, const char** problem) noexcept {
    RAWSCAN_ASSERT(h != nullptr && sweep_slot != nullptr && ray_slot != nullptr && problem != nullptr);
    *problem = nullptr;
    if (count <= 0 || blocks == nullptr) return nullptr;
    const int irtotl = get<std::int16_t>(blocks[0]->data, L::ingest_data_header.ray_slots);
    if (irtotl <= 0) return nullptr;
    std::vector<dblock*> moments;
    if (!moment_blocks(count, blocks, moments) || moments.empty()) return nullptr;
    if ((*problem = blocks_problem(h, count, blocks, irtotl)) != nullptr) return nullptr;
    const TaskIdentity id = task_identity(h, irtotl);

    sweepconf* sc = *sweep_slot;
    const bool first = sc == nullptr;
    if (first ? (sc = first_sweepconf(h, id, moments, ray_slot, problem)) == nullptr
              : !fits_first_sweep(sc, h, id, moments, ray_slot, problem))
        return nullptr;

    rsweep* sweep = rsweep_new(sc);
    if (first) sweepconf_unref(sc); // the sweep holds it
    if (sweep == nullptr) {
        if (first) *ray_slot = nullptr;
        return nullptr;
    }
    if (first) *sweep_slot = sc;
    const int west = get<std::int16_t>(h, kIngestCfg.minutes_west);
    // Before the rays: they may take the blocks' data.
    finish_sweep(sweep, blocks[0]->data, id.g, west);
    if (!read_rays(sweep, *ray_slot, moments, irtotl, west)) {
        rsweep_delete(sweep);
        if (first) *sweep_slot = nullptr, *ray_slot = nullptr;
        return nullptr;
    }
    return sweep;
}

} // namespace zarn::rawscan::detail
