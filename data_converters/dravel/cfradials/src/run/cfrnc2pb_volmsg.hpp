// The cfr2volume run: one CfRadial file in, one serialized Volume message out.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "volume_assembly.hpp"

#include <string>

namespace tzkcfr2pb {

// The whole run of the program; returns the exit status.
int run(int argc, char** argv);

// Logs an error line, and writes it to standard error as well once the log
// has failed to take a line (watch_log).
void log_error(qorlog_stream& log, const std::string& text);
// Notes failures of the log's current file for log_error.
void watch_log(qorlog_stream& log, const std::string& program);

} // namespace tzkcfr2pb
