// The reading process: the child that reads the CfRadial file and does the
// whole conversion under a limit on its memory and its time, and reports
// what it wrote to the parent, which renames it into place.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "volume_state.hpp"

#include <functional>
#include <string>
#include <vector>

class qorlog_stream;

namespace tzkcfr2pb {

// The time a run may take to read and convert its file: a real volume takes
// well under a second.
int reading_seconds(const std::string& input);

// netCDF-C and HDF5 can crash, hang or take gigabytes on a damaged file, in
// ways no check before them can rule out. The file is therefore read, and
// the whole conversion done (`body`, which fills the plan and returns the
// exit status), in a child process with a limit on its address space; the
// parent waits `seconds` for it. The child writes the output and the state
// under temporary names owned by the parent and hands them over with the
// state lock; the parent renames them into place. A child that ends without
// reporting (a crash, a sanitizer's report, a kill) or that does not end in
// time fails the run with one clear line, and what it wrote is removed
// (its temporary files in `dirs` too): nothing has changed. Where no child
// can be had, `body` runs in this process. Returns the exit status.
int in_reader_process(const std::string& input, int seconds, const std::vector<std::string>& dirs,
                      qorlog_stream& log, const std::function<int(cfr2::commit_plan&)>& body);

} // namespace tzkcfr2pb
