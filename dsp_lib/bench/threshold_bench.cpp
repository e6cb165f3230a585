// Factoring threshold-control words: a word with a short sum, one that
// needs four products, and one that has none (the whole search).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>

#include "dsp_tcf.h"

namespace {

void BM_MakeSumOfProds(benchmark::State& state) {
    const int word = static_cast<int>(state.range(0));
    std::int32_t terms[4];
    for (auto _ : state) benchmark::DoNotOptimize(iDspThreshMakeSumOfProds(word, terms));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeSumOfProds)->Arg(0xEEEE)->Arg(0xE880)->Arg(0x6996);

void BM_StringFromTcf(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(dsp_string_from_tcf(0xFF88, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StringFromTcf);

} // namespace
