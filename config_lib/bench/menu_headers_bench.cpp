// A full menu-header file: 400 sends, each with 200 devices in use, that is
// 400,800 item lines, saved and loaded through menu_save_pom_headers and
// menu_load_pom_headers. Goal: each under one second.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "config_lib.h"

namespace {

// Times saving and loading on data that both benchmarks share. fixture() builds it on first use:
// it makes a temporary directory, names it in ZARN_MENU, fills the list and saves it once. The
// load benchmark therefore finds its file even when run alone. The file and the directory are
// removed when the static object is destroyed at exit.
class MenuFixture {
public:
    MenuFixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/menu_bench.XXXXXX";
        dir_ = ::mkdtemp(templ.data());
        ::setenv("ZARN_MENU", dir_.c_str(), 1);
        list_ = std::make_unique<pom_save_sends_list>();
        for (int s = 0; s < 400; ++s) {
            pom_save_sends& send = list_->Sends[s];
            send.iPType = static_cast<std::uint32_t>(1 + s % 40);
            std::snprintf(send.sPName, sizeof send.sPName, "PRODUCT%03u", static_cast<unsigned>(s & 0x3FF));
            for (int d = 0; d < 200; ++d) {
                // No two mask words are equal: w stays below 31, and d * 31 + w reaches at most
                // 6172, below the step of 7919 between sends.
                for (int w = 0; w < 4; ++w)
                    send.Device[d].iOutputMask[w] = static_cast<std::uint32_t>(s * 7919 + d * 31 + w);
                send.Device[d].iHeadFlags = 1;
            }
        }
        menu_save_pom_headers("bench", list_.get());
    }
    ~MenuFixture() {
        std::remove((dir_ + "/bench.pom_headers").c_str());
        ::rmdir(dir_.c_str());
    }
    pom_save_sends_list* list() { return list_.get(); }

private:
    std::string dir_;
    std::unique_ptr<pom_save_sends_list> list_;
};

MenuFixture& fixture() {
    static MenuFixture f;
    return f;
}

// 2 lines per send and 5 per device: 400 * 1002 = 400800.
constexpr std::int64_t kLines = 400 * (2 + 200 * 5);

void BM_MenuHeadersSave(benchmark::State& state) {
    MenuFixture& f = fixture();
    for (auto _ : state) {
        if (menu_save_pom_headers("bench", f.list()) != MESSAGE_SUCCESS) state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_MenuHeadersSave)->Unit(benchmark::kMillisecond);

void BM_MenuHeadersLoad(benchmark::State& state) {
    // Called for its effect alone: the first call sets ZARN_MENU and writes the file that the loop
    // loads.
    fixture();
    auto list = std::make_unique<pom_save_sends_list>();
    for (auto _ : state) {
        if (menu_load_pom_headers("bench", list.get()) != MESSAGE_SUCCESS) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(list->Sends[399].Device[199].iOutputMask[3]);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_MenuHeadersLoad)->Unit(benchmark::kMillisecond);

} // namespace
