// The named message codes of the base library's facility, made from its
// message table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "message_codes.h"

namespace zarn::user::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = USER_LIB_FACILITY | (number);
#include "messages/user_lib_messages.def"
#undef ZARN_MESSAGE

} // namespace zarn::user::msg
