// Round trips of the OS and IPC wrappers: a framed packet to an echoing
// helper process and back, a semaphore lock and unlock, and a reopen of a
// file that the mapped-file registry keeps in its cache (or reads again).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "mapped_files.h"
#include "qor_ipc.h"
#include "qor_sockets.h"

namespace {

// A temporary directory, removed with its files at the end.
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ipc_bench.XXXXXX";
        dir_ = ::mkdtemp(templ.data()) != nullptr ? templ : "";
    }
    ~Scratch() {
        for (const auto& f : files_) ::unlink(f.c_str());
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }
    std::string file(const std::string& name, const std::string& content) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        files_.push_back(path);
        return path;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

void BM_PacketRoundTrip(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t echo = ::fork();
    if (echo == 0) {
        ::close(fds[0]);
        for (;;) {
            int length = 0;
            void* p = ReadSocketPacketTcp(fds[1], &length, 0, 0, nullptr);
            if (p == nullptr) ::_exit(0);
            WriteSocketData1(fds[1], p, length, 0);
            std::free(p);
        }
    }
    ::close(fds[1]);
    const std::string payload(static_cast<std::size_t>(state.range(0)), 'p');
    for (auto _ : state) {
        WriteSocketData1(fds[0], payload.data(), static_cast<int>(payload.size()), 0);
        int length = 0;
        void* back = ReadSocketPacketTcp(fds[0], &length, 0, 0, nullptr);
        // The pointer itself must reach free() untouched: only its length
        // goes through DoNotOptimize.
        benchmark::DoNotOptimize(length);
        std::free(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
    ::close(fds[0]);
    ::waitpid(echo, nullptr, 0);
}
BENCHMARK(BM_PacketRoundTrip)->Range(16, 1 << 16);

void BM_LockUnlock(benchmark::State& state) {
    Scratch scratch;
    scratch.file("bench_cluster", "");
    ::setenv("ZARN_KEYS", (scratch.dir() + "/").c_str(), 1);
    constexpr uint32_t kId = 0x80000;
    if (create_sem_set("bench_cluster", 2, 1, kId) != 1u || init_sem_set(kId) != 1u) {
        state.SkipWithError("no semaphore set");
        return;
    }
    for (auto _ : state) {
        lock_sem(kId);
        unlock_sem(kId);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    kill_sem_set(kId);
}
BENCHMARK(BM_LockUnlock);

// Argument: 1 with the cache, 0 reading the file every time.
void BM_ReopenFile(benchmark::State& state) {
    Scratch scratch;
    const std::string path = scratch.file("product", std::string(100000, 'd'));
    mapmmap(0);
    mapcache(state.range(0) ? 1u << 20 : 0u);
    for (auto _ : state) {
        void* data = nullptr;
        int32_t size = 0;
        int fd = -1;
        benchmark::DoNotOptimize(imapopen(path.c_str(), 0, &data, &size, &fd));
        benchmark::DoNotOptimize(imapclose(data, size, fd));
    }
    mapcache(0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_ReopenFile)->Arg(0)->Arg(1);

// How far past 1 ms each sleep returns (the counter "late_us"): the exact
// sleep spends its last 250 us polling the monotonic clock to come closer.
void BM_SleepOneMillisecond(benchmark::State& state) {
    const bool exact = state.range(0) != 0;
    double late = 0;
    for (auto _ : state) {
        struct timespec a {
        }, b{};
        ::clock_gettime(CLOCK_MONOTONIC, &a);
        if (exact)
            qor_microSleepExact(1000);
        else
            qor_microSleep(1000);
        ::clock_gettime(CLOCK_MONOTONIC, &b);
        late += (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) / 1e3 - 1000.0;
    }
    state.counters["late_us"] = benchmark::Counter(late, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SleepOneMillisecond)->Arg(0)->Arg(1);

} // namespace
