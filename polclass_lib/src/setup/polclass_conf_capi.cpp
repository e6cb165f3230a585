// The extern "C" entries of the classifier configuration file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>

#include "capi_guard.hpp"
#include "detail/conf_file.hpp"
#include "detail/messages.hpp"
#include "polclass_conf.h"
#include "polclass_kernels.h"
#include "setup_engine.h"

namespace pd = zarn::polclass::detail;
namespace msg = zarn::polclass::msg;

// Offers the classifier configuration to C callers. The two limits functions pass their arguments
// to lim_toplevel with the kernel of one band; the others test their main pointers and then call
// the detail functions. Loading and checking return 0 on failure, saving returns a message code.
// All are noexcept, so an exception that left one of them would end the program.
extern "C" message_code polclass_limits_C(const char* structName, void* record, std::uint32_t op,
                                          void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, polclass_kernel_C);
}

extern "C" message_code polclass_limits_S(const char* structName, void* record, std::uint32_t op,
                                          void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, polclass_kernel_S);
}

extern "C" int ConstructConfNames(const polclass_command_line* cmd, char* confName, char* fileName,
                                  char* dirName) noexcept {
    if (cmd == nullptr) return 0;
    // Runs without capi::guarded, so construct_names must not throw. The buffers come without
    // sizes, so the caller has to know the lengths needed.
    return pd::construct_names(*cmd, confName, fileName, dirName);
}

extern "C" int LoadPolclassSetup(polclass_setup* setup, const polclass_command_line* cmd) noexcept {
    if (setup == nullptr || cmd == nullptr) return 0;
    // A NULL argument gives 0 silently, while the handler signals the code before it returns 0.
    return zarn::capi::guarded(
        msg::kInternalError, "LoadPolclassSetup()", [&] { return pd::load(*setup, *cmd); },
        [](message_code code) {
            qor_signal(code);
            return 0;
        });
}

extern "C" message_code SavePolclassSetup(polclass_setup* setup, const polclass_command_line* cmd,
                                          const char* path) noexcept {
    if (setup == nullptr || cmd == nullptr)
        return errno_to_message_va(EINVAL, 1, "%s", "SavePolclassSetup()");
    // Needs no handler, as the message code is itself the return value. path is passed on
    // untested.
    return zarn::capi::guarded(msg::kInternalError, "SavePolclassSetup()",
                               [&] { return pd::save(*setup, *cmd, path); });
}

extern "C" int CheckPolclassSetup(polclass_setup* setup, const polclass_command_line* cmd,
                                  std::uint8_t* detail) noexcept {
    if (setup == nullptr || cmd == nullptr) return 0;
    // detail is passed on as given, NULL included.
    return zarn::capi::guarded(
        msg::kInternalError, "CheckPolclassSetup()", [&] { return pd::check(*setup, *cmd, detail); },
        [](message_code code) {
            qor_signal(code);
            return 0;
        });
}
