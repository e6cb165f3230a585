// ReprojectVscreenCopy of a 2000 x 2000 block against a memcpy of the same
// bytes (goal: at most 6 times its time) and against projecting every pixel
// (goal: at least 10 times faster).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.hpp"
#include "drawsubs.h"
#include "vscreen.h"

namespace {

// Measures how fast one screen's pixels can be moved into another through a change of map
// projection. One fixture, built on first use, holds both screens, their projections and regions,
// and a node table that is filled in advance, so the table's cost is in none of the timings. Each
// benchmark reads the source screen and overwrites the same destination. Mapping runs backwards,
// from a destination pixel to the source pixel that supplies it.
constexpr int kSide = 2000;
constexpr double kDeg = 0.017453292519943278;

struct Setup {
    mpj_projection8 aed{}, merc{};
    mpj_region8 display{}, picture{};
    int src = 0, dst = 0;
    std::vector<unsigned char> block;
    // Points into block and owns nothing, so block must not be resized once this is set.
    rpj_table* table = nullptr;

    Setup() {
        aed.type = MPJ_AED;
        aed.ref = {47 * kDeg, 8 * kDeg, 0};
        merc.type = MPJ_MERCATOR;
        merc.ref = aed.ref;
        // Both regions get the same centre, extent and width, so the pictures largely overlap and
        // differ by projection alone.
        for (mpj_region8* r : {&display, &picture}) {
            r->earth[1] = aed.ref;
            r->earth_de = 300;
            r->earth_dn = 300;
            r->pixels_x = kSide;
        }
        mpj_pin_region_x(&aed, &display, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN);
        mpj_pin_region_x(&merc, &picture, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN);
        drawbench::load_a_font();
        if (vscreen_create_image(0, nullptr, kSide, kSide, &src) != MESSAGE_SUCCESS ||
            vscreen_create_image(0, nullptr, kSide, kSide, &dst) != MESSAGE_SUCCESS) {
            std::abort();
        }
        // A picture, as an underlay is: pixels of its own in every page.
        std::uint32_t* pixels = VscreenGetDataPointer(src, 0, 0);
        for (long i = 0; i < static_cast<long>(kSide) * kSide; ++i)
            pixels[i] = 0xFB000000u | (i * 2654435761u >> 8);
        // 2000 / 20 + 2 gives 102 nodes a side, at pixels 0 to 2020, so the last pixel, 1999,
        // still has a node beyond it.
        const int columns = kSide / 20 + 2, rows = kSide / 20 + 2;
        // The struct declares one node, so room for all 102 x 102 is counted from the offset of
        // nodes.
        block.assign(offsetof(rpj_table, nodes) + sizeof(rpj_node) * static_cast<std::size_t>(columns * rows),
                     0);
        table = reinterpret_cast<rpj_table*>(block.data());
        table->columns = columns;
        table->rows = rows;
        table->width = kSide;
        table->height = kSide;
        table->step = 20;
        // Reads columns, rows and step, which must therefore be set before this call.
        ReprojectTable(&merc, &picture, &aed, &display, table);
    }
    ~Setup() {
        vscreen_destroy_image(src);
        vscreen_destroy_image(dst);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ReprojectCopy(benchmark::State& state) {
    Setup& s = setup();
    const double origin[2] = {0, 0};
    for (auto _ : state)
        ReprojectVscreenCopy(static_cast<unsigned>(s.src), static_cast<unsigned>(s.dst), origin, s.table);
}
BENCHMARK(BM_ReprojectCopy)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
    Setup& s = setup();
    const std::uint32_t* a = VscreenGetDataPointer(s.src, 0, 0);
    std::uint32_t* b = VscreenGetDataPointer(s.dst, 0, 0);
    for (auto _ : state) {
        // Starting with sizeof makes the product a size_t: 4 x 2000 x 2000 = 16,000,000 bytes.
        std::memcpy(b, a, sizeof(std::uint32_t) * kSide * kSide);
        // Makes the compiler treat the written pixels as observed, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond);

void BM_ProjectEveryPixel(benchmark::State& state) {
    Setup& s = setup();
    const std::uint32_t* a = VscreenGetDataPointer(s.src, 0, 0);
    std::uint32_t* b = VscreenGetDataPointer(s.dst, 0, 0);
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const XYPoint8 p{static_cast<double>(x), static_cast<double>(y)};
                latlon8 e{};
                XYPoint8 q{};
                if (mpj_pixel_to_earth(&s.aed, &s.display, &p, &e) != MESSAGE_SUCCESS) continue;
                if (mpj_earth_to_pixel(&s.merc, &s.picture, &e, &q, nullptr) != MESSAGE_SUCCESS) continue;
                // Rounds to the nearest source pixel: 1999.4 gives 1999, while 1999.5 gives 2000
                // and fails the bounds test below.
                const int sx = static_cast<int>(q.x + 0.5), sy = static_cast<int>(q.y + 0.5);
                if (sx >= 0 && sx < kSide && sy >= 0 && sy < kSide) b[y * kSide + x] = a[sy * kSide + sx];
            }
        }
        benchmark::ClobberMemory();
    }
}
// One pass already makes 4 million round trips through both projections, so the count is fixed
// rather than left to the library.
BENCHMARK(BM_ProjectEveryPixel)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
