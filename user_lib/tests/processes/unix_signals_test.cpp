// The signal handler table of qor_establish, driven in forked children.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "message_codes.h"
#include "zarn/test/support.hpp"

namespace {

using zarn::test::run_in_child;

// Matches the callback type of qor_establish. Code and count are printed in hex, so an expected
// "40001" below means 0x40001, and the output goes to stderr, where the parent compares it.
int printing_callback(std::uint32_t code, std::uint32_t count, va_list* args) {
    char text[160];
    message_to_text_r(code, text, sizeof text, count, args);
    std::fprintf(stderr, "cb %06x %x %s\n", code, count, text);
    return 0;
}

// Message texts are initialised before the handlers go in. The atexit line lets a test tell an
// ordinary exit, which prints it, from an _exit or a death by signal, which does not.
void establish_with_callback() {
    user_lib_nls_init();
    qor_establish(printing_callback, "signal-test");
    std::atexit([] { std::fputs("atexit ran\n", stderr); });
}

// Waits for the delivery thread to end the process; a child that is never
// ended dies of SIGALRM instead of hanging the test.
[[noreturn]] void await_the_end() {
    ::alarm(10);
    // pause returns whenever a handled signal has run, so it has to be called again until the
    // process ends.
    for (;;) ::pause();
}

// WEXITSTATUS has meaning for a normal exit alone, hence the WIFEXITED test first.
bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

class UnixSignals : public zarn::test::SandboxTest {};

// Termination requests reach the callback outside the handler, then the
// exit path runs with its exit handlers.
TEST_F(UnixSignals, TerminationRequestsReachTheCallbackThenExitWithOne) {
    struct Case {
        int sig;
        const char* name;
    };
    const Case cases[] = {
        {SIGHUP, "Hangup"},
        {SIGINT, "Interrupt from TTY"},
        {SIGQUIT, "Quit ( ^\\ from TTY )"},
        {SIGTERM, "Software Termination"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        const auto r = run_in_child([&] {
            establish_with_callback();
            // The raise returns to the body, and the process is ended from elsewhere while it
            // waits in await_the_end.
            std::raise(c.sig);
            await_the_end();
        });
        EXPECT_TRUE(exited_with(r.wait_status, 1)) << r.wait_status;
        // The order of the two lines matters: the callback has finished before the exit handlers
        // run. Count 1 stands for the single argument, the signal's name.
        EXPECT_EQ(r.err, std::string("cb 6b0069 1 UNIX Signal: ") + c.name + "\natexit ran\n");
    }
}

TEST_F(UnixSignals, SigtermFromAnotherProcess) {
    const auto r = run_in_child([] {
        establish_with_callback();
        set_say_on_error(1);
        // The sender leaves by _exit, so the atexit handler it inherited does not add a second
        // "atexit ran" to the shared stderr.
        if (::fork() == 0) {
            ::kill(::getppid(), SIGTERM);
            ::_exit(0);
        }
        await_the_end();
    });
    EXPECT_TRUE(exited_with(r.wait_status, 1)) << r.wait_status;
    // The count prints as 40001 instead of the 1 seen with raise above; its low 16 bits are still
    // 1.
    EXPECT_EQ(r.err, "cb 6b0069 40001 UNIX Signal: Software Termination\natexit ran\n");
}

// A forked child delivers its own requests: it has a delivery of its own.
TEST_F(UnixSignals, ForkedChildDeliversItsOwnRequests) {
    const auto r = run_in_child([] {
        establish_with_callback();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // This runs in the forked child, which has not called qor_establish itself. It relies
            // on the handlers inherited through fork and must still reach the callback and exit
            // with 1.
            std::raise(SIGTERM);
            await_the_end();
        }
        int status = 0;
        // A signal handler may interrupt the wait, so EINTR means try again.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        std::fprintf(stderr, "child %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        // _Exit skips the exit handlers. The one "atexit ran" in the expected text thus comes from
        // the forked child, ahead of the parent's "child 1".
        std::_Exit(0);
    });
    EXPECT_TRUE(exited_with(r.wait_status, 0)) << r.wait_status;
    // The leak checker of a sanitized build may note the parent's thread,
    // which a forked child lists but does not have.
    std::string err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("==")) err += line + '\n';
    EXPECT_EQ(err, "cb 6b0069 1 UNIX Signal: Software Termination\natexit ran\nchild 1\n");
}

