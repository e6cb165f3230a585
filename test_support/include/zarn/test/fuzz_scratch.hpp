// The scratch directory of a fuzz target: the files it hands to readers
// that take a path or a directory variable go there, and nothing of the
// run is left in TMPDIR after it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>

namespace zarn::test {

// The process's own directory $TMPDIR/<prefix>XXXXXX (TMPDIR defaults to
// /tmp), without a trailing slash. Made at the first call, which alone
// names the prefix; every later call returns the same directory. It is
// removed with all it holds when the process ends by exit() or by returning
// from main (as libFuzzer and the fuzz driver end), after the destructors of
// the statics made later, so they may still use it; a crash leaves it. A
// forked child that exits leaves it alone. A process that cannot make it
// ends with status 1.
const std::string& fuzz_scratch_dir(const char* prefix);

} // namespace zarn::test
