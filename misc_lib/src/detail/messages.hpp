// The named message codes of the product and ingest library, made from its
// message table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "message_codes.h"
#include "misc_lib.h"

namespace zarn::misc::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = MISC_FACILITY | (number);
#include "misc_messages.def"
#undef ZARN_MESSAGE

} // namespace zarn::misc::msg
