// The scan engine polls the position for every ray: ant_get_azel_pos and
// iant_cmd side by side with one lock and unlock of the position ring's
// semaphore, the cost the position query cannot avoid. Goal: the position
// query at most 1.5 times the lock pair. On a shared machine compare them
// with --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// so that both see the same load.
// The run uses a segment and cluster of its own under a temporary
// ZARN_KEYS in TMPDIR and removes them at the end.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ant_global.h"
#include "ant_query.h"
#include "qor_ipc.h"

namespace {

class Segment {
public:
    Segment() {
        std::string pattern = (std::filesystem::temp_directory_path() / "antenna-bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern + "/";
        ::setenv("ZARN_KEYS", dir_.c_str(), 1);
        ::setenv("ZARN_FLOCKS", dir_.c_str(), 1);
        for (const char* name : {ANT_SEGMENT_NAME, ANT_CLUSTER_NAME}) {
            if (FILE* f = std::fopen((dir_ + name).c_str(), "w")) std::fclose(f);
        }
        ready_ = AntPowerUpMain(ANT_STRT) == MESSAGE_SUCCESS && init_sem_set(ANT_CLUSTER) == MESSAGE_SUCCESS;
        if (ready_) {
            // The ring as the first power-up makes it: angle types and the
            // 20 ms bucket, so the lookup folds angles as it does at a site.
            auto* ring = reinterpret_cast<rtvec_ring*>(antGlobal_c->rt_position);
            rtvecInitFirst(ring, 200, 6);
            ring->bucket = 20;
            const uint8_t types[6] = {1, 3, 0, 0, 1, 3};
            std::memcpy(ring->types, types, sizeof types);
            uint32_t now = 0;
            getbtime(&now);
            for (uint32_t k = 0; k < 10; ++k) {
                const double v[6] = {10.0 + k, 5.0, 1, 0, 0, 0};
                rtvecInsertPoint(&antClient_c.position, now - 2000 + 100 * k, v);
            }
            antGlobal_c->ipos_time = now;
        }
    }
    ~Segment() {
        kill_sem_set(ANT_CLUSTER);
        ant_close();
        for (const char* name : {ANT_SEGMENT_NAME, ANT_CLUSTER_NAME, "qor_shmem_unmap"})
            std::remove((dir_ + name).c_str());
        ::rmdir(dir_.c_str());
    }
    bool ready() const { return ready_; }

private:
    std::string dir_;
    bool ready_ = false;
};

Segment& segment() {
    static Segment s;
    return s;
}

void BM_AzelPos(benchmark::State& state) {
    if (!segment().ready()) return state.SkipWithError("no segment");
    // Extrapolated from four points, as while the pedestal reports.
    double v[6];
    if (ant_get_rtpedx(v, antGlobal_c->ipos_time) != RTVEC_AHEAD)
        return state.SkipWithError("ring not filled");
    uint16_t az = 0, el = 0;
    for (auto _ : state) {
        ant_get_azel_pos(&az, &el);
        benchmark::DoNotOptimize(az);
    }
}
BENCHMARK(BM_AzelPos);

void BM_Cmd(benchmark::State& state) {
    if (!segment().ready()) return state.SkipWithError("no segment");
    for (auto _ : state) benchmark::DoNotOptimize(iant_cmd());
}
BENCHMARK(BM_Cmd);

void BM_LockPair(benchmark::State& state) {
    if (!segment().ready()) return state.SkipWithError("no segment");
    for (auto _ : state) {
        lock_sem(ANT_LOCK_POSITION);
        unlock_sem(ANT_LOCK_POSITION);
    }
}
BENCHMARK(BM_LockPair);

} // namespace
