// The cfr2volume run: one CfRadial file in, one serialized Volume message out.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "volume_assembly.hpp"

namespace tzkcfr2pb {

// The whole run of the program; returns the exit status.
int run(int argc, char** argv);

} // namespace tzkcfr2pb
