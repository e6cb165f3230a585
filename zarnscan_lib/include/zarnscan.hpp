// The scan acquisition engine: one ZarnScan object a process drives the
// antenna and the signal processor through a task. Its run state holds the
// last ray read, the recent antenna positions and the task's sweep buffers.
// Everything is reported through the base library's messages (facility
// 0x76); only Init returns its failures, the failures that end a task end
// the process with status 1.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <stdint.h>

#include "dsp_lib.h"
#include "message_codes.h"
#include "ymds_time.h"
#include "zarnscan_export.h"

#define ZARNSCAN_FACILITY 0x760000u

// The product and ingest records, passed through by address.
struct ingest_header;
struct ingest_configuration;
struct ingest_data_header;
struct task_configuration;
struct data_ray;
struct zarn_setup;

// Who runs the task: the site and hardware names, 16 characters each,
// NUL-terminated when shorter.
struct site_identity {
    char sSiteName[16];
    char sHardwareName[16];
};

// The largest processor ray: six data types of the largest bin count of
// any processor (8168) behind the largest ray header (186 bytes).
inline constexpr int kZarnScanRawRayWords = 6 * 8168 + 93;

// The last 40 antenna positions as the rays reported them (16-bit binary
// angles, millisecond wall-clock times modulo 2^32).
class ZARNSCAN_API PositionHistory {
public:
    struct Entry {
        uint16_t iEl;
        uint16_t iAz;
        uint32_t iTime;
    };

    PositionHistory() noexcept;
    // Appends a position; the oldest of 40 is dropped.
    void FillPosition(unsigned short azimuth, unsigned short elevation, unsigned int ms) noexcept;
    // True from two positions more than 299 ms apart, and with 40.
    int lAdaquateHistory() const noexcept;
    unsigned int GetLastBtime() const noexcept;
    // Over the positions of the last 300 ms (at least three): how far the
    // axis (nonzero azimuth, 0 elevation) moves about its newest position,
    // and its mean speed, both in degrees per second. A span of 0 ms gives
    // a value that fails every comparison.
    float ComputeDeviation(unsigned char axis) const noexcept;
    float ComputeVelocity(unsigned char axis) const noexcept;

    Entry Entries[40];
    uint16_t iCount;
    uint16_t iLast;
};

// The angles and time of the last ray read.
class ZARNSCAN_API LastRayHeader {
public:
    const LastRayHeader* GetPointer() const noexcept { return this; }
    LastRayHeader* GetWritePointer() noexcept { return this; }
    void Clear() noexcept;

    uint16_t iAzStart = 0;
    uint16_t iAzEnd = 0;
    uint16_t iElStart = 0;
    uint16_t iElEnd = 0;
    uint16_t iAz = 0; // narrow midpoints of the start and end angles
    uint16_t iEl = 0;
    int32_t lValid = 0; // 1 once a ray has been read
    ymds_time RayTime{};
};

// One data type of the task and where its data go.
struct ingest_moment_info {
    uint16_t iType = 0;
    int32_t iCapacity = 0;    // bytes of ray data its block can hold
    int32_t iUsed = 0;        // bytes written in the current sweep
    int32_t iRawOffset = 0;   // byte offset of its words in RawRay
    int32_t iBlockOffset = 0; // byte offset of its block in a sweep buffer
    int32_t iBits = 0;        // 8 or 16
    int32_t iRayOffset = 0;   // 1 + offset of the last ray written
};

// The engine's run state (angles are 16-bit binary angles).
struct zarn_scan_state {
    double fElErrorSum = 0;
    int32_t iElErrorCount = 0;
    int32_t iSweepBytes = 0;
    int32_t lSettleStart = 0; // a new positioning waits for its settle timeout
    uint16_t iSweepEl = 0;
    uint16_t iElCmd = 0;
    uint16_t iAzCmd = 0;
    int32_t iSweepWord = 0;
    uint32_t iRaysRead = 0;
    int32_t iBadRays = 0;
    uint32_t iBadMs = 0;
    int32_t iDirection = 0; // 1 clockwise, 2 counter-clockwise
    uint32_t iRaysWritten = 0;
    uint8_t lClockwise = 0;
    uint8_t* pSweeps = nullptr; // malloc'ed, released by FreeAllResources
    int32_t iTypeCount = 0;
    ingest_moment_info Types[6];
    uint16_t RawRay[kZarnScanRawRayWords] = {};
    PositionHistory History;
    LastRayHeader RayHeader;
};

class ZARNSCAN_API ZarnScan {
public:
    using StartMessageProc = void (*)(ingest_header* header, dsp_info* dsp);
    using OverrideElevationsProc = void (*)(uint16_t* sweep_el, uint16_t* commanded_el, int sweep);
    using OverrideAzimuthProc = void (*)(uint16_t* azimuth);
    using OverrideDataProc = void (*)(data_ray* ray, ingest_moment_info* type, task_configuration* task);

    ZarnScan() noexcept;
    ~ZarnScan();
    ZarnScan(const ZarnScan&) = delete;
    ZarnScan& operator=(const ZarnScan&) = delete;

