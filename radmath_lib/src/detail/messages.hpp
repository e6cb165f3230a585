// The named message codes of the numerics library, made from its message
// table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "radmath.h"

namespace zarn::radmath::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = RADMATH_FACILITY | (number);
#include "radmath_messages.def"
#undef ZARN_MESSAGE

} // namespace zarn::radmath::msg
