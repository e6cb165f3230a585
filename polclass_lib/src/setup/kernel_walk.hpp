// One op of a classifier setup kernel over the structure structName names
// (the kernel convention of setup_engine.h).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "setup/kernel_table.hpp"
#include "message_codes.h"

namespace zarn::polclass::detail {

message_code run_kernel(Band band, const char* structName, void* record, int op, const char* prefix,
                        void* io);

} // namespace zarn::polclass::detail
