// The exception guard of the C boundary. Every extern "C" entry of a
// plain-function library runs its C++ work through guarded(), so that no
// exception ever crosses into C; an exception becomes the library's status
// word instead:
//   zarn::capi::Failure   the message code it carries
//   std::bad_alloc        the errno code ENOMEM with `where` as modifier
//   anything else         the library's "Internal Error" code with `where`
//                         (and what() of a std::exception) as modifier
//
//   extern "C" message_code demo_load(const char* path) noexcept {
//       if (path == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "demo_load()");
//       return zarn::capi::guarded(msg::kInternalError, "demo_load()", [&] { return load(path); });
//   }
//
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "message_codes.h"

namespace zarn::capi {

// A failure that has its message code already: one of the library's own
// codes, or an errno code with its modifier.
class Failure : public std::runtime_error {
public:
    Failure(message_code code, const std::string& what) : std::runtime_error(what), code_(code) {}
    message_code code() const noexcept { return code_; }

private:
    message_code code_;
};

[[noreturn]] inline void fail(message_code code, const std::string& what) {
    throw Failure(code, what);
}

// The message code of the exception being handled. Call it only inside a
// catch block.
inline message_code current_failure(message_code internal_error, const char* where) noexcept {
    try {
        throw;
    } catch (const Failure& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return errno_to_message_va(ENOMEM, 1, "%s", where);
    } catch (const std::exception& e) {
        return iMessageMod_va(internal_error, 1, "%s: %s", where, e.what());
    } catch (...) {
        return iMessageMod_va(internal_error, 1, "%s", where);
    }
}

// body() returns a message code; so does the guard.
template <class Body>
message_code guarded(message_code internal_error, const char* where, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return current_failure(internal_error, where);
    }
}

// For an entry whose result is no message code: the result of body(), or,
// when it throws, what on_failure(code) makes of the failure's code (which
// must not throw).
template <class Body, class OnFailure>
auto guarded(message_code internal_error, const char* where, Body&& body, OnFailure&& on_failure) noexcept
    -> decltype(body()) {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return std::forward<OnFailure>(on_failure)(current_failure(internal_error, where));
    }
}

} // namespace zarn::capi
