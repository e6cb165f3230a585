// The per-process power-up and close of an antenna client, the client
// types and the alert queue.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ant_global.h"
#include "detail/client_state.hpp"
#include "detail/messages.hpp"
#include "qor_ipc.h"

// Handed to posix_spawn, so the starter sees the same ZARN_ variables as this process.
extern char** environ;

// Null whenever this process has no segment mapped; map_segment sets it and unmap_segment clears
// it.
ant_global* antGlobal_c = nullptr;
// Wiped at the start of each real power-up; its ring handles are usable only after power_up has
// attached them.
ant_client antClient_c{};

namespace zarn::antenna::detail {

ClientState& client_state() noexcept {
    static ClientState state;
    return state;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists under another
// user. Zero and negative values are turned away first because kill would take them as process
// groups.
bool process_alive(std::int32_t pid) noexcept {
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Joins the parts without a separator, so the variable must end in a slash. Unset, relative and
// too long all give the same code, and *code is written only on failure.
bool program_path(const char* variable, const char* program, char* path, std::size_t size,
                  message_code* code) noexcept {
    const char* dir = std::getenv(variable);
    if (dir == nullptr || dir[0] != '/' || std::strlen(dir) + std::strlen(program) >= size) {
        *code = msg::with_text(msg::kVariableNotDefined, variable);
        return false;
    }
    std::strcpy(path, dir);
    std::strcat(path, program);
    return true;
}

} // namespace zarn::antenna::detail

namespace {

namespace msg = zarn::antenna::msg;
using zarn::antenna::detail::client_state;

// Indexed by client type in sAntClientType, so the order must follow the ANT_ values, with
// ANT_STRT last.
constexpr const char* kTypeNames[] = {"CLI", "XMT0", "RCV0", "XMT1", "RCV1", "SIMX", "SIMR",
                                      "DQZ", "QSM",  "STOP", "EXP",  "CHAT", "LOG",  "STRT"};

// These types take the start lock, may launch the starter, and are checked against a running
// segment. The others are either daemons, simulator halves, the stopper or the starter itself.
bool ordinary(std::uint32_t type) {
    return type == ANT_CLI || type == ANT_DQZ || type == ANT_QSM || type == ANT_EXP || type == ANT_CHAT;
}

// The single-instance slot of a type, or none.
std::int32_t* slot_of(ant_global* g, std::uint32_t type) {
    switch (type) {
    case ANT_XMT0:
        return &g->chan[0].ixmt_pid;
    case ANT_RCV0:
        return &g->chan[0].ircv_pid;
    case ANT_XMT1:
        return &g->chan[1].ixmt_pid;
    case ANT_RCV1:
        return &g->chan[1].ircv_pid;
    case ANT_SIMX:
        return &g->isimx_pid;
    case ANT_SIMR:
        return &g->isimr_pid;
    case ANT_CHAT:
        return &g->ichat_pid;
    case ANT_LOG:
        return &g->ilog_pid;
    // No slot means that several clients of the type may run side by side.
    default:
        return nullptr;
    }
}

message_code busy_code(std::uint32_t type) {
    switch (type) {
    case ANT_XMT0:
    case ANT_XMT1:
        return msg::kTwoXmt;
    case ANT_RCV0:
    case ANT_RCV1:
        return msg::kTwoRcv;
    case ANT_SIMX:
        return msg::kTwoSimXmt;
    case ANT_SIMR:
        return msg::kTwoSimRcv;
    case ANT_LOG:
        return msg::kTwoLog;
    // Chat is the only type with a slot that is not listed above.
    default:
        return msg::kTwoChat;
    }
}

// *fresh tells whether this call created the segment. The size and id are kept because
// unmap_segment needs them.
message_code map_segment(bool* fresh) {
    auto& st = client_state();
    void* address = nullptr;
    int16_t is_new = 0;
    const message_code code =
        qor_shmem_map(ANT_SEGMENT_BYTES, ANT_SEGMENT_NAME, 1, &address, &st.size, &st.id, &is_new);
    if (code != MESSAGE_SUCCESS) return code;
    antGlobal_c = static_cast<ant_global*>(address);
    *fresh = is_new != 0;
    return MESSAGE_SUCCESS;
}

// Harmless when nothing is mapped. The pointer is cleared even if the unmap fails, so nobody goes
// on using it.
message_code unmap_segment() {
    auto& st = client_state();
    if (antGlobal_c == nullptr) return MESSAGE_SUCCESS;
    const message_code code = qor_shmem_unmap(antGlobal_c, st.size, st.id);
    antGlobal_c = nullptr;
    return code;
}

// For refusals made before st.powered is set: ant_close would return early then, so the segment is
// detached directly. The caller gets the reason for the refusal, not the result of the detach.
message_code refuse(message_code code, bool alert) {
    if (alert) send_alert_code(code);
    unmap_segment();
    return code;
}

// Held by an ordinary client from its first mapping until the starter it
// ran has finished, so that a second client never joins a segment that is
// still being started (nor starts it twice).
class StartLock {
public:
    explicit StartLock(bool take) {
        if (!take) return;
        const char* dir = std::getenv("ZARN_FLOCKS");
        // Without ZARN_FLOCKS, or if the file cannot be opened, the power-up goes on without the
        // lock.
        if (dir == nullptr) return;
        const std::string path = std::string(dir) + "zarn_antenna_start";
        // O_CLOEXEC keeps the descriptor out of the starter. An inherited copy would hold the lock
        // after this process had closed its own.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    // A copy would close the same descriptor twice and drop the lock early.
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;
    ~StartLock() {
        // Closing the only descriptor releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

const char* starter_path() {
    const char* configured = std::getenv("ZARN_SANT");
    return configured != nullptr && *configured != '\0' ? configured : ANTENNA_SANT_DEFAULT;
}

// Runs the starter and waits for it.
message_code run_starter() {
    const char* path = starter_path();
    if (path[0] != '/') return errno_to_message_va(EINVAL, 1, "%s", "sant");
    char name[] = "sant";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    // Returns its error number instead of setting errno.
    const int err = ::posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
    if (err != 0) return errno_to_message_va(err, 1, "%s", "sant");
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the starter unreaped and its
    // result unknown.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno_to_message_va(errno, 1, "%s", "sant");
    }
    // A starter killed by a signal counts as a failed launch, like a nonzero exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return msg::kLaunchFailed;
    return MESSAGE_SUCCESS;
}

// A wanted direction with pid zero has either not come up or closed in order, since ant_close
// clears its slot. The segment is then not fit to join.
message_code consistency_check(std::uint32_t type) {
    ant_global* g = antGlobal_c;
    for (const ant_channel& c : g->chan) {
        if (c.lrcv_wanted != 0 && c.ircv_pid == 0) return msg::kRcvProcess;
        if (c.lxmt_wanted != 0 && c.ixmt_pid == 0) return msg::kXmtProcess;
    }
    ant_manual_setup mine{};
    const message_code code = ant_load_setup(&mine);
    if (code != MESSAGE_SUCCESS) return code;
    // Compared with setup_file rather than setup, which may hold the remote driver's version. Any
    // byte changed in the setup since the start refuses the client.
    if (std::memcmp(&mine, &g->setup_file, sizeof mine) != 0) return msg::kSetupChanged;
    if (type == ANT_CHAT) {
        if (g->setup.iInterfaceType == 2) return msg::kChatViaExport;
        if (g->setup.lControllingHost == 0) return msg::kChatNotControlling;
    }
    return MESSAGE_SUCCESS;
}

// For failures after st.powered is set, when the slot must be given back too. A second error from
// the close is signalled so that the first one can be returned.
message_code close_after(message_code code) {
    const message_code closed = ant_close();
    if (closed != MESSAGE_SUCCESS) qor_signal(closed);
    return code;
}

// The ring hooks leave the semaphores alone once lshutdown is set, because the ANT_STOP client
// removes the whole set when it closes.
void before_position(const rtvec_handle*, std::uint32_t, const double*) {
    if (antGlobal_c != nullptr && antGlobal_c->lshutdown == 0) lock_sem(ANT_LOCK_POSITION);
}
void after_position() {
    if (antGlobal_c != nullptr && antGlobal_c->lshutdown == 0) unlock_sem(ANT_LOCK_POSITION);
}
void before_ship(const rtvec_handle*, std::uint32_t, const double*) {
    if (antGlobal_c != nullptr && antGlobal_c->lshutdown == 0) lock_sem(ANT_LOCK_SHIP);
}
void after_ship() {
    if (antGlobal_c != nullptr && antGlobal_c->lshutdown == 0) unlock_sem(ANT_LOCK_SHIP);
}

message_code power_up(std::uint32_t type) {
    auto& st = client_state();
    // A repeated call with the same type is a no-op; changing type needs ant_close first.
    if (st.powered) return type == antClient_c.itype ? MESSAGE_SUCCESS : msg::kChangeClientType;

    antClient_c = ant_client{};
    // Taken before the mapping and held until return. The starter and the daemons do not take it:
    // a client waiting in run_starter holds it while they come up, and they would block each
    // other.
    StartLock start_lock(ordinary(type));
    bool fresh = false;
    message_code code = map_segment(&fresh);
    if (code != MESSAGE_SUCCESS) return code;
    st.simulator = false;
    if (type > ANT_STRT) return refuse(msg::kInvalidClientType, false);

    ant_global* g = antGlobal_c;
    const bool daemon = type == ANT_XMT0 || type == ANT_RCV0 || type == ANT_XMT1 || type == ANT_RCV1 ||
                        type == ANT_STOP || type == ANT_LOG;
    // Daemons and simulator halves join a segment but never begin one, while the starter below
    // accepts nothing but a fresh one.
    if (fresh && daemon) return refuse(msg::kNotStarted, true);
    if (fresh && (type == ANT_SIMX || type == ANT_SIMR)) return refuse(msg::kSimulatorFirst, false);
    if (!fresh && type == ANT_STRT) return refuse(msg::kAlreadyRunning, true);
    if (std::int32_t* slot = slot_of(g, type)) {
        // A slot left by a process that died is taken over.
        if (*slot != 0 && zarn::antenna::detail::process_alive(*slot)) return refuse(busy_code(type), false);
        *slot = static_cast<std::int32_t>(::getpid());
        if (type == ANT_SIMX || type == ANT_SIMR) st.simulator = true;
        if (type == ANT_CHAT) g->ichat_destination = 0;
    }
    if (type == ANT_STOP) g->lshutdown = 1;

    // From here on ant_close does the full clean-up, which close_after relies on.
    antClient_c.itype = type;
    st.powered = true;
    if (type != ANT_STRT) {
        // Only ordinary types get this far with a fresh segment; the rest were refused above.
        if (fresh) {
            // The segment goes with this detach; the starter makes it anew.
            st.powered = false;
            unmap_segment();
            code = run_starter();
            if (code != MESSAGE_SUCCESS) return code;
            code = map_segment(&fresh);
            if (code != MESSAGE_SUCCESS) return code;
            // The segment lasts only while something is attached, so fresh here means that no
            // daemon stayed up.
            if (fresh) {
                // The starter left nothing attached: this is an empty segment.
                unmap_segment();
                return msg::with_text(msg::kLaunchFailed, "the antenna segment is fresh again after sant");
            }
            // The pid written earlier went with the first segment and must be entered again. Chat
            // is the only type with a slot that can get here.
            if (std::int32_t* slot = slot_of(antGlobal_c, type)) {
                *slot = static_cast<std::int32_t>(::getpid());
                antGlobal_c->ichat_destination = 0;
            }
            st.powered = true;
        } else if (ordinary(type)) {
            code = consistency_check(type);
            if (code != MESSAGE_SUCCESS) return close_after(code);
        }
    }
    code = create_sem_set(ANT_CLUSTER_NAME, 5, 9, ANT_CLUSTER);
    if (code != MESSAGE_SUCCESS) return close_after(code);
    // The segment may have been mapped anew since g was read, so the old address must not be used.
    g = antGlobal_c;
    rtvecAttach(&antClient_c.position, reinterpret_cast<rtvec_ring*>(g->rt_position), before_position,
                after_position);
    rtvecAttach(&antClient_c.ship, reinterpret_cast<rtvec_ring*>(g->rt_ship), before_ship, after_ship);
    return MESSAGE_SUCCESS;
}

} // namespace

// Building the lock file's path can throw, and nothing may leave a noexcept function.
extern "C" message_code AntPowerUpMain(uint32_t type) noexcept {
    try {
        return power_up(type);
    } catch (...) {
        return msg::with_text(msg::kInternalError, "AntPowerUpMain()");
    }
}

extern "C" message_code ant_close(void) noexcept {
    auto& st = client_state();
    if (!st.powered) return MESSAGE_SUCCESS;
    ant_global* g = antGlobal_c;
    if (std::int32_t* slot = slot_of(g, antClient_c.itype)) {
        // A slot that meanwhile belongs to another process is left alone.
        if (*slot == static_cast<std::int32_t>(::getpid())) *slot = 0;
    }
    // Done while the type is still known and before the segment is detached.
    if (antClient_c.itype == ANT_STOP) kill_sem_set(ANT_CLUSTER);
    const message_code code = unmap_segment();
    zarn::antenna::detail::forget_segment_addresses();
    st.powered = false;
    st.simulator = false;
    return code;
}

// Decides which FIFO from_fifo reads.
extern "C" int lAntSimulator(void) noexcept {
    return client_state().simulator ? 1 : 0;
}

// Null before power-up and again after ant_close; the pointer goes stale when the segment is
// detached.
extern "C" const ant_manual_setup* AntGetSetupPointer(void) noexcept {
    return antGlobal_c != nullptr ? &antGlobal_c->setup : nullptr;
}

extern "C" const char* sAntClientType(uint32_t type) noexcept {
    return type <= ANT_STRT ? kTypeNames[type] : "????";
}

namespace {

// The base library's queue mode: ZARN_QUEUE_MODE in octal, else 0660.
int alert_queue_mode() {
    const char* text = std::getenv("ZARN_QUEUE_MODE");
    if (text == nullptr || *text == '\0') return 0660;
    char* end = nullptr;
    const long mode = std::strtol(text, &end, 8);
    // The whole text must be octal and within 0777: "600" gives 0600, while "600x" and "1000" fall
    // back to 0660.
    if (*end != '\0' || mode < 0 || mode > 0777) return 0660;
    return static_cast<int>(mode);
}

// A full queue is waited on, but not for ever: its readers are outside
// programs, and with none running every refusal of a power-up and every
// look-up of an alerting text would hang its process.
constexpr int kAlertWaitSteps = 50;
constexpr long kAlertWaitStepNs = 5'000'000; // 250 ms in all

} // namespace

// Alerts go to the queue of the key file "progfile" in the working
// directory. A missing file gives the failed key, which still names a
// queue: the programs that wait for alerts there find it all the same.
extern "C" int send_alert_code(uint32_t code) noexcept {
    const key_t key = ::ftok("progfile", 65);
    const int id = ::msgget(key, IPC_CREAT | alert_queue_mode());
    if (id < 0) return -1;
    // msgsnd wants a positive long type first, and its size argument counts only the text. The
    // code fills the first four bytes and the other twelve stay zero.
    struct {
        long mtype;
        char text[16];
    } alert{};
    alert.mtype = 1;
    std::memcpy(alert.text, &code, sizeof code);
    for (int step = 0;;) {
        // IPC_NOWAIT turns a full queue into EAGAIN, so the waiting is done and limited here.
        if (::msgsnd(id, &alert, sizeof alert.text, IPC_NOWAIT) == 0) return 0;
        if (errno == EINTR) continue;
        // Allows 51 attempts with 50 pauses between them. Interrupted sends are retried above
        // without using up a step.
        if (errno != EAGAIN || step++ == kAlertWaitSteps) return -1;
        timespec pause{0, kAlertWaitStepNs};
        ::nanosleep(&pause, nullptr);
    }
}
