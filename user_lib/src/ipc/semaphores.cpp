// Semaphore clusters: one System V semaphore set per name, locks first,
// then event flags. The record of each cluster is private to the process:
// its counts, which locks it holds and the highest one, so that several
// locks of a cluster are taken in rising order only.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/ipc.h>
#include <sys/sem.h>

#include "detail/messages.hpp"
#include "qor_ipc.h"

namespace {

namespace msg = zarn::user::msg;

// Provides locks and event flags on System V semaphore sets, with one slot of g_records for each
// cluster. An id carries the cluster number in bits 16 to 23 and the lock or flag number in the
// low 16 bits. create_sem_set has to fill the slot in this process before the other calls accept
// the id, and init_sem_set gives the semaphores their starting values. Lock and flag calls then go
// through checked, which finds the record, and sem_number or the plain index, which finds the
// semaphore. A lock is 1 when free and 0 when taken; a flag is 1 when set.
constexpr std::uint32_t kClusters = 9;

// A record with neither locks nor flags counts as undefined; set_id cannot serve for that, because
// 0 is a valid set id. highest is 0 both when lock 0 is the highest one held and when none is
// held, so held decides which it is.
struct SemSetRecord {
    std::uint32_t locks = 0;
    std::uint32_t flags = 0;
    std::array<std::int16_t, SEM_MAX_LOCKS> held{};
    std::int32_t highest = 0;
    int set_id = 0;
    std::int32_t key = 0;
};

std::array<SemSetRecord, kClusters> g_records;

// The caller has to define this union itself for the fourth argument of semctl.
union SemArg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

// For example, id 0x00020003 is number 3 of cluster 2; the top eight bits are ignored.
std::uint32_t cluster_of(std::uint32_t id) {
    return (id >> 16) & 0xFF;
}
std::uint32_t index_of(std::uint32_t id) {
    return id & 0xFFFF;
}
bool defined(const SemSetRecord& r) {
    return r.locks != 0 || r.flags != 0;
}

enum class Kind { Lock, Flag };

// The common checks, reported with the id; the record or null.
SemSetRecord* checked(std::uint32_t id, Kind kind) {
    // The cluster is tested first because it indexes g_records. The number is tested against the
    // count of its own kind, and since create_sem_set limits locks to SEM_MAX_LOCKS, a lock number
    // that passes is also a valid index into held.
    const std::uint32_t c = cluster_of(id);
    if (c >= kClusters) {
        qor_signal_va(msg::kBadSemaphoreCluster, 2, id, "");
        return nullptr;
    }
    SemSetRecord& r = g_records[c];
    if (!defined(r)) {
        qor_signal_va(msg::kClusterNotDefined, 1, id);
        return nullptr;
    }
    if (kind == Kind::Lock && index_of(id) >= r.locks) {
        qor_signal_va(msg::kBadSemaphoreNumber, 1, id);
        return nullptr;
    }
    if (kind == Kind::Flag && index_of(id) >= r.flags) {
        qor_signal_va(msg::kBadEventFlagNumber, 1, id);
        return nullptr;
    }
    return &r;
}

// Flags follow the locks in the set: with 4 locks, flag 2 is semaphore 6.
int sem_number(const SemSetRecord& r, std::uint32_t id, Kind kind) {
    return static_cast<int>(kind == Kind::Lock ? index_of(id) : r.locks + index_of(id));
}

// Reads errno itself, so call it straight after the failed system call.
void report_os(const char* format, std::uint32_t id) {
    qor_signal(errno_to_message_va(errno, 1, format, static_cast<int>(id)));
}

// One semop, repeated while a signal interrupts it: true when it was done.
bool semop_done(int set, int num, short op) {
    struct sembuf b {};
    b.sem_num = static_cast<unsigned short>(num);
    b.sem_op = op;
    // Without IPC_NOWAIT a decrement waits until the semaphore is above 0.
    b.sem_flg = 0;
    for (;;) {
        if (::semop(set, &b, 1) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The check for calls on a whole cluster: it ignores the number in the id and returns the code
// instead of signalling it. On failure out is left untouched.
message_code cluster_code(std::uint32_t id, const SemSetRecord** out) {
    const std::uint32_t c = cluster_of(id);
    if (c >= kClusters) return msg::kBadSemaphoreCluster;
    if (!defined(g_records[c])) return msg::kClusterNotDefined;
    *out = &g_records[c];
    return MESSAGE_SUCCESS;
}

} // namespace

extern "C" message_code create_sem_set(const char* name, uint32_t locks, uint32_t flags,
                                       uint32_t id) noexcept {
    if (name == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "create_sem_set()");
    const std::uint32_t c = cluster_of(id);
    if (c >= kClusters) {
        qor_signal_va(msg::kBadSemaphoreCluster, 2, c, name);
        return msg::kDetailsSignalled;
    }
    // The held flags have room for so many locks; the locks + flags total
    // must also be a count semget can take.
    if (locks > SEM_MAX_LOCKS || flags > 0xFFFFu) {
        qor_signal_va(msg::kBadSemaphoreNumber, 1, locks > SEM_MAX_LOCKS ? locks : flags);
        return msg::kDetailsSignalled;
    }
    int32_t key = 0;
    const message_code rc = qor_ftok(name, &key);
    if (rc != MESSAGE_SUCCESS) return rc;
    SemSetRecord& r = g_records[c];
    // Creating a cluster again with the same name and counts is accepted; different ones are
    // refused while the slot is in use. kill_sem_set clears the key and so frees the slot for
    // another set.
    if (r.key != 0 && (r.locks != locks || r.flags != flags || r.key != key)) {
        qor_signal_va(msg::kSemaphoreClusterChanged, 1, name);
        return msg::kDetailsSignalled;
    }
    // Without IPC_EXCL this opens the set if another process has already created it, and leaves
    // its semaphore values alone. semget fails if the existing set has fewer semaphores than asked
    // for.
    const int set = ::semget(key, static_cast<int>(locks + flags), IPC_CREAT | 0660);
    if (set < 0) {
        qor_signal(errno_to_message_va(errno, 1, "create_sem_set(%s)", name));
        qor_signal_va(msg::kSemgetFailedBefore, 1, name);
        return msg::kDetailsSignalled;
    }
    r = SemSetRecord{};
    r.locks = locks;
    r.flags = flags;
    r.set_id = set;
    r.key = key;
    return MESSAGE_SUCCESS;
}

// SETVAL overwrites the values for all processes that use the set, including locks they hold at
// the time, so run this before the set is in use. A failure does not stop the loop; the last one
// is returned.
extern "C" message_code init_sem_set(uint32_t id) noexcept {
    const SemSetRecord* r = nullptr;
    const message_code rc = cluster_code(id, &r);
    if (rc != MESSAGE_SUCCESS) return rc;
    message_code result = MESSAGE_SUCCESS;
    auto set_all = [&](std::uint32_t first, std::uint32_t count, int value) {
        for (std::uint32_t i = 0; i < count; ++i) {
            SemArg arg{};
            arg.val = value;
            if (::semctl(r->set_id, static_cast<int>(first + i), SETVAL, arg) != 0) {
                result = errno_to_message_va(errno, 2, "init_sem_set(%d) #%d", static_cast<int>(id),
                                             static_cast<int>(i));
                qor_signal(result);
            }
        }
    };
    // With 4 locks and 2 flags, semaphores 0 to 3 become 1 (free) and 4 and 5 become 0 (clear).
    set_all(0, r->locks, 1);
    set_all(r->locks, r->flags, 0);
    return result;
}

// Removes the set for all its users, not just this process; processes waiting on it get an error
// from semop. The local record is cleared even if the removal fails.
extern "C" message_code kill_sem_set(uint32_t id) noexcept {
    const SemSetRecord* r = nullptr;
    const message_code rc = cluster_code(id, &r);
    if (rc != MESSAGE_SUCCESS) return rc;
    message_code result = MESSAGE_SUCCESS;
    if (::semctl(r->set_id, 0, IPC_RMID) != 0)
        result = errno_to_message_va(errno, 1, "kill_sem_set(%d)", static_cast<int>(id));
    g_records[cluster_of(id)] = SemSetRecord{};
    return result;
}

extern "C" int lSemSetCheck(uint32_t id) noexcept {
    const std::uint32_t c = cluster_of(id);
    return c < kClusters && defined(g_records[c]) ? 1 : 0;
}

extern "C" void lock_sem(uint32_t id) noexcept {
    SemSetRecord* r = checked(id, Kind::Lock);
    if (r == nullptr) return;
    const auto i = static_cast<std::int32_t>(index_of(id));
    // Taking a held lock again would make the process wait for itself, so it is refused before
    // semop.
    if (r->held[static_cast<std::size_t>(i)] != 0) {
        qor_signal_va(msg::kSemaphoreAlreadyLocked, 1, id);
        return;
    }
    // Rising order keeps two processes from each waiting for a lock the other holds. A process
    // holding 1 and 3 may not ask for 2 until it has released 3.
    if (i < r->highest) {
        qor_signal_va(msg::kBadLockingOrder, 2, i, r->highest);
        return;
    }
    if (!semop_done(r->set_id, i, -1)) {
        // Not taken: marking it held would let this process unlock a lock
        // that another one holds.
        report_os("lock_sem(%d)", id);
        return;
    }
    r->held[static_cast<std::size_t>(i)] = 1;
    if (i > r->highest) r->highest = i;
}

extern "C" void unlock_sem(uint32_t id) noexcept {
    SemSetRecord* r = checked(id, Kind::Lock);
    if (r == nullptr) return;
    const auto i = static_cast<std::int32_t>(index_of(id));
    if (r->held[static_cast<std::size_t>(i)] == 0) {
        qor_signal_va(msg::kSemaphoreNotLocked, 1, id);
        return;
    }
    if (!semop_done(r->set_id, i, 1)) report_os("unlock_sem(%d)", id);
    r->held[static_cast<std::size_t>(i)] = 0;
    // Only releasing the highest lock moves the mark. With 0, 2 and 5 held, releasing 5 walks down
    // to 2, while releasing 2 leaves it at 5. The walk stops at 0 whether or not lock 0 is held.
    if (r->held[static_cast<std::size_t>(r->highest)] == 0) {
        std::int32_t h = r->highest;
        while (h > 0 && r->held[static_cast<std::size_t>(h)] == 0) --h;
        r->highest = h;
    }
}

// Returns 1 when any process holds the lock, and 0 when it is free or the query failed. pid
// receives the process that last operated on the semaphore, which is the holder only while the
// lock is taken.
extern "C" int read_sem(uint32_t id, int32_t* pid) noexcept {
    if (pid != nullptr) *pid = 0;
    const SemSetRecord* r = checked(id, Kind::Lock);
    if (r == nullptr) return 0;
    const int n = sem_number(*r, id, Kind::Lock);
    const int value = ::semctl(r->set_id, n, GETVAL);
    const int last = value < 0 ? -1 : ::semctl(r->set_id, n, GETPID);
    if (value < 0 || last < 0) {
        report_os("read_sem(%d)", id);
        return 0;
    }
    if (pid != nullptr) *pid = last;
    return value == 0 ? 1 : 0;
}

// Answers from the private record without a system call, so it knows nothing of locks held by
// other processes.
extern "C" int locked_by_me(uint32_t id) noexcept {
    const SemSetRecord* r = checked(id, Kind::Lock);
    if (r == nullptr) return 0;
    return r->held[index_of(id)];
}

extern "C" void qor_waitef(uint32_t id) noexcept {
    const SemSetRecord* r = checked(id, Kind::Flag);
    if (r == nullptr) return;
    const int n = sem_number(*r, id, Kind::Flag);
    // GETNCNT counts the processes already waiting for the flag to rise. Others waiting are only
    // reported; this call still waits too.
    const int waiting = ::semctl(r->set_id, n, GETNCNT);
    if (waiting < 0)
        report_os("qor_waitef(%d)", id);
    else if (waiting != 0)
        qor_signal_va(msg::kMultipleWait, 1, id);
    // Take the flag and give it back in one step: the flag stays set.
    struct sembuf ops[2] = {};
    ops[0].sem_num = ops[1].sem_num = static_cast<unsigned short>(n);
    ops[0].sem_op = -1;
    ops[1].sem_op = 1;
    while (::semop(r->set_id, ops, 2) != 0) {
        // A signal such as the SIGALRM of schedule_ef ends semop with EINTR. If its handler has
        // just set this flag, the repeated call returns at once.
        if (errno == EINTR) continue;
        report_os("qor_waitef(%d)", id);
        return;
    }
}

namespace {

// Returns the value before the write, or 0 if a step failed. SETVAL stores the value instead of
// adding to it, so setting a flag twice leaves it at 1 and one clear is enough; storing 1 also
// wakes processes in qor_waitef.
int write_flag(std::uint32_t id, int value, const char* format) {
    const SemSetRecord* r = checked(id, Kind::Flag);
    if (r == nullptr) return 0;
    const int n = sem_number(*r, id, Kind::Flag);
    const int before = ::semctl(r->set_id, n, GETVAL);
    SemArg arg{};
    arg.val = value;
    if (before < 0 || ::semctl(r->set_id, n, SETVAL, arg) != 0) {
        report_os(format, id);
        return 0;
    }
    return before;
}

} // namespace

extern "C" int qor_setef(uint32_t id) noexcept {
    return write_flag(id, 1, "qor_setef(%d)");
}

extern "C" int qor_clref(uint32_t id) noexcept {
    return write_flag(id, 0, "qor_clref(%d)");
}

// Does not wait or change the flag; 0 means either clear or a failed query.
extern "C" int qor_readef(uint32_t id) noexcept {
    const SemSetRecord* r = checked(id, Kind::Flag);
    if (r == nullptr) return 0;
    const int value = ::semctl(r->set_id, sem_number(*r, id, Kind::Flag), GETVAL);
    if (value < 0) {
        report_os("qor_readef(%d)", id);
        return 0;
    }
    return value;
}
