// Starting programs (plain, with a vector, with pipes, as a daemon),
// ending and probing processes, and the manual viewer, with stand-in
// programs written into the sandbox.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ipc_support.hpp"
#include "qor_process.h"
#include "zarn/test/support.hpp"

namespace {

using zarn::test::read_file;
using zarn::test::read_lines;
using zarn::test::write_file;

// Starts small shell and Python scripts through the library and checks what they leave behind:
// argument files, text in a FIFO, pipe answers and exit statuses. Tests that change limits, ids or
// stderr run in a child process, so the test program itself keeps its own. A file written by a
// script is read only after that script was waited for. The viewer tests narrow PATH to a sandbox
// directory, so that only the scripts placed there can be found.
int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal may interrupt the wait, which then starts again; another error, such as a pid
        // that is not our child, gives -1.
        if (errno != EINTR) return -1;
    }
    return status;
}

// What a FIFO receives from the first writer that opens it, read without
// sleeping; empty when nothing comes within 10 s.
class FifoReader {
public:
    explicit FifoReader(const std::string& path) {
        ::mkfifo(path.c_str(), 0600);
        // Opening for reading without blocking succeeds before a writer exists. A writer's
        // blocking open waits for a reader, so the object is made before the program that writes
        // is started.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~FifoReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string read_all() {
        std::string out;
        struct pollfd p {
            fd_, POLLIN, 0
        };
        // The limit of 10 s applies to each wait, not to the whole text.
        while (::poll(&p, 1, 10000) > 0) {
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // A read of 0 means that the last writer has closed, which is the normal end.
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
};

class Processes : public zarn::test::SandboxTest {
protected:
    // A program that writes its arguments, one a line, to <name>.args; with
    // -pipe it answers each line read from its input descriptor with the
    // line reversed on its output descriptor.
    std::string standin(const std::string& name) {
        const std::string path = box_.path(name);
        // The descriptor numbers are taken from after "-pipe". With one number only, the script
        // neither reads nor answers; its exit closes the pipe and the test reads an empty answer.
        write_file(path, "#!/usr/bin/python3\n"
                         "import os, sys\n"
                         "open(sys.argv[0] + '.args', 'w').write('\\n'.join(sys.argv) + '\\n')\n"
                         "if '-pipe' in sys.argv:\n"
                         "    fds = [int(a) for a in sys.argv[sys.argv.index('-pipe') + 1:]]\n"
                         "    if len(fds) == 2:\n"
                         "        line = os.fdopen(fds[0]).readline().strip()\n"
                         "        os.write(fds[1], line[::-1].encode() + b'\\n')\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(Processes, ForkRunsTheProgramWithItsArguments) {
    const std::string prog = standin("prog");
    pid_t pid = 0;
    ASSERT_EQ(qor_fork_process(&pid, prog.c_str(), "one"), 1u);
    EXPECT_EQ(wait_status(pid), 0);
    EXPECT_EQ(read_lines(prog + ".args"), (std::vector<std::string>{prog, "one"}));

    char* argv[] = {const_cast<char*>("alias"), const_cast<char*>("a b"), const_cast<char*>("c"), nullptr};
    message_code code = 0;
    pid = qor_fork_execv(prog.c_str(), argv, &code);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(wait_status(pid), 0);
    // For a "#!" script the kernel passes the program's path in place of argv[0], so "alias" is
    // not seen. "a b" stays one argument because no shell splits it.
    EXPECT_EQ(read_lines(prog + ".args"), (std::vector<std::string>{prog, "a b", "c"}))
        << "python names itself by path";
}

TEST_F(Processes, ChildThatCannotRunItsProgramEndsWithStatusOne) {
    const auto r = zarn::test::run_in_child([&] {
        pid_t pid = 0;
        // The fork itself succeeds and answers 1; that the program is missing shows only in the
        // exit status and the report on stderr. Status 3 would mean that the start already failed.
        if (qor_fork_process(&pid, box_.path("missing").c_str(), "x") != 1u) std::_Exit(3);
        std::fprintf(stderr, "status %d\n", WEXITSTATUS(wait_status(pid)));
    });
    EXPECT_NE(r.err.find("status 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(box_.path("missing")), std::string::npos)
        << "the report names the program: " << r.err;
}

TEST_F(Processes, PipeChildGetsItsDescriptorsAsArguments) {
    const std::string prog = standin("piped");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool to_child, from_child;
        std::size_t numbers;
    };
    std::vector<std::string> fourteen = {"prog"};
    // "prog" and a1 to a13 make fourteen entries, two more than are passed on.
    for (int i = 1; i < 14; ++i) fourteen.push_back("a" + std::to_string(i));
    const Case cases[] = {
        {"both pipes", {"prog", "-x"}, true, true, 2},
        {"output only", {"prog", "-x"}, false, true, 1},
        {"fourteen entries", fourteen, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char*> args;
        for (const auto& a : c.args) args.push_back(const_cast<char*>(a.c_str()));
        // The vector must end in a null pointer, as for execv(). The pointers lead into c.args,
        // which outlives the call.
        args.push_back(nullptr);
        int to = -1, from = -1;
        message_code code = 0;
        const pid_t pid = qor_fork_execv_pipe(prog.c_str(), args.data(), c.to_child ? &to : nullptr,
                                              c.from_child ? &from : nullptr, &code);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(code, 1u);
        if (c.to_child) {
            // The newline is needed: the script's readline() waits for it while the pipe stays
            // open.
            ASSERT_EQ(::write(to, "radar\n", 6), 6);
        }
        std::string answer;
        char buf[64];
        // The loop ends when the last write end of the pipe is closed, here by the script's exit,
        // so the wait below comes after it.
        ssize_t n;
        while ((n = ::read(from, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
        EXPECT_EQ(wait_status(pid), 0);
        if (to >= 0) ::close(to);
        ::close(from);
        const auto lines = read_lines(prog + ".args");
        // At most twelve entries are kept, then "-pipe" and the numbers follow. For the fourteen
        // entries that is "prog", a1 to a11, "-pipe" and one number, 14 lines in all.
        std::vector<std::string> want(c.args.begin(),
                                      c.args.begin() + std::min<std::size_t>(c.args.size(), 12));
        want[0] = prog;
        want.push_back("-pipe");
        // The descriptor numbers can differ from run to run, so they are counted and not compared.
        ASSERT_EQ(lines.size(), want.size() + c.numbers);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(want.size())),
                  want);
        if (c.numbers == 2) {
            EXPECT_EQ(answer, "radar\n");
        }
    }
}

TEST_F(Processes, DaemonStartsDetachedAndOnlyItsOwnChildIsReaped) {
    const std::string prog = box_.path("daemon");
    // The script sends its output to the FIFO named by its first argument and reports its working
    // directory, which must be "/" for a daemon.
    write_file(prog, "#!/bin/sh\nexec 1>\"$1\"\necho \"in $(pwd)\"\n");
    ::chmod(prog.c_str(), 0755);
    // The reader has to exist before the daemon starts, or the script would hang while opening the
    // FIFO.
    FifoReader fifo(box_.path("told"));
    usertest::Child other([] { return true; }); // ends at once, ours to reap
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be reaped later. A wait for just any child inside
    // qor_fork_daemon() would then take this one, and other.wait() below would not get its status.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(other.pid()), &info, WEXITED | WNOWAIT), 0)
        << "ended, not reaped";
    ASSERT_EQ(qor_fork_daemon(prog.c_str(), box_.path("told").c_str()), 1u);
    const std::string told = fifo.read_all();
    EXPECT_EQ(told, "in /\n");
    EXPECT_EQ(other.wait(), 0) << "the other child was left to its parent";
}

TEST_F(Processes, DaemonInitWithoutRoomForItsStandardDescriptors) {
    FifoReader fifo(box_.path("result"));
    const std::string result = box_.path("result");
    // The process that calls qor_daemon_init() ends inside it, so the result cannot come back as
    // an exit status. The half that goes on sends it through the FIFO as decimal text, 7012376 for
    // 0x6b0018.
    zarn::test::run_in_child([&] {
        struct rlimit lim {};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        struct rlimit tight = lim;
        // A soft limit of 2 permits new descriptors 0 and 1 only, so the third standard descriptor
        // cannot be had. The hard limit stays as it was, which lets the old limit be restored
        // before the FIFO is opened.
        tight.rlim_cur = 2;
        ::setrlimit(RLIMIT_NOFILE, &tight);
        const message_code rc = qor_daemon_init(); // the parent half ends here
        ::setrlimit(RLIMIT_NOFILE, &lim);
        const int fd = ::open(result.c_str(), O_WRONLY);
        const std::string text = std::to_string(rc);
        if (::write(fd, text.data(), text.size()) < 0) std::_Exit(2);
        std::_Exit(0);
    });
    EXPECT_EQ(fifo.read_all(), std::to_string(0x6b0018));
}

TEST_F(Processes, KillAndProbe) {
    // For 0 and 1 the call answers 1 though nothing may be ended; the probe answers 0 for both,
    // even though process 1 runs.
    EXPECT_EQ(qor_kill_process(0), 1u) << "0 would be our own process group";
    EXPECT_EQ(qor_kill_process(1), 1u);
    EXPECT_EQ(lqor_process_exists(1), 0);
    EXPECT_EQ(lqor_process_exists(0), 0);

    // Nobody raises this signal, so the child stays until it is killed.
    usertest::Signal never;
    usertest::Child child([&] { return never.wait(); });
    EXPECT_EQ(lqor_process_exists(child.pid()), 1);
    EXPECT_EQ(qor_kill_process(child.pid()), 1u);
    // An end by signal is told as 128 plus its number, 137 for SIGKILL.
    EXPECT_EQ(child.wait(), 128 + SIGKILL);

    // A process of another user: the probe is refused and reported.
    const pid_t me = ::getpid();
    usertest::Child stranger([&] {
        // The group is changed first, since setgid() to another group is refused once root is
        // given up.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return true; // not root: nothing to show
        usertest::Reports reports;
        // The process does run, but the answer is 0 and exactly one EPERM report must be made.
        return lqor_process_exists(me) == 0 && reports.of(errno_to_message(EPERM)).size() == 1;
    });
    EXPECT_EQ(stranger.wait(), 0);
}

TEST(ProcessName, FirstArgumentCutToSize) {
    char* argv[] = {const_cast<char*>("/usr/bin/antennad"), nullptr};
    // Eight bytes hold seven characters and the final zero, so "/usr/bin/antennad" becomes
    // "/usr/bi". The old content shows that an argument count of 0 writes an empty string and does
    // not leave the buffer alone.
    char out[8] = "junk";
    get_process_name(out, sizeof out, 1, argv);
    EXPECT_STREQ(out, "/usr/bi");
    get_process_name(out, sizeof out, 0, argv);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qor_open_max(), static_cast<int>(::sysconf(_SC_OPEN_MAX)));
}

class HelpViewer : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        ::mkdir(box_.path("bin").c_str(), 0755);
        // Viewers installed on the machine are hidden this way. The scripts therefore call their
        // own tools by full path.
        env_.set("PATH", box_.path("bin"));
    }
    // helpExit() runs first, as the argument, and ends a viewer still running; only then does the
    // wait begin. The other way round, a staying viewer would hold the test for 30 s.
    void TearDown() override { reap(helpExit()); }
    // A viewer that writes its name and argument to <name>.seen and, when
    // asked, stays until it is ended.
    void viewer(const std::string& name, bool stays = false) {
        const std::string path = box_.path("bin/" + name);
        // With exec, sleep takes over the shell's process, so a signal to the started pid reaches
        // it directly.
        write_file(path, "#!/bin/sh\necho \"$0 $1\" > '" + box_.path(name + ".seen") + "'\n" +
                             (stays ? "exec /bin/sleep 30\n" : ""));
        ::chmod(path.c_str(), 0755);
    }
    std::string seen(const std::string& name) { return read_file(box_.path(name + ".seen")); }
    void reap(int) {
        for (pid_t p : started_) wait_status(p);
        started_.clear();
    }
    pid_t start(int type, const char* doc) {
        const pid_t pid = helpStart(type, doc);
        // Results of 0 and -1 must not be kept: waitpid() reads them as "any child" and could reap
        // the wrong one.
        if (pid > 0) started_.push_back(pid);
        return pid;
    }
    void finish() { reap(0); }

    zarn::test::EnvScope env_;
    std::vector<pid_t> started_;
};

TEST_F(HelpViewer, OpensTheManualInTheViewerFound) {
    viewer("xdg-open");
    viewer("google-chrome");
    const std::string root = box_.dir() + "/";
    struct Case {
        const char* what;
        int type;
        const char* doc;
        const char* zarn_root;
        const char* viewer;
        std::string location;
    };
    // Type 4 opens a directory and needs no document, type 2 adds ".html" to "index", and type 8
    // takes "a.pdf" as given. A root of "/opt/x" gets its missing slash. Type 2 must pick the
    // browser although xdg-open is in the same directory.
    const Case cases[] = {
        {"release notes, a directory", 4, nullptr, nullptr, "xdg-open",
         root + "share/doc/ostrane/zarnsnb/release_notes/"},
        {"a guide's page, second browser", 2, "index", nullptr, "google-chrome",
         root + "share/doc/ostrane/zarnsnb/html/ZARN-Programming-Guide-Webhelp/index.html"},
        {"root without its slash", 8, "a.pdf", "/opt/x", "xdg-open",
         "/opt/x/share/doc/ostrane/zarnsnb/extraspdf/a.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zarn::test::EnvScope env;
        if (c.zarn_root) env.set("ZARN_ROOT", c.zarn_root);
        ASSERT_GT(start(c.type, c.doc), 0);
        // The wait makes sure that the viewer has written its .seen file before it is read.
        finish();
        EXPECT_EQ(seen(c.viewer), box_.path("bin/") + c.viewer + " " + c.location + "\n");
    }
    // The variable for this manual replaces the whole directory, root included: "/m/prog" and
    // "ch1/a" give "/m/prog/ch1/a.html".
    env_.set("ZARN_MANUALS_PROG_DOC", "/m/prog");
    // google-chrome is still there, so this also shows that firefox is preferred.
    viewer("firefox");
    ASSERT_GT(start(2, "ch1/a"), 0);
    finish();
    EXPECT_EQ(seen("firefox"), box_.path("bin/firefox") + " /m/prog/ch1/a.html\n");
}

TEST_F(HelpViewer, ErrorLinesStartNothing) {
    struct Case {
        int type;
        bool with_root;
        const char* line;
    };
    // The sandbox has no viewer script here, which is what brings the third case to its message.
    const Case cases[] = {
        {12, true, "Error: Unknown manual type 12\n"},
        {1, false, "Error: Missing ZARN_ROOT environment variable\n"},
        {1, true, "Error: No viewer found for manual type 1\n"},
    };
    for (const Case& c : cases) {
        const auto r = zarn::test::run_in_child([&] {
            if (!c.with_root) ::unsetenv("ZARN_ROOT");
            // These errors return 0, whereas a failed fork returns -1.
            std::fprintf(stderr, "[%d]", static_cast<int>(helpStart(c.type, nullptr)));
        });
        EXPECT_EQ(r.err, std::string(c.line) + "[0]");
    }
}

TEST_F(HelpViewer, ViewerRunsAsTheRealUser) {
    // A process whose real user is "nobody" and whose effective user is
    // root: its viewer keeps nothing of root.
    ::chmod(box_.dir().c_str(), 0755);
    const std::string path = box_.path("bin/xdg-open");
    // The script prints user, group and the full group list. It runs as "nobody", who needs the
    // directory mode 0755 set above to reach it.
    write_file(path, "#!/bin/sh\necho \"$(/usr/bin/id -u) $(/usr/bin/id -g) $(/usr/bin/id -G)\"\n");
    ::chmod(path.c_str(), 0755);
    const auto r = zarn::test::run_in_child([] {
        const gid_t root_group = 0;
        // Real ids become 65534, effective and saved ones stay 0, and group 0 is the only extra
        // group. The expected "65534 65534 65534" thus also requires that the extra group is
        // dropped. Exit status 77 tells the parent to skip.
        if (::setgroups(1, &root_group) != 0 || ::setresgid(65534, 0, 0) != 0 ||
            ::setresuid(65534, 0, 0) != 0)
            std::_Exit(77);
        const pid_t pid = helpStart(4, nullptr);
        // Waiting here gets the viewer's line into the captured output before this process ends.
        if (pid > 0) wait_status(pid);
    });
    if (r.status == 77) GTEST_SKIP() << "the test does not run as root";
    EXPECT_EQ(r.out, "65534 65534 65534\n");
}

TEST_F(HelpViewer, ForkFailuresAreReturned) {
    ::chmod(box_.dir().c_str(), 0755);
    viewer("xdg-open");
    const auto r = zarn::test::run_in_child([&] {
        // A user allowed no process more: every fork fails.
        const struct rlimit none = {0, 0};
        // The process limit does not hold root back, so the child must also become an ordinary
        // user; group before user, while it still may.
        if (::setrlimit(RLIMIT_NPROC, &none) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            std::_Exit(77);
        std::fprintf(stderr, "[%d]", static_cast<int>(helpStart(4, nullptr)));
        pid_t pid = 0;
        std::fprintf(stderr, "[%d]", is_message_errno(qor_fork_process(&pid, "/bin/true", nullptr), EAGAIN));
        message_code code = 0;
        char* argv[] = {const_cast<char*>("true"), nullptr};
        const pid_t none_started = qor_fork_execv("/bin/true", argv, &code);
        std::fprintf(stderr, "[%d %d]", static_cast<int>(none_started), is_message_errno(code, EAGAIN));
        std::fprintf(stderr, "[%s]", usertest::text_of(qor_fork_daemon("/bin/true", nullptr)).c_str());
    });
    if (r.status == 77) GTEST_SKIP() << "the test does not run as root";
    // The pieces follow the calls above: helpStart() prints "fork_failed" and returns -1, and the
    // next two report EAGAIN. The daemon's text names qor_fork_process(), where the fork failed.
    EXPECT_EQ(r.err, "fork_failed\n[-1][1][-1 1][Resource temporarily unavailable <qor_fork_process()>]");
}

TEST_F(HelpViewer, SecondViewerEndsTheFirst) {
    viewer("xdg-open", true);
    // Started without start(), so that the fixture does not also wait for it; the test reaps it
    // itself to see its status.
    const pid_t first = helpStart(4, nullptr);
    ASSERT_GT(first, 0);
    const pid_t second = start(4, nullptr);
    ASSERT_GT(second, 0);
    // This returns soon only because starting the second viewer sent SIGTERM to the first, which
    // would otherwise sleep for 30 s.
    const int status = wait_status(first);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(helpExit(), 0) << "the signal call's result";
    finish();
    // With the second viewer ended and reaped there is nothing left to signal, and the answer is 0
    // again.
    EXPECT_EQ(helpExit(), 0) << "none runs";
}

} // namespace
