// Semaphore clusters and event flags between processes, the SIGALRM
// timers and the sleeps, against the monotonic clock with tolerances that
// hold on a loaded machine.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <atomic>
#include <chrono>
#include <functional>
#include <csignal>
#include <cmath>
#include <sched.h>
#include <string>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/time.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/clock_seam.hpp"
#include "../support/ipc_support.hpp"
#include "qor_ipc.h"

namespace {

using usertest::Child;
using usertest::Reports;
using usertest::Signal;
using Clock = std::chrono::steady_clock;

// Runs one System V semaphore set as both locks and event flags, from a single process and between
// child processes, then sets its flags from SIGALRM timers and times the sleeps. The Semaphores
// fixture creates and initialises cluster 5 before a test and removes it afterwards, and children
// reach the same set through the same name. An id is the cluster number in the upper 16 bits plus
// an index, so 0x50004 is index 4 of cluster 5. Misuse is mostly checked through the messages that
// Reports collects. Timers adds alarm cleanup to that fixture, while PeriodicSleep needs no
// semaphores and runs on a fake clock.
constexpr uint32_t kCluster = 0x50000;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class Semaphores : public usertest::IpcTest {
protected:
    void SetUp() override {
        name_ = key_name("libs_antenna_cluster");
        ASSERT_EQ(create_sem_set(name_.c_str(), 5, 9, kCluster), 1u);
        ASSERT_EQ(init_sem_set(kCluster), 1u);
    }
    // A test may have killed the cluster itself, which clears its record; the check then skips a
    // second kill.
    void TearDown() override {
        if (lSemSetCheck(kCluster)) kill_sem_set(kCluster);
        usertest::IpcTest::TearDown();
    }
    // Waits, without sleeping, until n processes wait on the semaphore.
    bool waiters(int sem, int n) {
        // Size 0 and no IPC_CREAT look up the existing set, so a missing one is not created by
        // accident.
        const int set = ::semget(key_of(name_), 0, 0);
        const auto start = Clock::now();
        // The ten second cap turns a child that never blocks into a failed assertion instead of a
        // hang.
        while (ms_since(start) < 10000) {
            // GETNCNT counts the processes blocked until this semaphore's value rises, which is
            // how a process waiting for a flag shows up.
            if (::semctl(set, sem, GETNCNT) == n) return true;
            sched_yield();
        }
        return false;
    }
    std::string name_;
};

TEST_F(Semaphores, ClusterIsOneSetOfLocksAndFlags) {
    struct semid_ds ds {};
    // On Linux the caller has to define the union that semctl takes as its fourth argument;
    // IPC_STAT fills the semid_ds behind buf.
    union {
        int val;
        struct semid_ds* buf;
    } arg{};
    arg.buf = &ds;
    ASSERT_EQ(::semctl(::semget(key_of(name_), 0, 0), 0, IPC_STAT, arg), 0);
    // 5 locks and 9 flags share one set, 5 + 9 = 14, with the locks first.
    EXPECT_EQ(ds.sem_nsems, 14u);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0660u);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(qor_readef(kCluster + i), 0);
    int32_t pid = 7;
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(read_sem(kCluster + i, &pid), 0) << "free";
    EXPECT_EQ(lSemSetCheck(kCluster), 1);
    EXPECT_EQ(lSemSetCheck(0x70000), 0);
    EXPECT_EQ(lSemSetCheck(0x90000), 0);
}

TEST_F(Semaphores, CreateRefusals) {
    Reports reports;
    lock_sem(kCluster + 2);
    EXPECT_EQ(create_sem_set(name_.c_str(), 5, 9, kCluster), 1u) << "joined again";
    EXPECT_EQ(locked_by_me(kCluster + 2), 0) << "with its held flags cleared";
    // A sixth lock would need 15 semaphores where the existing set has 14, so the create is
    // refused.
    EXPECT_EQ(create_sem_set(name_.c_str(), 6, 9, kCluster), 0x6b001fu);
    EXPECT_EQ(create_sem_set("other", 5, 9, 0x90000), 0x6b001fu);
    EXPECT_EQ(create_sem_set(name_.c_str(), 33, 0, 0x10000), 0x6b001fu) << "more locks than held flags";
    // The three refused creates return the same code, so the reports tell the reasons apart; the
    // repeated join adds none.
    ASSERT_EQ(reports.all().size(), 3u);
    EXPECT_EQ(reports.all()[0].text, "Semaphore cluster ZARN_KEYS/libs_antenna_cluster change attempted");
    EXPECT_EQ(reports.all()[1].text, "Bad Semaphore cluster 0x9 for ZARN_KEYS/other");
    EXPECT_EQ(reports.all()[2].code, 0x6b0001u);
    EXPECT_EQ(init_sem_set(0x70000), 0x6b0017u);
    EXPECT_EQ(kill_sem_set(0xA0000), 0x6b0014u);
}

