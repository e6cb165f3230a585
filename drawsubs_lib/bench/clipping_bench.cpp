// Clipping of random segments against a drawing area, and the same number
// of clip tests alone as the reference.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "drawsubs.h"

namespace {

// Times draw_clipped_line on 4095 segments joining 4096 random points, and inside_test on the same
// points as the reference. The fixed seed gives both benchmarks identical points on each run.
// About a quarter of them fall inside the 1000 by 1000 area.
std::vector<XYPoint8> points() {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> d(-500, 1500);
    std::vector<XYPoint8> p(4096);
    for (auto& q : p) q = {d(gen), d(gen)};
    return p;
}

// Takes the place of a real line routine, so that the clipping is timed and not the drawing.
void noop_line(int, int, int, int, int) {}

void BM_ClippedLine(benchmark::State& state) {
    const auto p = points();
    const double origin[2] = {0, 0}, size[2] = {1000, 1000};
    XYPoint8 mid;
    for (auto _ : state) {
        int drawn = 0;
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            drawn += draw_clipped_line(1, &p[i], &p[i + 1], origin, size, noop_line, &mid);
        }
        benchmark::DoNotOptimize(drawn);
    }
}
BENCHMARK(BM_ClippedLine);

void BM_ClipCodesAlone(benchmark::State& state) {
    const auto p = points();
    const double origin[2] = {0, 0}, size[2] = {1000, 1000};
    for (auto _ : state) {
        unsigned codes = 0;
        for (const auto& q : p) codes += inside_test(&q, origin, size);
        benchmark::DoNotOptimize(codes);
    }
}
BENCHMARK(BM_ClipCodesAlone);

} // namespace

BENCHMARK_MAIN();
