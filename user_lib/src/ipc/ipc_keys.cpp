// The naming rule of every System V IPC object: ftok on the ZARN_KEYS
// value directly followed by the object's name, project number 1.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/ipc.h>

#include "ipc/ipc_detail.hpp"
#include "detail/messages.hpp"
#include "qor_ipc.h"

namespace {

// Turns an object's name into the System V key with which message queues and semaphore sets are
// opened. qor_ftok joins the environment value and the name through key_path and hands the result
// to ftok, which needs an existing file at that path. Processes that use the same path get the
// same key.
constexpr std::size_t kKeysChars = 160;
constexpr std::size_t kNameChars = 80;

} // namespace

// No separator is added: "/k/" and "abc" give "/k/abc", so a value meant as a directory has to end
// in its own slash.
std::string zarn::user::detail::key_path(const char* keys, const char* name) {
    return std::string(keys).substr(0, kKeysChars) + std::string(name).substr(0, kNameChars);
}

extern "C" message_code qor_ftok(const char* name, int32_t* key) noexcept {
    if (key != nullptr) *key = 0;
    if (name == nullptr || key == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_ftok()");
    const char* keys = std::getenv("ZARN_KEYS");
    if (keys == nullptr) {
        qor_signal_va(zarn::user::msg::kVariableNotDefined, 1, "ZARN_KEYS");
        return zarn::user::msg::kDetailsSignalled;
    }
    // Building the strings can throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        const std::string path = zarn::user::detail::key_path(keys, name);
        const key_t k = ::ftok(path.c_str(), 1);
        if (k == static_cast<key_t>(-1)) {
            // Saved first, since signalling the message may change errno.
            const int err = errno;
            qor_signal_va(zarn::user::msg::kFtokFailed, 1, path.c_str());
            return errno_to_message_va(err, 1, "qor_ftok(%s)",
                                       std::string(name).substr(0, kNameChars).c_str());
        }
        *key = static_cast<int32_t>(k);
        return MESSAGE_SUCCESS;
    } catch (...) {
        return errno_to_message_va(ENOMEM, 1, "%s", "qor_ftok()");
    }
}
