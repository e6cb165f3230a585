// Sweeps from the data blocks of one sweep: the task's ray configuration
// and range bins from its ingest header, the threshold settings of a
// moment's scale, and the sweep with its configurations and rays.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "binary_angles.h"
#include "detail/checks.hpp"
#include "dsp_lib.h"
#include "model/objects.hpp"
#include "rawprod/rawprod.hpp"
#include "ymds_time.h"

namespace detail = zarn::rawscan::detail;
namespace L = zarn::layout;
using namespace detail::records;
using detail::get;

namespace {

// Turns a task's ingest header and the data blocks of one sweep into a sweep with its rays.
// rsweep_new_from_blocks picks the blocks that hold a moment, then builds a sweep configuration
// for the first sweep or tests a later one against it. After that it walks the ray positions and
// gathers each ray's moments from the blocks. Sweeps of one task share their configurations
// through two slots the caller keeps between calls. Block order matters throughout, because a
// block's place among the moment blocks is also its moment index. ingest_data_problem tests the
// raw layout that the ray lookups count on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegree = std::numbers::pi / 180.0;
// Bytes per entry of a block's ray table, which holds 32-bit offsets in the data and not pointers
// of the host.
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

// The kind selects the constructor in new_sweepconf. The sector goes along for PPI, RHI and
// pointing sweeps, while a manual configuration is made without it.
struct Geometry {
    int kind;
    sweep_sector sector;
};

// Starts from a manual sweep with start 0, and the switch changes only the kind and the start. The
// step comes from thousandths of a degree: 1000 gives 1000 * pi / 180000, about 0.01745 radians or
// one degree.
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
        // Mode 4 leaves the start at 0 and ignores the stored first angle; mode 7 does the same
        // for RHI.
        g.kind = kPpi;
        break;
    case 2:
        // An RHI sweep starts at an elevation, so this uses the conversion that ray_from_record
        // applies to elevations, not the one for azimuths.
        g.kind = kRhi, g.sector.start = fElDegFromBin2(first) * kDegree;
        break;
    case 7:
        g.kind = kRhi;
        break;
    case 8:
        // With kPointingSweeps off, a mode 8 task stays manual and its start stays 0.
        if (detail::kPointingSweeps) g.kind = kPointing, g.sector.start = fPDegFromBin2(first) * kDegree;
        break;
    default:
        break;
    }
    return g;
}

// The caller owns the returned reference. The pointing case needs the qualified name to reach the
// function in detail that takes a kind and a sector.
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

// Compares representations, not values: 0.0 and -0.0 differ, and a NaN equals a NaN with the same
// bits. This suits numbers that the same formula computed from the same header fields.
bool same_bits(double a, double b) noexcept {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The header's ray configuration with one moment per moment block; nullptr
// when memory runs out or a block's type takes no moment (*bad_type set).
rayconf* rayconf_with_moments(const unsigned char* h, const std::vector<const detail::dblock*>& moments,
                              bool* bad_type) noexcept {
    rayconf* rc = rayconf_new_from_ingest_header(h);
    if (rc == nullptr) return nullptr;
    // The helpers below use offsets within a bare task configuration, while kIngestTask counts
    // from the start of the ingest header, so the pointer is moved to the nested task first.
    const unsigned char* task = h + kIngestTask.offset;
    rmoment_range_mask mask{};
    // The range bins belong to the task, so one mask serves each moment.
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
        // The new moment must get index j, because take_moment later stores block j's values under
        // that index. Any other result ends in nullptr with *bad_type untouched, which the callers
        // treat like a lack of memory.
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
    // Table entries are offsets counted from 1, and 0 marks a position without a ray.
    if (p <= 0) return nullptr;
    const int irtotl = get<std::int16_t>(b->data, L::ingest_data_header.ray_slots);
    // Records begin after the whole table, whose length follows from the slot count and not from
    // the rays present. With 360 slots the table takes 1440 bytes, so entry 1 points 1440 bytes
    // past the data header.
    return b->data + L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(irtotl) + (p - 1);
}

// Each ray takes its base time from the block that supplied its record, while the sweep's own time
// comes from the first block.
timeval sweep_start(const unsigned char* block_data, int minutes_west) noexcept {
    const auto start = get<ymds_time>(block_data, L::ingest_data_header.sweep_time);
    timeval t{};
    ymds_to_timeval(&t, &start, minutes_west);
    return t;
}

} // namespace

