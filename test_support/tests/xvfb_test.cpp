// The Xvfb fixture: a server that answers on its local socket while it
// runs and is gone after stop; a missing program gives a reason, no server.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/test/xvfb.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include "zarn/test/support.hpp"

namespace {

using zarn::test::Xvfb;
using zarn::test::XvfbOptions;

bool socket_answers(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

TEST(Xvfb, StartsOnAFreeDisplayAndEndsByPid) {
    XvfbOptions o;
    o.depth = 16;
    o.width = 64;
    o.height = 48;
    Xvfb x(o);
    if (!x.running()) GTEST_SKIP() << "no X server: " << x.why_not();
    EXPECT_EQ(x.display(), ":" + std::to_string(x.display_number()));
    EXPECT_EQ(x.depth(), 16);
    EXPECT_TRUE(socket_answers(x.display_number()));
    const pid_t pid = x.pid();
    const int number = x.display_number();
    x.stop();
    EXPECT_FALSE(x.running());
    EXPECT_TRUE(x.display().empty());
    // Reaped: the pid no longer names our child.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_FALSE(socket_answers(number));
}

TEST(Xvfb, EndsWithItsTestProcess) {
    // A child that starts a server and is killed without stopping it. The
    // test takes the orphaned server as its own child to reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        XvfbOptions o;
        o.width = o.height = 16;
        Xvfb x(o);
        const int pid = x.running() ? x.pid() : -1;
        if (::write(fds[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    int server = -1;
    ASSERT_EQ(::read(fds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    ::close(fds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (server < 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        GTEST_SKIP() << "no X server";
    }
    // The server was the child's child: it gets SIGTERM and ends, which
    // its pidfd shows (also before init reaps it).
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
    ASSERT_GE(fd, 0) << std::strerror(errno);
    pollfd p = {fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, 20000) == 1;
    ::close(fd);
    EXPECT_TRUE(ended) << "the server outlived its test";
    if (!ended) ::kill(server, SIGKILL);
    ::waitpid(server, &status, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Xvfb, MissingProgramGivesAReason) {
    XvfbOptions o;
    o.program = "/nonexistent/Xvfb";
    Xvfb x(o);
    EXPECT_FALSE(x.running());
    EXPECT_NE(x.why_not().find("/nonexistent/Xvfb"), std::string::npos) << x.why_not();
}

TEST(Xvfb, ServerThatFailsIsQuoted) {
    XvfbOptions o;
    o.depth = 3; // no such depth: the server refuses it and ends
    Xvfb x(o);
    if (std::string(ZARN_TEST_XVFB).empty()) GTEST_SKIP() << "Xvfb not found at configure time";
    EXPECT_FALSE(x.running());
    EXPECT_NE(x.why_not().find("ended"), std::string::npos) << x.why_not();
    EXPECT_NE(x.why_not().find("said"), std::string::npos) << x.why_not();
}

} // namespace

namespace {

using SharedServer = zarn::test::XvfbSuite<8, 32, 32>;

TEST_F(SharedServer, ServerOutlivesItsClients) {
    // One client after the other: the server does not reset between them.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(socket_answers(server().display_number())) << i;
}

TEST_F(SharedServer, SuiteSharesOneServer) {
    EXPECT_EQ(server().depth(), 8);
    EXPECT_TRUE(socket_answers(server().display_number()));
    EXPECT_EQ(display(), server().display());
}

} // namespace
