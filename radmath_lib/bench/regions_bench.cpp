// Pinning a region from its centre and ground distances (two edge searches
// of some hundred transforms), and earth points to pixels through a pinned
// region, as product builders and drawing code do.
#include <benchmark/benchmark.h>

#include "radmath.h"

namespace {

constexpr double kDeg = 3.14159265358979 / 180;

mpj_projection8 projection(int type) {
    mpj_projection8 p{};
    p.type = static_cast<std::uint8_t>(type);
    p.ref = {47.5 * kDeg, 8.25 * kDeg, 0};
    p.std_par1 = 45 * kDeg;
    p.std_par2 = 50 * kDeg;
    return p;
}

mpj_region8 centred() {
    mpj_region8 r{};
    r.earth[1] = {48 * kDeg, 9 * kDeg, 0};
    r.earth_de = 240;
    r.earth_dn = 240;
    r.pixels_x = 480;
    return r;
}

void BM_PinFromGroundDistances(benchmark::State& st) {
    const auto p = projection(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        mpj_region8 r = centred();
        benchmark::DoNotOptimize(
            mpj_pin_region_x(&p, &r, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN));
        benchmark::DoNotOptimize(r);
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_EarthToPixel(benchmark::State& st) {
    const auto p = projection(static_cast<int>(st.range(0)));
    mpj_region8 r = centred();
    mpj_pin_region_x(&p, &r, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN);
    XYPoint8 px{};
    unsigned char visible = 0;
    int i = 0;
    for (auto _ : st) {
        const latlon8 q{(46 + (i % 64) * 0.0625) * kDeg, (7 + (i / 64 % 64) * 0.0625) * kDeg, 0};
        mpj_earth_to_pixel(&p, &r, &q, &px, &visible);
        benchmark::DoNotOptimize(px);
        ++i;
    }
    st.SetItemsProcessed(st.iterations());
}

BENCHMARK(BM_PinFromGroundDistances)->Arg(MPJ_AED)->Arg(MPJ_UTM)->Arg(MPJ_LAMBERT);
BENCHMARK(BM_EarthToPixel)->Arg(MPJ_AED)->Arg(MPJ_UTM)->Arg(MPJ_LAMBERT);

} // namespace