// A PRF, wavelength or pulse width that is not positive becomes NaN, and so does each value
// derived from it. The caller owns the returned reference.
extern "C" rayconf* rayconf_new_from_ingest_header(const void* ingest_hdr) noexcept {
    RAWSCAN_ASSERT(ingest_hdr != nullptr);
    const auto* h = static_cast<const unsigned char*>(ingest_hdr);
    const std::int32_t p = get<std::int32_t>(h, kIngestTask.task_dsp_info.prf);
    const std::int32_t w = get<std::int32_t>(h, kIngestTask.task_misc_info.wavelength);
    const double prf = p > 0 ? p : kNaN;
    // The wavelength is in hundredths of a centimetre, so the speed of light is scaled to that
    // unit per second. A stored 535 gives about 5.6036e9 Hz.
    const double rf = w > 0 ? 2.997925e12 / w : kNaN;
    double nyquist = kNaN;
    const int polarization = get<std::uint16_t>(h, kIngestTask.task_misc_info.mode_word);
    if (p > 0 && w > 0) {
        // This is PRF times wavelength over 4, with the wavelength brought to metres: 1000 * 535 /
        // 40000 = 13.375 m/s.
        nyquist = static_cast<double>(p) * w / 40000.0;
        const int multi = get<std::uint16_t>(h, kIngestTask.task_dsp_info.dual_prf);
        // Codes 1 to 3 widen the velocity interval by 2, 3 and 4. With code 2, 13.375 becomes
        // 40.125; other codes leave it alone.
        if (multi >= 1 && multi <= 3) nyquist *= multi + 1;
        if (polarization == 2) nyquist /= 2;
    }
    // Half the distance light travels between pulses, in kilometres: a PRF of 1000 gives about
    // 149.9.
    const double range = p > 0 ? 299792.5 / (2.0 * p) : kNaN;
    const std::int32_t width = get<std::int32_t>(h, kIngestTask.task_dsp_info.pulse_width);
    // The header counts hundredths of a microsecond, so 100 becomes 1e-6 seconds.
    const double pulse = width > 0 ? width * 1e-8 : kNaN;
    const double radar_const = get<std::int16_t>(h, kIngestTask.task_calib_info.radar_constant_horiz) / 100.0;
    // Stored in sixteenths: 160 becomes 10.0.
    const double calib = get<std::int16_t>(h, kIngestTask.task_calib_info.calibration_constant) * 0.0625;
    const double gas = fGasAttenFromCode16(get<std::uint16_t>(h, kIngestTask.task_dsp_info.gas_attenuation));
    // Maps the mode word to the transmit code of the ray configuration. Words 2 and 3 map to 4 and
    // 3, so the order is not a plain shift by one; words above 3 give 0.
    static constexpr int kTx[4] = {1, 2, 4, 3};
    const int tx = polarization >= 0 && polarization <= 3 ? kTx[polarization] : 0;
    return rayconf_new(get<std::int16_t>(h, kIngestTask.task_dsp_info.sample_count), tx, prf, rf, nyquist,
                       range, pulse, radar_const, calib, gas);
}

// Expects a bare task configuration, not an ingest header. Stored centimetres become metres, so
// 12500 gives 125.0. If either pointer is null, nothing is written and the result is nullptr.
extern "C" rmoment_range_mask* get_range_mask(rmoment_range_mask* mask, const void* task_config) noexcept {
    if (task_config == nullptr || mask == nullptr) return nullptr;
    const auto* t = static_cast<const unsigned char*>(task_config);
    mask->range_start = get<std::int32_t>(t, kTask.task_range_info.range_first_bin) / 100.0;
    mask->range_step = get<std::int32_t>(t, kTask.task_range_info.output_spacing) / 100.0;
    // A negative count would wrap to a huge unsigned number here. When sweeps are built,
    // blocks_problem has already refused such a header.
    mask->bins =
        static_cast<std::uint64_t>(std::int64_t{get<std::int16_t>(t, kTask.task_range_info.output_bins)});
    return mask;
}

