// SPDX-License-Identifier: LicenseRef-Ostrane
#include "ant_sandbox.hpp"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <cstdlib>
#include <sstream>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include "ant_sim.h"
#include "qor_ipc.h"

namespace zarn::antenna::test {

namespace {

const char* const kNames[] = {ANT_SEGMENT_NAME, ANTSIM_SEGMENT_NAME, ANT_CLUSTER_NAME};
const char* const kPrograms[] = {"sant", "ant_logd", "ant_rcvd", "ant_xmtd", "antsim_rcvd", "antsim_xmtd"};

// The directory and name are joined without a separator, so keys has to end in a slash. ftok needs
// an existing file and gives -1 otherwise.
key_t key_of(const std::string& keys, const char* name, int project) {
    return ::ftok((keys + name).c_str(), project);
}

} // namespace

// Clears the MESSAGE_SLOT_MASK bits, so codes that differ only there compare equal.
uint32_t plain(uint32_t code) {
    return code & ~MESSAGE_SLOT_MASK;
}

std::string AntSandboxTest::dir(const std::string& sub) const {
    return box_.dir() + "/" + sub + "/";
}

void AntSandboxTest::SetUp() {
    const std::string keys = zarn::test::env("ZARN_KEYS");
    for (const char* n : kNames) zarn::test::write_file(keys + n, "");
    // The alert queue is keyed by "progfile" of the working directory: the
    // sandbox's own, for this process and the programs it starts.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(::chdir(box_.dir().c_str()), 0);
    zarn::test::write_file(box_.path("progfile"), "");
    alert_key_ = ::ftok("progfile", 65);
    ASSERT_NE(alert_key_, -1);
    ::mkdir((box_.dir() + "/services").c_str(), 0755);
    for (const char* p : kPrograms) ::symlink(ANTENNA_STANDIN, (dir("services") + p).c_str());
    env_.set("ZARN_LIBEXEC_SERVICES", dir("services"));
    env_.set("ZARN_BIN", dir("services"));
    env_.set("ZARN_SANT", dir("services") + "sant");
    write_setup("");
    zarn::test::write_file(zarn::test::env("ZARN_CONFIG") + "bitex.conf", "# no units\n");
}

void AntSandboxTest::TearDown() {
    ant_close();
    antsim_close();
    for (const std::string& line : records("")) {
        std::istringstream in(line);
        std::string what;
        int pid = 0;
        in >> what >> pid;
        // The prefix takes in both ANT_ and ANTSIM_ daemons but not "SANT" or "powerup" records,
        // whose processes end by themselves. The pid test matters because kill with 0 would signal
        // the test's own process group.
        if (what.rfind("ANT", 0) == 0 && pid > 1) ::kill(pid, SIGKILL);
    }
    const std::string keys = zarn::test::env("ZARN_KEYS");
    if (lSemSetCheck(ANT_CLUSTER)) kill_sem_set(ANT_CLUSTER);
    for (const char* n : kNames) {
        const key_t key = key_of(keys, n, 1);
        if (key == -1) continue;
        // Size 0 and no flags look up an existing object without creating one.
        if (const int id = ::shmget(key, 0, 0); id >= 0) ::shmctl(id, IPC_RMID, nullptr);
        if (const int id = ::semget(key, 0, 0); id >= 0) ::semctl(id, 0, IPC_RMID);
    }
    if (alert_key_ != -1) remove_queue(alert_key_);
    if (failed_key_used_) remove_queue(static_cast<key_t>(-1));
    if (!old_cwd_.empty() && ::chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "back to " << old_cwd_;
}

void AntSandboxTest::remove_queue(key_t key) {
    if (const int id = ::msgget(key, 0); id >= 0) ::msgctl(id, IPC_RMID, nullptr);
}

void AntSandboxTest::write_setup(const std::string& lines) {
    zarn::test::write_file(zarn::test::env("ZARN_CONFIG") + "setup_ant.conf", lines);
}

std::vector<std::string> AntSandboxTest::records(const std::string& what) const {
    std::vector<std::string> out;
    for (const std::string& line : zarn::test::read_lines(zarn::test::env("ZARN_TEMP") + "standin.log")) {
        // The added space keeps "ANT_RCVD" from matching lines of "ANT_RCVD2".
        if (what.empty() || line.rfind(what + " ", 0) == 0) out.push_back(line);
    }
    return out;
}

std::vector<uint32_t> AntSandboxTest::take_alerts() const {
    return take_alerts(alert_key_);
}

std::vector<uint32_t> AntSandboxTest::take_alerts(key_t key) {
    std::vector<uint32_t> out;
    const int id = ::msgget(key, 0);
    if (id < 0) return out;
    struct {
        long mtype;
        char text[16];
    } m{};
    // Type 0 takes the oldest message first. The loop ends when the queue is empty, or at a
    // message whose text is not exactly 16 bytes.
    while (::msgrcv(id, &m, sizeof m.text, 0, IPC_NOWAIT) == static_cast<ssize_t>(sizeof m.text)) {
        uint32_t code = 0;
        std::memcpy(&code, m.text, sizeof code);
        out.push_back(code);
    }
    return out;
}

long AntSandboxTest::segment_bytes(const char* name) const {
    const int id = ::shmget(key_of(zarn::test::env("ZARN_KEYS"), name, 1), 0, 0);
    shmid_ds info{};
    if (id < 0 || ::shmctl(id, IPC_STAT, &info) != 0) return -1;
    return static_cast<long>(info.shm_segsz);
}

long AntSandboxTest::cluster_semaphores() const {
    const int id = ::semget(key_of(zarn::test::env("ZARN_KEYS"), ANT_CLUSTER_NAME, 1), 0, 0);
    semid_ds info{};
    if (id < 0 || ::semctl(id, 0, IPC_STAT, &info) != 0) return -1;
    return static_cast<long>(info.sem_nsems);
}

uint32_t AntSandboxTest::client_power_up(uint32_t type) const {
    const auto r = zarn::test::run_program({ANTENNA_STANDIN, "powerup", std::to_string(type)});
    return static_cast<uint32_t>(std::stoul(r.out.empty() ? "0" : r.out, nullptr, 16));
}

} // namespace zarn::antenna::test
