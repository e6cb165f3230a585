// Unique product names and type lookups, called once a product.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>

#include "product_types.h"

static void BM_SendName(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(send_name(7));
}
BENCHMARK(BM_SendName);

static void BM_ProdType(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(iprod_type("MLHGT.x"));
}
BENCHMARK(BM_ProdType);