namespace zarn::rawscan::detail {

// The tests run in an order where each read lies within bytes that an earlier test has covered, so
// moving one up could read past the data. The first problem found is returned, or nullptr when
// there is none.
const char* ingest_data_problem(const unsigned char* data, std::size_t length) noexcept {
    if (length < L::ingest_data_header.kSize) return "Ingest data file is shorter than its header.\n";
    const std::int32_t ibytes = get<std::int32_t>(data, L::structure_header.byte_count);
    // The sign is tested before the cast, which would turn a negative count into a large one. The
    // length must match exactly, so trailing bytes are refused too.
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
    // Ray offsets are relative to the end of the table, so the bounds below use the bytes that
    // remain after it.
    const std::size_t area = length - table;
    for (int j = 0; j < irtotl; ++j) {
        const auto p =
            get<std::int32_t>(data, L::ingest_data_header.kSize + kPointerSize * static_cast<std::size_t>(j));
        if (p == 0) continue;
        // First only the fixed ray header has to fit, because the bin count read next lies inside
        // it.
        if (p < 0 || static_cast<std::size_t>(p - 1) + L::ray_header.kSize > area)
            return "Ingest data file has a ray pointer outside the file.\n";
        const int bins =
            get<std::int16_t>(data, table + static_cast<std::size_t>(p - 1) + L::ray_header.bin_count.offset);
        if (bins < 0) return "Ingest data file has a ray with a negative bin count.\n";
        // Values are stored in an even number of bins. With 5 bins a ray takes 6 bytes at 8 bits
        // and 12 bytes at 16 bits.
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
    // Room for the 12 characters of the header's fixed-width name and a terminator, which the
    // strcmp in fits_first_sweep needs.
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
bool moment_blocks(int count, dblock* const* blocks, std::vector<const dblock*>& moments) noexcept {
    // push_back can throw, and an exception leaving a noexcept function would end the program, so
    // guarded turns it into false.
    return guarded(false, [&] {
        for (int i = 0; i < count; ++i)
            if (blocks[i]->type != -1) moments.push_back(blocks[i]);
        return true;
    });
}

// Why the blocks of one sweep cannot make it (every block has irtotl ray
// slots, the task's bin count sizes every ray's values), or nullptr.
const char* blocks_problem(const unsigned char* h, int count, dblock* const* blocks, int irtotl) noexcept {
    // Blocks without a moment are tested as well. read_rays uses one position across the blocks,
    // and the count is also part of the sector.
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
                           const std::vector<const dblock*>& moments, rayconf** ray_slot,
                           const char** problem) noexcept {
    sweepconf* sc = new_sweepconf(id.g);
    if (sc == nullptr) return nullptr;
    // The chain stops at the first attribute that fails, and ok then keeps the ray configuration
    // from being built. *problem stays unset in that case.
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
    // Sharing the caller's equal ray configuration takes a reference of its own, so the release
    // further down is right for both cases.
    if (*ray_slot != nullptr && rayconf_compare(rc, *ray_slot)) {
        rayconf_unref(rc);
        rc = rayconf_ref(*ray_slot);
    }
    rayconf* held = sweepconf_add_rayconf(sc, rc);
    // Drops the local reference once the sweep configuration has its own. The pointer left in
    // *ray_slot is borrowed and lasts only as long as that configuration.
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
                      const std::vector<const dblock*>& moments, rayconf** ray_slot,
                      const char** problem) noexcept {
    const Geometry& g = id.g;
    sweep_sector own{};
    bool same = sweepconf_get_type(sc) == g.kind;
    // Only PPI and RHI sweeps are compared by sector, name and ids. For manual and pointing sweeps
    // the kind and the ray configuration decide.
    if (same && (g.kind == kPpi || g.kind == kRhi)) {
        sweepconf_get_sector(sc, &own);
        char own_name[13] = {};
        sweepconf_get_string(sc, kTaskNameKey, own_name, sizeof own_name);
        same = same_bits(own.start, g.sector.start) && same_bits(own.step, g.sector.step) &&
               own.count == g.sector.count && std::strcmp(own_name, id.name) == 0 &&
               sweepconf_get_int(sc, kMajorKey) == id.major && sweepconf_get_int(sc, kMinorKey) == id.minor;
    }
    // With exactly one ray configuration, the first one fetched below is the one to compare with.
    same = same && sweepconf_get_rayconf_count(sc) == 1;
    if (!same) {
        *problem = kMismatch;
        return false;
    }
    *ray_slot = sweepconf_get_next_rayconf(sc, nullptr);
    bool bad_type = false;
    // Built only for the comparison and released right after it; the rays use the configuration
    // already in *ray_slot.
    rayconf* rc = rayconf_with_moments(h, moments, &bad_type);
    if (rc == nullptr) {
        if (bad_type) *problem = kNoMomentType;
        return false;
    }
    // rayconf_compare gives nonzero for equal, the reverse of strcmp.
    const bool equal = rayconf_compare(rc, *ray_slot) != 0;
    rayconf_unref(rc);
    if (!equal) *problem = kMismatch;
    return equal;
}

// A new ray with the angles and time of the ray record in, of a block
// with that data header; nullptr when memory runs out.
rray* ray_from_record(rayconf* rc, const unsigned char* in, const unsigned char* block_data,
                      int west) noexcept {
    constexpr auto& rh = L::ray_header;
    const auto az0 = get<std::uint16_t>(in, rh.azimuth_start),
               el0 = get<std::uint16_t>(in, rh.elevation_start);
    const auto az1 = get<std::uint16_t>(in, rh.azimuth_end), el1 = get<std::uint16_t>(in, rh.elevation_end);
    // The midpoint is taken on the binary codes before conversion, since a plain mean of degrees
    // fails across north: 359 and 1 would average to 180.
    const rray_angle az{fPDegFromBin2(az0) * kDegree, fPDegFromBin2(iBin2NarrowMidPt(az0, az1)) * kDegree,
                        fPDegFromBin2(az1) * kDegree};
    const rray_angle el{fElDegFromBin2(el0) * kDegree, fElDegFromBin2(iBin2NarrowMidPt(el0, el1)) * kDegree,
                        fElDegFromBin2(el1) * kDegree};
    timeval t = sweep_start(block_data, west);
    // The ray's offset is in whole seconds from the start of its block's sweep, so the
    // microseconds stay as they were.
    t.tv_sec += get<std::uint16_t>(in, rh.time_offset);
    return rray_new(rc, &az, &el, &t, nullptr, -1);
}

// Moment k of the ray from the ray record in of block b (16-bit codes at
// an odd address go through scratch); false when memory runs out.
bool take_moment(rray* r, int k, const unsigned char* in, const dblock* b,
                 std::vector<std::uint16_t>& scratch) noexcept {
    const int bins = get<std::int16_t>(in, L::ray_header.bin_count.offset);
    const bool wide = get<std::int16_t>(b->data, L::ingest_data_header.bits_per_bin) == 16;
    radar_ray_data d{};
    d.type = wide ? BITS_16 : BITS_8;
    d.bins = bins > 0 ? static_cast<std::uint64_t>(bins) : 0;
    const unsigned char* values = in + L::ray_header.kSize;
    d.data = const_cast<unsigned char*>(values);
    // A record may start at any byte offset, so its codes can be misaligned for 16-bit access.
    // Copying them avoids undefined behaviour; 8-bit values need no copy.
    if (wide && d.bins != 0 && (reinterpret_cast<std::uintptr_t>(values) % alignof(std::uint16_t)) != 0) {
        if (!guarded(false, [&] {
                scratch.resize(d.bins);
                return true;
            }))
            return false;
        std::memcpy(scratch.data(), values, 2 * d.bins);
        d.data = scratch.data();
    }
    // Capacity is in bytes, not bins: 500 bins of 16 bits give 1000.
    d.capacity = d.bins * (wide ? 2 : 1);
    rray_set_from_native(r, k, &d);
    return true;
}

// The sweep's rays, ray position after ray position, each from the first
// block that has it; false when memory runs out.
bool read_rays(rsweep* sweep, rayconf* rc, const std::vector<const dblock*>& moments, int irtotl,
               int west) noexcept {
    // Kept outside the loops so that its memory is reused from ray to ray.
    std::vector<std::uint16_t> scratch;
    for (int j = 0; j < irtotl; ++j) {
        rray* r = nullptr;
        for (std::size_t k = 0; k < moments.size(); ++k) {
            const unsigned char* in = block_ray(moments[k], j);
            if (in == nullptr) continue;
            // The ray is made only when a block has one at this position, and its angles and time
            // come from that block. Later blocks just add their moments.
            if (r == nullptr && (r = ray_from_record(rc, in, moments[k]->data, west)) == nullptr)
                return false;
            if (!take_moment(r, static_cast<int>(k), in, moments[k], scratch)) {
                // The sweep does not own the ray yet, so it has to be freed here.
                rray_delete(r);
                return false;
            }
        }
        // Without kept slots, a position that no block fills is dropped and later rays move down
        // by one. With them, a null ray is added to hold the place.
        if (r == nullptr && !kMissingRaysKeepSlots) continue;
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
    // A manual sweep gets no fixed angle, even though the block header has a field for one.
    const bool fixed = g.kind != kManual;
    if (fixed)
        rsweep_set_fixed_angle(sweep,
                               fRadianFromBin2(get<std::uint16_t>(b0, L::ingest_data_header.fixed_angle)));
    // Sweep numbers in the data start at 1 and the schedule index at 0, so sweep 1 gets index 0.
    rsweep_set_schedule_index(sweep, get<std::int16_t>(b0, L::ingest_data_header.sweep_number) - 1);
}

} // namespace

// An empty *sweep_slot marks the task's first sweep, which fills both slots; later calls must pass
// them back. The slots borrow from configurations that the sweeps keep alive, so they must not be
// used after the last of those sweeps is deleted. A nullptr result with *problem unset means that
// memory ran out or that there was nothing to build from, such as no blocks, no ray slots or no
// moment.
rsweep* rsweep_new_from_blocks(const unsigned char* h, sweepconf** sweep_slot, rayconf** ray_slot, int count,
                               dblock* const* blocks, const char** problem) noexcept {
    RAWSCAN_ASSERT(h != nullptr && sweep_slot != nullptr && ray_slot != nullptr && problem != nullptr);
    *problem = nullptr;
    if (count <= 0 || blocks == nullptr) return nullptr;
    const int irtotl = get<std::int16_t>(blocks[0]->data, L::ingest_data_header.ray_slots);
    if (irtotl <= 0) return nullptr;
    std::vector<const dblock*> moments;
    if (!moment_blocks(count, blocks, moments) || moments.empty()) return nullptr;
    // Has to come before any configuration is built, since both the range mask and the sector rely
    // on what it tests.
    if ((*problem = blocks_problem(h, count, blocks, irtotl)) != nullptr) return nullptr;
    const TaskIdentity id = task_identity(h, irtotl);

    sweepconf* sc = *sweep_slot;
    const bool first = sc == nullptr;
    if (first ? (sc = first_sweepconf(h, id, moments, ray_slot, problem)) == nullptr
              : !fits_first_sweep(sc, h, id, moments, ray_slot, problem))
        return nullptr;

    rsweep* sweep = rsweep_new(sc);
    if (first) sweepconf_unref(sc); // the sweep holds it
    // On a first sweep the release above dropped the last reference, so the ray configuration in
    // *ray_slot is gone and the slot must be cleared. *sweep_slot has not been set yet.
    if (sweep == nullptr) {
        if (first) *ray_slot = nullptr;
        return nullptr;
    }
    if (first) *sweep_slot = sc;
    const int west = get<std::int16_t>(h, kIngestCfg.minutes_west);
    if (!read_rays(sweep, *ray_slot, moments, irtotl, west)) {
        rsweep_delete(sweep);
        // Deleting a first sweep also frees its configurations, so both slots are emptied and the
        // next call starts afresh. After a later sweep fails, the slots stay as they are.
        if (first) *sweep_slot = nullptr, *ray_slot = nullptr;
        return nullptr;
    }
    // Uses the first block given, which may be one without a moment.
    finish_sweep(sweep, blocks[0]->data, id.g, west);
    return sweep;
}

} // namespace zarn::rawscan::detail
