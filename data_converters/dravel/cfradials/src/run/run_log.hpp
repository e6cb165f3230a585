// The run's error lines: into the log, and to standard error as well once
// the log has failed to take a line (a full disk).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>

class qorlog_stream;

namespace tzkcfr2pb {

// Logs an error line, and writes it to standard error as well once the log
// has failed to take a line (watch_log).
void log_error(qorlog_stream& log, const std::string& text);
// Notes failures of the log's current file for log_error.
void watch_log(qorlog_stream& log, const std::string& program);

} // namespace tzkcfr2pb
