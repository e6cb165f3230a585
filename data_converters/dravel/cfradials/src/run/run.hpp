// The cfr2volume run: one CfRadial file in, one serialized Volume message out.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "volume_assembly.hpp"

#include <string>

namespace tzkcfr2pb {

// The whole run of the program; returns the exit status.
int run(int argc, char** argv);
// Ends the process after a run with its status once the standard streams
// are flushed, without the destructors and exit handlers of every library:
// they have nothing to write. Built with AddressSanitizer, whose leak check
// runs at exit, it returns the status instead.
int end_process(int status);

// Logs an error line, and writes it to standard error as well once the log
// has failed to take a line (watch_log).
void log_error(qorlog_stream& log, const std::string& text);
// Notes failures of the log's current file for log_error.
void watch_log(qorlog_stream& log, const std::string& program);

} // namespace tzkcfr2pb
