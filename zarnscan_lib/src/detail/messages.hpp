// The named message codes of the scan engine, made from its message table,
// and the codes of the other libraries that it raises or recognises.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "message_codes.h"
#include "zarnscan.hpp"

namespace zarnscan::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = ZARNSCAN_FACILITY | (number);
#include "zarnscan_messages.def"
#undef ZARN_MESSAGE

// Raised from the GPARM status word C; the table has no text for it.
inline constexpr message_code kStatusCBit7 = ZARNSCAN_FACILITY | 0x26;

// The base library's "Internal Error" and "Environment variable not defined".
inline constexpr message_code kInternalError = USER_LIB_FACILITY | 0x35;
inline constexpr message_code kVariableNotDefined = USER_LIB_FACILITY | 0x4b;
// The signal-processor library's "New code installed in DSP" and "feature
// not available".
inline constexpr message_code kNewCodeInstalled = 0x650015;
inline constexpr message_code kFeatureNotAvailable = 0x65000E;

// The code without its modifier slot.
constexpr message_code plain(message_code code) noexcept {
    return code & ~MESSAGE_SLOT_MASK;
}

} // namespace zarnscan::msg
