// Cost per ray of appending rays to a sweep (rsweep_add_ray), from 100 to
// 10000 rays: the slot array grows geometrically, so the cost per ray at
// 10000 should stay close to that at 100. As in the readers, rays are added
// soon after they are made: they are made in batches of 100 between the
// timed appends.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "rawscan.h"

namespace {

constexpr int kBatch = 100;

void BM_AddRay(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    rayconf* conf = rayconf_new(32, 1, 1000, 5.6e9, 13.3, 150, 1e-6, 70, 0, 0.01);
    rmoment_scale s{};
    s.bin_format = BITS_8;
    const rmoment_range_mask mask{0.0, 250.0, 1};
    rayconf_add_moment(conf, 4, &mask, &s);
    sweepconf* sc = sweepconf_new_manual();
    std::vector<rray*> batch(kBatch);
    for (auto _ : state) {
        rsweep* sweep = rsweep_new(sc);
        std::chrono::steady_clock::duration timed{};
        for (int done = 0; done < n; done += kBatch) {
            const int m = std::min(kBatch, n - done);
            for (int i = 0; i < m; ++i) {
                const timeval t{1000 + (done + i) % 7, 0};
                batch[static_cast<std::size_t>(i)] = rray_new(conf, nullptr, nullptr, &t, nullptr, -1);
            }
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < m; ++i)
                benchmark::DoNotOptimize(rsweep_add_ray(sweep, batch[static_cast<std::size_t>(i)]));
            timed += std::chrono::steady_clock::now() - start;
        }
        state.SetIterationTime(std::chrono::duration<double>(timed).count());
        rsweep_delete(sweep);
    }
    state.SetItemsProcessed(state.iterations() * n);
    sweepconf_unref(sc);
    rayconf_unref(conf);
}

BENCHMARK(BM_AddRay)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();

} // namespace
