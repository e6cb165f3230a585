// The effective user and group: the site's "operator" account in the
// "users" group, the real user, or root, keeping root as the saved ids so
// that the process can switch back; and the two calls that need root, the
// system clock and the process priority.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "qor_process.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include "detail/messages.hpp"
#include "qor_files.h"

namespace {

namespace msg = zarn::user::msg;

// The three ids are looked up once and kept for the life of the process; -1 marks one not yet
// found, so a failed lookup is tried again on the next call.
uid_t g_operator_uid = static_cast<uid_t>(-1);
gid_t g_users_gid = static_cast<gid_t>(-1);
uid_t g_real_uid = static_cast<uid_t>(-1);
// Serves twice: as the empty mark of the caches, and as the argument that tells setresuid and
// setresgid to leave an id as it is.
constexpr uid_t kUnset = static_cast<uid_t>(-1);

// The group goes first, because once the effective user is no longer root the right to change
// groups may be gone. Each call first tries to set the saved id to 0, which qor_run_as_root later
// relies on; if that is refused, it changes the effective id alone. The real ids stay untouched.
message_code switch_to(uid_t u, gid_t g) {
    if (::setresgid(kUnset, g, 0) != 0 && ::setresgid(kUnset, g, kUnset) != 0) return msg::kNoUsersGid;
    if (::setresuid(kUnset, u, 0) != 0 && ::setresuid(kUnset, u, kUnset) != 0) return msg::kNoOperatorUid;
    return MESSAGE_SUCCESS;
}

message_code clock_code(int err) {
    return errno_to_message_va(err, 1, "%s", "SetTimeYmds()");
}

message_code priority_code(int err, int p) {
    return errno_to_message_va(err, 1, "qor_setpriority(%d)", p);
}

} // namespace

extern "C" message_code qor_run_as_operator(void) noexcept {
    if (g_operator_uid == kUnset) {
        const struct passwd* pw = ::getpwnam("operator");
        if (pw == nullptr) return msg::kNoOperatorLookup;
        g_operator_uid = pw->pw_uid;
    }
    if (g_users_gid == static_cast<gid_t>(-1)) {
        const struct group* gr = ::getgrnam("users");
        if (gr == nullptr) return msg::kNoUsersLookup;
        g_users_gid = gr->gr_gid;
    }
    return switch_to(g_operator_uid, g_users_gid);
}

extern "C" message_code qor_run_as_real(void) noexcept {
    if (g_real_uid == kUnset) {
        const char* name = qor_username();
        const struct passwd* pw = name != nullptr ? ::getpwnam(name) : nullptr;
        if (pw == nullptr) return msg::kNoOperatorLookup;
        g_real_uid = pw->pw_uid;
    }
    // The real group is never changed here, so getgid still gives the one the process started
    // with.
    return switch_to(g_real_uid, ::getgid());
}

extern "C" message_code qor_run_as_root(void) noexcept {
    // Looked up while the process can still read what it needs for it.
    qor_username();
    // Without privilege this succeeds only while 0 is still among the real, effective or saved
    // ids.
    if (::setresgid(kUnset, 0, kUnset) != 0 || ::setresuid(kUnset, 0, kUnset) != 0) return msg::kNoRootUid;
    return MESSAGE_SUCCESS;
}

extern "C" message_code SetTimeYmds(const ymds_time* t) noexcept {
    if (t == nullptr) return clock_code(EINVAL);
    struct timeval tv {};
    tv.tv_sec = time_tFromYmds(t, nullptr);
    tv.tv_usec = static_cast<suseconds_t>(t->imills & 0x3FF) * 1000;
    if (::settimeofday(&tv, nullptr) == 0) return MESSAGE_SUCCESS;
    const message_code first = clock_code(errno);
    // The caller gets the error of the first attempt, not that of the failed switch.
    if (qor_run_as_root() != MESSAGE_SUCCESS) return first;
    message_code result = MESSAGE_SUCCESS;
    if (::settimeofday(&tv, nullptr) != 0) result = clock_code(errno);
    // A clock error takes precedence over a failed switch back. A lookup that finds no entry can
    // leave errno at 0, hence EPERM.
    if (qor_run_as_operator() != MESSAGE_SUCCESS && result == MESSAGE_SUCCESS)
        result = clock_code(errno ? errno : EPERM);
    return result;
}

extern "C" message_code qor_setpriority(int p) noexcept {
    if (::setpriority(PRIO_PROCESS, 0, p) == 0) return MESSAGE_SUCCESS;
    const message_code root = qor_run_as_root();
    if (root != MESSAGE_SUCCESS) return root;
    message_code result = MESSAGE_SUCCESS;
    if (::setpriority(PRIO_PROCESS, 0, p) != 0) result = priority_code(errno, p);
    // After a retry the process continues as the operator, whichever identity it had before.
    if (qor_run_as_operator() != MESSAGE_SUCCESS && result == MESSAGE_SUCCESS)
        result = priority_code(errno ? errno : EPERM, p);
    return result;
}
