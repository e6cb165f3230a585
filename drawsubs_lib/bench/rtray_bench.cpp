// Rays a second of the real-time ray display: a sweep of 360 rays of 1000
// bins into a 1024 x 1024 image at 1, 2 and 4 bytes a pixel, marker on and
// off, against a private X server. The reference is the naive painter that
// visits every image pixel for each ray and finds its ray and bin with
// atan2 and hypot. Counters: Expose events, announced and painted pixels a
// ray.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "zarn/test/support.hpp"
#include "zarn/test/xvfb.hpp"

// Xlib's macros (None, Bool) come after GoogleTest's headers.
#include "rtray.h"
#include "vscreen.h"

namespace {

constexpr int kSize = 1024;
constexpr int kRays = 360;
constexpr int kBins = 1000;

struct Stage {
    // The screen library reads the suite's directories from the environment.
    zarn::test::Sandbox box;
    std::unique_ptr<zarn::test::Xvfb> server;
    Display* d = nullptr;
    Window w = 0;
    int unit = 0;
    std::vector<std::uint32_t> image = std::vector<std::uint32_t>(kSize * kSize);
    std::vector<unsigned char> data = std::vector<unsigned char>(kRays * kBins);
    std::uint32_t table[256] = {};

    Stage() {
        zarn::test::XvfbOptions o;
        o.width = o.height = 64;
        server = std::make_unique<zarn::test::Xvfb>(o);
        if (!server->running()) return;
        d = XOpenDisplay(server->display().c_str());
        if (d == nullptr) return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kSize, kSize, 0, 0, 0);
        if (vscreen_create_image(0, nullptr, kSize, kSize, &unit) != 1) unit = 0;
        if (unit == 0) return;
        std::uint32_t* bg = VscreenGetDataPointer(unit, 0, 0);
        for (int i = 0; i < kSize * kSize; ++i) bg[i] = 0x30000005u;
        for (int i = 0; i < 256; ++i) table[i] = 0x20000000u | (static_cast<std::uint32_t>(i) * 0x010101u);
        for (int r = 0; r < kRays; ++r)
            for (int b = 0; b < kBins; ++b)
                data[r * kBins + b] = static_cast<unsigned char>((r * 7 + b / 40) % 200 + 10);
    }
    ~Stage() {
        if (d != nullptr) XCloseDisplay(d);
    }
    bool ready() const { return d != nullptr && unit != 0; }
    std::size_t drain(long& announced) {
        std::size_t n = 0;
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == Expose) {
                ++n;
                announced += static_cast<long>(ev.xexpose.width) * ev.xexpose.height;
            }
        }
        return n;
    }
};

Stage& stage() {
    static Stage s;
    return s;
}

rtray_config config(int depth, bool marker) {
    rtray_config c{};
    c.win_width = c.win_height = kSize;
    c.center_x = kSize / 2;
    c.center_y = kSize / 2 - 0.5;
    c.max_range_km = 250;
    c.max_height_km = 1;
    c.max_gap = 0x7fffffff;
    c.image_depth = depth;
    c.show_marker = marker ? 1 : 0;
    c.marker_pixel = 0x2000ff00u;
    return c;
}

rtd_v1_ray_header ray(int i) {
    rtd_v1_ray_header h{};
    h.start_az = static_cast<std::uint16_t>(std::lround(i * 65536.0 / kRays));
    h.end_az = static_cast<std::uint16_t>(std::lround((i + 1) * 65536.0 / kRays));
    h.bin_count = kBins;
    return h;
}

void BM_RaySweep(benchmark::State& state) {
    Stage& s = stage();
    if (!s.ready()) {
        state.SkipWithError("no X server");
        return;
    }
    const int depth = static_cast<int>(state.range(0));
    const rtray_config c = config(depth, state.range(1) != 0);
    rtd_v1_vol_header v{};
    v.bin_step_cm = 25000;
    v.first_bin_cm = 250000;
    insert_rtray_init(reinterpret_cast<unsigned char*>(s.image.data()), static_cast<std::uint32_t>(s.unit),
                      &v, &c, s.table);
    std::size_t events = 0;
    long announced = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRays; ++i) {
            const rtd_v1_ray_header h = ray(i);
            insert_rtray(s.d, s.w, &s.data[static_cast<std::size_t>(i) * kBins], &h);
        }
        insert_rtray_end(s.d, s.w);
        state.PauseTiming();
        events += s.drain(announced);
        state.ResumeTiming();
    }
    const double rays = static_cast<double>(state.iterations()) * kRays;
    long painted = 0;
    const int bytes = depth == 32 ? 4 : depth == 16 ? 2 : 1;
    const auto* img = reinterpret_cast<const unsigned char*>(s.image.data());
    for (int i = 0; i < kSize * kSize; ++i) {
        const unsigned char* p = img + static_cast<std::size_t>(i) * bytes;
        painted += (p[0] != 0x05 || (bytes > 1 && p[1] != 0)) ? 1 : 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(rays));
    state.counters["expose_per_ray"] = static_cast<double>(events) / rays;
    state.counters["announced_px_per_ray"] = static_cast<double>(announced) / rays;
    state.counters["painted_px_per_ray"] = static_cast<double>(painted) / kRays;
}
BENCHMARK(BM_RaySweep)
    ->ArgsProduct({{8, 16, 32}, {0, 1}})
    ->ArgNames({"depth", "marker"})
    ->Unit(benchmark::kMillisecond);

// One ray the naive way: every pixel of the image, its direction and range
// from the radar, written when it falls in the ray's wedge and bins.
void BM_NaiveRay(benchmark::State& state) {
    Stage& s = stage();
    const double bins_per_px = 250.0 * 200000 / kSize / 25000;
    const double cx = kSize / 2, cy = kSize - 1 - (kSize / 2 - 0.5);
    int r = 0;
    for (auto _ : state) {
        const double from = r * 360.0 / kRays, to = (r + 1) * 360.0 / kRays;
        const unsigned char* bins = &s.data[static_cast<std::size_t>(r) * kBins];
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                double az = std::atan2(x - cx, cy - y) * 57.29577951308232;
                if (az < 0) az += 360;
                const int b = static_cast<int>(std::hypot(x - cx, y - cy) * bins_per_px) - 10;
                if (az >= from && az < to && b >= 0 && b < kBins) s.image[y * kSize + x] = s.table[bins[b]];
            }
        benchmark::DoNotOptimize(s.image.data());
        r = (r + 1) % kRays;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NaiveRay)->Unit(benchmark::kMillisecond);

} // namespace
