// The task functions of the classifier by function type code, and the two
// functions of raw stored codes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "polclass_engine.h"

namespace zarn::polclass::detail {

pelv_task_function task_function(std::uint8_t code, std::uint8_t* inputCount);
pelv_raw_function raw_function(std::uint8_t flag, std::uint8_t* inputCount);

} // namespace zarn::polclass::detail
