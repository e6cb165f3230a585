// Cost of the common time conversions and texts.
#include <benchmark/benchmark.h>

#include "ymds_time.h"

namespace {

void BM_YmdsFromTime(benchmark::State& state) {
    ymds_time t;
    time_t when = 1719793800;
    for (auto _ : state) {
        // The time moves on by one second per iteration, so no two conversions in a run get the
        // same input. The benchmark's argument goes in as the last parameter.
        YmdsFromTime_t(&t, when++, 0, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YmdsFromTime)->Arg(0)->Arg(1);

void BM_StampText(benchmark::State& state) {
    const ymds_time t{47045, 7, 2024, 1, 5};
    char buf[25];
    // The same constant time is written over the same buffer in each pass.
    for (auto _ : state) benchmark::DoNotOptimize(shhmmssmmm_ddmonyyyy(&t, buf));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StampText);

void BM_Btime(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(getbtime(nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Btime);

} // namespace
