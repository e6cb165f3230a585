// Gates a second of the gate evaluation (categories 1 to 15) for methods
// 222 and 11 with the C band's defaults, beside the same prepared tasks'
// functions called in slot order without gating or category logic. Goal:
// the evaluation at most 1.3 times the plain loop. The gates are those of
// the real rays of the shared CfRadial file when it and netCDF are there
// (textures through the ray evaluation, KDP from a least-squares fit of the
// unfolded phase), else synthetic ones over the moments' usual ranges.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "data_convert.h"
#include "polclass_conf.h"
#include "polclass_engine.h"
#include "setup_engine.h"
#ifdef POLCLASS_BENCH_NETCDF
#include <netcdf.h>
#endif

namespace {

#ifdef POLCLASS_BENCH_NETCDF
// The moments and geometry of the shared file's rays, missing values NaN.
struct RayFields {
    std::size_t rays = 0, bins = 0;
    std::vector<float> zh, zdr, rho, phi, snr, range, elevation, altitude;
};

// False when the file does not open.
bool read_fields(RayFields& f) {
    int nc = 0;
    if (nc_open(POLCLASS_BENCH_CFRADIAL, NC_NOWRITE, &nc) != NC_NOERR) return false;
    int dim = 0;
    nc_inq_dimid(nc, "time", &dim);
    nc_inq_dimlen(nc, dim, &f.rays);
    nc_inq_dimid(nc, "range", &dim);
    nc_inq_dimlen(nc, dim, &f.bins);
    auto read = [&](const char* name, std::size_t n) {
        std::vector<float> v(n, NAN);
        int id = 0;
        if (nc_inq_varid(nc, name, &id) == NC_NOERR) nc_get_var_float(nc, id, v.data());
        for (float& x : v)
            if (x == -9999.0f) x = NAN;
        return v;
    };
    const std::size_t n = f.rays * f.bins;
    f.zh = read("reflectivity", n), f.zdr = read("differential_reflectivity", n);
    f.rho = read("uncorrected_cross_correlation_ratio", n);
    f.phi = read("uncorrected_differential_phase", n);
    f.snr = read("signal_to_noise_ratio", n);
    f.range = read("range", f.bins), f.elevation = read("elevation", f.rays),
    f.altitude = read("altitude", 1);
    nc_close(nc);
    return true;
}

// KDP along ray r: half the slope of a least-squares line through the
// unfolded phase of nine gates about each gate, where five of them have one.
std::vector<float> kdp_of(const RayFields& f, std::size_t r) {
    const std::size_t o = r * f.bins, bins = f.bins;
    std::vector<float> kdp(bins, NAN), unfolded(bins, NAN);
    float last = NAN, turns = 0;
    for (std::size_t j = 0; j < bins; ++j) {
        const float p = f.phi[o + j];
        if (std::isnan(p)) continue;
        if (!std::isnan(last) && p - last > 180) turns -= 360;
        if (!std::isnan(last) && p - last < -180) turns += 360;
        last = p;
        unfolded[j] = p + turns;
    }
    for (std::size_t j = 4; j + 4 < bins; ++j) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        for (std::size_t k = j - 4; k <= j + 4; ++k) {
            if (std::isnan(unfolded[k])) continue;
            const double x = f.range[k] / 1000.0;
            sx += x, sy += unfolded[k], sxx += x * x, sxy += x * unfolded[k], ++n;
        }
        if (n >= 5) kdp[j] = static_cast<float>(0.5 * (n * sxy - sx * sy) / (n * sxx - sx * sx));
    }
    return kdp;
}

// A value as the ingest stores it in 16 bits and reads it back; NaN for
// none or the code of no data.
float stored(int type, float x) {
    static const data_convert conv = [] {
        data_convert c;
        FillDataConvert(&c, 1000, 0, 530, 3, 0);
        return c;
    }();
    if (std::isnan(x)) return NAN;
    const std::uint16_t s = iuser_to_data(type, &conv, x);
    return s == 0 ? NAN : static_cast<float>(fdata_to_user(s, type, &conv));
}
#endif

