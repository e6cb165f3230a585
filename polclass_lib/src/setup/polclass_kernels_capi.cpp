// The extern "C" entries of the two classifier setup kernels.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "capi_guard.hpp"
#include "setup/kernel_walk.hpp"
#include "polclass_kernels.h"
#include "user_lib_codes.h"

namespace {

constexpr message_code kInternalError = USER_LIB_MSG_INTERNAL_ERROR;

} // namespace

// It is noexcept because an exception that left it would end the process, so run_kernel is called
// inside guarded, which also receives kInternalError and the name of the entry.
extern "C" message_code polclass_kernel_C(const char* structName, void* record, int op, const char* prefix,
                                          void* io) noexcept {
    using zarn::polclass::detail::Band;
    return zarn::capi::guarded(kInternalError, "polclass_kernel_C()", [&] {
        return zarn::polclass::detail::run_kernel(Band::C, structName, record, op, prefix, io);
    });
}

// It differs from polclass_kernel_C in the Band value and the name string alone, so a change to
// one entry belongs in the other too.
extern "C" message_code polclass_kernel_S(const char* structName, void* record, int op, const char* prefix,
                                          void* io) noexcept {
    using zarn::polclass::detail::Band;
    return zarn::capi::guarded(kInternalError, "polclass_kernel_S()", [&] {
        return zarn::polclass::detail::run_kernel(Band::S, structName, record, op, prefix, io);
    });
}
