// Assertion messages of the raw-scan library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detail/checks.hpp"

namespace zarn::rawscan::detail {

namespace {

#ifdef RAWSCAN_VESK
constexpr const char* kLibrary = "librawscan_vesk";
#else
constexpr const char* kLibrary = "librawscan";
#endif

} // namespace

void assertion_failed(const char* condition, const char* file, int line, const char* function) noexcept {
    const char* slash = std::strrchr(file, '/');
    std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", kLibrary, slash ? slash + 1 : file, line,
                 function, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace zarn::rawscan::detail
