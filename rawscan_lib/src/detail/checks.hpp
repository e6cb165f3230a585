// Programming errors and the C boundary of the raw-scan library: assertions
// that stay active in every build type (they name the condition, the
// source, the line and the function, then abort), and the guard that turns
// an exception into an entry point's failure result.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <utility>

namespace zarn::rawscan::detail {

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line,
                                   const char* function) noexcept;

// Runs body and returns its result; any exception (memory, lengths) gives
// on_failure instead, so none crosses the C boundary.
template <class R, class Body>
R guarded(R on_failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return on_failure;
    }
}

} // namespace zarn::rawscan::detail

// The condition text is the message; RAWSCAN_ASSERT_TEXT names it where the
// C spelling of the condition is no valid C++.
#define RAWSCAN_ASSERT_TEXT(cond, text)                                                                      \
    ((cond) ? static_cast<void>(0)                                                                           \
            : ::zarn::rawscan::detail::assertion_failed(text, __FILE__, __LINE__, __func__))
#define RAWSCAN_ASSERT(cond) RAWSCAN_ASSERT_TEXT(cond, #cond)
