// The outside programs of the audio client and server, each found through a
// setting (an absolute path) with the documented default, and run without
// a shell: an argument vector, the text (if any) on standard input.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <vector>

namespace zarn::audio::detail {

enum class Program {
    speech,   // ZARN_FESTIVAL, default "festival" in an absolute PATH folder
    player,   // ZARN_PLAY, default "/usr/bin/play"
    bell,     // ZARN_QORXBELL, default ZARN_BIN "qorxbell"
    launcher, // ZARN_AUDIO_LAUNCHER, default ZARN_BIN "audio"
};

// The program's absolute path; empty after a line on standard error when
// there is none (a setting that is not absolute, ZARN_BIN unset).
std::string program_path(Program program);

struct RunOptions {
    const std::string* input = nullptr; // written to standard input, then closed
    bool quiet = false;                 // standard error to /dev/null
};

// Runs path with argv (argv[0] included) and waits for its end, with SIGINT
// and SIGQUIT ignored and SIGCHLD held back meanwhile. False when it could
// not be started; what it returns is not looked at.
bool run_and_wait(const std::string& path, const std::vector<std::string>& argv, const RunOptions& options);

} // namespace zarn::audio::detail