TEST_F(Semaphores, BadIdsAreReported) {
    Reports reports;
    struct Case {
        const char* what;
        // The lambdas drop any return value, so the void calls and qor_setef or qor_readef fit one
        // signature and the report alone is compared.
        std::function<void()> call;
        uint32_t code;
    };
    const Case cases[] = {
        {"flag index at the count", [] { qor_setef(kCluster + 9); }, 0x6b0002},
        {"lock index at the count", [] { lock_sem(kCluster + 5); }, 0x6b0001},
        {"cluster never created", [] { qor_readef(0x70001); }, 0x6b0017},
        {"cluster above 8", [] { unlock_sem(0x90000); }, 0x6b0014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        c.call();
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].code, c.code);
    }
}

TEST_F(Semaphores, LocksAreTakenInRisingOrder) {
    Reports reports;
    lock_sem(kCluster + 3);
    // Index 1 is below the held index 3, so the call reports and returns without taking the lock.
    lock_sem(kCluster + 1);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].text, "Bad locking order, locked 0x1 while 0x3 was locked");
    EXPECT_EQ(locked_by_me(kCluster + 1), 0);
    unlock_sem(kCluster + 3);

    reports.clear();
    lock_sem(kCluster + 1);
    lock_sem(kCluster + 3);
    unlock_sem(kCluster + 3); // highest falls back to 1
    lock_sem(kCluster + 2);
    // The streamed text is evaluated only when the check fails, and then there is a first report
    // to index.
    EXPECT_TRUE(reports.all().empty()) << reports.all()[0].text;
    EXPECT_EQ(locked_by_me(kCluster + 2), 1);
    // Locking a semaphore this process already holds is reported and returns, where a plain wait
    // on it would block for good.
    lock_sem(kCluster + 2);
    unlock_sem(kCluster + 4);
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].code, 0x6b0055u);
    EXPECT_EQ(reports.all()[1].text, "Attempt to unlock a semaphore (0x50004) that was not locked");
    unlock_sem(kCluster + 2);
    unlock_sem(kCluster + 1);
}

TEST_F(Semaphores, ProcessesContendForALock) {
    // The counter lives in a shared anonymous mapping made before the children start; an ordinary
    // variable would be a separate copy in each process.
    auto* counter = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(counter, MAP_FAILED);
    counter->store(0);
    constexpr int kProcesses = 3, kRounds = 300;
    std::vector<std::unique_ptr<Child>> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(std::make_unique<Child>([&] {
            if (create_sem_set(name_.c_str(), 5, 9, kCluster) != 1u) return false;
            for (int i = 0; i < kRounds; ++i) {
                lock_sem(kCluster + 0);
                // A read and a later write: lost updates unless the lock holds.
                const int seen = counter->load(std::memory_order_relaxed);
                // Yielding between the read and the write invites another process into the gap, so
                // a lock that failed to exclude would soon lose an increment.
                sched_yield();
                counter->store(seen + 1, std::memory_order_relaxed);
                unlock_sem(kCluster + 0);
            }
            return true;
        }));
    }
    for (auto& c : children) EXPECT_EQ(c->wait(), 0);
    // 3 processes times 300 rounds must give exactly 900.
    EXPECT_EQ(counter->load(), kProcesses * kRounds);
    ::munmap(counter, sizeof(std::atomic<int>));
}

