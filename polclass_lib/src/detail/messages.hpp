// The named message codes of the classifier (facility 0x78), made from its
// message table, and the base library's codes it raises.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "message_codes.h"
#include "user_lib_codes.h"

namespace zarn::polclass::msg {

inline constexpr message_code kFacility = 0x780000;

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = kFacility | (number);
#include "polclass_messages.def"
#undef ZARN_MESSAGE

inline constexpr message_code kEnvNotSet = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
inline constexpr message_code kInternalError = USER_LIB_MSG_INTERNAL_ERROR;

} // namespace zarn::polclass::msg
