// Test support for the CfRadial readers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "reader_fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Gives the reader tests a scratch folder, a log file they can search and NetCDF files made on the
// spot. A test takes CDL text, from a fixture or built in place, which is written to the folder
// and turned into a NetCDF file by running ncgen as a child process. SetUp() must have run first,
// since files and log live in its folder. The child inherits this process's environment through
// environ, which POSIX leaves to the program to declare.
extern char** environ;

namespace cfr_test {

std::string env(const char* name) {
    // A std::string must not be built from a null pointer, so an unset variable reads the same as
    // an empty one.
    const char* v = std::getenv(name);
    return v ? v : "";
}

// argv must start with the path of the program, as posix_spawn() does not search PATH. Standard
// output is captured; standard error stays that of the test.
RunResult run_program(const std::vector<std::string>& argv) {
    RunResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed before reading, or read() would never see the end of
    // the output.
    close(fds[1]);
    if (rc == 0) {
        char buf[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        // Waiting comes after the output is drained: a child blocked on a full pipe would never
        // exit.
        waitpid(pid, &status, 0);
        // -1 marks a child ended by a signal, apart from exit codes 0 to 255.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(fds[0]);
    return result;
}

void ReaderTest::SetUp() {
    std::string base = env("TMPDIR");
    if (base.empty()) base = "/tmp";
    std::string templ = base + "/cfr_reader_XXXXXX";
    // mkdtemp() fills in the X characters in place, so templ holds the real name only afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    for (const char* var : {"ZARN_CONFIG", "ZARN_LOG", "ZARN_TEMP"}) setenv(var, dir_.c_str(), 1);
    setenv("ZARN_LOG_LEVEL", "DEBUG", 1);
    log_ = std::make_unique<qorlog_stream>("cfr_reader_test");
    log_->set_log_file(dir_ + "/reader.log", false);
    log_->set_sink_off(SINK_CONSOLE);
}

void ReaderTest::TearDown() {
    // The log object goes before the folder that holds its file.
    log_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string ReaderTest::make_nc(const std::string& name, const Replacements& edits, const std::string& out) {
    std::ifstream in(std::string(test_data_dir()) + "/" + name + ".cdl");
    EXPECT_TRUE(in.good()) << "fixture " << name << " not found";
    std::stringstream text;
    text << in.rdbuf();
    std::string cdl = text.str();
    // Edits apply in order, each to the first match in the text left by those before it.
    for (const auto& [from, to] : edits) {
        const auto at = cdl.find(from);
        EXPECT_NE(at, std::string::npos) << "fixture " << name << " has no \"" << from << "\"";
        if (at != std::string::npos) cdl.replace(at, from.size(), to);
    }
    return make_nc_text(cdl, out);
}

std::string ReaderTest::make_nc_text(const std::string& cdl, const std::string& out) {
    const std::string cdl_path = dir_ + "/" + out + ".cdl";
    const std::string nc_path = dir_ + "/" + out + ".nc";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // ncgen starts.
    std::ofstream(cdl_path) << cdl;
    const RunResult r = run_program({ncgen_path(), "-k", "nc4", "-o", nc_path, cdl_path});
    EXPECT_EQ(r.status, 0) << "ncgen failed on " << cdl_path;
    return nc_path;
}

std::vector<std::string> ReaderTest::log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ + "/reader.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Level and text must stand on the same line. A caller can pass an earlier line count as from to
// skip older messages.
bool ReaderTest::logged(const std::string& level, const std::string& text, std::size_t from) const {
    const auto lines = log_lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("[" + level + "]") != std::string::npos && line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace cfr_test
