// The named message codes of the drawing library, made from its table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "drawsubs.h"

namespace zarn::drawsubs::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = DRAWSUBS_FACILITY | (number);
#include "drawsubs_messages.def"
#undef ZARN_MESSAGE

} // namespace zarn::drawsubs::msg
