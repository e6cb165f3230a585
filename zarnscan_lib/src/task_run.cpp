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
#include "detail/task_fields.hpp"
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
    put<int16_t>(header, 0, 23);
    put<int16_t>(header, 2, 4);
    put<int32_t>(header, 4, 4884);
    unsigned char* config = header + kConfigInHeader;
    const unsigned char* task = header + kTaskInHeader;
    std::memcpy(config + 88, task + task::kStartTime, sizeof(ymds_time));
    std::memset(config + 80, 0, 8);
    put<int16_t>(config, 112, 12);
    put<int16_t>(config, 116, 2612);
    put<int16_t>(config, 186, 128);
    put_name(config + 150, site->sSiteName);
    put_name(config + 132, site->sHardwareName);
    std::memcpy(config + 124, "10.1\0\0\0\0", 8);
    put<int16_t>(config, 166, start->iMinutesWest);
    put<int16_t>(config, 148, start->iLocalWest);
    std::memcpy(config + 224, start->sLocalTZName, 8);

    const double ground = fant_ground_height();
    double platform[12] = {};
    ant_get_rtship(platform, getbtime(nullptr));
    const double latitude = platform[6];
    const double longitude = platform[7];
    const double altitude = platform[8];
    put<int16_t>(config, 176, rounded16(ground));
    put<int16_t>(config, 178, rounded16(altitude - ground));
    put<uint32_t>(config, 172, iBin4FromFDeg(longitude));
    put<uint32_t>(config, 168, iBin4FromFDeg(latitude));
    put<int32_t>(config, 188, rounded32(100 * altitude));
    for (int i = 0; i < 3; ++i)
        put<int32_t>(config, 192 + 4 * static_cast<std::size_t>(i), rounded32(100 * platform[9 + i]));
    float offsets[3] = {};
    ant_get_pedestal_off(offsets);
    for (int i = 0; i < 3; ++i)
        put<int32_t>(config, 204 + 4 * static_cast<std::size_t>(i), rounded32(100.0 * offsets[i]));

    put<int16_t>(config, 220, 0);
    if (setup != nullptr && setup->misc.lMeltHeightValid != 0) {
        const int month = field<uint16_t>(config, 96);
        if (month >= 1 && month <= 12)
            put<uint16_t>(config, 220,
                          static_cast<uint16_t>(100 * setup->misc.ifallspd_melts[month - 1] - 32768));
    }
    if (setup != nullptr && setup->misc.lIngestAnglesEdged != 0)
        put<int32_t>(config, 232, field<int32_t>(config, 232) | 1);
    std::memset(config + 236, 0, 16);
}

} // namespace

