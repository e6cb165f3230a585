// DrawOverlay of a generated coastline of 1,000,000 points with 5000 texts
// on a 1920 x 1080 display, against a loop of the same mpj_earth_to_pixel
// calls alone (goal: at most 2 times its time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.hpp"
#include "drawsubs_maps.h"

namespace {

// Times DrawOverlay on a large generated overlay and, for comparison, just the earth-to-pixel
// conversions of the same points and texts. Both benchmarks share one Scene, which holds the
// projection, the region, the overlay data and the display image. It is built on first use,
// outside the timed loops.
constexpr int kWidth = 1920, kHeight = 1080, kPoints = 1000000, kTexts = 5000;
constexpr double kDeg = 0.017453292519943278;

struct Scene {
    mpj_projection8 projection{};
    mpj_region8 region{};
    std::unique_ptr<overlay_inventory> inventory = std::make_unique<overlay_inventory>();
    overlay_file_header8 header{};
    std::vector<unsigned char> heap;
    special_colors colours{};
    int unit = 0;

    // The order matters: the region is pinned with the finished projection, the heap gets its full
    // size before pointers into it are taken, and the font is loaded before the display image is
    // created.
    Scene() {
        projection.type = MPJ_AED;
        projection.ref = {47 * kDeg, 8 * kDeg, 0};
        region.earth[1] = projection.ref;
        // 480 to 270 is the same 16:9 ratio as 1920 to 1080.
        region.earth_de = 480;
        region.earth_dn = 270;
        region.pixels_x = kWidth;
        if (mpj_pin_region_x(&projection, &region, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN) !=
            MESSAGE_SUCCESS) {
            std::abort();
        }
        std::memset(inventory.get(), 0, sizeof *inventory);
        inventory->layers.entries[0].color = 1;
        colours.overlay2 = {0, 200, 0, 0};
        colours.underlay1 = {90, 90, 90, 0};
        header.text_count = kTexts;
        header.text_offset = 0;
        header.point_count = kPoints;
        // The heap holds all texts first and the points right behind them. Both offsets count
        // bytes from its start.
        header.point_offset = kTexts * static_cast<int>(sizeof(overlay_text8));
        heap.assign(static_cast<std::size_t>(kTexts) * sizeof(overlay_text8) +
                        static_cast<std::size_t>(kPoints) * sizeof(overlay_point8),
                    0);
        auto* texts = reinterpret_cast<overlay_text8*>(heap.data());
        auto* points = reinterpret_cast<overlay_point8*>(heap.data() + header.point_offset);
        // A coast winding 40 times about the radar between 100 and 500 km,
        // broken into lines of 1000 points, partly beyond the display.
        for (int i = 0; i < kPoints; ++i) {
            const double t = static_cast<double>(i) / kPoints;
            // The product of sine and cosine stays within -1 and 1, which keeps the range between
            // 100 and 500.
            const double range = 300 + 200 * std::sin(t * 977) * std::cos(t * 41);
            latlon8 e{};
            polar_to_earth(&projection.ref, &e, range, t * 40 * 6.283185307179586);
            points[i].lat = e.lat;
            points[i].lon = e.lon;
            points[i].flags = i % 1000 == 0 ? OVERLAY_PEN_UP : 0;
        }
        for (int i = 0; i < kTexts; ++i) {
            latlon8 e{};
            // Ranges run from 10 to 459. As 37 shares no factor with 450, each whole kilometre is
            // met once in 450 texts.
            polar_to_earth(&projection.ref, &e, 10 + (i * 37) % 450, i * 0.7);
            texts[i].lat = e.lat;
            texts[i].lon = e.lon;
            // Only zeros, because the benchmark font has no other glyph.
            std::strcpy(texts[i].line1, "000");
            texts[i].size = 4;
            texts[i].flags = 1;
        }
        // Fonts are read when the first image is created, so this must precede the display image.
        drawbench::load_a_font();
        if (vscreen_create_image(0, nullptr, kWidth, kHeight, &unit) != MESSAGE_SUCCESS) std::abort();
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_DrawOverlay(benchmark::State& state) {
    Scene& s = scene();
    const double origin[2] = {0, 0}, size[2] = {kWidth - 1, kHeight - 1};
    for (auto _ : state) {
        DrawOverlay(static_cast<unsigned>(s.unit), &s.inventory->layers, &s.header, s.heap.data(), origin,
                    size, &s.projection, &s.region, ~0u, 0, &s.colours);
    }
}
BENCHMARK(BM_DrawOverlay)->Unit(benchmark::kMillisecond);

void BM_ProjectionsAlone(benchmark::State& state) {
    Scene& s = scene();
    const auto* texts = reinterpret_cast<const overlay_text8*>(s.heap.data());
    const auto* points = reinterpret_cast<const overlay_point8*>(s.heap.data() + s.header.point_offset);
    // Makes the same 1,005,000 conversions per pass as there are points and texts. Summing p.x and
    // passing the sum to DoNotOptimize keeps the compiler from dropping them.
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kPoints; ++i) {
            const latlon8 e{points[i].lat, points[i].lon, 0};
            XYPoint8 p{};
            mpj_earth_to_pixel(&s.projection, &s.region, &e, &p, nullptr);
            sum += p.x;
        }
        for (int i = 0; i < kTexts; ++i) {
            const latlon8 e{texts[i].lat, texts[i].lon, 0};
            XYPoint8 p{};
            mpj_earth_to_pixel(&s.projection, &s.region, &e, &p, nullptr);
            sum += p.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ProjectionsAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