TEST_F(Semaphores, ReadShowsTheHolder) {
    // The two signals fix the order: the parent reads while the child surely holds the lock, and
    // the child unlocks after those reads.
    Signal held, release;
    Child holder([&] {
        lock_sem(kCluster + 2);
        held.notify();
        release.wait();
        unlock_sem(kCluster + 2);
        return true;
    });
    ASSERT_TRUE(held.wait());
    int32_t pid = 0;
    EXPECT_EQ(read_sem(kCluster + 2, &pid), 1);
    EXPECT_EQ(pid, holder.pid());
    // locked_by_me answers for the calling process, so it stays 0 although read_sem shows the lock
    // taken.
    EXPECT_EQ(locked_by_me(kCluster + 2), 0);
    release.notify();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(read_sem(kCluster + 2, &pid), 0);
}

TEST_F(Semaphores, FailedWaitDoesNotHoldTheLock) {
    ASSERT_EQ(::semctl(::semget(key_of(name_), 0, 0), 0, IPC_RMID), 0); // gone under us
    Reports reports;
    lock_sem(kCluster + 0);
    EXPECT_EQ(locked_by_me(kCluster + 0), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].code & 0xFF0000u, ERRNO_FACILITY);
    // 327680 is 0x50000 in decimal, the id passed to lock_sem.
    EXPECT_NE(reports.all()[0].text.find("<lock_sem(327680)>"), std::string::npos) << reports.all()[0].text;
    // The kernel set is already gone, so removing it fails with EINVAL.
    EXPECT_TRUE(is_message_errno(kill_sem_set(kCluster), EINVAL));
    EXPECT_EQ(lSemSetCheck(kCluster), 0) << "the record is cleared all the same";
}

TEST_F(Semaphores, EventFlagsReleaseWaitingProcesses) {
    // Locks and flags are numbered separately: 0x50004 is flag 4 here and lock 4 in a lock call,
    // and the function called decides which.
    const uint32_t flag = kCluster + 4;
    // Setting and clearing return the previous state, hence 0, then 1, then 1 from the clear.
    EXPECT_EQ(qor_setef(flag), 0);
    EXPECT_EQ(qor_setef(flag), 1);
    EXPECT_EQ(qor_clref(flag), 1);
    EXPECT_EQ(qor_readef(flag), 0);

    std::vector<std::unique_ptr<Child>> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(std::make_unique<Child>([&] {
            if (create_sem_set(name_.c_str(), 5, 9, kCluster) != 1u) return false;
            qor_waitef(flag);
            return qor_readef(flag) == 1;
        }));
    }
    // Flag 4 is semaphore 9, behind the 5 locks. Both children must be blocked before the flag is
    // set, or they could find it set and prove nothing about waking.
    ASSERT_TRUE(waiters(5 + 4, 2));
    EXPECT_EQ(qor_setef(flag), 0);
    for (auto& c : waiting) EXPECT_EQ(c->wait(), 0);
    EXPECT_EQ(qor_readef(flag), 1) << "left set";
}

class Timers : public Semaphores {
protected:
    // The alarm is cancelled while the cluster still exists. Ignoring SIGALRM afterwards matters
    // because its default action would end the whole test process.
    void TearDown() override {
        cancel_schedule_ef();
        std::signal(SIGALRM, SIG_IGN);
        Semaphores::TearDown();
    }
    // A zero it_value means the real-time timer is not running; a periodic timer would have been
    // reloaded with its next delay.
    static bool disarmed() {
        struct itimerval it {};
        ::getitimer(ITIMER_REAL, &it);
        return it.it_value.tv_sec == 0 && it.it_value.tv_usec == 0;
    }
};

TEST_F(Timers, ScheduledFlagIsSetOnceAfterTheDelay) {
    schedule_ef(kCluster + 0, 0);
    EXPECT_EQ(qor_readef(kCluster + 0), 1) << "at once";
    const auto start = Clock::now();
    schedule_ef(kCluster + 1, 300);
    qor_waitef(kCluster + 1);
    const double ms = ms_since(start);
    EXPECT_GE(ms, 299.0);
    // The upper bound leaves two seconds of slack for a loaded machine, while the lower one
    // catches a flag set early.
    EXPECT_LT(ms, 2300.0);
    EXPECT_TRUE(disarmed()) << "one shot";
}

TEST_F(Timers, SecondScheduleReplacesTheFirst) {
    Reports reports;
    schedule_ef(kCluster + 2, 5000);
    schedule_ef(kCluster + 3, 50);
    qor_waitef(kCluster + 3);
    // The first schedule must be dropped, not queued: its flag is still clear, and no timer
    // remains to set it later.
    EXPECT_EQ(qor_readef(kCluster + 2), 0);
    EXPECT_TRUE(disarmed());
    ASSERT_EQ(reports.of(0x6b005b).size(), 1u);
    EXPECT_EQ(reports.of(0x6b005b)[0].text, "Schedule routine SCHEDULE_EF called while alarm set");
}

