// The classifier configuration file: names, load, save and check.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "polclass_conf.h"
#include "setup_engine.h"

namespace zarn::polclass::detail {

lim_limits_fn limits_of(const polclass_command_line& cmd);
int construct_names(const polclass_command_line& cmd, char* conf, char* file, char* dir);
int load(polclass_setup& setup, const polclass_command_line& cmd);
message_code save(polclass_setup& setup, const polclass_command_line& cmd, const char* path);
int check(polclass_setup& setup, const polclass_command_line& cmd, std::uint8_t* detail);

} // namespace zarn::polclass::detail
