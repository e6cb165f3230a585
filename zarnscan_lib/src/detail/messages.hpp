// The named message codes of the scan engine, made from its message table,
// and the codes of the other libraries that it raises or recognises.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "dsp_lib_codes.h"
#include "message_codes.h"
#include "user_lib_codes.h"
#include "zarnscan.hpp"

namespace zarnscan::msg {

// kStatusCBit7 is raised from the GPARM status word C; the table has no
// text for it.
#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = ZARNSCAN_FACILITY | (number);
#define ZARN_CODE(number, name)          inline constexpr message_code k##name = ZARNSCAN_FACILITY | (number);
#include "zarnscan_messages.def"
#undef ZARN_MESSAGE
#undef ZARN_CODE

// The base library's "Internal Error" and "Environment variable not defined".
inline constexpr message_code kInternalError = USER_LIB_MSG_INTERNAL_ERROR;
inline constexpr message_code kVariableNotDefined = USER_LIB_MSG_SOME_VARIABLE_NOT_DEFINED;
// The signal-processor library's "New code installed in DSP" and "feature
// not available".
inline constexpr message_code kNewCodeInstalled = DSP_LIB_MSG_NEW_CODE;
inline constexpr message_code kFeatureNotAvailable = DSP_LIB_MSG_NO_FEATURE;

// The code without its modifier slot.
constexpr message_code plain(message_code code) noexcept {
    return code & ~MESSAGE_SLOT_MASK;
}

} // namespace zarnscan::msg
