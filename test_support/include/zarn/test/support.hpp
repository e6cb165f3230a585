// What the suite's tests share: a sandbox directory with the ZARN_*
// variables pointing into it, environment scopes, programs and forked
// children run with their status and output collected, whole-file reads
// and writes, and the places the build gives the tests (the catalogues
// built in the build tree, the shared real data, the system's tools).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::test {

// Files -------------------------------------------------------------------

// The whole file, byte for byte; empty when it cannot be read.
std::string read_file(const std::string& path);
// The lines of the file without their newlines.
std::vector<std::string> read_lines(const std::string& path);
// Creates or truncates the file; throws std::runtime_error when it fails.
void write_file(const std::string& path, const std::string& content);
bool exists(const std::string& path);

// Environment -------------------------------------------------------------

// An environment variable's value, empty when unset.
std::string env(const char* name);

// Sets and unsets variables for its own life; the destructor puts back
// every value it changed, in reverse order.
class EnvScope {
public:
    EnvScope() = default;
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;
    ~EnvScope();

    EnvScope& set(const std::string& name, const std::string& value);
    EnvScope& unset(const std::string& name);
    // Puts the old values back now (the destructor then has nothing to do).
    void restore();

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sandbox -----------------------------------------------------------------

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zarn-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// A TempDir with every directory variable of the suite (ZARN_ROOT,
// ZARN_CONFIG, ZARN_TEMP, ZARN_LOG, ZARN_KEYS, ZARN_FLOCKS and the others)
// pointing into it with a trailing slash, and ZARN_LOG_LEVEL unset, so that
// nothing a test runs reaches outside. The variables are put back at the end.
class Sandbox : public TempDir {
public:
    Sandbox();

private:
    EnvScope env_;
};

// A test fixture that owns a Sandbox.
class SandboxTest : public ::testing::Test {
protected:
    Sandbox box_;
};

// Processes ---------------------------------------------------------------

struct ProcessResult {
    int status = -1;      // the exit status, or 128 + the signal that ended it
    int wait_status = -1; // as waitpid gives it (WIFEXITED, WTERMSIG ...)
    std::string out;      // what it wrote to its standard output
    std::string err;      // and to its standard error stream
};

struct RunOptions {
    // The whole environment of the program instead of the test's own;
    // the sanitizer settings and PATH of the test run are kept.
    std::optional<std::map<std::string, std::string>> env;
    // Standard input; /dev/null when empty.
    std::string stdin_path;
};

// Runs argv[0] (a path, no shell, no PATH search) with argv.
ProcessResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs body in a forked child, which ends with status 0 when body returns
// (125 when it throws); its output is collected.
ProcessResult run_in_child(const std::function<void()>& body);

// The build and the system -------------------------------------------------

// The build tree laid out as an installation: its bin/nls/<lang>/LC_MESSAGES/
// holds the catalogues of the text domain built from the libraries' .po.
std::string build_root();

// The folder of real data files written by others (the shared data), below
// it `sub`; empty when it is not there, so that the test can skip.
std::string shared_data(const std::string& sub = "");

// The lines python3 -c script prints (the system's interpreter, found at
// configure time); a failing script fails the test.
std::vector<std::string> python_lines(const std::string& script);

// Builds with localedef, under dir, a locale whose decimal point is a comma
// and whose thousands separator is a point, for tests that numbers ignore
// the process locale. Returns its name ("xx_YY"), to be selected with
// LOCPATH=dir (in a child), or an empty text when localedef cannot.
std::string make_comma_locale(const std::string& dir);

// A suite run where the process locale may have a decimal comma: the locale
// of make_comma_locale is made once for the suite and selected in a test
// with select_comma_locale(); the "C" locale is back after each test and
// LOCPATH as it was after the suite.
class CommaLocaleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    // Selects the comma locale; false when localedef could not make it. A
    // locale that does not print 1.5 as "1,5" fails the test.
    [[nodiscard]] static bool select_comma_locale();

private:
    static TempDir* dir_;
    static EnvScope* env_;
    static std::string name_;
};

} // namespace zarn::test
