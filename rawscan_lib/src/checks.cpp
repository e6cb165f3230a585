// Assertion messages of the raw-scan library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detail/build_rules.hpp"
#include "detail/checks.hpp"

namespace zarn::rawscan::detail {

// Prints the library name, the source's name without its directories, the line, function and
// condition to stderr, flushes and aborts, so code after a failed assertion never runs.
void assertion_failed(const char* condition, const char* file, int line, const char* function) noexcept {
    const char* slash = std::strrchr(file, '/');
    std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", kLibraryName, slash ? slash + 1 : file,
                 line, function, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace zarn::rawscan::detail
