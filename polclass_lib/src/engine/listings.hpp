// The debug listings of a classifier instance.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "polclass_engine.h"

namespace zarn::polclass::detail {

int list_tasks(std::int8_t identifier, pelv_links& links);
int dump_mbf(pelv_links& links);

} // namespace zarn::polclass::detail
