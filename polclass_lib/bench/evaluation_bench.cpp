// Gates a second of the gate evaluation (categories 1 to 15) for methods
// 222 and 11 with the C band's defaults, beside the same prepared tasks'
// functions called in slot order without gating or category logic. Goal:
// the evaluation at most 1.3 times the plain loop.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "polclass_conf.h"
#include "polclass_engine.h"
#include "setup_engine.h"

namespace {

struct Prepared {
    std::unique_ptr<pelv_store> store = std::make_unique<pelv_store>();
    std::unique_ptr<pelv_links> links = std::make_unique<pelv_links>();
    std::unique_ptr<polclass_setup> setup = std::make_unique<polclass_setup>();
    std::vector<std::vector<float>> gates;
    bool ok = false;

    explicit Prepared(int method) {
        PelvInit(store.get(), links.get());
        polclass_command_line cmd{0, 0, 1, 0, 0, 0};
        if (LoadPolclassSetup(setup.get(), &cmd) != 1) return;
        setup->usClassificationMethods = static_cast<std::uint8_t>(method);
        polclass_limits_C("pelvane", setup.get(), LIM_TEST, nullptr);
        links->pSetup = setup.get();
        store->cConfState = 'W';
        ok = PelvPrepareRunTasks(nullptr, links.get()) != 0;
        links->pSetup = nullptr;
        store->cRunState = 1;
        // Gate vectors over the moments' usual ranges, a few without echo.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int g = 0; g < 4096; ++g) {
            std::vector<float> v(store->fValues, store->fValues + POLCLASS_NR_SLOTS);
            if (u(rng) > 0.1f) {
                v[9] = -10 + 70 * u(rng);
                v[12] = v[101] = -1 + 5 * u(rng);
                v[15] = 3 * u(rng);
                v[20] = v[108] = 0.7f + 0.3f * u(rng);
                v[24] = 360 * u(rng);
                v[98] = 10 * u(rng);
                v[113] = 40 * u(rng);
                v[121] = 8 * u(rng);
                v[128] = 2.3f;
                v[123] = v[121] - v[128];
                v[127] = 0.5f * u(rng);
                v[155] = 40 * u(rng);
            }
            gates.push_back(std::move(v));
        }
    }
};

void BM_BunchCalculus(benchmark::State& state) {
    Prepared p(static_cast<int>(state.range(0)));
    if (!p.ok) state.SkipWithError("preparation failed");
    float v[POLCLASS_NR_SLOTS];
    std::size_t g = 0;
    for (auto _ : state) {
        std::memcpy(v, p.gates[g].data(), sizeof v);
        benchmark::DoNotOptimize(PelvBunchCalculus(p.links.get(), 1, 15, v));
        benchmark::DoNotOptimize(v[56]);
        g = (g + 1) % p.gates.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same tasks' functions in slot order: what the evaluation costs at least.
void BM_SlotOrderLoop(benchmark::State& state) {
    Prepared p(static_cast<int>(state.range(0)));
    if (!p.ok) state.SkipWithError("preparation failed");
    const pelv_store& s = *p.store;
    float v[POLCLASS_NR_SLOTS];
    std::size_t g = 0;
    for (auto _ : state) {
        std::memcpy(v, p.gates[g].data(), sizeof v);
        for (int c = 1; c <= 15; ++c) {
            for (int i = 0; i < s.uiNrPvTasks[c]; ++i) {
                const int slot = s.uiFirstTaskSlot[c] + i;
                const pelv_task& t = s.Tasks[slot];
                v[t.uiPVsteerings[1]] =
                    p.links->pTaskFunctions[slot](v, t.uiPVinputs, t.uiPVsteerings, t.iPVParams, t.dPVParams);
            }
        }
        benchmark::DoNotOptimize(v[56]);
        g = (g + 1) % p.gates.size();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BunchCalculus)->Arg(222)->Arg(11);
BENCHMARK(BM_SlotOrderLoop)->Arg(222)->Arg(11);

} // namespace
