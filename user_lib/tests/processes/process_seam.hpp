// The seam of the identity tests: the calls that set the clock, the
// priority and the effective user and group, and the lookup of the
// "operator" account, answered by the test program instead of the system,
// so that nothing of the machine or of the test process changes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cerrno>
#include <string>
#include <sys/types.h>
#include <vector>

namespace usertest::process_seam {

struct State {
    bool active = false;
    uid_t euid = 0; // the ids the seam pretends the process has
    gid_t egid = 0;
    bool operator_exists = true;     // getpwnam("operator") finds uid 4242
    bool refuse_saved_root = false;  // set*id with saved id 0 refused
    bool refuse_gid = false;         // every setresgid refused
    bool refuse_uid = false;         // every setresuid refused
    bool root_only_clock = true;     // settimeofday and setpriority need euid 0
    bool clock_always_fails = false; // ... or always refused
    int clock_errno = EPERM;         // and fail with that otherwise
    std::vector<std::string> calls;  // "settimeofday 1709640000.250000", "setresuid -1 0 -1", ...
};

constexpr uid_t kOperatorUid = 4242;

// The seam's state; active only between start() and stop().
State& state();
void start();
void stop();

} // namespace usertest::process_seam
