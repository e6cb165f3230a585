// setupChangeLog: one offset of the signal-processor setup changed in its
// file, or the change forwarded to a networked processor's host. No shell
// ever sees a value: ssh is run from an argument vector, and each word of
// the remote command is quoted for the remote shell.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <syslog.h>
#include <vector>

#include "config_lib.h"
#include "detail/guard.hpp"
#include "detail/messages.hpp"
#include "setup_change.h"
#include "setup_change_seam.hpp"

// Changes one of two offsets in setup_dsp.conf, or has another host make the change through ssh.
// setupChangeLog refuses null arguments and runs change() under a guard; change() loads the setup,
// passes the request to forward() when interface is 4, and otherwise stores the value, saves the
// file and then logs the change. Failures are signalled where they are found and come back as 0,
// success as 1. The state kept between calls is g_writer, which decides where the log line goes.
extern char** environ;

namespace zarn::config {

namespace {

constexpr const char* kDefaultSsh = "/usr/bin/ssh";
// Longest command text, in characters, that an error message carries.
constexpr std::size_t kCommandShown = 199;

// The text goes through "%s", so a percent sign in it is printed and not taken as a format.
// openlog() may keep the ident pointer, and closelog() ends that use before the caller's string
// can go away.
void system_log(const char* ident, const char* text) {
    ::openlog(ident, 0, LOG_USER);
    ::syslog(LOG_INFO, "%s", text);
    ::closelog();
}

// Null stands for system_log.
ChangeLogWriter g_writer = nullptr;

// Signals and yields 0, so that a caller can report and leave in one return statement.
int failed(message_code code) {
    qor_signal(code);
    return 0;
}

int failed_with(message_code code, const char* text) {
    qor_signal_va(code, 1, text);
    return 0;
}

// A word the remote shell reads back as itself.
std::string quoted(std::string_view word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// A leading '-' would make ssh read the host as an option. The loop variable is unsigned because
// isspace() and iscntrl() are undefined for negative values other than EOF.
bool acceptable_host(std::string_view host) {
    if (host.empty() || host[0] == '-') return false;
    for (unsigned char c : host)
        if (std::isspace(c) || std::iscntrl(c) || c >= 0x80) return false;
    return true;
}

int forward(const dsp_manual_setup& setup, const char* ident, const char* file, const char* item,
            const char* value) {
    // The length is bounded by the array, since sdevice may fill it with no terminating zero.
    const std::string host(setup.sdevice, strnlen(setup.sdevice, sizeof setup.sdevice));
    if (!acceptable_host(host)) {
        const std::string what = "ssh host '" + host + "'";
        return failed(errno_to_message_va(EINVAL, 1, "%s", what.c_str()));
    }
    const char* configured = std::getenv("ZARN_SSH");
    // An empty ZARN_SSH counts as unset, so ssh has at least one character when ssh[0] is tested
    // below.
    const std::string ssh = configured != nullptr && *configured != '\0' ? configured : kDefaultSsh;
    // ssh joins the words after the host with blanks and the remote shell splits them again, which
    // is why the four values are quoted. BatchMode keeps ssh from waiting for a password that
    // nobody can type, and "--" ends its options.
    std::vector<std::string> args = {
        ssh,           "-o",         "BatchMode=yes", "--",          host, "setup_change_file",
        quoted(ident), quoted(file), quoted(item),    quoted(value),
    };
    std::string shown;
    for (const auto& a : args) shown += (shown.empty() ? "" : " ") + a;
    shown.resize(std::min(shown.size(), kCommandShown));
    // posix_spawn() does not search PATH, so the program has to be an absolute path.
    if (ssh[0] != '/') return failed(errno_to_message_va(EINVAL, 1, "%s", shown.c_str()));

    // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // null marks the end of the vector.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error number is the return value here, not errno.
    const int err = ::posix_spawn(&pid, ssh.c_str(), nullptr, nullptr, argv.data(), environ);
    if (err != 0) return failed(errno_to_message_va(err, 1, "%s", shown.c_str()));
    int status = 0;
    // A signal may interrupt the wait, which is then taken up again; giving up would leave the
    // child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return failed(errno_to_message_va(errno, 1, "%s", shown.c_str()));
    }
    // A child ended by a signal has no exit status and counts as a failure, like a nonzero status.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
    return failed_with(msg::kWholeText, shown.c_str());
}

// A decimal integer after blanks and a sign; text after the digits is
// ignored.
bool leading_integer(const char* text, long* out) {
    std::string_view s(text);
    const auto start = s.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos) return false;
    s.remove_prefix(start);
    // from_chars() takes a minus sign but no plus sign, so "+12" is read from the 1. A number too
    // large for long gives an error and leaves *out as it was.
    if (s[0] == '+') s.remove_prefix(1);
    return std::from_chars(s.data(), s.data() + s.size(), *out).ec == std::errc();
}

int change(const char* ident, const char* file, const char* item, const char* value) {
    if (std::strcmp(file, "setup_dsp.conf") != 0) return failed_with(msg::kChangeBadFile, file);
    dsp_manual_setup setup;
    std::memset(&setup, 0, sizeof setup);
    message_code rc = lim_loadFile("setup_dsp.conf", "dsp_manual_setup", &setup, setup_limits);
    if (rc != MESSAGE_SUCCESS) return failed(rc);
    // Decided before the item and value are looked at, so for a forwarded change the other host
    // judges them.
    if (setup.interface == 4) return forward(setup, ident, file, item, value);

    std::int16_t* field = nullptr;
    if (std::strcmp(item, "LDR_Offset") == 0)
        field = &setup.ildr_bias;
    else if (std::strcmp(item, "ZDR_Offset") == 0)
        field = &setup.izdr_bias;
    else
        return failed_with(msg::kChangeBadName, item);
    long wanted = 0;
    if (!leading_integer(value, &wanted)) return failed_with(msg::kChangeBadValue, value);
    // Kept for the log line, as the next statement overwrites the field.
    const int old = *field;
    *field = static_cast<std::int16_t>(wanted);
    rc = dsp_save_setup(&setup);
    if (rc != MESSAGE_SUCCESS) return failed(rc);
    // Recorded once the file holds the change.
    char text[400];
    std::snprintf(text, sizeof text, "%s %s changed from %d to %ld", file, item, old, wanted);
    (g_writer != nullptr ? g_writer : system_log)(ident, text);
    return 1;
}

} // namespace

// Returns the writer in force before, so that a caller can put it back; null brings back
// system_log.
ChangeLogWriter set_change_log_writer(ChangeLogWriter writer) noexcept {
    const ChangeLogWriter before = g_writer;
    g_writer = writer;
    return before;
}

} // namespace zarn::config

extern "C" int setupChangeLog(const char* ident, const char* file, const char* item,
                              const char* value) noexcept {
    if (ident == nullptr || file == nullptr || item == nullptr || value == nullptr) {
        qor_signal(errno_to_message_va(EINVAL, 1, "%s", "setupChangeLog()"));
        return 0;
    }
    const message_code rc = zarn::config::detail::guarded("setupChangeLog()", [&] {
        return static_cast<message_code>(zarn::config::change(ident, file, item, value));
    });
    // A result of guarded() other than 1 becomes 0, so a message code cannot be taken for success.
    return rc == 1 ? 1 : 0;
}
