// The reading process and its report to the parent.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "reading_process.hpp"

#include "run_log.hpp"
#include "sanitizer_build.hpp"
#include "volume_output.hpp"
#include "zarn/common/file_replacement.hpp"
#include "zarn/common/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tzkcfr2pb {

namespace {

double input_mib(const std::string& input) {
    struct stat st {};
    return ::stat(input.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1 << 20) : 0.0;
}

// The report of the reading process: its status, then per file to install
// a flag byte ('o' output, 'k' keep an existing target, 'r' replace it) and
// the temporary name, the target and the note, each ended by a NUL; the
// state lock travels beside it as a descriptor.
std::string encode_report(char status, const cfr2::commit_plan& plan) {
    std::string out(1, status);
    for (const auto& f : plan.files) {
        out.push_back(f.output ? 'o' : f.keep ? 'k' : 'r');
        for (const std::string* part : {&f.temporary, &f.target, &f.note}) {
            out += *part;
            out.push_back('\0');
        }
    }
    return out;
}

bool decode_report(std::string_view bytes, char& status, cfr2::commit_plan& plan) {
    if (bytes.empty()) return false;
    status = bytes.front();
    bytes.remove_prefix(1);
    while (!bytes.empty()) {
        cfr2::commit_plan::file f;
        const char flag = bytes.front();
        bytes.remove_prefix(1);
        f.output = flag == 'o';
        f.keep = flag == 'k';
        for (std::string* part : {&f.temporary, &f.target, &f.note}) {
            const std::size_t end = bytes.find('\0');
            if (end == std::string_view::npos) return false;
            *part = std::string(bytes.substr(0, end));
            bytes.remove_prefix(end + 1);
        }
        plan.files.push_back(std::move(f));
    }
    return true;
}

bool send_report(int socket, char status, const cfr2::commit_plan& plan) {
    const std::string bytes = encode_report(status, plan);
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (plan.lock >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &plan.lock, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent) == bytes.size();
        if (errno != EINTR) return false;
    }
}

// The report, or false when the child sent none (ended without one).
bool receive_report(int socket, char& status, cfr2::commit_plan& plan) {
    std::vector<char> buf(1 << 16);
    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got = 0;
    for (;;) {
        got = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
        if (got >= 0 || errno != EINTR) break;
    }
    if (got <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        if (plan.lock >= 0) ::close(plan.lock);
        plan.lock = fd;
    }
    if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return false;
    return decode_report(std::string_view(buf.data(), static_cast<std::size_t>(got)), status, plan);
}

// The child: reads and converts, sends its report on `socket` and ends.
// Returns (the status) only where the report could not be sent or the
// build has AddressSanitizer.
int read_in_child(int socket, [[maybe_unused]] const std::string& input, qorlog_stream& log,
                  const std::function<int(cfr2::commit_plan&)>& body) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // ends with a parent that was killed
#ifndef CFR_ADDRESS_SANITIZER
    // Some hundred MiB of libraries and buffers beside the values of one
    // field; a file whose claims exceed it gets std::bad_alloc.
    const auto limit = static_cast<rlim_t>(std::max(2048.0, 8.0 * input_mib(input)) * (1 << 20));
    const rlimit as{limit, limit};
    ::setrlimit(RLIMIT_AS, &as);
#endif
    int status = 1;
    cfr2::commit_plan plan;
    try {
        status = body(plan);
    } catch (const std::exception& e) {
        log_error(log, std::string("Conversion failed: ") + e.what());
    }
    if (status != 0) plan.discard();
    // The parent goes on as soon as it has the report, while this
    // process ends: what the standard streams hold comes out first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const bool reported = send_report(socket, static_cast<char>(status), plan);
    ::close(socket);
    if (reported) {
        plan.release();
#ifndef CFR_ADDRESS_SANITIZER
        // The parent takes it from here; what is left of this process
        // (its destructors and those of every library, the libraries'
        // exit handlers) has nothing to write: the run's files are
        // closed, the log writes each line as it comes and the
        // standard streams are flushed.
        ::_exit(status);
#endif
    }
    return status;
}

// Waits up to `seconds` for the child's report on `socket`: poll's result
// (0 when none came in time).
int wait_for_report(int socket, int seconds) {
    pollfd wait{socket, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) break;
    }
    return ready;
}

// Why a child gave no result: it did not end in time (`timed_out`), or how
// it ended.
std::string why_no_result(bool timed_out, int seconds, int wait_status) {
    if (timed_out) return "no end within " + std::to_string(seconds) + " s";
    if (WIFSIGNALED(wait_status))
        return "the reading process ended by signal " + std::to_string(WTERMSIG(wait_status)) + " (" +
               strsignal(WTERMSIG(wait_status)) + ")";
    return "the reading process ended with status " + std::to_string(WEXITSTATUS(wait_status)) +
           " without a result";
}

} // namespace

int reading_seconds(const std::string& input) {
    return 20 + static_cast<int>(input_mib(input) / 8);
}

int in_reader_process(const std::string& input, int seconds, const std::vector<std::string>& dirs,
                      qorlog_stream& log, const std::function<int(cfr2::commit_plan&)>& body) {
    const auto in_this_process = [&] {
        cfr2::commit_plan plan;
        const int status = body(plan);
        return status == 0 ? install_plan(plan, log) : status;
    };
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return in_this_process();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return in_this_process();
    }
    if (pid == 0) {
        ::close(fds[0]);
        return read_in_child(fds[1], input, log, body);
    }
    ::close(fds[1]);
    zarn::common::UniqueFd done(fds[0]);
    const int ready = wait_for_report(done.get(), seconds);
    char report = 0;
    cfr2::commit_plan plan;
    const bool reported = ready > 0 && receive_report(done.get(), report, plan);
    if (ready == 0) ::kill(pid, SIGKILL);
    const auto reap = [pid] {
        int wait_status = 0;
        while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {}
        return wait_status;
    };
    if (reported && report == 0) {
        // The child has written all it writes: its files go into place
        // while it unmaps its libraries, and it is reaped after.
        const int status = install_plan(plan, log);
        reap();
        return status;
    }
    const int wait_status = reap();
    plan.discard();
    // A child that died while writing leaves temporary files named after
    // this process, which no other run removes while it lives.
    for (const std::string& dir : dirs) zarn::common::remove_temporaries_of(dir, ::getpid());
    if (reported) return static_cast<unsigned char>(report);
    log_error(log, "Failed to read " + input + ": " + why_no_result(ready == 0, seconds, wait_status));
    return 1;
}

} // namespace tzkcfr2pb
