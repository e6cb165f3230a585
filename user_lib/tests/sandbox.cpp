// Test support: sandbox directories, child processes, a settable clock.
#include "sandbox.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace usertest {

namespace {

// Each of these is pointed at the sandbox directory, so that code reading them stays inside it.
const char* const kZarnVariables[] = {"ZARN_ROOT", "ZARN_CONFIG", "ZARN_TEMP", "ZARN_KEYS", "ZARN_FLOCKS"};

// Reads until end of file or a real error, retrying after an interrupting signal. On a pipe, end
// of file comes once the last copy of the write end is closed, including copies held by forked
// children.
std::string read_fd(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return out;
}

// Switch and value behind fake_clock; the gettimeofday at the end consults them on each call.
bool g_fake = false;
struct timeval g_fake_time {};

} // namespace

// An unset or empty TMPDIR falls back to /tmp. The variables set here are not restored by the
// destructor; the next Sandbox overwrites them.
Sandbox::Sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/user_lib_test.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
    for (const char* name : kZarnVariables) ::setenv(name, (dir_ + "/").c_str(), 1);
}

Sandbox::~Sandbox() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not as an error; use exists to tell a
// missing file from an empty one.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Runs body in a forked child whose stderr goes into a pipe, and returns that text with the raw
// wait status. The body may end the process itself; if it returns, the child exits with 0.
ChildResult run_in_child(const std::function<void()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Anything still buffered would be copied by fork and written out twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        body();
        // _exit below does not flush stdio, so it is done here. It also keeps the child from
        // running the exit handlers of the test program.
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildResult r;
    // Read before waiting: a child that writes more than the pipe holds would block, and waitpid
    // would then not return. The parent's own write end has to be closed first, or the end of file
    // would not come.
    r.err = read_fd(fds[0]);
    ::close(fds[0]);
    while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {}
    return r;
}

// Like run_in_child, but captures stdout and replaces the child with a program. execv does not
// search PATH, so argv[0] must be a path, and argv must not be empty. A program that cannot be
// started gives exit code 127.
std::string run_program(const std::vector<std::string>& argv, int* status) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        // The pointers borrow from argv, which outlives the execv call; the list must end with a
        // null.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out = read_fd(fds[0]);
    ::close(fds[0]);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    if (status) *status = st;
    return out;
}

// An unset variable and an empty one both give an empty string.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<std::string> python_lines(const std::string& script) {
    const std::string python = USER_LIB_PYTHON3;
    // A missing interpreter counts as a test failure and not as a skip; the caller gets no lines.
    if (python.empty() || !exists(python)) {
        ADD_FAILURE() << "python3 not found at configure time (" << python << ")";
        return {};
    }
    int status = 0;
    const std::string out = run_program({python, "-c", script}, &status);
    // A failing script is recorded, but whatever it printed is still returned.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 failed:\n" << script;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

namespace fake_clock {
// The clock stands still at this value until the next set or clear.
void set(long sec, long usec) {
    g_fake_time.tv_sec = sec;
    g_fake_time.tv_usec = usec;
    g_fake = true;
}
void clear() {
    g_fake = false;
}
} // namespace fake_clock

ZoneScope::ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv. had_ keeps an unset TZ
    // apart from an empty one, so the destructor can restore either.
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// tzset must follow the change, because the C library keeps the zone it last loaded.
ZoneScope::~ZoneScope() {
    if (had_)
        ::setenv("TZ", old_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace usertest

// The library reads the clock through gettimeofday; this definition in the
// test program takes precedence, so tests can step the clock without
// touching the system's.
extern "C" int gettimeofday(struct timeval* tv, void* tz) noexcept {
    if (usertest::g_fake) {
        *tv = usertest::g_fake_time;
        return 0;
    }
    // Goes to the kernel directly, since calling gettimeofday by name would call this function
    // again.
    return static_cast<int>(::syscall(SYS_gettimeofday, tv, tz));
}
