// Rays per second of the phase processing, 1000 and 4000 bins, each
// algorithm beside a reference loop in the same run: for the splines the
// work every ray needs anyway (four band solves, n sincos, n atan2), at most
// 2 times that as the goal; for WLSQ a plain loop of the three trial sums per
// bin over the same windows, at most 1.5 times. "allocs" counts the heap
// allocations per ray once the state has grown (0 is the goal; -1 where a
// sanitizer owns the allocator and they are not counted).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_count.hpp"
#include "dp_phi_proc.h"

extern "C" void dgbsv_(const int* n, const int* kl, const int* ku, const int* nrhs, double* ab,
                       const int* ldab, int* ipiv, double* b, const int* ldb, int* info);

namespace {

constexpr double kPi = 3.141592653589793;

struct Ray {
    explicit Ray(std::size_t n)
        : t(n), snr(n), rhohv(n), phi(n), mask(n, 1), phi_s(n), phi_u(n), kdp(n), out(n) {
        std::mt19937 gen(17);
        std::normal_distribution<double> noise(0.0, 0.05);
        double x = 0.3;
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = 0.15f * static_cast<float>(i) + 0.075f;
            const bool weather = (i / 150) % 3 != 2;
            x += weather ? 0.02 + 0.02 * std::sin(static_cast<double>(i) / 40.0) : 0.0;
            snr[i] = weather ? 25.0f : 3.0f;
            rhohv[i] = weather ? 0.97f : 0.6f;
            const double v =
                weather ? x + noise(gen) : std::uniform_real_distribution<double>(-kPi, kPi)(gen);
            phi[i] = static_cast<float>(v - 2 * kPi * std::floor(v / (2 * kPi) + 0.5));
            if (i % 97 == 5) phi[i] = NAN;
            mask[i] = weather && !std::isnan(phi[i]) ? 1 : 0;
        }
    }
    std::vector<float> t, snr, rhohv, phi;
    std::vector<std::int32_t> mask;
    std::vector<float> phi_s, phi_u, kdp;
    std::vector<std::int32_t> out;
};

void report(benchmark::State& st, std::uint64_t allocs) {
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()));
    st.counters["allocs"] =
        polprocbench::counting() ? static_cast<double>(allocs) / static_cast<double>(st.iterations()) : -1.0;
}

void BM_PhaseRun(benchmark::State& st) {
    const auto n = static_cast<std::size_t>(st.range(0));
    dp_phi_proc_config c{};
    dp_phi_proc_init_config(&c);
    c.phidp_alg = static_cast<std::int32_t>(st.range(1));
    c.disp_phidp = 0.8f;
    dp_phi_proc* s = dp_phi_proc_init(&c, n);
    Ray r(n);
    std::uint64_t allocs = 0;
    for (auto _ : st) {
        const std::uint64_t before = polprocbench::allocations();
        dp_phi_proc_run(&c, s, n, r.t.data(), r.mask.data(), r.snr.data(), 2 * kPi, 0.3f, r.rhohv.data(),
                        r.phi.data(), r.phi_s.data(), r.phi_u.data(), r.kdp.data(), r.out.data());
        allocs += polprocbench::allocations() - before;
        benchmark::DoNotOptimize(r.kdp.data());
    }
    report(st, allocs);
    dp_phi_proc_uninit(s);
}

// Four solves of the ray's band system, n sincos and n atan2.
void BM_SplineReference(benchmark::State& st) {
    const auto n = static_cast<std::size_t>(st.range(0));
    dp_phi_proc_config c{};
    dp_phi_proc_init_config(&c);
    dp_phi_proc* s = dp_phi_proc_init(&c, n);
    Ray r(n);
    pre_cs_spline(s, static_cast<int>(n), r.t.data());
    set_stdcs_spline(s, static_cast<int>(n), r.t.data(), 0.1);
    const int order = static_cast<int>(n) - 2, bands = 2, one = 1, lead = 7;
    for (auto _ : st) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double th = r.phi[i];
            s->cosine[i] = std::cos(th);
            s->sine[i] = std::sin(th);
        }
        for (int k = 0; k < 4; ++k) {
            std::memcpy(s->work, s->prepared, sizeof(double) * 7 * n);
            const double* y = k % 2 == 0 ? s->cosine : s->sine;
            for (std::size_t j = 0; j + 2 < n; ++j) s->solution[j + 1] = y[j + 2] - 2 * y[j + 1] + y[j];
            int info = 0;
            dgbsv_(&order, &bands, &bands, &one, s->work, &lead, s->pivots, s->solution + 1, &order, &info);
            sum += s->solution[n / 2];
        }
        for (std::size_t i = 0; i < n; ++i) sum += std::atan2(s->sine[i], s->cosine[i]);
        benchmark::DoNotOptimize(sum);
    }
    report(st, 0);
    dp_phi_proc_uninit(s);
}

// The sums of three trial fits per bin over the WLSQ windows.
void BM_WlsqReference(benchmark::State& st) {
    const auto n = static_cast<std::size_t>(st.range(0));
    dp_phi_proc_config c{};
    dp_phi_proc_init_config(&c);
    dp_phi_proc* s = dp_phi_proc_init(&c, n);
    Ray r(n);
    const float* taps = s->filters[0].taps;
    const auto half = static_cast<std::size_t>(s->filters[0].order / 2);
    std::vector<std::uint32_t> codes(n);
    for (std::size_t i = 0; i < n; ++i)
        codes[i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(r.phi[i] * 683565275.4));
    const std::uint32_t refs[3] = {0x80000000u, 0xd5555555u, 0x2aaaaaabu};
    for (auto _ : st) {
        double total = 0.0;
        for (std::size_t l = 0; l < n; ++l) {
            const std::size_t lo = l > half ? l - half : 0, hi = l + half + 1 < n ? l + half + 1 : n;
            for (const std::uint32_t ref : refs) {
                double sw = 0, sx = 0, sxx = 0, sy = 0, sxy = 0, syy = 0;
                for (std::size_t m = lo; m < hi; ++m) {
                    if (r.mask[m] == 0) continue;
                    const double x = static_cast<double>(m) - static_cast<double>(l);
                    const double w = taps[m + half - l];
                    const double y = static_cast<std::uint32_t>(codes[m] - ref);
                    sw += w;
                    sx += w * x;
                    sxx += w * x * x;
                    sy += w * y;
                    sxy += w * x * y;
                    syy += w * y * y;
                }
                total += sw + sx + sxx + sy + sxy + syy;
            }
        }
        benchmark::DoNotOptimize(total);
    }
    report(st, 0);
    dp_phi_proc_uninit(s);
}

BENCHMARK(BM_PhaseRun)->ArgNames({"bins", "splines"})->ArgsProduct({{1000, 4000}, {1, 0}});
BENCHMARK(BM_SplineReference)->ArgName("bins")->Arg(1000)->Arg(4000);
BENCHMARK(BM_WlsqReference)->ArgName("bins")->Arg(1000)->Arg(4000);

} // namespace
