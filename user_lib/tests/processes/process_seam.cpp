// The identity seam: these definitions in the test program take precedence
// over the C library's for the base library as well. The clock and the
// priority are never set for real: outside the seam they are refused.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "process_seam.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace usertest::process_seam {

namespace {
// Keeps one global state and answers five C library calls from it. While the seam is active, the
// clock, priority and id calls are recorded as text before a refusal is decided, so failed tries
// show in the list too. Outside it, the id calls go to the kernel and the account lookup to the
// next definition of getpwnam, while clock and priority fail with EPERM.
State g_state;
} // namespace

State& state() {
    return g_state;
}
void start() {
    // A fresh State also empties the call list and puts the pretended ids back to 0, so each start
    // begins as root.
    g_state = State{};
    g_state.active = true;
}
void stop() {
    g_state = State{};
}

} // namespace usertest::process_seam

namespace {

using usertest::process_seam::state;

std::string id_text(unsigned v) {
    // An id of -1 arrives here as 4294967295 and is written as "-1" to keep the expected lists
    // readable.
    return v == static_cast<unsigned>(-1) ? "-1" : std::to_string(v);
}

// One set*id call of the seam: recorded, refused as the state says, and
// otherwise taken as the new effective id.
int fake_set_ids(const char* name, unsigned r, unsigned e, unsigned s, bool refused, unsigned* effective) {
    auto& st = state();
    st.calls.push_back(std::string(name) + " " + id_text(r) + " " + id_text(e) + " " + id_text(s));
    // Only a call that names 0 as the saved id meets the second condition: "-1 4242 0" is refused,
    // and the retry "-1 4242 -1" passes. A refusal returns before the effective id is touched.
    if (refused || (st.refuse_saved_root && s == 0)) {
        errno = EPERM;
        return -1;
    }
    if (e != static_cast<unsigned>(-1)) *effective = e;
    return 0;
}

bool clock_refused() {
    auto& st = state();
    return st.clock_always_fails || (st.root_only_clock && st.euid != 0);
}

} // namespace

extern "C" int settimeofday(const struct timeval* tv, const struct timezone*) noexcept {
    auto& st = state();
    if (!st.active) {
        errno = EPERM;
        return -1;
    }
    char text[64];
    // Six padded digits keep the fraction exact: 250000 microseconds give ".250000" and 0 gives
    // ".000000".
    std::snprintf(text, sizeof text, "settimeofday %ld.%06ld", static_cast<long>(tv->tv_sec),
                  static_cast<long>(tv->tv_usec));
    st.calls.emplace_back(text);
    if (clock_refused()) {
        errno = st.clock_errno;
        return -1;
    }
    return 0;
}

extern "C" int setpriority(__priority_which_t which, id_t who, int prio) noexcept {
    auto& st = state();
    if (!st.active) {
        errno = EPERM;
        return -1;
    }
    st.calls.push_back("setpriority " + std::to_string(static_cast<int>(which)) + " " + std::to_string(who) +
                       " " + std::to_string(prio));
    if (clock_refused()) {
        errno = st.clock_errno;
        return -1;
    }
    return 0;
}

extern "C" int setresuid(uid_t r, uid_t e, uid_t s) noexcept {
    auto& st = state();
    // The raw system call is needed because the C library's name leads back to this very function.
    // It changes the calling thread only.
    if (!st.active) return static_cast<int>(::syscall(SYS_setresuid, r, e, s));
    unsigned eff = st.euid;
    const int rc = fake_set_ids("setresuid", r, e, s, st.refuse_uid, &eff);
    st.euid = eff;
    return rc;
}

extern "C" int setresgid(gid_t r, gid_t e, gid_t s) noexcept {
    auto& st = state();
    if (!st.active) return static_cast<int>(::syscall(SYS_setresgid, r, e, s));
    unsigned eff = st.egid;
    const int rc = fake_set_ids("setresgid", r, e, s, st.refuse_gid, &eff);
    st.egid = eff;
    return rc;
}

extern "C" struct passwd* getpwnam(const char* name) {
    using Fn = struct passwd* (*)(const char*);
    // RTLD_NEXT skips this definition and finds the following one, looked up once on the first
    // call.
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "getpwnam"));
    auto& st = state();
    if (st.active && std::strcmp(name, "operator") == 0) {
        // Static storage lets the entry outlive the call, as callers of getpwnam() expect. Fields
        // other than name, user and group stay null or zero.
        static struct passwd op {};
        static char op_name[] = "operator";
        op.pw_name = op_name;
        op.pw_uid = usertest::process_seam::kOperatorUid;
        op.pw_gid = 100;
        return st.operator_exists ? &op : nullptr;
    }
    return real != nullptr ? real(name) : nullptr;
}
