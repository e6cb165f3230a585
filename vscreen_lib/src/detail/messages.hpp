// The named message codes of the screen library, made from its message
// table, and the one code of the base library that it raises itself.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "user_lib_codes.h"
#include "vscreen.h"

namespace zarn::vscreen::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = VSCREEN_FACILITY | (number);
#include "vscreen_messages.def"
#undef ZARN_MESSAGE

// "Environment variable '%s' not defined" of the base library's table.
inline constexpr message_code kVariableNotDefined = USER_LIB_MSG_VARIABLE_NOT_DEFINED;

} // namespace zarn::vscreen::msg
