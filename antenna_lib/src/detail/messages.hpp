// The named message codes of the antenna library's facility, made from its
// message table, and the base library's codes that it returns.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "ant_global.h"
#include "message_codes.h"
#include "user_lib_codes.h"

namespace zarn::antenna::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = ANTENNA_FACILITY | (number);
#include "antenna_messages.def"
#undef ZARN_MESSAGE

// Codes of the base library.
inline constexpr message_code kDeviceTimeout = USER_LIB_MSG_DEVICE_TIMEOUT;
inline constexpr message_code kHostUnknown = USER_LIB_MSG_HOST_UNRESOLVED;
inline constexpr message_code kUnreachable = USER_LIB_MSG_HOST_UNREACHABLE;
inline constexpr message_code kNotListening = USER_LIB_MSG_HOST_NOT_LISTENING;
inline constexpr message_code kVariableNotDefined = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
inline constexpr message_code kStartFailed = USER_LIB_MSG_PROCESS_START_FAILED;
inline constexpr message_code kWholeText = USER_LIB_MSG_WHOLE_TEXT;

// code with text (never a format) as its modifier.
inline message_code with_text(message_code code, const char* text) noexcept {
    return iMessageMod_va(code & ~MESSAGE_SLOT_MASK, 1, "%s", text);
}

} // namespace zarn::antenna::msg
