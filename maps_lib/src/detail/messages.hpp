// The named message codes of the map library, made from its message table,
// and the codes of the base library that it raises itself.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "user_lib_codes.h"
#include "zaredir.h"

namespace zarn::maps::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = ZAREDIR_FACILITY | (number);
#include "maps_messages.def"
#undef ZARN_MESSAGE

// "Environment variable '%s' not defined" of the base library's table.
inline constexpr message_code kVariableNotDefined = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
// "Error, details already signalled".
inline constexpr message_code kDetailsSignalled = USER_LIB_MSG_DETAILS_SIGNALLED;
// "Internal Error", for what the guard of the C boundary catches.
inline constexpr message_code kInternalError = USER_LIB_MSG_INTERNAL_ERROR;

} // namespace zarn::maps::msg