// The callback receives just the signal number, so its count has to be global, and atomic because
// a signal handler changes it.
std::atomic<int> g_ticks{0};
void tick(int) {
    g_ticks.fetch_add(1);
}

TEST_F(Timers, CallbackRunsEveryPeriodUntilCancelled) {
    g_ticks = 0;
    const auto start = Clock::now();
    schedule_cbf(tick, 50);
    // The empty mask lets SIGALRM through while suspended. A tick landing between the check and
    // the suspend costs one more period, since the next tick wakes the loop.
    sigset_t none;
    sigemptyset(&none);
    while (g_ticks.load() < 4) ::sigsuspend(&none);
    const double ms = ms_since(start);
    // Four ticks of 50 ms take 200 ms, less 1 ms of tolerance.
    EXPECT_GE(ms, 199.0);
    EXPECT_LT(ms, 2200.0);
    cancel_schedule_ef();
    EXPECT_TRUE(disarmed());
}

TEST_F(Timers, SleepsLastTheirTime) {
    g_ticks = 0;
    schedule_cbf(tick, 10); // interrupts the sleep again and again
    auto start = Clock::now();
    // Ticks every 10 ms cut into this 150 ms sleep, so it must go back to sleep for the remainder
    // to reach the lower bound.
    qor_microSleep(150000);
    double ms = ms_since(start);
    cancel_schedule_ef();
    EXPECT_GE(ms, 149.9);
    EXPECT_LT(ms, 2150.0);
    EXPECT_GT(g_ticks.load(), 0);

    start = Clock::now();
    qor_microSleepExact(3000);
    ms = ms_since(start);
    EXPECT_GE(ms, 3.0);
    EXPECT_LT(ms, 1003.0);
    start = Clock::now();
    // Zero and negative times must return promptly.
    qor_microSleep(0);
    qor_microSleepExact(-5);
    EXPECT_LT(ms_since(start), 100.0);
}

class PeriodicSleep : public ::testing::Test {
protected:
    // Removes the fake time so that it does not leak into later tests.
    void TearDown() override { usertest::fake_clock::clear(); }
};

TEST_F(PeriodicSleep, FollowsTheGridThroughNext) {
    usertest::fake_clock::set(1000, 50000); // 1000.05 s
    double next = 0.0;                      // far in the past
    auto start = Clock::now();
    // At 1000.05 s with a 0.1 s period the next boundary is 1000.1, so about 50 ms remain. The
    // fake clock supplies the time of day; the real sleep is measured on the steady clock.
    qor_periodicSleep(100000, &next);
    EXPECT_NEAR(next, 1000.1, 1e-9) << "the next boundary of the grid through 0";
    EXPECT_GE(ms_since(start), 49.0);
    // The fraction of next is rounded to whole microseconds, because truncating a double just
    // below 0.1 would put the clock short of the boundary. The rounds give 1000.2 and 1000.3.
    for (int i = 1; i <= 2; ++i) {
        // The clock has reached the boundary: the next period follows.
        usertest::fake_clock::set(static_cast<long>(next), std::lround((next - std::floor(next)) * 1e6));
        start = Clock::now();
        qor_periodicSleep(100000, &next);
        EXPECT_NEAR(next, 1000.1 + 0.1 * i, 1e-9);
        EXPECT_GE(ms_since(start), 99.0);
    }

    usertest::fake_clock::set(2000, 0);
    next = 2000.0;
    qor_periodicSleep(1600, &next);
    EXPECT_NEAR(next, 2000.002, 1e-9) << "1,600 us taken as 2 ms";
    // A 499 us period rounds to 0 ms, so there is no grid to follow: 2000.0004 becomes 2000.000
    // and the call returns without a real wait.
    next = 2000.0004;
    start = Clock::now();
    qor_periodicSleep(499, &next);
    EXPECT_NEAR(next, 2000.0, 1e-9) << "below 500 us only rounded to whole milliseconds";
    EXPECT_LT(ms_since(start), 100.0);
}

} // namespace
