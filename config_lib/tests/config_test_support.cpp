// Test support of the setup library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "config_test_support.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace configtest {

namespace {

// Gives the tests temporary directories, in-memory streams, scoped environment variables, a child
// process runner and a record of signalled messages. The classes undo their effect on destruction,
// so a test holds them as locals. Signals and its handler share the process-wide g_signals, and
// the handler turns each code into text through describe(). The file also registers the message
// texts of both libraries before the first test runs.
const char* const kZarnVariables[] = {"ZARN_ROOT", "ZARN_CONFIG", "ZARN_TEMP", "ZARN_KEYS", "ZARN_FLOCKS"};

// Shared by all Signals objects: constructing or destroying one clears it, so two must not
// overlap.
std::vector<std::string> g_signals;

int record_signal(std::uint32_t code, std::uint32_t, va_list*) {
    // Stored as text at once, because the slot that holds the modifier is reused by later
    // messages.
    g_signals.push_back(describe(code));
    return 1;
}

} // namespace

Sandbox::Sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/config_lib_test.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
    for (const char* name : kZarnVariables) ::setenv(name, (dir_ + "/").c_str(), 1);
}

Sandbox::~Sandbox() {
    for (const char* name : kZarnVariables) ::unsetenv(name);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// buf_ and size_ are declared before f_, so their initialisers run first and do not overwrite what
// open_memstream stores.
StringStream::StringStream() : f_(::open_memstream(&buf_, &size_)) {}

StringStream::~StringStream() {
    if (f_ != nullptr) std::fclose(f_);
    std::free(buf_);
}

std::string StringStream::text() {
    // The buffer and its size are up to date only after a flush or close. A second call finds f_
    // null and returns the same text.
    if (f_ != nullptr) std::fclose(f_);
    f_ = nullptr;
    return buf_ != nullptr ? std::string(buf_, size_) : std::string();
}

// The stream reads the member copy, so a temporary may be passed. An empty text becomes a null
// buffer of size 1, since fmemopen may refuse size 0.
TextFile::TextFile(const std::string& text)
    : text_(text),
      f_(::fmemopen(text_.empty() ? nullptr : text_.data(), text_.empty() ? 1 : text_.size(), "r")) {}

TextFile::~TextFile() {
    if (f_ != nullptr) std::fclose(f_);
}

Signals::Signals() {
    g_signals.clear();
    qor_establish_opt(record_signal, "config_lib_tests", 0);
}

Signals::~Signals() {
    qor_establish_opt(nullptr, "config_lib_tests", 0);
    g_signals.clear();
}

const std::vector<std::string>& Signals::seen() const {
    return g_signals;
}

std::string describe(message_code code) {
    char buf[300];
    // The slot bits are masked out, so 0x670807 prints as 0x670007.
    std::snprintf(buf, sizeof buf, "0x%06x", code & ~MESSAGE_SLOT_MASK);
    std::string s = buf;
    if ((code & MESSAGE_SLOT_MASK) != 0 && (code & MESSAGE_FACILITY_MASK) != 0) {
        // The modifier is what the text shows in angle brackets.
        char text[160];
        message_to_text_r(code, text, sizeof text, 0, nullptr);
        // The last '<' is taken, so one earlier in the text does not start the modifier.
        const char* open = std::strrchr(text, '<');
        if (open != nullptr) {
            std::string mod(open + 1);
            if (!mod.empty() && mod.back() == '>') mod.pop_back();
            s += " <" + mod + ">";
        }
    }
    return s;
}

int run_program(const std::vector<std::string>& argv) {
    // Otherwise the child would inherit unflushed output, which could then appear twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> args;
        // execv does not search PATH, so the first element must be a usable path. The pointers
        // borrow from argv, which outlives the call.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A program killed by a signal gives -1; one that could not be started gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

EnvScope::EnvScope(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Tells an unset variable from one set to an empty text, so that the destructor restores the
    // right state.
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

EnvScope::~EnvScope() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

} // namespace configtest

namespace {

// Every test reports with the texts of the base and the setup library.
class Catalogues : public ::testing::Environment {
public:
    void SetUp() override {
        user_lib_nls_init();
        config_lib_nls_init();
    }
};

// The initialiser does the work: it registers the environment before main, and GoogleTest then
// owns the object.
[[maybe_unused]] const auto* const g_catalogues = ::testing::AddGlobalTestEnvironment(new Catalogues);

} // namespace
