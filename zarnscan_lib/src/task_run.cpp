// One task from the header the calling program prepared to the filled
// sweep buffers: the header's identity, site, time zone and position, the
// ray geometry, the data types and their blocks, the antenna checks, the
// processor's programming and the calibration words, then the sweeps.
// Whatever prevents the task is raised and ends the process with status 1.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ant_bite.h"
#include "ant_cmd.h"
#include "ant_global.h"
#include "ant_query.h"
#include "binary_angles.h"
#include "data_types.h"
#include "detail/messages.hpp"
#include "detail/records.hpp"
#include "detail/task_layout.hpp"
#include "dsp_open.h"
#include "dsp_rom.h"
#include "misc_setup.h"
#include "string_bytes.h"
#include "ymds_time.h"

namespace {

using namespace zarnscan::detail;
namespace msg = zarnscan::msg;

constexpr int kMaxTypes = 6;
constexpr int kLastTypeCode = 88;
constexpr int kMaxSweeps = 40;
constexpr int kMaxRaysFullTurn = 1024;
constexpr uint32_t kRadiateCommanded = 0x200000;
constexpr uint32_t kTransmitterOn = 0x20000;
// Antenna status bits: the faults that mark the task (low airflow, low
// waveguide pressure, interlock open, magnetron current, shutdown), and
// the local modes that prevent it.
constexpr uint32_t kAntennaFaults = 0xDC;
constexpr uint32_t kLocalMode = 0x1;
constexpr uint32_t kTrLocalMode = 0x2;
// Bits of the ingest configuration's flag word.
constexpr int32_t kBiteFlagOne = 0x1;
constexpr int32_t kBiteFlagTwo = 0x2;
constexpr int32_t kAntennaFaultFlag = 0x4;
constexpr int32_t kCriticalStatusFlag = 0x8;
// Bits of the task's processor flag word: no calibration values at all,
// no radar constants.
constexpr uint16_t kNoCalibration = 0x2;
constexpr uint16_t kNoRadarConstants = 0x1;
// The task flag word's bit of a task that has run.
constexpr uint16_t kTaskRan = 0x8;

[[noreturn]] void fatal(message_code code) noexcept {
    qor_signal(code);
    std::exit(1);
}

[[noreturn]] void fatal_named(message_code code, const std::string& name) noexcept {
    qor_signal_va(code, 1, name.c_str());
    std::exit(1);
}

int32_t rounded32(double value) noexcept {
    if (!(value == value)) return 0;
    return static_cast<int32_t>(std::clamp(std::floor(value + 0.5), -2147483648.0, 2147483647.0));
}

int16_t rounded16(double value) noexcept {
    if (!(value == value)) return 0;
    return static_cast<int16_t>(std::clamp(std::floor(value + 0.5), -32768.0, 32767.0));
}

void clear(unsigned char* record, L::Bytes b) noexcept {
    std::memset(record + b.offset, 0, b.size);
}

int rounded(double value) noexcept {
    return static_cast<int>(std::floor(value + 0.5));
}

// A 16-character name field: taken whole when it fills the field, else
// blank-padded.
void put_name(unsigned char* field16, const char* name) noexcept {
    if (name[15] != '\0') {
        std::memcpy(field16, name, 16);
    } else {
        spacify_ncpy(reinterpret_cast<char*>(field16), name, 16);
    }
}

void fill_identity(unsigned char* header, const full_time_spec* start, const site_identity* site,
                   const zarn_setup* setup) noexcept {
    constexpr auto& ih = L::ingest_header;
    put<int16_t>(header, ih.structure_header.structure_id, 23);
    put<int16_t>(header, ih.structure_header.format_version, 4);
    put<int32_t>(header, ih.structure_header.byte_count, static_cast<int32_t>(ih.kSize));
    unsigned char* config = header + ih.ingest_configuration.offset;
    const unsigned char* task = header + ih.task_configuration.offset;
    L::copy(config, kConfig.volume_time, task, kTask.task_end_info.task_time);
    // The file count and size, and the sweeps done so far.
    std::memset(config + kConfig.data_file_count.offset, 0,
                kConfig.data_files_size.end() - kConfig.data_file_count.offset);
    put<int16_t>(config, kConfig.header_size, static_cast<int16_t>(L::structure_header.kSize));
    put<int16_t>(config, kConfig.task_size, static_cast<int16_t>(kTask.kSize));
    put<int16_t>(config, kConfig.gparm_size, static_cast<int16_t>(L::gparm.kSize));
    put_name(config + kConfig.site_name.offset, site->sSiteName);
    put_name(config + kConfig.hardware_name.offset, site->sHardwareName);
    std::memcpy(config + kConfig.ingest_version.offset, "10.1\0\0\0\0", kConfig.ingest_version.bytes());
    put<int16_t>(config, kConfig.minutes_west, start->iMinutesWest);
    put<int16_t>(config, kConfig.local_minutes_west, start->iLocalWest);
    std::memcpy(config + kConfig.time_zone_name.offset, start->sLocalTZName, kConfig.time_zone_name.bytes());

    const double ground = fant_ground_height();
    double platform[12] = {};
    ant_get_rtship(platform, getbtime(nullptr));
    const double latitude = platform[6];
    const double longitude = platform[7];
    const double altitude = platform[8];
    put<int16_t>(config, kConfig.ground_height, rounded16(ground));
    put<int16_t>(config, kConfig.radar_height, rounded16(altitude - ground));
    put<uint32_t>(config, kConfig.longitude, iBin4FromFDeg(longitude));
    put<uint32_t>(config, kConfig.latitude, iBin4FromFDeg(latitude));
    put<int32_t>(config, kConfig.altitude, rounded32(100 * altitude));
    for (std::size_t i = 0; i < 3; ++i)
        put<int32_t>(config, kConfig.platform_values[i].offset, rounded32(100 * platform[9 + i]));
    float offsets[3] = {};
    ant_get_pedestal_off(offsets);
    for (std::size_t i = 0; i < 3; ++i)
        put<int32_t>(config, kConfig.pedestal_offsets[i].offset, rounded32(100.0 * offsets[i]));

    put<int16_t>(config, kConfig.isotherm_height, 0);
    if (setup != nullptr && setup->misc.lMeltHeightValid != 0) {
        const int month = get<uint16_t>(config, kConfig.volume_time.imon);
        if (month >= 1 && month <= 12)
            put<uint16_t>(config, kConfig.isotherm_height,
                          static_cast<uint16_t>(100 * setup->misc.ifallspd_melts[month - 1] - 32768));
    }
    if (setup != nullptr && setup->misc.lIngestAnglesEdged != 0)
        put<int32_t>(config, kConfig.ray_flags, get<int32_t>(config, kConfig.ray_flags) | 1);
    std::memset(config + kConfig.classifier_conf.offset, 0, kConfig.classifier_conf.bytes());
}

} // namespace

