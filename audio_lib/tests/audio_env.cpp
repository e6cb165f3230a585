// The shared helpers of the audio tests.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "audio_env.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio_params.hpp"

namespace audiotest {

namespace {

// Gives the audio tests a sandbox and direct access to the message queue. SetUp creates the key
// file from which ftok derives the key, so the queue helpers all reach the same queue; TearDown
// kills the tracked servers that still run and removes the queue. Raw has the layout that msgsnd
// and msgrcv require, a long type followed by the bytes. Capture swaps the standard descriptors
// for a file and puts them back.
struct Raw {
    long type;
    char text[8192];
};

} // namespace

Capture::Capture(const std::string& path) {
    // Text still buffered belongs to the old output, so it is flushed before the descriptors
    // change.
    std::fflush(nullptr);
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

Capture::~Capture() {
    std::fflush(nullptr);
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
    ::close(saved_out_);
    ::close(saved_err_);
}

void AudioTest::SetUp() {
    zarn::test::write_file(dir() + "ZARN_AUDIO", "");
    ::mkdir(bin().c_str(), 0755);
    ::mkdir(sounds().c_str(), 0755);
    env_.set("ZARN_BIN", bin()).set("ZARN_SOUNDS", sounds());
    for (const char* v :
         {"ZARN_FESTIVAL", "ZARN_PLAY", "ZARN_QORXBELL", "ZARN_AUDIO_LAUNCHER", "ZARN_QUEUE_MODE"})
        env_.unset(v);
}

void AudioTest::TearDown() {
    for (pid_t pid : servers_) {
        if (pid > 0 && ::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, WNOHANG);
    }
    const int q = queue();
    if (q >= 0) ::msgctl(q, IPC_RMID, nullptr);
    // Ends a timer the test left running, so that its SIGALRM does not reach the next test.
    Audio().stopAlarmCont();
}

int AudioTest::queue() const {
    const key_t key = ::ftok((dir() + "ZARN_AUDIO").c_str(), 1);
    return key == -1 ? -1 : ::msgget(key, 0);
}

int AudioTest::create_queue() const {
    const key_t key = ::ftok((dir() + "ZARN_AUDIO").c_str(), 1);
    // IPC_EXCL turns a leftover queue into a -1 instead of reusing it with its old messages.
    return ::msgget(key, IPC_CREAT | IPC_EXCL | 0600);
}

std::vector<std::string> AudioTest::drain() const {
    std::vector<std::string> out;
    Raw m{};
    for (;;) {
        // Type 0 takes messages in order of arrival. With no queue the id is -1 and the call fails
        // at once, so the result is empty.
        const ssize_t n = ::msgrcv(queue(), &m, sizeof m.text, 0, IPC_NOWAIT);
        if (n < 0) break;
        // Each message carries its NUL, which is checked and left out here.
        EXPECT_GT(n, 0);
        EXPECT_EQ(m.text[n - 1], '\0');
        out.emplace_back(m.text, static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    }
    return out;
}

void AudioTest::send_raw(const std::string& bytes) const {
    Raw m{};
    m.type = 1;
    std::memcpy(m.text, bytes.data(), bytes.size());
    ASSERT_EQ(::msgsnd(queue(), &m, bytes.size(), 0), 0) << std::strerror(errno);
}

int AudioTest::wait_end(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        struct pollfd p {};
        p.fd = fd;
        p.events = POLLIN;
        int rc = 0;
        // A pidfd becomes readable when the process ends, which allows the time limit that waitpid
        // lacks.
        while ((rc = ::poll(&p, 1, 10000)) < 0 && errno == EINTR) {}
        ::close(fd);
        if (rc == 0) return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // Death by a signal is reported as shells do: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void AudioTest::save_settings(unsigned say, unsigned local, unsigned short card, unsigned char alarm_bell,
                              unsigned char msg_bell, const char* alarm, const char* msg) {
    AudioParams p;
    p.setEnableSay(say);
    p.setSayIsLocal(local);
    p.setEnableSndCard(card);
    p.setEnableAlarmBell(alarm_bell);
    p.setEnableMsgBell(msg_bell);
    // The setters take a plain char*, so the constant texts are copied into writable strings
    // first.
    std::string a = alarm, m = msg;
    p.setPlayAlarmName(a.data());
    p.setPlayMsgName(m.data());
    p.save();
}

} // namespace audiotest
