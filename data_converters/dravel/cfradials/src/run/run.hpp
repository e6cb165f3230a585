// The cfr2volume run: one CfRadial file in, one serialized Volume message out.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace tzkcfr2pb {

// The whole run of the program; returns the exit status.
int run(int argc, char** argv);
// Ends the process after a run with its status once the standard streams
// are flushed, without the destructors and exit handlers of every library:
// they have nothing to write. Built with AddressSanitizer, whose leak check
// runs at exit, it returns the status instead.
int end_process(int status);

} // namespace tzkcfr2pb
