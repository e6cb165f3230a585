// The sweeps of a PPI task: sector sweeps run back and forth between the
// sector's edges, full-circle sweeps keep the antenna turning and end each
// sweep once a whole turn is covered. A processor command that fails ends
// the process; a failed ray read ends the task, and its code is raised so
// that a cut task can be told from a complete one.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ant_cmd.h"
#include "ant_query.h"
#include "binary_angles.h"
#include "detail/messages.hpp"
#include "detail/settling.hpp"
#include "detail/sweep.hpp"
#include "detail/records.hpp"
#include "dsp_readers.h"
#include "dsp_start.h"
#include "dsp_writers.h"

namespace {

using namespace zarnscan::detail;

// Both limits must be passed before unusable gives a sweep up, so neither a long gap with few rays
// nor a quick burst of unplaced rays is enough.
constexpr uint32_t kUnusableMs = 20000;
constexpr int kUnusableRays = 50;
// A turn is 65536 counts, so travel above this value means at least one whole turn.
constexpr int kFullTurnTravel = 65535;
constexpr int kClosingTravel = 62475; // 343.19 degrees
constexpr int kStepLimit = 5460;      // about 30 degrees
// Tasks with more rays a turn than this do without the map and end a sweep on travel alone.
constexpr int kSlotMapSize = 1024;

// One engine a process: the sector test's state and the full-circle
// test's map of the slots seen.
bool g_entered = false;
// The previous ray's signed distance past the far edge, positive when beyond it.
int g_last_distance = 0;
unsigned char g_slots[kSlotMapSize];

// Wraps a difference of binary angles to the short way round: 10 - 65530 is -65520, which becomes
// 16.
int16_t signed16(int value) noexcept {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

int rounded(double value) noexcept {
    return static_cast<int>(std::floor(value + 0.5));
}

// NaN fails the comparison with itself and gives 0; the clamp keeps larger values within the range
// the cast can hold.
int16_t rounded16(double value) noexcept {
    if (!(value == value)) return 0;
    return static_cast<int16_t>(std::clamp(std::floor(value + 0.5), -32768.0, 32767.0));
}

[[noreturn]] void fatal(message_code code) noexcept {
    qor_signal(code);
    std::exit(1);
}

// Reads the counters that data_loop keeps. A true result ends only the current sweep, since the
// status is left alone and the scan goes on to the next one.
bool unusable(const zarn_scan_state* state) noexcept {
    if (state->iBadMs > kUnusableMs && state->iBadRays > kUnusableRays) {
        qor_signal_va(zarnscan::msg::kUnusableData, 1, kUnusableMs / 1000);
        return true;
    }
    return false;
}

dsp_data_mask task_mask(const unsigned char* task) noexcept {
    return get<dsp_data_mask>(task, kTask.task_dsp_info.data_mask);
}

// An exception must not leave a noexcept function, as that would terminate the process; if the
// name can't be built, an empty one is sent.
void write_task_id(dsp_info* dsp, const unsigned char* task, int sweep, int mode, unsigned* status) noexcept {
    std::string name;
    try {
        name = task_name(task);
    } catch (...) {}
    *status = DspWriteTaskId(dsp, name.c_str(), static_cast<uint16_t>(sweep), 0, static_cast<uint8_t>(mode));
}

} // namespace

// Returns 1 while the sweep should go on. The call made before the first ray resets the state, so
// iRaysRead must be 0 by then. Until the antenna reaches the near edge, rays of the lead-in keep
// the sweep going.
int ZarnScan::bContinuePpiSectorSweep(const zarn_scan_state* state, const task_configuration* task) noexcept {
    if (state->iRaysRead == 0) {
        g_entered = false;
        g_last_distance = 0;
    }
    if (unusable(state)) return 0;
    uint16_t a = state->RayHeader.GetPointer()->iAz;
    if (override_azimuth_ != nullptr) override_azimuth_(&a);
    const auto left = get<uint16_t>(task, kTask.task_scan_info.scan.ppi.angle_start);
    const auto right = get<uint16_t>(task, kTask.task_scan_info.scan.ppi.angle_end);
    const bool clockwise = state->iDirection == 1;
    // Measured in the direction of turning, so it grows as the antenna moves on: clockwise with
    // right at 16384, azimuth 16484 gives 100.
    const int d = clockwise ? signed16(a - right) : signed16(left - a);
    const int p = g_last_distance;
    // Stored before the early returns below, so that the edge test has a previous distance from
    // the lead-in as well.
    g_last_distance = d;
    if (!g_entered) {
        if (clockwise && signed16(a - left) < 0) return 1;
        if (!clockwise && signed16(a - right) > 0) return 1;
        // The first ray at or past the near edge must lie inside the sector; one that has already
        // jumped beyond it ends the sweep.
        g_entered = true;
        return lbin2_in_a_row(left, a, right) != 0 ? 1 : 0;
    }
    // The far edge is where the distance turns from zero or below to above
    // zero; its wrap at half a turn (positive to negative) is no edge.
    return p > 0 || d <= 0 ? 1 : 0;
}

// Marks the newest ray's slot and ends the sweep after a whole turn, or earlier when the next slot
// ahead has been seen and travel is past kClosingTravel. The caller keeps done, closing and travel
// between calls; run_ must be set beforehand.
int ZarnScan::bContinuePpiFullSweep(const ingest_header* header, unsigned char* done, unsigned char* closing,
                                    int travel, unsigned char stop) noexcept {
    const zarn_scan_state* state = run_;
    if (state->iRaysRead == 0) {
        *done = 0;
        *closing = 0;
        std::memset(g_slots, 0, sizeof g_slots);
    }
    if (unusable(state)) return 0;
    if (stop != 0) return 0;
    const auto* config = reinterpret_cast<const ingest_configuration*>(config_of(header));
    const int n = get<int16_t>(config_of(header), kConfig.rays_per_turn);
    const LastRayHeader& ray = *state->RayHeader.GetPointer();
    bool ahead1 = false;
    bool ahead2 = false;
    // The limit on n keeps the index within g_slots. Before the first ray the map is left empty,
    // so a ray read while settling marks nothing.
    if (ray.lValid != 0 && state->iRaysRead > 0 && n > 0 && n <= kSlotMapSize) {
        const int s = iIngestPointerFromAngle(ray.iAz, state, config);
        if (s >= 0 && s < n) {
            g_slots[s] = 1;
            // Neighbours in the direction of turning, wrapped within the map.
            const int step = state->lClockwise != 0 ? 1 : -1;
            // The second modulo brings negative indexes back: slot 0 with a step of -1 and 360
            // slots gives 359.
            ahead1 = g_slots[((s + step) % n + n) % n] != 0;
            ahead2 = g_slots[((s + 2 * step) % n + n) % n] != 0;
        }
    }
    if (*done != 0) return 0;
    // The travel condition matters because a slot ahead can also be marked early on, when the
    // antenna swings back over slots it has passed.
    if (travel > kFullTurnTravel || (ahead1 && travel > kClosingTravel)) {
        *done = 1;
        *closing = 1;
        return 0;
    }
    // Set one slot ahead of the end: the slot after next is already marked, but the sweep still
    // goes on.
    if (ahead2 && travel > kClosingTravel) *closing = 1;
    return 1;
}

// Copies values from the processor into the task record. If the read fails, the code is raised and
// zeros are stored instead, with no flags added.
void ZarnScan::apply_extended_parameters(unsigned char* task) noexcept {
    dsp_ex_parm ex{};
    const message_code rc = dspr_exParm(dsp_, &ex);
    if (rc != MESSAGE_SUCCESS) {
        qor_signal(rc);
        std::memset(&ex, 0, sizeof ex);
    }
    put<int16_t>(task, kTask.task_calib_info.extended_value, rounded16(1000.0 * ex.fC));
    const auto word = ex.iW;
    auto flags = get<uint16_t>(task, kTask.task_calib_info.cal_flag_word);
    // Flags are only added; bits already set in the task stay. A word of 0x9 with iG at 0 adds
    // 0x08 and 0x40.
    if ((word & 0x1) != 0) flags |= 0x08;
    if ((word & 0x2) != 0) flags |= 0x10;
    if (ex.iG != 0) flags |= 0x20;
    if ((word & 0x8) != 0) flags |= 0x40;
    put<uint16_t>(task, kTask.task_calib_info.cal_flag_word, flags);
    if ((get<uint16_t>(task, kTask.task_dsp_info.ts_options) & 0x2) != 0) {
        const float x = ex.fX;
        const float y = ex.fY;
        put<int16_t>(task, kTask.task_calib_info.noise_horiz, rounded16(100.0 * x));
        // Stored in hundredths as a difference: with fX -80.5 and fY 1.5 the two fields become
        // -8050 and -8200.
        put<int16_t>(task, kTask.task_calib_info.noise_vert, rounded16(100.0 * (x - y)));
    }
}

// Sweep numbers start at 1. It must run before begin_sweep, which puts iSweepEl into the headers,
// and before any ray is stored, as data_loop_param measures elevation errors against iElCmd. The
// override may set the two apart.
void ZarnScan::start_elevation(const unsigned char* task, zarn_scan_state* state, int sweep) noexcept {
    const auto el = get<uint16_t>(
        task, kTask.task_scan_info.scan.ppi.sweep_angles[static_cast<std::size_t>(sweep - 1)].offset);
    state->iSweepEl = el;
    state->iElCmd = el;
    if (override_elevations_ != nullptr) override_elevations_(&state->iSweepEl, &state->iElCmd, sweep);
    ant_set_el_pos(state->iElCmd);
}

void ZarnScan::end_sweep(const ingest_header* header, uint8_t* sweep, const zarn_scan_state* state) noexcept {
    const int n = get<int16_t>(config_of(header), kConfig.rays_per_sweep);
    for (int i = 0; i < state->iTypeCount && i < 6; ++i) {
        const ingest_moment_info& type = state->Types[i];
        if (type.iCapacity == 0) continue;
        uint8_t* b = sweep + type.iBlockOffset;
        // The size covers header, table and the ray bytes in use, not the whole capacity.
        put<int32_t>(b, kBlock.structure_header.byte_count,
                     static_cast<int>(kBlock.kSize) + 4 * n + type.iUsed);
        put<int16_t>(b, kBlock.structure_header.flags, 1);
        // Counts slots filled, so a ray that replaced another adds nothing.
        put<int16_t>(b, kBlock.rays_present, static_cast<int16_t>(state->iRaysWritten));
    }
}

void ZarnScan::PpiSectorScan(ingest_header* header, zarn_scan_state* state) noexcept {
    run_ = state;
    auto* task = reinterpret_cast<unsigned char*>(header) + L::ingest_header.task_configuration.offset;
    const auto* task_record = reinterpret_cast<const task_configuration*>(task);
    unsigned status = MESSAGE_SUCCESS;
    const float v = static_cast<float>(fPDegFromBin2(get<uint16_t>(task, kTask.task_scan_info.scan_speed)));
    // The lead-in is three times the speed in degrees, at most 5: a speed of 1.2 gives 3.6, a
    // speed of 2 gives 5.
    const uint16_t lead = iBin2FromFDeg(std::min(5.0, 3.0 * v));
    uint16_t az = 0;
    uint16_t el = 0;
    ant_get_azel_pos(&az, &el);
    const auto left = get<uint16_t>(task, kTask.task_scan_info.scan.ppi.angle_start);
    const auto right = get<uint16_t>(task, kTask.task_scan_info.scan.ppi.angle_end);
    // Wraps through zero: left at 100 with a lead of 910 gives 64726.
    const auto from_left = static_cast<uint16_t>(left - lead);
    const auto from_right = static_cast<uint16_t>(right + lead);
    const uint8_t direction = get<uint8_t>(task, kTask.task_scan_info.scan.ppi.sector_direction);
    if (direction == 1 || direction == 2) {
        state->iDirection = direction;
    } else {
        // With no direction set in the task, the sweep starts from the nearer lead-in point.
        state->iDirection = std::abs(signed16(az - from_left)) < std::abs(signed16(az - from_right)) ? 1 : 2;
    }
    state->iAzCmd = state->iDirection == 1 ? from_left : from_right;
    // An antenna already between the lead-in point and the near edge is not repositioned, and the
    // first sweep then doesn't wait for azimuth either.
    const bool on_lead_in = state->iDirection == 1 ? lbin2_in_a_row(from_left, az, left) != 0
                                                   : lbin2_in_a_row(right, az, from_right) != 0;
    if (!on_lead_in) ant_set_az_pos(state->iAzCmd);

    const dsp_data_mask mask = task_mask(task);
    const int sweeps = get<int16_t>(task, kTask.task_scan_info.sweep_count);
    for (int k = 1; k <= sweeps && status == MESSAGE_SUCCESS; ++k) {
        // Sweep buffers lie end to end: sweep 3 starts at twice iSweepBytes.
        uint8_t* sweep =
            state->pSweeps + static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(state->iSweepBytes);
        char flags = kSettleElPosition;
        if (k == 1) {
            start_elevation(task, state, k);
            const message_code rc = dspw_proc(dsp_, 0, &mask, 0, 2);
            if (rc != MESSAGE_SUCCESS) fatal(rc);
            if (!on_lead_in) flags |= kSettleAzPosition;
        } else {
            write_task_id(dsp_, task, k, 1, &status);
            start_elevation(task, state, k);
        }
        state->lSettleStart = 1;
        idle_loop(&status, header, state, dsp_);
        state->iSweepWord = 0;
        // Rays read while settling are not stored; they only refresh the position and time.
        while (status == MESSAGE_SUCCESS && bAntennaSettling(task_record, state, flags))
            idle_loop(&status, header, state, dsp_);
        if (status == MESSAGE_SUCCESS) {
            begin_sweep(header, sweep, state, k, state->iSweepEl);
            // Must be zero before the loop test, which takes 0 as the sign to reset its state. Old
            // iBadRays and iBadMs values could end the new sweep at once.
            state->iRaysRead = 0;
            state->iBadRays = 0;
            state->iBadMs = 0;
            // Commanded after begin_sweep, which may sleep until the next second; a moving antenna
            // could use up its lead-in meanwhile.
            ant_set_az_vel(state->iDirection == 1 ? v : -v);
            while (status == MESSAGE_SUCCESS && bContinuePpiSectorSweep(state, task_record))
                data_loop(sweep, header, state, dsp_, &status);
        }
        ant_stop_az();
        end_sweep(header, sweep, state);
        // Swaps 1 and 2, so the next sweep runs back over the sector.
        state->iDirection = 3 - state->iDirection;
    }
    ant_stop_el();
    if (idsp_type(dsp_) > 7) apply_extended_parameters(task);
    const message_code rc = DspResetFifo(dsp_);
    if (rc != MESSAGE_SUCCESS) fatal(rc);
    // Raised last, once the antenna is stopped and the FIFO reset.
    if (status != MESSAGE_SUCCESS) qor_signal(status);
}

// The azimuth speed is set once before the first sweep and left in force on return; only elevation
// is stopped. Sweeps start at whatever azimuth the antenna has after settling.
void ZarnScan::PpiFullScan(ingest_header* header, zarn_scan_state* state) noexcept {
    run_ = state;
    auto* task = reinterpret_cast<unsigned char*>(header) + L::ingest_header.task_configuration.offset;
    const auto* task_record = reinterpret_cast<const task_configuration*>(task);
    unsigned status = MESSAGE_SUCCESS;
    unsigned char done = 0;
    unsigned char closing = 0;
    const float v = static_cast<float>(fPDegFromBin2(get<uint16_t>(task, kTask.task_scan_info.scan_speed)));
    ant_set_az_vel(state->lClockwise != 0 ? v : -v);
    uint16_t previous = 0;

    const dsp_data_mask mask = task_mask(task);
    const int sweeps = get<int16_t>(task, kTask.task_scan_info.sweep_count);
    for (int k = 1; k <= sweeps && status == MESSAGE_SUCCESS; ++k) {
        uint8_t* sweep =
            state->pSweeps + static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(state->iSweepBytes);
        if (k == 1) {
            start_elevation(task, state, k);
            const message_code rc = dspw_proc(dsp_, 0, &mask, 0, 2);
            if (rc != MESSAGE_SUCCESS) fatal(rc);
        } else {
            write_task_id(dsp_, task, k, 4, &status);
            start_elevation(task, state, k);
        }
        state->lSettleStart = 1;
        idle_loop(&status, header, state, dsp_);
        if (idsp_type(dsp_) > 7) {
            apply_extended_parameters(task);
            const message_code rc = dspw_proc(dsp_, 0, &mask, 0, 2);
            if (rc != MESSAGE_SUCCESS) fatal(rc);
            status = rc;
        }
        state->iSweepWord = 0;
        while (status == MESSAGE_SUCCESS &&
               bAntennaSettling(task_record, state, kSettleElPosition | kSettleAzSpeed))
            idle_loop(&status, header, state, dsp_);
        if (status == MESSAGE_SUCCESS) {
            begin_sweep(header, sweep, state, k, state->iSweepEl);
            state->iRaysRead = 0;
            state->iBadRays = 0;
            state->iBadMs = 0;
            int travel = 0;
            while (bContinuePpiFullSweep(header, &done, &closing, travel, 0) != 0) {
                data_loop(sweep, header, state, dsp_, &status);
                const uint16_t a = state->RayHeader.GetPointer()->iAz;
                int step = 0;
                // The first ray of a sweep has no predecessor, so previous is not used and travel
                // stays 0.
                if (state->iRaysRead != 1) {
                    step = signed16(a - previous);
                    // A large step is reported but still added to travel.
                    if (step < -kStepLimit || step > kStepLimit)
                        qor_signal_va(zarnscan::msg::kAzSpan, 2,
                                      static_cast<unsigned>(rounded(fPDegFromBin2(previous))),
                                      static_cast<unsigned>(rounded(fPDegFromBin2(a))));
                    // Travel grows in the commanded direction either way round: counterclockwise
                    // from 100 to 65500 adds 136, and a swing back is subtracted.
                    if (state->lClockwise == 0) step = signed16(previous - a);
                }
                previous = a;
                travel += step;
                // The loop condition does not look at status, so a failed read has to leave here.
                if (status != MESSAGE_SUCCESS) break;
            }
        }
        end_sweep(header, sweep, state);
    }
    ant_stop_el();
    if (status != MESSAGE_SUCCESS) qor_signal(status);
}
