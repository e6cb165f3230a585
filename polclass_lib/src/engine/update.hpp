// The classifier's configuration update and the conversion of the obsolete file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <sys/stat.h>

#include "polclass_engine.h"

namespace zarn::polclass::detail {

int update_conf(int mode, pelv_links& links, float wavelength);
int retrieve_configuration(const polclass_command_line& cmd, const struct stat& st, pelv_links& links);
int convert_configuration(const polclass_command_line& cmd, pelv_links& links);

} // namespace zarn::polclass::detail
