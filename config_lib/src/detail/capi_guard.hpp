// Turns an exception that reaches a C entry point into this library's status
// word, so that none crosses extern "C".
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cerrno>
#include <new>

#include "detail/config_messages.hpp"

namespace zarn::config::detail {

template <class Body>
message_code guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return errno_to_message(ENOMEM);
    } catch (...) {
        return msg::InternalError;
    }
}

} // namespace zarn::config::detail
