// Usage functions of the pipe programs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstdlib>

#include "pipeopts.h"

namespace {

// Both exported functions end here, and neither passes on its exit code, so the status is 1
// whatever the caller gave. A null addl becomes empty text, since %s needs a string.
[[noreturn]] void usage(poptContext con, const char* error, const char* addl) {
    poptPrintUsage(con, stderr, 0);
    if (error != nullptr) std::fprintf(stderr, "%s: %s\n", error, addl != nullptr ? addl : "");
    std::exit(1);
}

} // namespace

extern "C" void input_pipe_usage(poptContext con, int, const char* error, const char* addl) {
    usage(con, error, addl);
}

extern "C" void output_pipe_usage(poptContext con, int, const char* error, const char* addl) {
    usage(con, error, addl);
}
