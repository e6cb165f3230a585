// The setup library's C boundary guard: zarn::capi::guarded with the base
// library's "Internal Error" code.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <utility>

#include "capi_guard.hpp"
#include "detail/messages.hpp"

namespace zarn::config::detail {

template <class... Args>
auto guarded(const char* where, Args&&... args) noexcept {
    return zarn::capi::guarded(msg::kInternalError, where, std::forward<Args>(args)...);
}

} // namespace zarn::config::detail
