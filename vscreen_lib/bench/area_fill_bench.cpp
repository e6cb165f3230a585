// Area copies, merges, zoom and region fill, each beside memcpy or memset
// of the same bytes in the same run.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "vscreen.h"

namespace {

constexpr int kSide = 2000;
constexpr int kFillSide = 4096;

int make_screen(int w, int h) {
    int unit = 0;
    // The first creation of the process may only report that no fonts
    // directory is set; the screen itself comes from the second.
    if (vscreen_create_image(0, nullptr, w, h, &unit) != MESSAGE_SUCCESS &&
        vscreen_create_image(0, nullptr, w, h, &unit) != MESSAGE_SUCCESS) {
        std::abort();
    }
    return unit;
}

struct Screens {
    int src = make_screen(kSide, kSide);
    int dst = make_screen(kSide, kSide);
    int half = make_screen(kSide / 2, kSide / 2);
    Screens() {
        vscreen_info& s = vsi_c[src - 1];
        for (std::uint32_t k = 0; k < s.width * s.height; ++k)
            s.pixels[k] = 0x30000000u | (k * 2654435761u >> 8);
        vscreen_info& d = vsi_c[dst - 1];
        for (std::uint32_t k = 0; k < d.width * d.height; ++k) d.pixels[k] = 0x20000000u | (k & 0xFFFFFF);
    }
};

Screens& screens() {
    static Screens s;
    return s;
}

void bytes_processed(benchmark::State& state, std::int64_t pixels) {
    state.SetBytesProcessed(state.iterations() * pixels * 4);
}

void BM_CopyArea(benchmark::State& state) {
    Screens& s = screens();
    for (auto _ : state) {
        VscreenCopyArea(s.src, s.dst, 0, 0, kSide, kSide, 0, 0);
        benchmark::ClobberMemory();
    }
    bytes_processed(state, std::int64_t{kSide} * kSide);
}
BENCHMARK(BM_CopyArea);

void BM_Merge1(benchmark::State& state) {
    Screens& s = screens();
    for (auto _ : state) {
        VscreenCopyAreaMerge1(s.src, s.dst, kSide, kSide, 0, 0, 40);
        benchmark::ClobberMemory();
    }
    bytes_processed(state, std::int64_t{kSide} * kSide);
}
BENCHMARK(BM_Merge1);

void BM_Merge3(benchmark::State& state) {
    Screens& s = screens();
    for (auto _ : state) {
        VscreenCopyAreaMerge3(s.src, s.dst, kSide, kSide, 0, 0);
        benchmark::ClobberMemory();
    }
    bytes_processed(state, std::int64_t{kSide} * kSide);
}
BENCHMARK(BM_Merge3);

// The zoom by 2 writes a whole 2000 x 2000 screen from a quarter of it.
void BM_CopyRepBy2(benchmark::State& state) {
    Screens& s = screens();
    for (auto _ : state) {
        vscreen_copy_area_rep(s.half, s.dst, 0, 0, kSide / 2, kSide / 2, 0, 0, 2, 2);
        benchmark::ClobberMemory();
    }
    bytes_processed(state, std::int64_t{kSide} * kSide);
}
BENCHMARK(BM_CopyRepBy2);

void BM_ReferenceMemcpy(benchmark::State& state) {
    std::vector<std::uint32_t> a(std::size_t{kSide} * kSide, 1);
    std::vector<std::uint32_t> b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    bytes_processed(state, std::int64_t{kSide} * kSide);
}
BENCHMARK(BM_ReferenceMemcpy);

// A full fill of an open screen; the counter tells the stack halvings.
// Each pass fills with a value that no pixel holds yet, so that every pass
// paints the whole screen (a boundary fill stops at its own fill value),
// also across repetitions and however few iterations each one runs.
void BM_FillOpen(benchmark::State& state) {
    static const int unit = make_screen(kFillSide, kFillSide);
    std::uint32_t panics = 0;
    std::vector<vscreen_fill_entry> stack(VSCREEN_FILL_STACK_ENTRIES);
    for (auto _ : state) {
        VscreenSetForeground(unit, (vsi_c[unit - 1].pixels[0] + 1) & 0xFFFFFF);
        fill_region_kernel(vsi_c[unit - 1].pixels, kFillSide, kFillSide, stack.data(),
                           VSCREEN_FILL_STACK_ENTRIES * sizeof(vscreen_fill_entry),
                           VscreenGetForeground(unit), 0x07000000u,
                           kFillSide * (kFillSide / 2) + kFillSide / 2, &panics, 2);
        benchmark::ClobberMemory();
    }
    state.counters["panics"] = panics;
    bytes_processed(state, std::int64_t{kFillSide} * kFillSide);
}
BENCHMARK(BM_FillOpen)->Unit(benchmark::kMillisecond);

// Corridors two pixels high joined at alternate ends.
void BM_FillSerpentine(benchmark::State& state) {
    static const int unit = [] {
        const int u = make_screen(kFillSide, kFillSide);
        vscreen_info& s = vsi_c[u - 1];
        for (int y = 0; y < kFillSide; ++y) {
            for (int x = 0; x < kFillSide; ++x) {
                const bool gap = (y / 3) % 2 == 0 ? x == kFillSide - 1 : x == 0;
                s.pixels[y * kFillSide + x] = y % 3 == 2 && !gap ? 0x07000000u : 0x14000000u;
            }
        }
        return u;
    }();
    std::uint32_t panics = 0;
    std::vector<vscreen_fill_entry> stack(VSCREEN_FILL_STACK_ENTRIES);
    for (auto _ : state) {
        // Ground of class 20 under a fill across that class, repainted anew
        // with the class kept, so every pass has the same work. The seed,
        // pixel 0, always holds the last pass's value.
        const std::uint32_t fill = 0x14000000u | ((vsi_c[unit - 1].pixels[0] + 1) & 0xFFFFFF);
        fill_region_kernel(vsi_c[unit - 1].pixels, kFillSide, kFillSide, stack.data(),
                           VSCREEN_FILL_STACK_ENTRIES * sizeof(vscreen_fill_entry), fill, 0x07000000u, 0,
                           &panics, 2);
        benchmark::ClobberMemory();
    }
    state.counters["panics"] = panics;
    bytes_processed(state, std::int64_t{kFillSide} * kFillSide);
}
BENCHMARK(BM_FillSerpentine)->Unit(benchmark::kMillisecond);

void BM_ReferenceMemsetFill(benchmark::State& state) {
    std::vector<std::uint32_t> a(std::size_t{kFillSide} * kFillSide);
    for (auto _ : state) {
        std::memset(a.data(), 7, a.size() * 4);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    bytes_processed(state, std::int64_t{kFillSide} * kFillSide);
}
BENCHMARK(BM_ReferenceMemsetFill)->Unit(benchmark::kMillisecond);

} // namespace
