// The named message codes of the signal-processor library, made from its
// message table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "dsp_lib.h"
#include "message_codes.h"

namespace zarn::dsp::msg {

#define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = DSP_FACILITY | (number);
#include "dsp_lib_messages.def"
#undef ZARN_MESSAGE

} // namespace zarn::dsp::msg
