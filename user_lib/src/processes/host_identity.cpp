// Host identity, the pseudo-random generator, and the user's identity and
// roles. The user name comes from the real user id through the password
// database, never from LOGNAME or USER, which anyone can set.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string_view>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "detail/guard.hpp"
#include "message_codes.h"
#include "qor_files.h"

namespace {

constexpr std::size_t kUserNameMax = 19;

bool g_have_uname = false;
struct utsname g_uname {};

char g_user_name[kUserNameMax + 1] = {};
const char* g_user = nullptr;

// luser_in_env_list: whether user is one of the words (separated by
// spaces) of the variable's value, compared exactly.
bool luser_in_env_list(const char* variable, const char* user) {
    if (user == nullptr || user[0] == '\0') return false;
    const char* value = std::getenv(variable);
    if (value == nullptr) return false;
    const std::string_view name(user);
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = rest.find(' ');
        const std::string_view word = rest.substr(0, end);
        if (word == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return false;
}

// The login name of the real user id, or an errno value.
int lookup_user_name(char* out, std::size_t size) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t buf_size = hint > 0 ? static_cast<std::size_t>(hint) : 1024;
    for (;;) {
        std::vector<char> buf(buf_size);
        struct passwd pw {};
        struct passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf_size < (1u << 20)) {
            buf_size *= 2;
            continue;
        }
        if (rc != 0) return rc;
        if (found == nullptr || found->pw_name == nullptr) return ENOENT;
        const std::size_t len = std::strlen(found->pw_name);
        if (len == 0) return ENOENT;
        // A cut name could be another user's.
        if (len >= size) return ENAMETOOLONG;
        std::memcpy(out, found->pw_name, len + 1);
        return 0;
    }
}

} // namespace

extern "C" message_code qor_uname(struct utsname* out) noexcept {
    if (!g_have_uname) {
        if (::uname(&g_uname) != 0) return errno_to_message_va(errno, 1, "%s", "uname()");
        g_have_uname = true;
    }
    if (out != nullptr) *out = g_uname;
    return MESSAGE_SUCCESS;
}

extern "C" int qor_rand(void) noexcept {
    return std::rand() & 0x7FFF;
}

extern "C" int qor_os_byteswap(void) noexcept {
    return 0;
}

extern "C" const char* qor_username(void) noexcept {
    if (g_user != nullptr) return g_user;
    const message_code rc = zarn::user::detail::guarded("qor_username()", [] {
        const int err = lookup_user_name(g_user_name, sizeof g_user_name);
        return err == 0 ? MESSAGE_SUCCESS : errno_to_message_va(err, 1, "%s", "qor_username()");
    });
    if (rc != MESSAGE_SUCCESS) {
        qor_signal(rc);
        return nullptr;
    }
    g_user = g_user_name;
    return g_user;
}

extern "C" std::int16_t lqor_user_is_root(void) noexcept {
    const char* name = qor_username();
    return name != nullptr && std::strcmp(name, "root") == 0;
}

extern "C" std::int16_t lzarn_operator(const char* user) noexcept {
    return luser_in_env_list("ZARN_OPERATORS", user);
}

extern "C" std::int16_t lzarn_observer(const char* user) noexcept {
    return luser_in_env_list("ZARN_OBSERVERS", user);
}
