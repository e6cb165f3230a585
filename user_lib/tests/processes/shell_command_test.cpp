// Commands run with a watcher: through the shell, and argv-style without one.
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "qor_files.h"
#include "zarn/test/support.hpp"

namespace {

using zarn::test::exists;
using zarn::test::read_file;

// Set by the fixture before each test. It is a global because the watcher is passed as a plain
// function pointer and cannot capture the sandbox.
std::string g_watch_file;

// Both numbers sit in the stream's buffer until fclose, so a reader polling for a non-empty file
// finds the pair complete.
void recording_watcher(pid_t pid) {
    FILE* f = std::fopen(g_watch_file.c_str(), "w");
    if (f) {
        std::fprintf(f, "%ld %ld", static_cast<long>(pid), static_cast<long>(::getppid()));
        std::fclose(f);
    }
}

void blocking_watcher(pid_t) {
    for (;;) ::pause();
}

class Commands : public zarn::test::SandboxTest {
protected:
    void SetUp() override { g_watch_file = box_.path("watched"); }
};

TEST_F(Commands, ShellCommandGivesItsWaitStatus) {
    // A null command gives 1 here, the answer system() gives when a shell is available.
    EXPECT_EQ(qor_system_int(nullptr, nullptr), 1);
    const int status = qor_system_int("exit 3", nullptr);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    const std::string cmd = "echo hi > '" + box_.path("out") + "'";
    EXPECT_EQ(qor_system_int(cmd.c_str(), nullptr), 0);
    EXPECT_EQ(read_file(box_.path("out")), "hi\n");
}

TEST_F(Commands, WatcherRunsBesideTheCommandAndIsStopped) {
    // The command ends once the watcher has written its file.
    const std::string wait =
        "for i in $(seq 1000); do [ -s '" + g_watch_file + "' ] && exit 0; sleep 0.01; done; exit 1";
    // The loop polls 1000 times at 0.01 s, about ten seconds, and then exits 1. Status 0 therefore
    // means the watcher wrote its file while the command was still running.
    const int status = qor_system_int(wait.c_str(), recording_watcher);
    EXPECT_EQ(status, 0);
    long pid = 0;
    long parent = 0;
    ASSERT_EQ(std::sscanf(read_file(g_watch_file).c_str(), "%ld %ld", &pid, &parent), 2);
    EXPECT_GT(pid, 0);
    EXPECT_NE(pid, static_cast<long>(::getpid()));
    EXPECT_EQ(parent, static_cast<long>(::getpid())) << "the watcher is our child";
    // A watcher that never ends is killed once the command is done.
    EXPECT_EQ(qor_system_int("true", blocking_watcher), 0);
    const char* const argv[] = {"true", nullptr};
    EXPECT_EQ(qor_spawn_argv(argv, blocking_watcher), 0);
}

TEST_F(Commands, ArgvReachesTheProgramUnchanged) {
    // Run in the sandbox, where a shell would create "pwned".
    const std::filesystem::path old = std::filesystem::current_path();
    // The working directory belongs to the whole process. The check before the restore is an
    // EXPECT, which does not return on failure, so the old directory is put back either way.
    std::filesystem::current_path(box_.dir());
    // Separator, both substitution forms, both quotes and a wildcard, but no slash, so the text is
    // still a valid name for a single file.
    const std::string name = "a b;$(touch pwned)`touch pwned`'\"*";
    const char* const argv[] = {"touch", name.c_str(), nullptr};
    EXPECT_EQ(qor_spawn_argv(argv, nullptr), 0);
    std::filesystem::current_path(old);
    EXPECT_TRUE(exists(box_.path(name))) << "one file with exactly that name";
    EXPECT_FALSE(exists(box_.path("pwned"))) << "no shell saw the text";
}

TEST_F(Commands, ArgvFailures) {
    const char* const missing[] = {"/nonexistent/program", "x", nullptr};
    // A program that cannot be started shows up as exit code 127 in a normal wait status. The
    // value -1 is kept for an argv that is null or has no first entry.
    const int status = qor_spawn_argv(missing, nullptr);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
    EXPECT_EQ(qor_spawn_argv(nullptr, nullptr), -1);
    const char* const empty[] = {nullptr};
    EXPECT_EQ(qor_spawn_argv(empty, nullptr), -1);
}

} // namespace
