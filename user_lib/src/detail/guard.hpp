// The base library's C boundary guard: zarn::capi::guarded with the
// library's "Internal Error" code.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <utility>

#include "capi/capi_guard.hpp"
#include "messages.hpp"

namespace zarn::user::detail {

template <class... Args>
auto guarded(const char* where, Args&&... args) noexcept {
    return zarn::capi::guarded(msg::kInternalError, where, std::forward<Args>(args)...);
}

} // namespace zarn::user::detail
