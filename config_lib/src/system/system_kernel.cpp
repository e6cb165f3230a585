// The kernel of the system setups and its limits function setup_limits.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <span>

#include "config_lib.h"
#include "system/ant_items.hpp"
#include "system/calib_items.hpp"
#include "system/dsp_items.hpp"
#include "system/misc_items.hpp"
#include "system/rtdisp_items.hpp"
#include "setup_kernel.hpp"
#include "setup_kernel_checks.hpp"

namespace zarn::config {

namespace {

using namespace system;

// Every record type of the system setups, member types too: each is a
// structure name of its own.
constexpr std::array<const Record*, 34> kSystemRecords{
    &kAntManualSetup, &kDqzBitDef,          &kDqzStatusDef, &kDspManualSetup,     &kDspLossesSetup,
    &kCustomTrig,     &kDspReflCal,         &kDspCal,       &kDspCalPolar,        &kDspCalPw,
    &kDspGainCal,     &kDspAgcCal,          &kYmdsTime,     &kFullTimeSpec,       &kZarnSetup,
    &kMiscSetup,      &kDeviceSetup,        &kDeviceDef,    &kPrinterDevice,      &kWindowDevice,
    &kArchiveDevice,  &kNetworkDevice,      &kTapeDevice,   &kMoDevice,           &kLdaDevice,
    &kDvdDevice,      &kSiteSetup,          &kSiteList,     &kInputSetup,         &kOneInputSetup,
    &kProtectSetup,   &kOneProtectedRegion, &kRtdispSetup,  &kRtdispChannelSetup,
};

message_code setup_limits_kernel(const char* structName, void* record, int op, const char* prefix, void* io) {
    return run_kernel(kSystemRecords, structName, record, op, prefix, io);
}

} // namespace

std::span<const Record* const> system_records() noexcept {
    return kSystemRecords;
}

} // namespace zarn::config

extern "C" message_code setup_limits(const char* structName, void* record, std::uint32_t op,
                                     void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, zarn::config::setup_limits_kernel);
}
