// The named message codes of the setup library's facility, made from its
// message table, and the base library's codes that it returns.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "message_codes.h"
#include "setup_engine.h"
#include "user_lib_codes.h"

namespace zarn::config::msg {

#define ZARN_MESSAGE(number, name, text)                                                                     \
    inline constexpr message_code k##name = CONFIG_LIB_FACILITY | (number);
#include "config_lib_messages.def"
#undef ZARN_MESSAGE

// Codes of the base library.
inline constexpr message_code kEnvNotDefined = USER_LIB_MSG_SOME_VARIABLE_NOT_DEFINED;
inline constexpr message_code kInternalError = USER_LIB_MSG_INTERNAL_ERROR;
inline constexpr message_code kVariableNotDefined = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
inline constexpr message_code kWholeText = USER_LIB_MSG_WHOLE_TEXT;

// code with text (never a format) as its modifier, in place of any it had.
inline message_code with_text(message_code code, const char* text) noexcept {
    return iMessageMod_va(code & ~MESSAGE_SLOT_MASK, 1, "%s", text);
}

} // namespace zarn::config::msg
