// The test support library: files, environment, sandbox, processes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/test/support.hpp"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// run_program walks this null-terminated array to find the entries that a replaced environment
// still keeps.
extern char** environ;

namespace zarn::test {

namespace {

// Every directory variable of the suite.
const char* const kDirectoryVariables[] = {"ZARN_ROOT",
                                           "ZARN_CONFIG",
                                           "ZARN_TEMP",
                                           "ZARN_LOG",
                                           "ZARN_BIN",
                                           "ZARN_PIPES",
                                           "ZARN_KEYS",
                                           "ZARN_FLOCKS",
                                           "ZARN_MENU",
                                           "ZARN_INIT",
                                           "ZARN_OVERLAY",
                                           "ZARN_PRODUCT",
                                           "ZARN_INGEST",
                                           "ZARN_PRODUCT_RAW",
                                           "ZARN_SOUNDS",
                                           "ZARN_DATA",
                                           "ZARN_LIBEXEC_SERVICES"};

// The text comes from errno, so call this directly after the call that failed, before anything
// else can change it.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Owns both ends of a pipe. They are close-on-exec, so a program started by exec keeps only the
// copies that redirect puts on its standard output and error, since dup2 does not copy that flag.
class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fail("pipe");
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() { close(fds_[0]); }
    void close_write() { close(fds_[1]); }

private:
    static void close(int& fd) {
        if (fd >= 0) ::close(fd);
        // The -1 marks the end as closed, so the destructor does not close it again, when the
        // number may already belong to another file.
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

// Reads both pipes to their ends at once, so that a child writing much to
// one of them never blocks.
void collect(Pipe& out, Pipe& err, ProcessResult& r) {
    // The parent's own write ends must go first: while one is open, read never reports the end of
    // the pipe, and the loop below would wait for ever.
    out.close_write();
    err.close_write();
    pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not only POLLIN: a child that closes its end without
            // writing may raise POLLHUP alone, and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips a negative descriptor, so the finished stream drops out while the
                // other keeps its index into sinks. The Pipe still owns the real descriptor and
                // closes it later.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

void wait_for(pid_t pid, ProcessResult& r) {
    while (::waitpid(pid, &r.wait_status, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    // Folds both endings into one number, as a shell does: exit 3 gives 3, death by SIGTERM (15)
    // gives 128 + 15 = 143. An exit with 143 looks the same here; wait_status tells them apart.
    r.status = WIFEXITED(r.wait_status) ? WEXITSTATUS(r.wait_status) : 128 + WTERMSIG(r.wait_status);
}

// In the child: the pipes become standard output and error.
void redirect(const Pipe& out, const Pipe& err) {
    ::dup2(out.write_end(), STDOUT_FILENO);
    ::dup2(err.write_end(), STDERR_FILENO);
}

bool kept_from_test_run(std::string_view entry) {
    // Entries have the form NAME=value. The sanitizer names are matched by prefix, which takes in
    // ASAN_OPTIONS, while the "=" after PATH keeps out longer names that merely begin with it.
    return entry.starts_with("ASAN_") || entry.starts_with("UBSAN_") || entry.starts_with("LSAN_") ||
           entry.starts_with("PATH=");
}

} // namespace

// Files ---------------------------------------------------------------------

std::string read_file(const std::string& path) {
    // A file that cannot be opened yields an empty string and no error, so callers that care must
    // check with exists first.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    // A final newline adds no empty line, and a last line without one is still kept: "x\ny\n" and
    // "x\ny" both give x, y.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the buffer, so a write error that shows only then, such as a full disk, is
    // caught by the check that follows.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Environment ---------------------------------------------------------------

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

EnvScope::~EnvScope() {
    restore();
}

void EnvScope::restore() {
    // Newest first, because a name may have been saved more than once. If A was "old", then set to
    // "new" and then unset, the list holds old, new; going backwards, "new" is put back first and
    // "old" last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
    // An empty list makes a second restore do nothing, so the destructor may follow an explicit
    // call.
    saved_.clear();
}

void EnvScope::remember(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    // nullopt records that the variable did not exist, which restore must tell apart from one set
    // to an empty string.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

EnvScope& EnvScope::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
}

EnvScope& EnvScope::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
}

// Sandbox -------------------------------------------------------------------

TempDir::TempDir(const std::string& prefix) {
    const std::string base = env("TMPDIR").empty() ? "/tmp" : env("TMPDIR");
    std::string templ = base + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the six X's in place, so templ holds the real name afterwards.
    if (::mkdtemp(templ.data()) == nullptr) fail("mkdtemp " + templ);
    dir_ = templ;
}

TempDir::~TempDir() {
    // The error_code form reports failure without a filesystem exception, which must not leave a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

Sandbox::Sandbox() {
    // The variables all name the same directory, with a trailing slash. Setting them through env_
    // saves the former values for it to put back.
    for (const char* name : kDirectoryVariables) env_.set(name, dir() + "/");
    env_.unset("ZARN_LOG_LEVEL");
}

// Processes -----------------------------------------------------------------

ProcessResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    if (argv.empty()) throw std::invalid_argument("run_program: no program");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    if (options.env) {
        for (const auto& [k, v] : *options.env) env_text.push_back(k + "=" + v);
        for (char** e = environ; *e != nullptr; ++e) {
            if (kept_from_test_run(*e)) env_text.emplace_back(*e);
        }
        // Pointers are taken only once env_text is complete: a push_back that makes the vector
        // grow moves the strings and would leave earlier pointers dangling.
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    const std::string in_path = options.stdin_path.empty() ? "/dev/null" : options.stdin_path;

    Pipe out, err;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        const int in = ::open(in_path.c_str(), O_RDONLY);
        // In the child, 126 means that standard input could not be opened and 127 that the exec
        // failed. The caller sees them as ordinary exit statuses. argv[0] must be a path, as execv
        // and execve do not search PATH.
        if (in < 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        redirect(out, err);
        if (options.env)
            ::execve(args[0], args.data(), envp.data());
        else
            ::execv(args[0], args.data());
        ::_exit(127);
    }
    ProcessResult r;
    collect(out, err, r);
    wait_for(pid, r);
    return r;
}

// The body runs in a forked copy, so what it changes in memory is lost to the caller; only its
// output and status come back. Standard input stays that of the test.
ProcessResult run_in_child(const std::function<void()>& body) {
    Pipe out, err;
    // Text still buffered here would be copied into the child, and its own flush at the end would
    // send it into the pipe as if the body had written it.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        redirect(out, err);
        int code = 0;
        // An exception must not leave this function in the child, or the copy would unwind into
        // the test runner and carry on as a second test run. It becomes status 125 instead.
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "run_in_child: %s\n", e.what());
            code = 125;
        } catch (...) {
            code = 125;
        }
        // _exit flushes no stdio buffers, so the body's output is pushed out here. It also skips
        // atexit handlers and static destructors, which belong to the parent.
        std::fflush(nullptr);
        ::_exit(code);
    }
    ProcessResult r;
    collect(out, err, r);
    wait_for(pid, r);
    return r;
}

// The build and the system --------------------------------------------------

std::string build_root() {
    return ZARN_TEST_BUILD_ROOT;
}

std::string shared_data(const std::string& sub) {
    const std::filesystem::path dir = std::filesystem::path(ZARN_TEST_SHARED_DATA) / sub;
    std::error_code ec;
    // A missing directory gives an empty string and no exception, so a caller can test for it.
    return std::filesystem::is_directory(dir, ec) ? dir.string() : std::string();
}

std::vector<std::string> python_lines(const std::string& script) {
    const std::string python = ZARN_TEST_PYTHON3;
    if (python.empty() || !exists(python)) {
        ADD_FAILURE() << "python3 not found at configure time (" << python << ")";
        return {};
    }
    const ProcessResult r = run_program({python, "-c", script});
    // A failing script marks the test as failed but does not stop it: the lines printed so far are
    // still returned.
    EXPECT_EQ(r.status, 0) << "python3 failed:\n" << script << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string make_comma_locale(const std::string& dir) {
    const std::string localedef = ZARN_TEST_LOCALEDEF;
    if (localedef.empty()) return "";
    const std::string def = dir + "/comma.def";
    // U+002C is the comma and U+002E the full stop, so 1234.5 with grouping reads 1.234,5.
    write_file(def, "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                    "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                    "grouping 3;3\nEND LC_NUMERIC\n");
    run_program({localedef, "-c", "-i", def, "-f", "ANSI_X3.4-1968", dir + "/xx_YY"});
    // Success is judged by the compiled file, not by the exit status, as localedef -c may write
    // its output and still report warnings.
    return exists(dir + "/xx_YY/LC_NUMERIC") ? "xx_YY" : "";
}

TempDir* CommaLocaleTest::dir_ = nullptr;
EnvScope* CommaLocaleTest::env_ = nullptr;
std::string CommaLocaleTest::name_;

void CommaLocaleTest::SetUpTestSuite() {
    dir_ = new TempDir("comma-locale");
    name_ = make_comma_locale(dir_->dir());
    // LOCPATH makes setlocale look for the locale in the temporary directory. It is set even when
    // name_ is empty, in which case select_comma_locale returns false.
    env_ = new EnvScope;
    env_->set("LOCPATH", dir_->dir());
}

void CommaLocaleTest::TearDownTestSuite() {
    // The reverse of the setup: leave the locale, put LOCPATH back, and only then remove the
    // directory it pointed to.
    std::setlocale(LC_ALL, "C");
    delete env_;
    env_ = nullptr;
    delete dir_;
    dir_ = nullptr;
}

void CommaLocaleTest::TearDown() {
    // The locale belongs to the whole process, so one test's choice would otherwise change number
    // formats in the next.
    std::setlocale(LC_ALL, "C");
}

bool CommaLocaleTest::select_comma_locale() {
    if (name_.empty() || std::setlocale(LC_ALL, name_.c_str()) == nullptr) return false;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    // A locale that cannot be selected only returns false, so the test can skip. One that is
    // selected but does not print 1.5 as "1,5" is also a test failure.
    EXPECT_STREQ(buf, "1,5") << "the comma locale " << name_;
    return std::strcmp(buf, "1,5") == 0;
}

} // namespace zarn::test
