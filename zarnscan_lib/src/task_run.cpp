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
    std::string name;
    try {
        name = task_name(task);
    } catch (...) {}

    fill_identity(bytes, start, site, setup);

    // Ray geometry. A task the engine cannot run is refused before
    // anything is allocated.
    const int mode = get<uint16_t>(task, kTask.task_scan_info.scan_mode);
    const int sweeps = get<int16_t>(task, kTask.task_scan_info.sweep_count);
    if ((mode != 1 && mode != 4) || sweeps < 1 || sweeps > kMaxSweeps) fatal(msg::kPatternImpossible);
    RayGeometry geometry;
    ray_geometry(task, &geometry);
    const int r = std::max<int>(1, get<int16_t>(task, kTask.task_scan_info.resolution_mdeg));
    const int n_full = geometry.full_turn;
    const int first = geometry.first;
    const int n = geometry.per_sweep;
    put<int16_t>(config, kConfig.rays_per_turn, static_cast<int16_t>(n_full));
    put<int16_t>(config, kConfig.sector_start_index, static_cast<int16_t>(first));
    put<int16_t>(config, kConfig.rays_per_sweep, static_cast<int16_t>(n));
    state->iTypeCount = 0;
    for (ingest_moment_info& t : state->Types) t = ingest_moment_info{};

    // Data types: each reduction is stored before the task is refused.
    dsp_data_mask m = get<dsp_data_mask>(task, kTask.task_dsp_info.data_mask);
    auto refuse = [&](const dsp_data_mask& reduced, message_code code) {
        put(task, kTask.task_dsp_info.data_mask, reduced);
        fatal_named(code, name);
    };
    dsp_data_mask allowed{};
    dsp_data_set(dsp_, &allowed);
    dsp_data_mask reduced = m;
    DspMaskAnd(&reduced, &allowed);
    if (!lDspMaskEqual(&reduced, &m)) refuse(reduced, msg::kDspCannotCompute);
    DspDataMaskFromMode(dsp_, &allowed, get<uint16_t>(task, kTask.task_dsp_info.major_mode),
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
    int32_t total = 0;
    for (int i = 0; i < state->iTypeCount; ++i) {
        state->Types[i].iBlockOffset = total;
        total += block_bytes(state->Types[i].iCapacity, n);
    }
    state->iSweepBytes = total;
    put<int32_t>(task, kTask.task_dsp_info.header_config, 1);
    put(task, kTask.task_dsp_info.start_mask, m);

    // Antenna.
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
    if (bite == 1) flags |= 0x1;
    if (bite == 2) flags |= 0x2;
    if ((status_word & 0xDC) != 0) flags |= 0x4;
    if ((status_word & iant_stat_critical()) != 0) flags |= 0x8;
    put<int32_t>(config, kConfig.status_flags, flags);
    if ((status_word & 0x1) != 0) fatal(msg::kLocalMode);
    if ((status_word & 0x2) != 0) fatal(msg::kTrLocalMode);

    // Processor and buffers.
    const message_code rc = isetup_dsp(header, dsp_);
    if (rc != MESSAGE_SUCCESS) fatal(rc);
    if (get<uint16_t>(task, kTask.task_scan_info.scan_speed) == 0) {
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
    // An earlier task's buffers go before new ones are made.
    std::free(state->pSweeps);
    state->pSweeps =
        static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(sweeps), static_cast<std::size_t>(total)));
    if (state->pSweeps == nullptr) fatal(errno_to_message(errno != 0 ? errno : ENOMEM));
    if (setup != nullptr) {
        ant_wait_for_radiate(setup->misc.irad_warm_time * 1000);
        if ((iant_stat_mask() & kTransmitterOn) != 0 && (iant_stat() & kTransmitterOn) == 0)
            qor_signal(msg::kTransmitterOff);
    }
    ingestProcessGparm(header, dsp_);
    const unsigned char* block = bytes + L::ingest_header.gparm.offset;
    put<uint16_t>(task, kTask.task_calib_info.gparm_copy, get<uint16_t>(block, L::gparm.word[31]));
    put<uint16_t>(task, kTask.task_calib_info.calibration_constant, get<uint16_t>(block, L::gparm.word[36]));

    const auto processor_flags = get<uint16_t>(task, kTask.task_dsp_info.ts_options);
    const int pw =
        std::clamp(iDspPwIndexFromPwidth(dsp_, get<int32_t>(task, kTask.task_dsp_info.pulse_width)), 0, 3);
    if ((processor_flags & 0x2) != 0) {
        clear(task, L::span(kTask.task_calib_info.i0_horiz, kTask.task_calib_info.i0_vert));
        clear(task,
              L::span(kTask.task_calib_info.radar_constant_horiz, kTask.task_calib_info.radar_constant_vert));
    } else {
        const dsp_cal& stored = DspGetZcalPointer()->Stored;
        put<int16_t>(task, kTask.task_calib_info.i0_horiz, rounded16(100.0 * stored.Horiz.PW[pw].fi0));
        put<int16_t>(task, kTask.task_calib_info.i0_vert, rounded16(100.0 * stored.Vert.PW[pw].fi0));
        put<int16_t>(task, kTask.task_calib_info.noise_horiz,
                     rounded16(100.0 * stored.Horiz.PW[pw].fNoiseLevel));
        put<int16_t>(task, kTask.task_calib_info.noise_vert,
                     rounded16(100.0 * stored.Vert.PW[pw].fNoiseLevel));
        if ((processor_flags & 0x1) != 0) {
            clear(task, L::span(kTask.task_calib_info.radar_constant_horiz,
                                kTask.task_calib_info.radar_constant_vert));
        } else {
            put<int16_t>(
                task, kTask.task_calib_info.radar_constant_horiz,
                rounded16(1000.0 * std::log10(fDspRadarConstant(dsp_, static_cast<int16_t>(pw), 1))));
            put<int16_t>(
                task, kTask.task_calib_info.radar_constant_vert,
                rounded16(1000.0 * std::log10(fDspRadarConstant(dsp_, static_cast<int16_t>(pw), 0))));
        }
    }

    // Sweeps and end.
    if (mode == 1) {
        PpiSectorScan(header, state);
    } else {
        state->lClockwise = 1;
        PpiFullScan(header, state);
    }
    ymds_time end{};
    GetTimeYmds(&end, setup == nullptr || setup->misc.lRecordGmt != 0 ? 1 : 0);
    const ymds_time begun = start->Ymds;
    const int seconds = iymds_subtract(&end, &begun);
    put<int32_t>(task, kTask.task_sched_info.duration_estimate, seconds);
    put<uint16_t>(task, kTask.task_sched_info.task_flags,
                  static_cast<uint16_t>(get<uint16_t>(task, kTask.task_sched_info.task_flags) | 0x8));
    return seconds;
}
