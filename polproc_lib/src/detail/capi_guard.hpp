// The one place where the C entry points turn an escaping exception into
// their failure result: none of the library's functions reports more than
// "it did not work", and the reason stays with the caller's errno.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <utility>

namespace zarn::polproc::detail {

template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

template <class Body>
void guarded_void(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {}
}

} // namespace zarn::polproc::detail
