// Host identity and the user's identity and roles.
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

#include "qor_files.h"
#include "zarn/test/support.hpp"

namespace {

// Compares the library's answers about roles, the user and the host with what the environment
// lists and the system say. The role test sets the two lists in its own process, and TearDown
// removes them so that a later test does not see them. The identity tests change LOGNAME, USER or
// the user id in a child process instead, which writes its findings to stderr as fields split by
// "|" for the parent to compare.
class Roles : public zarn::test::SandboxTest {
protected:
    void TearDown() override {
        ::unsetenv("ZARN_OPERATORS");
        ::unsetenv("ZARN_OBSERVERS");
    }
};

TEST_F(Roles, NamesAreComparedExactly) {
    ::setenv("ZARN_OPERATORS", "  alice BOB ", 1);
    ::setenv("ZARN_OBSERVERS", "carol", 1);
    struct Case {
        const char* user;
        bool operator_role;
        bool observer_role;
    };
    const Case cases[] = {
        {"alice", true, false},   {"BOB", true, false},   {"bob", false, false},   {"ali", false, false},
        {"alice2", false, false}, {"carol", false, true}, {"Carol", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        // Whole names between the blanks count, with their case: "alice" and "BOB" match, while
        // "bob", the shorter "ali" and the longer "alice2" do not. The empty name must not match
        // the leading or double blanks.
        EXPECT_EQ(lzarn_operator(c.user) != 0, c.operator_role);
        EXPECT_EQ(lzarn_observer(c.user) != 0, c.observer_role);
    }
    EXPECT_EQ(lzarn_operator(nullptr), 0);
    ::unsetenv("ZARN_OPERATORS");
    EXPECT_EQ(lzarn_operator("alice"), 0) << "an unset list makes nobody an operator";
}

TEST(UserIdentity, NameComesFromTheRealUserId) {
    const auto r = zarn::test::run_in_child([] {
        ::setenv("LOGNAME", "impostor", 1);
        ::setenv("USER", "impostor", 1);
        const struct passwd* pw = ::getpwuid(::getuid());
        const char* name = qor_username();
        // The last field is 1 when a second call returns the same pointer. For root the whole text
        // is "root|root|1|1".
        std::fprintf(stderr, "%s|%s|%d|%d", name ? name : "(null)", pw ? pw->pw_name : "(none)",
                     lqor_user_is_root(), qor_username() == name);
    });
    const struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const bool root = std::strcmp(pw->pw_name, "root") == 0;
    EXPECT_EQ(r.err, std::string(pw->pw_name) + "|" + pw->pw_name + "|" + (root ? "1" : "0") + "|1");
}

TEST(UserIdentity, EnvironmentCannotMakeAUserRoot) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const auto r = zarn::test::run_in_child([uid] {
        // Called by root, setuid() replaces the real, effective and saved ids together. There is
        // no way back, hence the child process.
        if (::setuid(uid) != 0) {
            std::fputs("setuid failed", stderr);
            return;
        }
        ::setenv("LOGNAME", "root", 1);
        ::setenv("USER", "root", 1);
        const char* name = qor_username();
        std::fprintf(stderr, "%s|%d", name ? name : "(null)", lqor_user_is_root());
    });
    EXPECT_EQ(r.err, "nobody|0");
}

TEST(HostIdentity, UnameRandAndByteOrder) {
    struct utsname mine {};
    ASSERT_EQ(::uname(&mine), 0);
    struct utsname got {};
    EXPECT_EQ(qor_uname(&got), 1u);
    EXPECT_STREQ(got.nodename, mine.nodename);
    EXPECT_STREQ(got.sysname, mine.sysname);
    // A null buffer is accepted and still answers 1.
    EXPECT_EQ(qor_uname(nullptr), 1u);
    for (int i = 0; i < 100; ++i) {
        const int v = qor_rand();
        ASSERT_GE(v, 0);
        // Both ends of the range 0 to 32767 are allowed.
        ASSERT_LE(v, 32767);
    }
    EXPECT_EQ(qor_os_byteswap(), 0);
}

} // namespace
