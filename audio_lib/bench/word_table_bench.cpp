// Rewriting a text through a word table of a few hundred entries, as the
// server does before every local speech request.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

#include "detail/requests.hpp"

static void BM_Rewrite(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "W" + std::to_string(i) + " replacement" + std::to_string(i) + "\n";
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    const auto table = zarn::audio::detail::WordTable::read(in);
    std::fclose(in);
    const std::string said = "W1 alert. Storm cell W250 moving north. W99 expected within the hour.";
    for (auto _ : state) benchmark::DoNotOptimize(table.rewrite(said));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rewrite)->Range(8, 512);
