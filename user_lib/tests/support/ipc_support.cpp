// The shared helpers of the OS and IPC wrapper tests.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "ipc_support.hpp"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "message_codes.h"

namespace usertest {

namespace {

// Collects the library's reports and supplies the process tools that IPC tests need: key files,
// forked children and pipe signals. The report list is shared by the whole process, so a Reports
// object empties it when it starts and when it ends, and registers record as the callback in
// between. A forked child gets its own copy of the list, so reports raised there do not reach the
// parent.
std::vector<Report> g_reports;

// Splits the count word: the low 16 bits are the number of arguments, the high 16 the flags. The
// text is formatted at once because the argument list is valid only during the call.
int record(std::uint32_t code, std::uint32_t count, va_list* args) {
    char text[160];
    message_to_text_r(code, text, sizeof text, count & 0xFFFF, args);
    g_reports.push_back({code, count & 0xFFFF0000u, text});
    return 0;
}

} // namespace

std::string text_of(std::uint32_t code) {
    user_lib_nls_init();
    char buf[160];
    return message_to_text_r(code, buf, sizeof buf, 0, nullptr);
}

Reports::Reports() {
    user_lib_nls_init();
    g_reports.clear();
    qor_establish_opt(record, "ipc-test", 0);
}

Reports::~Reports() {
    qor_establish_opt(nullptr, "ipc-test", 0);
    g_reports.clear();
}

const std::vector<Report>& Reports::all() const {
    return g_reports;
}

std::vector<Report> Reports::of(std::uint32_t code) const {
    std::vector<Report> out;
    for (const Report& r : g_reports)
        if ((r.code & ~MESSAGE_SLOT_MASK) == (code & ~MESSAGE_SLOT_MASK)) out.push_back(r);
    return out;
}

void Reports::clear() {
    g_reports.clear();
}

std::string IpcTest::key_name(const std::string& name) {
    // ftok needs an existing file, so it is created before its name is handed out.
    zarn::test::write_file(box_.path(name), "");
    names_.push_back(name);
    return name;
}

int IpcTest::key_of(const std::string& name) const {
    return ::ftok(box_.path(name).c_str(), 1);
}

// Finds the objects again through their key files, so those must still exist here. The lookups
// pass size 0 and no create flag, so a key that was never used is skipped and nothing new is made.
void IpcTest::TearDown() {
    for (const std::string& name : names_) {
        const key_t key = key_of(name);
        if (key == -1) continue;
        const int shm = ::shmget(key, 0, 0);
        if (shm >= 0) ::shmctl(shm, IPC_RMID, nullptr);
        const int sem = ::semget(key, 0, 0);
        if (sem >= 0) ::semctl(sem, 0, IPC_RMID);
        const int msq = ::msgget(key, 0);
        if (msq >= 0) ::msgctl(msq, IPC_RMID, nullptr);
    }
}

Child::Child(const std::function<bool()>& body) {
    // Empties the stdio buffers before the fork; otherwise parent and child could both print the
    // same pending output.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        bool ok = false;
        try {
            ok = body();
        } catch (...) {}
        // _exit does not flush stdio, so the child's output would be lost without this.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child so that it does not remain a zombie.
        wait();
    }
}

int Child::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Makes a second wait return -1 and keeps the destructor from signalling a process number that
    // may have been reused.
    pid_ = -1;
    // A child killed by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Signal::Signal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
}

Signal::~Signal() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void Signal::notify() {
    const char c = 1;
    // The pipe keeps the byte, so a notify that comes before the wait is not lost.
    if (::write(fds_[1], &c, 1) != 1) std::perror("notify");
}

bool Signal::wait() {
    struct pollfd p {};
    p.fd = fds_[0];
    p.events = POLLIN;
    for (;;) {
        // Each process normally keeps both ends open after a fork, so a dead partner shows up as
        // this timeout, not as a closed pipe. An interrupted poll starts the full 10 s again.
        const int rc = ::poll(&p, 1, 10000);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        char c = 0;
        return ::read(fds_[0], &c, 1) == 1;
    }
}

} // namespace usertest
