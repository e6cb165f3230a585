// Points a second of the forward and inverse transforms of every projection
// type, side by side with PROJ's proj_trans on the same points and the same
// projection in the same run. The points lie within 400 km of a
// mid-latitude reference point, as a radar's region does.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <proj.h>

#include "radmath.h"

namespace {

constexpr double kDeg = 3.14159265358979 / 180;
constexpr int kPoints = 4096;

struct Setup {
    const char* name;
    int type;
    std::string proj;
};

std::string deg(double v) {
    // Ten significant digits with trailing zeros dropped, so 47.5 becomes "47.5" in the PROJ
    // string.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

const double kLat = 47.5, kLon = 8.25;

// Each row pairs a library type with the PROJ string for the same projection, so both sides do
// equal work: a 6371 km sphere for the sphere types, WGS84 for UTM, Gauss and Lambert. The
// latitudes 45 and 50 of the Lambert row must stay equal to the standard parallels set in
// projection().
std::vector<Setup> setups() {
    const std::string at = " +lat_0=" + deg(kLat) + " +lon_0=" + deg(kLon);
    const std::string sphere = " +R=6371000";
    return {
        {"AED", MPJ_AED, "+proj=aeqd" + at + sphere},
        {"MERCATOR", MPJ_MERCATOR, "+proj=merc +lat_ts=" + deg(kLat) + " +lon_0=" + deg(kLon) + sphere},
        {"POLSTEREO", MPJ_POLSTEREO,
         "+proj=stere +lat_0=90 +lat_ts=" + deg(kLat) + " +lon_0=" + deg(kLon) + sphere},
        {"UTM", MPJ_UTM, "+proj=tmerc" + at + " +k_0=0.9996 +ellps=WGS84"},
        {"PERSPECTIVE", MPJ_PERSPECTIVE, "+proj=nsper +h=35784000" + at + sphere},
        {"EDC", MPJ_EDC, "+proj=eqc +lat_ts=" + deg(kLat) + " +lon_0=" + deg(kLon) + sphere},
        {"GNOMONIC", MPJ_GNOMONIC, "+proj=gnom" + at + sphere},
        {"GAUSS", MPJ_GAUSS, "+proj=tmerc" + at + " +k_0=1 +ellps=WGS84"},
        {"LAMBERT", MPJ_LAMBERT, "+proj=lcc +lat_1=45 +lat_2=50" + at + " +ellps=WGS84"},
    };
}

mpj_projection8 projection(const Setup& s) {
    // Zeroing leaves earth_radius and inv_flattening outside their accepted ranges, which selects
    // the WGS84 model for the ellipsoid types.
    mpj_projection8 p{};
    p.type = static_cast<std::uint8_t>(s.type);
    p.ref = {kLat * kDeg, kLon * kDeg, 0};
    p.std_par1 = 45 * kDeg;
    p.std_par2 = 50 * kDeg;
    return p;
}

std::vector<latlon8> earth_points() {
    std::vector<latlon8> v;
    for (int i = 0; i < kPoints; ++i) {
        // Successive points turn by 0.618 of a circle, which spreads them without lining up in
        // spokes.
        const double a = i * 0.61803398875 * 6.28318530717958;
        // The square root gives rings of equal area equal numbers of points. The radius runs from
        // about 0.04 degrees at i = 0 to just under 3.5, or some 389 km northward.
        const double r = 3.5 * std::sqrt((i + 0.5) / kPoints); // degrees
        // A degree of longitude shrinks by cos(47.5°), about 0.68, so the factor 1.4 keeps the
        // area nearly round on the ground: 4.9 degrees east is about 368 km.
        v.push_back({(kLat + r * std::sin(a)) * kDeg, (kLon + r * std::cos(a) * 1.4) * kDeg, 0});
    }
    return v;
}

struct Proj {
    // Members are initialised in declaration order, so ctx must stay declared before pj, which is
    // created in it. A refused string leaves pj null, which callers test.
    explicit Proj(const std::string& text) : ctx(proj_context_create()), pj(proj_create(ctx, text.c_str())) {}
    ~Proj() {
        proj_destroy(pj);
        proj_context_destroy(ctx);
    }
    Proj(const Proj&) = delete;
    Proj& operator=(const Proj&) = delete;
    PJ_CONTEXT* ctx;
    PJ* pj;
};

void ours_forward(benchmark::State& st, Setup s) {
    const auto p = projection(s);
    const auto pts = earth_points();
    double xy[2];
    unsigned char visible = 0;
    for (auto _ : st) {
        for (const latlon8& q : pts) {
            mpj_earth_to_map(&p, &q, xy, &visible);
            benchmark::DoNotOptimize(xy);
        }
    }
    st.SetItemsProcessed(st.iterations() * kPoints);
}

void ours_inverse(benchmark::State& st, Setup s) {
    const auto p = projection(s);
    // Map points are prepared outside the timed loop, flat as x, y pairs: point i starts at
    // element 2 * i.
    std::vector<double> maps;
    for (const latlon8& q : earth_points()) {
        double xy[2];
        mpj_earth_to_map(&p, &q, xy, nullptr);
        maps.insert(maps.end(), xy, xy + 2);
    }
    latlon8 e{};
    for (auto _ : st) {
        for (int i = 0; i < kPoints; ++i) {
            mpj_map_to_earth(&p, &maps[2 * i], &e);
            benchmark::DoNotOptimize(e);
        }
    }
    st.SetItemsProcessed(st.iterations() * kPoints);
}

void proj_forward(benchmark::State& st, Setup s) {
    Proj pr(s.proj);
    if (pr.pj == nullptr) return st.SkipWithError("PROJ refused the projection");
    const auto pts = earth_points();
    for (auto _ : st) {
        for (const latlon8& q : pts) {
            // PROJ takes longitude first, and radians here, so the stored angles pass without
            // conversion.
            PJ_COORD c = proj_trans(pr.pj, PJ_FWD, proj_coord(q.lon, q.lat, 0, 0));
            benchmark::DoNotOptimize(c);
        }
    }
    st.SetItemsProcessed(st.iterations() * kPoints);
}

void proj_inverse(benchmark::State& st, Setup s) {
    Proj pr(s.proj);
    if (pr.pj == nullptr) return st.SkipWithError("PROJ refused the projection");
    std::vector<PJ_COORD> maps;
    // The inverse gets PROJ's own forward results, since its map units are metres and the
    // library's are km.
    for (const latlon8& q : earth_points())
        maps.push_back(proj_trans(pr.pj, PJ_FWD, proj_coord(q.lon, q.lat, 0, 0)));
    for (auto _ : st) {
        for (const PJ_COORD& m : maps) {
            PJ_COORD c = proj_trans(pr.pj, PJ_INV, m);
            benchmark::DoNotOptimize(c);
        }
    }
    st.SetItemsProcessed(st.iterations() * kPoints);
}

// The initialiser runs during static initialisation, so the benchmarks are registered before main
// starts. Each one keeps its own copy of the Setup, as the vector is gone when the lambda returns.
const bool kRegistered = [] {
    for (const Setup& s : setups()) {
        const std::string n = s.name;
        benchmark::RegisterBenchmark(("forward/" + n + "/radmath").c_str(), ours_forward, s);
        benchmark::RegisterBenchmark(("forward/" + n + "/proj").c_str(), proj_forward, s);
        benchmark::RegisterBenchmark(("inverse/" + n + "/radmath").c_str(), ours_inverse, s);
        benchmark::RegisterBenchmark(("inverse/" + n + "/proj").c_str(), proj_inverse, s);
    }
    return true;
}();

} // namespace
