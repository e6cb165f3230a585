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
inline constexpr std::size_t kMode = 132;
inline constexpr std::size_t kPrf = 268;
inline constexpr std::size_t kPulseWidth = 272;
inline constexpr std::size_t kUnfold = 276;
inline constexpr std::size_t kOptionWord278 = 278;
inline constexpr std::size_t kOptionWord280 = 280;
inline constexpr std::size_t kSamples = 282;
inline constexpr std::size_t kSelector = 284;
inline constexpr std::size_t kFilterFirst = 298;
inline constexpr std::size_t kFilterOther = 299;
inline constexpr std::size_t kGasAtten = 302;
inline constexpr std::size_t kPhaseSequence = 306;
inline constexpr std::size_t kHeaderConfig = 308;
inline constexpr std::size_t kProcessorFlags = 312;
inline constexpr std::size_t kThreshold454 = 454;
inline constexpr std::size_t kFlag472 = 472;
inline constexpr std::size_t kProcessingFlags = 488;
inline constexpr std::size_t kCalibration492 = 492;
inline constexpr std::size_t kReflCal = 494;
inline constexpr std::size_t kCalFlags = 514;
inline constexpr std::size_t kControl516 = 516;
inline constexpr std::size_t kFirstBinCm = 772;
inline constexpr std::size_t kRangeMaskInput = 780;
inline constexpr std::size_t kOutputBins = 782;
inline constexpr std::size_t kBinSpacingCm = 784;
inline constexpr std::size_t kRangeAveraging = 794;
inline constexpr std::size_t kLastOption = 796;
inline constexpr std::size_t kScanMode = 932;
inline constexpr std::size_t kPolarization = 1278;
inline constexpr std::size_t kName = 1576;
inline constexpr std::size_t kNameLength = 12;
} // namespace task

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
    std::string name(p, strnlen(p, task::kNameLength));
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

} // namespace zarnscan::detail