namespace zarnscan::detail {

bool ray_geometry(const unsigned char* task, RayGeometry* out) noexcept {
    const int mode = field<uint16_t>(task, task::kScanMode);
    const int r = std::max<int>(1, field<int16_t>(task, task::kResolution));
    out->full_turn = std::clamp(rounded(360000.0 / r), 3, kMaxRaysFullTurn);
    out->first = 0;
    out->per_sweep = out->full_turn;
    if (mode == 4) return true;
    if (mode != 1) return false;
    const int n = out->full_turn;
    const auto left = field<uint16_t>(task, task::kLeft);
    const auto right = field<uint16_t>(task, task::kRight);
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
    unsigned char* config = bytes + kConfigInHeader;
    unsigned char* task = bytes + kTaskInHeader;
    zarn_scan_state* state = &state_;
    std::string name;
    try {
        name = task_name(task);
    } catch (...) {}

    fill_identity(bytes, start, site, setup);

    // Ray geometry. A task the engine cannot run is refused before
    // anything is allocated.
    const int mode = field<uint16_t>(task, task::kScanMode);
    const int sweeps = field<int16_t>(task, task::kSweeps);
    if ((mode != 1 && mode != 4) || sweeps < 1 || sweeps > kMaxSweeps) fatal(msg::kPatternImpossible);
    RayGeometry geometry;
    ray_geometry(task, &geometry);
    const int r = std::max<int>(1, field<int16_t>(task, task::kResolution));
    const int n_full = geometry.full_turn;
    const int first = geometry.first;
    const int n = geometry.per_sweep;
    put<int16_t>(config, config::kRaysFullTurn, static_cast<int16_t>(n_full));
    put<int16_t>(config, config::kFirstRay, static_cast<int16_t>(first));
    put<int16_t>(config, config::kRaysPerSweep, static_cast<int16_t>(n));
    state->iTypeCount = 0;
    for (ingest_moment_info& t : state->Types) t = ingest_moment_info{};

    // Data types: each reduction is stored before the task is refused.
    dsp_data_mask m = field<dsp_data_mask>(task, task::kMask);
    auto refuse = [&](const dsp_data_mask& reduced, message_code code) {
        put(task, task::kMask, reduced);
        fatal_named(code, name);
    };
    dsp_data_mask allowed{};
    dsp_data_set(dsp_, &allowed);
    dsp_data_mask reduced = m;
    DspMaskAnd(&reduced, &allowed);
    if (!lDspMaskEqual(&reduced, &m)) refuse(reduced, msg::kDspCannotCompute);
    DspDataMaskFromMode(dsp_, &allowed, field<uint16_t>(task, task::kMode),
                        field<uint16_t>(task, task::kPolarization));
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
    int bins = std::max<int>(0, field<int16_t>(task, task::kOutputBins));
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
        t.iCapacity = n * ((t.iBits / 8) * bins + 12);
        DspMaskSet(&recorded, code);
    }
    if (!lDspMaskEqual(&recorded, &m)) {
        put(task, task::kMask, recorded);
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
    put<int32_t>(task, task::kHeaderConfig, 1);
    put(task, task::kRecordedMask, m);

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
    int32_t flags = field<int32_t>(config, 216);
    if (bite == 1) flags |= 0x1;
    if (bite == 2) flags |= 0x2;
    if ((status_word & 0xDC) != 0) flags |= 0x4;
    if ((status_word & iant_stat_critical()) != 0) flags |= 0x8;
    put<int32_t>(config, 216, flags);
    if ((status_word & 0x1) != 0) fatal(msg::kLocalMode);
    if ((status_word & 0x2) != 0) fatal(msg::kTrLocalMode);

    // Processor and buffers.
    const message_code rc = isetup_dsp(header, dsp_);
    if (rc != MESSAGE_SUCCESS) fatal(rc);
    if (field<uint16_t>(task, task::kScanSpeed) == 0) {
        const int samples = std::max<int>(1, field<int16_t>(task, task::kSamples));
        const int32_t prf_field = field<int32_t>(task, task::kPrf);
        const double prf = prf_field > 0 ? prf_field : 1;
        double factor = 1;
        switch (field<uint16_t>(task, task::kUnfold)) {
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
        put<uint16_t>(task, task::kScanSpeed, iBin2FromFDeg(v));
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
    const unsigned char* block = bytes + kGparmInHeader;
    put<uint16_t>(task, task::kGparmWord62, field<uint16_t>(block, 62));
    put<uint16_t>(task, task::kGparmWord72, field<uint16_t>(block, 72));

    const auto processor_flags = field<uint16_t>(task, task::kProcessorFlags);
    const int pw = std::clamp(iDspPwIndexFromPwidth(dsp_, field<int32_t>(task, task::kPulseWidth)), 0, 3);
    if ((processor_flags & 0x2) != 0) {
        std::memset(task + task::kI0Horiz, 0, 4);
        std::memset(task + task::kConstantHoriz, 0, 4);
    } else {
        const dsp_cal& stored = DspGetZcalPointer()->Stored;
        put<int16_t>(task, task::kI0Horiz, rounded16(100.0 * stored.Horiz.PW[pw].fi0));
        put<int16_t>(task, task::kI0Vert, rounded16(100.0 * stored.Vert.PW[pw].fi0));
        put<int16_t>(task, task::kNoiseHoriz, rounded16(100.0 * stored.Horiz.PW[pw].fNoiseLevel));
        put<int16_t>(task, task::kNoiseVert, rounded16(100.0 * stored.Vert.PW[pw].fNoiseLevel));
        if ((processor_flags & 0x1) != 0) {
            std::memset(task + task::kConstantHoriz, 0, 4);
        } else {
            put<int16_t>(
                task, task::kConstantHoriz,
                rounded16(1000.0 * std::log10(fDspRadarConstant(dsp_, static_cast<int16_t>(pw), 1))));
            put<int16_t>(
                task, task::kConstantVert,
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
    put<int32_t>(task, task::kRunTime, seconds);
    put<uint16_t>(task, task::kTaskFlags,
                  static_cast<uint16_t>(field<uint16_t>(task, task::kTaskFlags) | 0x8));
    return seconds;
}