namespace zarnscan::detail {

bool ray_geometry(const unsigned char* task, RayGeometry* out) noexcept {
    const int mode = get<uint16_t>(task, kTask.task_scan_info.scan_mode);
    const int r = std::max<int>(1, get<int16_t>(task, kTask.task_scan_info.resolution_mdeg));
    out->full_turn = std::clamp(rounded(360000.0 / r), 3, kMaxRaysFullTurn);
    out->first = 0;
    out->per_sweep = out->full_turn;
    if (mode == 4) return true;
    if (mode != 1) return false;
    const int n = out->full_turn;
    const auto left = get<uint16_t>(task, kTask.task_scan_info.scan.ppi.angle_start);
    const auto right = get<uint16_t>(task, kTask.task_scan_info.scan.ppi.angle_end);
    out->first = rounded(fPDegFromBin2(left) * n / 360.0) % n;
    const int c = std::max(0, rounded(fPDegFromBin2(static_cast<uint16_t>(right - left)) * n / 360.0));
    out->per_sweep = n <= c ? n : c + 1;
    return true;
}

} // namespace zarnscan::detail

namespace {

// The task's name for the messages; empty when it cannot be had.
std::string name_of_task(const unsigned char* task) noexcept {
    try {
        return task_name(task);
    } catch (...) {
        return {};
    }
}

// What the task asks of the scan: its scan mode, its sweeps and their ray
// geometry.
struct Pattern {
    int mode = 0;
    int sweeps = 0;
    RayGeometry rays;
};

// The task's pattern, its ray geometry written into the ingest
// configuration. A task the engine cannot run is refused before anything
// is allocated.
Pattern lay_out_rays(const unsigned char* task, unsigned char* config) noexcept {
    Pattern p;
    p.mode = get<uint16_t>(task, kTask.task_scan_info.scan_mode);
    p.sweeps = get<int16_t>(task, kTask.task_scan_info.sweep_count);
    if ((p.mode != 1 && p.mode != 4) || p.sweeps < 1 || p.sweeps > kMaxSweeps) fatal(msg::kPatternImpossible);
    ray_geometry(task, &p.rays);
    put<int16_t>(config, kConfig.rays_per_turn, static_cast<int16_t>(p.rays.full_turn));
    put<int16_t>(config, kConfig.sector_start_index, static_cast<int16_t>(p.rays.first));
    put<int16_t>(config, kConfig.rays_per_sweep, static_cast<int16_t>(p.rays.per_sweep));
    return p;
}

// The task's data types, which the processor and its mode must compute, in
// one width: each reduction is stored before the task is refused.
dsp_data_mask checked_types(dsp_info* dsp, unsigned char* task, const std::string& name) noexcept {
    const dsp_data_mask m = get<dsp_data_mask>(task, kTask.task_dsp_info.data_mask);
    auto refuse = [&](const dsp_data_mask& reduced, message_code code) {
        put(task, kTask.task_dsp_info.data_mask, reduced);
        fatal_named(code, name);
    };
    dsp_data_mask allowed{};
    dsp_data_set(dsp, &allowed);
    dsp_data_mask reduced = m;
    DspMaskAnd(&reduced, &allowed);
    if (!lDspMaskEqual(&reduced, &m)) refuse(reduced, msg::kDspCannotCompute);
    DspDataMaskFromMode(dsp, &allowed, get<uint16_t>(task, kTask.task_dsp_info.major_mode),
                        get<uint16_t>(task, kTask.task_misc_info.mode_word));
    DspMaskAnd(&reduced, &allowed);
    if (!lDspMaskEqual(&reduced, &m)) refuse(reduced, msg::kModeCannotCompute);
    dsp_data_mask one_byte{};
    dsp_data_mask two_byte{};
    Dsp1ByteMask(&one_byte);
    Dsp2ByteMask(&two_byte);
    dsp_data_mask narrow = m;
    DspMaskAnd(&narrow, &one_byte);
    dsp_data_mask wide = m;
    DspMaskAnd(&wide, &two_byte);
    if (!lDspMaskEmpty(&narrow) && !lDspMaskEmpty(&wide)) {
        DspMaskAndNot(&reduced, &two_byte);
        refuse(reduced, msg::kMixedWidths);
    }
    return m;
}

// A record per data type of m, in code order, each with the room of a
// sweep's rays (n of them); a task with more types, or none, is refused.
void record_types(zarn_scan_state* state, unsigned char* task, const dsp_data_mask& m, int n,
                  const std::string& name) noexcept {
    int bins = std::max<int>(0, get<int16_t>(task, kTask.task_range_info.output_bins));
    bins += bins & 1;
    dsp_data_mask recorded = m;
    DspMaskClearAll(&recorded);
    bool too_many = false;
    for (int code = 1; code <= kLastTypeCode; ++code) {
        if (!lDspMaskTest(&m, code)) continue;
        if (state->iTypeCount == kMaxTypes) {
            too_many = true;
            continue;
        }
        ingest_moment_info& t = state->Types[state->iTypeCount++];
        t.iType = static_cast<uint16_t>(code);
        t.iBits = idata_resolution(code);
        t.iCapacity = n * ((t.iBits / 8) * bins + static_cast<int>(L::ray_header.kSize));
        DspMaskSet(&recorded, code);
    }
    if (!lDspMaskEqual(&recorded, &m)) {
        put(task, kTask.task_dsp_info.data_mask, recorded);
        if (too_many) {
            qor_signal_va(msg::kTooManyParameters, 1, kMaxTypes);
            std::exit(1);
        }
        fatal_named(msg::kTaskAltered, name);
    }
    if (state->iTypeCount == 0) fatal_named(msg::kNoData, name);
}

// The block of each type within a sweep's buffer, and the sweep's bytes;
// the task records the types as its ray headers' and its start mask.
int32_t lay_out_blocks(zarn_scan_state* state, unsigned char* task, const dsp_data_mask& m, int n) noexcept {
    int32_t total = 0;
    for (int i = 0; i < state->iTypeCount; ++i) {
        state->Types[i].iBlockOffset = total;
        total += block_bytes(state->Types[i].iCapacity, n);
    }
    state->iSweepBytes = total;
    put<int32_t>(task, kTask.task_dsp_info.header_config, 1);
    put(task, kTask.task_dsp_info.start_mask, m);
    return total;
}

// Radiation and servo on; the BITE and antenna status marked in the
// configuration's flag word; an antenna in a local mode ends the task.
void prepare_antenna(unsigned char* config, const zarn_setup* setup) noexcept {
    if (setup != nullptr) {
        if ((iant_cmd() & kRadiateCommanded) != 0) ant_set_radiate(1);
        ant_toggle_radiate(setup->misc.irad_warm_time * 1000);
    }
    ant_set_servo(1);
    int32_t bite = 0;
    int32_t second = 0;
    bite_get_flag(&bite, &second);
    const uint32_t status_word = iant_stat();
    int32_t flags = get<int32_t>(config, kConfig.status_flags);
    if (bite == 1) flags |= kBiteFlagOne;
    if (bite == 2) flags |= kBiteFlagTwo;
    if ((status_word & kAntennaFaults) != 0) flags |= kAntennaFaultFlag;
    if ((status_word & iant_stat_critical()) != 0) flags |= kCriticalStatusFlag;
    put<int32_t>(config, kConfig.status_flags, flags);
    if ((status_word & kLocalMode) != 0) fatal(msg::kLocalMode);
    if ((status_word & kTrLocalMode) != 0) fatal(msg::kTrLocalMode);
}

// A scan speed of 0 becomes the one at which a ray takes 95 % of the time
// the antenna needs to cross one resolution step.
void choose_scan_speed(unsigned char* task) noexcept {
    if (get<uint16_t>(task, kTask.task_scan_info.scan_speed) != 0) return;
    const int r = std::max<int>(1, get<int16_t>(task, kTask.task_scan_info.resolution_mdeg));
    const int samples = std::max<int>(1, get<int16_t>(task, kTask.task_dsp_info.sample_count));
    const int32_t prf_field = get<int32_t>(task, kTask.task_dsp_info.prf);
    const double prf = prf_field > 0 ? prf_field : 1;
    double factor = 1;
    switch (get<uint16_t>(task, kTask.task_dsp_info.dual_prf)) {
    case 1:
        factor = 1.5;
        break;
    case 2:
        factor = 4.0 / 3.0;
        break;
    case 3:
        factor = 1.25;
        break;
    default:
        break;
    }
    const float v = static_cast<float>((r / 1000.0) * 0.95 / (samples * factor / prf));
    put<uint16_t>(task, kTask.task_scan_info.scan_speed, iBin2FromFDeg(v));
}

// The zeroed buffers of every sweep; an earlier task's go first.
void allocate_sweeps(zarn_scan_state* state, int sweeps, int32_t sweep_bytes) noexcept {
    std::free(state->pSweeps);
    state->pSweeps = static_cast<uint8_t*>(
        std::calloc(static_cast<std::size_t>(sweeps), static_cast<std::size_t>(sweep_bytes)));
    if (state->pSweeps == nullptr) fatal(errno_to_message(errno != 0 ? errno : ENOMEM));
}

// With a setup, the transmitter's warm-up is waited for; a transmitter the
// status says is off is reported.
void wait_for_transmitter(const zarn_setup* setup) noexcept {
    if (setup == nullptr) return;
    ant_wait_for_radiate(setup->misc.irad_warm_time * 1000);
    if ((iant_stat_mask() & kTransmitterOn) != 0 && (iant_stat() & kTransmitterOn) == 0)
        qor_signal(msg::kTransmitterOff);
}

// Two words of the GPARM the header received into the task.
void copy_gparm_words(ingest_header* header) noexcept {
    auto* bytes = reinterpret_cast<unsigned char*>(header);
    unsigned char* task = bytes + L::ingest_header.task_configuration.offset;
    const unsigned char* block = bytes + L::ingest_header.gparm.offset;
    put<uint16_t>(task, kTask.task_calib_info.gparm_copy, get<uint16_t>(block, L::gparm.word[31]));
    put<uint16_t>(task, kTask.task_calib_info.calibration_constant, get<uint16_t>(block, L::gparm.word[36]));
}

// The calibration values of the task's pulse width, from the processor's
// stored reflectivity calibration, unless the task's flags leave them out.
void record_calibration(dsp_info* dsp, unsigned char* task) noexcept {
    const auto processor_flags = get<uint16_t>(task, kTask.task_dsp_info.ts_options);
    const int pw =
        std::clamp(iDspPwIndexFromPwidth(dsp, get<int32_t>(task, kTask.task_dsp_info.pulse_width)), 0, 3);
    const auto radar_constants =
        L::span(kTask.task_calib_info.radar_constant_horiz, kTask.task_calib_info.radar_constant_vert);
    if ((processor_flags & kNoCalibration) != 0) {
        clear(task, L::span(kTask.task_calib_info.i0_horiz, kTask.task_calib_info.i0_vert));
        clear(task, radar_constants);
        return;
    }
    const dsp_cal& stored = DspGetZcalPointer()->Stored;
    put<int16_t>(task, kTask.task_calib_info.i0_horiz, rounded16(100.0 * stored.Horiz.PW[pw].fi0));
    put<int16_t>(task, kTask.task_calib_info.i0_vert, rounded16(100.0 * stored.Vert.PW[pw].fi0));
    put<int16_t>(task, kTask.task_calib_info.noise_horiz, rounded16(100.0 * stored.Horiz.PW[pw].fNoiseLevel));
    put<int16_t>(task, kTask.task_calib_info.noise_vert, rounded16(100.0 * stored.Vert.PW[pw].fNoiseLevel));
    if ((processor_flags & kNoRadarConstants) != 0) {
        clear(task, radar_constants);
        return;
    }
    put<int16_t>(task, kTask.task_calib_info.radar_constant_horiz,
                 rounded16(1000.0 * std::log10(fDspRadarConstant(dsp, static_cast<int16_t>(pw), 1))));
    put<int16_t>(task, kTask.task_calib_info.radar_constant_vert,
                 rounded16(1000.0 * std::log10(fDspRadarConstant(dsp, static_cast<int16_t>(pw), 0))));
}

// The task's duration so far in seconds, recorded with the mark of a task
// that has run.
int finish_task(unsigned char* task, const full_time_spec* start, const zarn_setup* setup) noexcept {
    ymds_time end{};
    GetTimeYmds(&end, setup == nullptr || setup->misc.lRecordGmt != 0 ? 1 : 0);
    const ymds_time begun = start->Ymds;
    const int seconds = iymds_subtract(&end, &begun);
    put<int32_t>(task, kTask.task_sched_info.duration_estimate, seconds);
    put<uint16_t>(task, kTask.task_sched_info.task_flags,
                  static_cast<uint16_t>(get<uint16_t>(task, kTask.task_sched_info.task_flags) | kTaskRan));
    return seconds;
}

} // namespace