// These rows differ from termination requests: the text appears without the "cb" prefix and
// without "atexit ran", so neither the callback nor the exit handlers run. "survived" would show
// that raise had returned.
TEST_F(UnixSignals, FaultRowsWriteTheirTextAndExitWithOne) {
    struct Case {
        int sig;
        const char* text;
    };
    const Case cases[] = {
        {SIGABRT, "UNIX Signal: Process Abort\n"},
        {SIGPIPE, "UNIX Signal: Write on Pipe with no reader\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        const auto r = run_in_child([&] {
            establish_with_callback();
            std::raise(c.sig);
            std::fputs("survived\n", stderr);
        });
        EXPECT_TRUE(exited_with(r.wait_status, 1)) << r.wait_status;
        EXPECT_EQ(r.err, c.text);
    }
}

TEST_F(UnixSignals, HardwareFaultEndsTheProcess) {
    const auto r = run_in_child([] {
        establish_with_callback();
        // A PROT_NONE page faults on any access, and the volatile write keeps the compiler from
        // dropping the store.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
        std::fputs("survived\n", stderr);
    });
    EXPECT_TRUE(exited_with(r.wait_status, 1)) << r.wait_status;
    EXPECT_EQ(r.err, "UNIX Signal: Segmentation Violation\n");
}

TEST_F(UnixSignals, HardwareFaultWithoutExitFlagTakesDefaultAction) {
    const auto r = run_in_child([] {
        // The child is meant to die of SIGSEGV, and a zero core limit keeps it from leaving a core
        // file.
        const struct rlimit no_core { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &no_core);
        establish_with_callback();
        // With response 4 in place of the established one, the text is still written, but the
        // process then dies of the signal itself. The parent sees WIFSIGNALED instead of exit code
        // 1.
        OverrideSignalResponse(SIGSEGV, 4);
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
        std::fputs("survived\n", stderr);
    });
    EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == SIGSEGV) << r.wait_status;
    EXPECT_EQ(r.err, "UNIX Signal: Segmentation Violation\n");
}

// With response 4 a SIGPIPE does not end the process: write returns -1 and the body goes on. The
// callback hears of the signal ahead of the first qor_signal message, so three "cb" lines follow
// two calls.
TEST_F(UnixSignals, ReportedSignalReachesCallbackAtNextReport) {
    const auto r = run_in_child([] {
        establish_with_callback();
        OverrideSignalResponse(SIGPIPE, 4);
        int fds[2];
        // Returning here leaves stderr without the expected lines, so a failed pipe shows up as a
        // failed comparison in the parent.
        if (::pipe(fds) != 0) return;
        ::close(fds[0]);
        // The read end is closed, so this write raises SIGPIPE.
        const ssize_t n = ::write(fds[1], "x", 1);
        std::fprintf(stderr, "write %zd\n", n);
        // These two codes carry no arguments, hence the count 0 in their lines, against 1 for the
        // signal report.
        qor_signal(0x6b001f);
        qor_signal(0x6b001e);
        std::_Exit(0);
    });
    EXPECT_TRUE(exited_with(r.wait_status, 0)) << r.wait_status;
    EXPECT_EQ(r.err, "write -1\n"
                     "cb 6b0069 1 UNIX Signal: Write on Pipe with no reader\n"
                     "cb 6b001f 0 Error, details already signalled\n"
                     "cb 6b001e 0 Device Timeout\n");
}