    // Powers up the antenna client and opens the processor for I/O, loads
    // "dsp.rom" from ZARN_CONFIG (which ends in a slash) and checks the
    // processor against the setup. 1 with the processor open, or the first
    // failure with nothing left open: USER_LIB_MSG_SOME_VARIABLE_NOT_DEFINED
    // without ZARN_CONFIG, the errno code ENAMETOOLONG when ZARN_CONFIG has
    // more than 340 characters.
    message_code Init() noexcept;
    // Closes the processor and stops both axes; a failed close is raised
    // and ends the process with status 1. Nothing happens without a processor.
    void Shutdown() noexcept;
    dsp_info* GetDspPointer() noexcept { return dsp_; }
    zarn_scan_state* GetStatePointer() noexcept { return &state_; }
    void SetStartMessageProc(StartMessageProc proc) noexcept { start_message_ = proc; }
    void SetOverrideElevationsProc(OverrideElevationsProc proc) noexcept { override_elevations_ = proc; }
    void SetOverrideAzimuthProc(OverrideAzimuthProc proc) noexcept { override_azimuth_ = proc; }
    void SetOverrideDataProc(OverrideDataProc proc) noexcept { override_data_ = proc; }
    // Releases the sweep buffers and resets the run state; the processor
    // and the callbacks stay.
    void FreeAllResources() noexcept;

    // Reads GPARM into the header's copy, checks its bin count against the
    // task's and reports its status bits, then calls the start-message
    // callback. A failed read or a bin-count mismatch ends the process
    // with status 1.
    void ingestProcessGparm(ingest_header* header, dsp_info* dsp) noexcept;

    // Runs the task the header describes, from the header's completion to
    // the last sweep; the header and pSweeps then hold its ingest data.
    // Returns the run time in seconds (also at task offset 28). A failure
    // that prevents the task is raised and ends the process with status 1;
    // a task cut short by a failed processor read returns after raising
    // the processor's code.
    int RunTask_ext(ingest_header* header, const full_time_spec* start, const site_identity* site,
                    const zarn_setup* setup) noexcept;
    int RunTask(ingest_header* header, const full_time_spec* start, const site_identity* site) noexcept;

    // All sweeps of a sector (scan mode 1) or full-circle (mode 4) task
    // into the allocated sweep buffers.
    void PpiSectorScan(ingest_header* header, zarn_scan_state* state) noexcept;
    void PpiFullScan(ingest_header* header, zarn_scan_state* state) noexcept;
    // True to read another ray of the sweep in progress.
    int bContinuePpiSectorSweep(const zarn_scan_state* state, const task_configuration* task) noexcept;
    int bContinuePpiFullSweep(const ingest_header* header, unsigned char* done, unsigned char* closing,
                              int travel, unsigned char stop) noexcept;

    // The slot of an azimuth counted from the first ray, 0 .. rays in a
    // full turn - 1, and its offset from the slot's centre in 1/65536 of
    // a slot (-32767 .. 32768, 1 at the centre).
    int iIngestPointerFromAngle(unsigned short azimuth, const zarn_scan_state* state,
                                const ingest_configuration* config) const noexcept;
    int iIngestErrorFromAngle(unsigned short azimuth, const zarn_scan_state* state,
                              const ingest_configuration* config) const noexcept;
    // Reads one ray and places it into the sweep buffer.
    void data_loop(uint8_t* sweep, const ingest_header* header, zarn_scan_state* state, dsp_info* dsp,
                   unsigned int* status) noexcept;
    // Writes the last ray's header and the type's bins at dest, which lies
    // at the type's iRayOffset - 1; *length the bytes written, 0 when the
    // ray would not fit the type's capacity.
    void data_loop_param(data_ray* dest, const task_configuration* task,
                         const ingest_data_header* sweep_header, zarn_scan_state* state,
                         const ingest_moment_info* type, int* length) noexcept;

private:
    void apply_extended_parameters(unsigned char* task) noexcept;
    void start_elevation(const unsigned char* task, zarn_scan_state* state, int sweep) noexcept;
    void end_sweep(const ingest_header* header, uint8_t* sweep, const zarn_scan_state* state) noexcept;

    dsp_info* dsp_ = nullptr;
    zarn_scan_state state_;
    StartMessageProc start_message_ = nullptr;
    OverrideElevationsProc override_elevations_ = nullptr;
    OverrideAzimuthProc override_azimuth_ = nullptr;
    OverrideDataProc override_data_ = nullptr;
    zarn_scan_state* run_ = &state_; // the state of the sweeps in progress
};

// Reads one ray into the state's RawRay (its header, then the task's bin
// count for each data type), records its angles and time and appends its
// end position to the history. A failed read leaves its code in *status,
// which is otherwise left alone. A task whose ray does not fit RawRay
// reads nothing and gets EOVERFLOW.
ZARNSCAN_API void idle_loop(unsigned int* status, const ingest_header* header, zarn_scan_state* state,
                            dsp_info* dsp) noexcept;

extern "C" {

// Programs the processor from the header's task: 1, or the first failing
// code of the processor library. Range-bin inconsistencies are warnings.
ZARNSCAN_API message_code isetup_dsp(const ingest_header* header, dsp_info* dsp) noexcept;

// Raises one message for each status bit set in the block; true when it
// raised any. model: the processor type 5-9.
ZARNSCAN_API int bIngestScanCheckGparm(const gparm* block, int model, const char* task_name) noexcept;

// Binds the common text domain (under ZARN_ROOT when set) and registers
// the translator of facility 0x76: 0, or -1 when the facility has one.
ZARNSCAN_API int zarnscan_lib_nls_init(void) noexcept;
}
