// The fields of the ingest header's task that the engine reads, by byte
// offset: the records are packed and may sit anywhere, so every field is
// copied out.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "zarnscan.hpp"

namespace zarnscan::detail {

inline constexpr std::size_t kTaskInHeader = 492;   // task_configuration
inline constexpr std::size_t kGparmInHeader = 3836; // the processor's GPARM copy

// Offsets within task_configuration.
namespace task {
inline constexpr std::size_t kRunTime = 28;
inline constexpr std::size_t kTaskFlags = 36;
inline constexpr std::size_t kMode = 132;
inline constexpr std::size_t kMask = 136;
inline constexpr std::size_t kRecordedMask = 160;
inline constexpr std::size_t kPrf = 268;
inline constexpr std::size_t kPulseWidth = 272;
inline constexpr std::size_t kUnfold = 276;
inline constexpr std::size_t kOptionWord278 = 278;
inline constexpr std::size_t kOptionWord280 = 280;
inline constexpr std::size_t kSamples = 282;
inline constexpr std::size_t kSelector = 284;
// This offset and the next are one apart, so each is a single byte; a two-byte read here would
// take in both.
inline constexpr std::size_t kFilterFirst = 298;
inline constexpr std::size_t kFilterOther = 299;
inline constexpr std::size_t kGasAtten = 302;
inline constexpr std::size_t kPhaseSequence = 306;
inline constexpr std::size_t kHeaderConfig = 308;
inline constexpr std::size_t kProcessorFlags = 312;
inline constexpr std::size_t kGparmWord62 = 452;
inline constexpr std::size_t kThreshold454 = 454;
inline constexpr std::size_t kGparmWord72 = 470;
inline constexpr std::size_t kFlag472 = 472;
inline constexpr std::size_t kProcessingFlags = 488;
inline constexpr std::size_t kCalibration492 = 492;
inline constexpr std::size_t kReflCal = 494;
inline constexpr std::size_t kI0Horiz = 500;
inline constexpr std::size_t kI0Vert = 502;
inline constexpr std::size_t kNoiseHoriz = 504;
inline constexpr std::size_t kNoiseVert = 506;
inline constexpr std::size_t kConstantHoriz = 508;
inline constexpr std::size_t kConstantVert = 510;
inline constexpr std::size_t kExValue = 512;
inline constexpr std::size_t kCalFlags = 514;
inline constexpr std::size_t kControl516 = 516;
inline constexpr std::size_t kFirstBinCm = 772;
inline constexpr std::size_t kRangeMaskInput = 780;
inline constexpr std::size_t kOutputBins = 782;
inline constexpr std::size_t kBinSpacingCm = 784;
inline constexpr std::size_t kRangeAveraging = 794;
inline constexpr std::size_t kLastOption = 796;
inline constexpr std::size_t kScanMode = 932;
inline constexpr std::size_t kResolution = 934;
inline constexpr std::size_t kScanSpeed = 936;
inline constexpr std::size_t kSweeps = 938;
inline constexpr std::size_t kLeft = 940;
inline constexpr std::size_t kRight = 942;
inline constexpr std::size_t kElevations = 944;
inline constexpr std::size_t kSectorDirection = 1139;
inline constexpr std::size_t kPolarization = 1278;
inline constexpr std::size_t kName = 1576;
// A length in bytes, not an offset like its neighbours.
inline constexpr std::size_t kNameLength = 12;
inline constexpr std::size_t kStartTime = 1676;
} // namespace task

inline constexpr std::size_t kConfigInHeader = 12; // ingest_configuration

// Offsets within ingest_configuration.
namespace config {
// Counted from the pointer that config_of() returns, not from the header.
inline constexpr std::size_t kRaysFullTurn = 180;
inline constexpr std::size_t kFirstRay = 182;
inline constexpr std::size_t kRaysPerSweep = 184;
} // namespace config

// An ingest data block: its header, n ray table entries, the rays.
namespace block {
// The ray table starts right after these bytes, and block_bytes() allows 4 bytes an entry, so with
// 360 table entries the rays start at 76 + 4 * 360 = 1516.
inline constexpr int kHeaderBytes = 76;
inline constexpr int kRayHeaderBytes = 12;
inline constexpr std::size_t kBytes = 4;
inline constexpr std::size_t kFlags = 10;
inline constexpr std::size_t kTime = 12;
inline constexpr std::size_t kSweep = 24;
inline constexpr std::size_t kRaysFullTurn = 26;
inline constexpr std::size_t kFirstRay = 28;
inline constexpr std::size_t kRaysPerSweep = 30;
inline constexpr std::size_t kRaysWritten = 32;
inline constexpr std::size_t kElevation = 34;
inline constexpr std::size_t kBits = 36;
inline constexpr std::size_t kType = 38;
} // namespace block

// The type of the argument decides how many bytes are written. A plain int stores 4 bytes and
// would overwrite the neighbour of a two-byte field, so cast the value to the field's width first.
template <class T>
void put(void* base, std::size_t offset, T value) noexcept {
    std::memcpy(static_cast<unsigned char*>(base) + offset, &value, sizeof value);
}

// Points into the caller's header without copying, so the result is valid only as long as the
// header is. It stays a byte pointer because the record may be unaligned; read through field().
inline const unsigned char* config_of(const ingest_header* header) noexcept {
    return reinterpret_cast<const unsigned char*>(header) + kConfigInHeader;
}

// T cannot be deduced and must be given by the caller with the stored width and sign: the bytes FF
// FF read as int16_t are -1, as uint16_t 65535. Nothing checks the offset against the record's
// size.
template <class T>
T field(const void* base, std::size_t offset) noexcept {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
    return value;
}

inline const unsigned char* task_of(const ingest_header* header) noexcept {
    return reinterpret_cast<const unsigned char*>(header) + kTaskInHeader;
}

// The task's name: its 12 characters up to a NUL, trailing blanks removed.
inline std::string task_name(const void* task) {
    const char* p = static_cast<const char*>(task) + task::kName;
    // A name that fills all 12 characters has no NUL, so the length is bounded here.
    std::string name(p, strnlen(p, task::kNameLength));
    // For a name that is empty or all blanks the search returns npos, and npos + 1 wraps to 0, so
    // the whole string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

} // namespace zarnscan::detail
