// The sun's position, called once a ray by sun-tracking scans.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>

#include "ant_motion.h"

namespace {

void BM_SunPosition(benchmark::State& state) {
    const double site[2] = {24.9, 60.2};
    double az = 0, el = 0;
    double seconds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sun_position(2026, 351, seconds, site, &az, &el));
        seconds = seconds < 86399 ? seconds + 1 : 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SunPosition);

} // namespace
