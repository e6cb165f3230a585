// The limits function of the menu headers, internal to the library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "setup_engine.h"

namespace zarn::config::detail {

// lim_toplevel over the menu-header kernel: "pom_save_sends_list",
// "pom_save_sends" and "pom_save_sends_device".
message_code pom_limits(const char* structName, void* record, std::uint32_t op, void* io) noexcept;

} // namespace zarn::config::detail
