// What the run checks of its input before it records or writes anything:
// that the output is not the input, that the file gives a position and at
// least one moment, and the reading of the file itself, whose refusals name
// the file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "cfradial_file.hpp"

#include <optional>
#include <string>

class qorlog_stream;

namespace tzkcfr2pb {

// The error line of a run whose output is its input file (the same file
// through any path, a hard link or a symbolic link), or none. An output that
// does not exist yet, or "-", is never the input.
std::optional<std::string> same_file_refusal(const std::string& input, const std::string& output);

// Reads the CfRadial file `input` into `slot` (values on demand). Errors of
// the reader other than netCDF's and a lack of memory are raised as
// run_error, naming the file.
cfr2::file& open_input(std::optional<cfr2::file>& slot, const std::string& input, qorlog_stream& log);

// Refuses (run_error, naming the file) a file that gives no volume: a
// latitude, longitude or altitude that is not there (NaN, infinite, or the
// variable's fill value) once the site step is done (`site_table_asked`:
// the site table was asked for it), or no field that becomes a moment. A
// file whose first sweep is of a mode that is not converted is left to the
// check of the scan type. The fields of the first sweep that no moment has
// are logged as the conversion logs them ("Skip") before such a refusal.
void check_convertible(const cfr2::file& file, bool site_table_asked, qorlog_stream& log);

} // namespace tzkcfr2pb
