// The transports' shared pieces: the device operations in use, the path of
// the driver device and the cached knowledge that authorisation resets.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "dsp_seams.hpp"

namespace zarn::dsp::detail {

const DeviceOps& device_ops() noexcept;
// ZARN_DSP_DRIVER when set and not empty, else the default path.
const char* driver_path() noexcept;

void reset_cached_state() noexcept;
// Waits ms milliseconds through the wait in use.
void wait_ms(int ms) noexcept;

inline constexpr int kInterfaceScsi = 2;
inline constexpr int kInterfaceDriver = 3;
inline constexpr int kInterfaceTcp = 4;
inline constexpr int kOpenForIo = 2;

// Driver device requests.
inline constexpr unsigned long kDriverTimeout = 0x5203;
inline constexpr unsigned long kDriverStatus = 0x80485200;
inline constexpr int kDriverStatusBytes = 72;

} // namespace zarn::dsp::detail