// Without a callback the bare message text goes to stderr, with no "cb" prefix. Response 6 also
// lets the process continue, and afterwards lAutoRestartRequested gives 1.
TEST_F(UnixSignals, ReportedSignalWithoutCallbackGoesToStderr) {
    const auto r = run_in_child([] {
        user_lib_nls_init();
        qor_establish(nullptr, "no-callback");
        OverrideSignalResponse(SIGHUP, 6);
        std::raise(SIGHUP);
        // Read straight after the raise but printed last, so that the line has a fixed place in
        // the expected output.
        const int restart = lAutoRestartRequested();
        qor_signal(0x6b001f); // after the signal's report, whoever delivers it
        std::fprintf(stderr, "restart %d\n", restart);
    });
    EXPECT_TRUE(exited_with(r.wait_status, 0)) << r.wait_status;
    EXPECT_EQ(r.err, "UNIX Signal: Hangup\nError, details already signalled\nrestart 1\n");
}

TEST_F(UnixSignals, IgnoreOnceAndSilentRows) {
    const auto r = run_in_child([] {
        establish_with_callback();
        // Response 0 drops the signal silently: no text, no callback, no exit, and no restart
        // request, as the printed 0 shows.
        OverrideSignalResponse(SIGTERM, 0);
        std::raise(SIGTERM);
        std::fprintf(stderr, "after TERM restart=%d\n", lAutoRestartRequested());
        // The request covers one delivery. The first SIGINT uses it up without output, and the
        // second takes the usual path through callback and exit.
        ignore_next_signal(SIGINT);
        std::raise(SIGINT);
        std::fputs("after first INT\n", stderr);
        std::raise(SIGINT);
        await_the_end();
    });
    EXPECT_TRUE(exited_with(r.wait_status, 1)) << r.wait_status;
    EXPECT_EQ(r.err, "after TERM restart=0\nafter first INT\ncb 6b0069 1 UNIX Signal: Interrupt from TTY\n"
                     "atexit ran\n");
}

// The override to 0 would swallow SIGTERM, but the second qor_establish puts the standard response
// back, so the signal ends the process with 1 again.
TEST_F(UnixSignals, EstablishingAgainRefillsTheRows) {
    const auto r = run_in_child([] {
        establish_with_callback();
        OverrideSignalResponse(SIGTERM, 0);
        qor_establish(printing_callback, "again");
        std::raise(SIGTERM);
        await_the_end();
    });
    EXPECT_TRUE(exited_with(r.wait_status, 1)) << r.wait_status;
    EXPECT_EQ(r.err, "cb 6b0069 1 UNIX Signal: Software Termination\natexit ran\n");
}

// SIGUSR1 is a real signal without a row and 0 is no signal at all; both get the same message and
// the process carries on. _Exit keeps "atexit ran" out of the compared text.
TEST_F(UnixSignals, OverrideOfSignalWithoutRowIsRefused) {
    const auto r = run_in_child([] {
        establish_with_callback();
        OverrideSignalResponse(SIGUSR1, 1);
        OverrideSignalResponse(0, 1);
        std::_Exit(0);
    });
    EXPECT_EQ(
        r.err,
        "Invalid signal " + std::to_string(SIGUSR1) +
            " passed to OverrideSignalResponse()\nInvalid signal 0 passed to OverrideSignalResponse()\n");
}

TEST_F(UnixSignals, FinishedChildrenAreReaped) {
    const auto r = run_in_child([] {
        establish_with_callback();
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(3);
        // The handler reaps the child; waitpid then finds nothing to wait for.
        for (int i = 0; i < 500; ++i) {
            // With WNOHANG the call gives 0 while the child still runs and fails with ECHILD once
            // no such child is left. 500 rounds of 10 ms bound the wait to about five seconds.
            if (::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD) {
                std::fputs("reaped\n", stderr);
                std::_Exit(0);
            }
            ::usleep(10000);
        }
        std::fputs("not reaped\n", stderr);
        std::_Exit(0);
    });
    EXPECT_EQ(r.err, "reaped\n");
}

TEST_F(UnixSignals, InstallOffLeavesSignalsAlone) {
    const auto r = run_in_child([] {
        qor_establish_opt(printing_callback, "no-install", 0);
        // Dispositions are inherited through fork, so the default is set explicitly before the
        // raise.
        std::signal(SIGTERM, SIG_DFL);
        std::raise(SIGTERM);
    });
    EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == SIGTERM) << r.wait_status;
}

} // namespace