int ZarnScan::RunTask(ingest_header* header, const full_time_spec* start,
                      const site_identity* site) noexcept {
    return RunTask_ext(header, start, site, nullptr);
}

int ZarnScan::RunTask_ext(ingest_header* header, const full_time_spec* start, const site_identity* site,
                          const zarn_setup* setup) noexcept {
    auto* bytes = reinterpret_cast<unsigned char*>(header);
    unsigned char* config = bytes + L::ingest_header.ingest_configuration.offset;
    unsigned char* task = bytes + L::ingest_header.task_configuration.offset;
    zarn_scan_state* state = &state_;
    const std::string name = name_of_task(task);

    fill_identity(bytes, start, site, setup);
    const Pattern pattern = lay_out_rays(task, config);
    state->iTypeCount = 0;
    for (ingest_moment_info& t : state->Types) t = ingest_moment_info{};
    const dsp_data_mask types = checked_types(dsp_, task, name);
    record_types(state, task, types, pattern.rays.per_sweep, name);
    const int32_t sweep_bytes = lay_out_blocks(state, task, types, pattern.rays.per_sweep);

    prepare_antenna(config, setup);
    const message_code rc = isetup_dsp(header, dsp_);
    if (rc != MESSAGE_SUCCESS) fatal(rc);
    choose_scan_speed(task);
    allocate_sweeps(state, pattern.sweeps, sweep_bytes);
    wait_for_transmitter(setup);
    ingestProcessGparm(header, dsp_);
    copy_gparm_words(header);
    record_calibration(dsp_, task);

    if (pattern.mode == 1) {
        PpiSectorScan(header, state);
    } else {
        state->lClockwise = 1;
        PpiFullScan(header, state);
    }
    return finish_task(task, start, setup);
}