struct Prepared {
    std::unique_ptr<pelv_store> store = std::make_unique<pelv_store>();
    std::unique_ptr<pelv_links> links = std::make_unique<pelv_links>();
    std::unique_ptr<polclass_setup> setup = std::make_unique<polclass_setup>();
    std::vector<std::vector<float>> gates;
    bool ok = false;
    bool real = false;

    void label(benchmark::State& state) const {
        state.SetLabel(real ? "real rays" : "synthetic gates");
        state.counters["gate_vectors"] = static_cast<double>(gates.size());
    }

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
        real = real_gates();
        if (real) return;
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

    // The gate vectors of every ray of the shared file, as the ingest
    // driver fills them; false when there is no file or no netCDF.
    bool real_gates() {
#ifdef POLCLASS_BENCH_NETCDF
        RayFields f;
        if (!read_fields(f)) return false;
        if (f.bins > POLCLASS_RAY_BINS) return false;
        for (std::size_t r = 0; r < f.rays; ++r) add_ray(f, r);
        return !gates.empty();
#else
        return false;
#endif
    }

#ifdef POLCLASS_BENCH_NETCDF
    // The gate vectors of ray r, with the derived tasks (offset of Zdr,
    // textures of Zh and PhiDP) evaluated along the ray first.
    void add_ray(const RayFields& f, std::size_t r) {
        const pelv_store& s = *store;
        const std::size_t o = r * f.bins, bins = f.bins;
        const std::vector<float> kdp = kdp_of(f, r);
        const int derived = s.uiNrPvTasks[0];
        std::vector<std::vector<float>> in(derived, std::vector<float>(bins, 0.0f));
        std::vector<std::vector<std::uint16_t>> mask(derived, std::vector<std::uint16_t>(bins, 0));
        std::vector<const float*> ip;
        std::vector<const std::uint16_t*> mp;
        for (int k = 0; k < derived; ++k) {
            const int type = s.Tasks[89 + k].uiPVinputs[0];
            const std::vector<float>& src = type == 9 ? f.zh : type == 12 ? f.zdr : f.phi;
            for (std::size_t j = 0; j < bins; ++j) {
                const float x = stored(type, src[o + j]);
                if (!std::isnan(x)) in[k][j] = x, mask[k][j] = 1;
            }
            ip.push_back(in[k].data());
            mp.push_back(mask[k].data());
        }
        PelvRayCalculusF(links.get(), static_cast<std::uint8_t>(derived), 0, static_cast<int>(bins),
                         static_cast<std::uint16_t>(bins), mp.data(), ip.data(), links->pDerivedRayValid,
                         links->pDerivedRay);
        const double el = f.elevation[r] * std::numbers::pi / 180.0;
        for (std::size_t j = 0; j < bins; ++j) {
            std::vector<float> v(s.fValues, s.fValues + POLCLASS_NR_SLOTS);
            const std::pair<int, float> moments[] = {
                {9, f.zh[o + j]}, {12, f.zdr[o + j]}, {20, f.rho[o + j]}, {24, f.phi[o + j]}, {15, kdp[j]}};
            for (const auto& [type, x] : moments) {
                const float y = stored(type, x);
                if (!std::isnan(y)) v[type] = y;
            }
            const double km = f.range[j] / 1000.0;
            v[155] = std::isnan(f.zh[o + j]) ? -99999.0f : f.snr[o + j];
            v[108] = v[20];
            v[121] = static_cast<float>((std::sin(el) + km / 16990.0) * km + f.altitude[0] / 1000.0);
            v[128] = 2.3f;
            v[123] = v[121] - v[128];
            v[127] = 0.5f * static_cast<float>(km) * 0.016580628f;
            for (int k = 0; k < derived; ++k) v[s.Tasks[89 + k].uiPVsteerings[1]] = links->pDerivedRay[k][j];
            gates.push_back(std::move(v));
        }
    }
#endif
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
    p.label(state);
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
    p.label(state);
}

BENCHMARK(BM_BunchCalculus)->Arg(222)->Arg(11);
BENCHMARK(BM_SlotOrderLoop)->Arg(222)->Arg(11);

} // namespace
