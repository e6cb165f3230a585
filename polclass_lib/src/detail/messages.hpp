// The named message codes of the classifier (facility 0x78), made from its
// message table, and the base library's codes it raises.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "message_codes.h"
#include "polclass_codes.h"
#include "user_lib_codes.h"

namespace zarn::polclass::msg {

// The facility that the build gave the table's codes in polclass_codes.h.
inline constexpr message_code kFacility = POLCLASS_MSG_OLD_CONF_CBAND & MESSAGE_FACILITY_MASK;

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = kFacility | (number);
#include "polclass_messages.def"
#undef ZARN_MESSAGE

inline constexpr message_code kEnvNotSet = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
inline constexpr message_code kInternalError = USER_LIB_MSG_INTERNAL_ERROR;

} // namespace zarn::polclass::msg
