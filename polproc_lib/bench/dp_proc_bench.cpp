// Gates per second of the ray-processing driver on 1000-gate rays of rain,
// attenuation off and on (each phase algorithm), beside dp_phi_proc_run
// alone on the same rays in the same run: the goal is at most 1.5 times
// the reference, so that the masks, the attenuation and the copies do not
// outweigh the phase work. "allocs" counts heap allocations per ray with
// dumps off (0 is the goal; -1 where a sanitizer owns the allocator).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_count.hpp"
#include "dp_proc.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kGates = 1000;

// Rain cells with rising phase between stretches of clear air.
struct Ray {
    Ray()
        : zh(kGates), zv(kGates), phidp(kGates), rhohv(kGates), snr(kGates), range(kGates), ah(kGates),
          av(kGates), phidp_out(kGates), kdp_out(kGates), mask_out(kGates) {
        std::mt19937 gen(23);
        std::normal_distribution<double> noise(0.0, 0.04);
        std::uniform_real_distribution<double> angle(-kPi, kPi);
        double x = 0.4;
        for (std::size_t k = 0; k < kGates; ++k) {
            range[k] = 0.075f + 0.15f * static_cast<float>(k);
            const bool rain = (k / 120) % 3 != 2;
            x += rain ? 0.015 : 0.0;
            zh[k] = rain ? 38.0f + 8.0f * static_cast<float>(std::sin(k / 17.0)) : 5.0f;
            zv[k] = zh[k] - 0.8f;
            rhohv[k] = rain ? 0.98f : 0.5f;
            snr[k] = rain ? 35.0f : 2.0f;
            const double v = rain ? x + noise(gen) : angle(gen);
            phidp[k] = static_cast<float>(v - 2 * kPi * std::floor(v / (2 * kPi) + 0.5));
        }
    }
    std::vector<float> zh, zv, phidp, rhohv, snr, range, ah, av, phidp_out, kdp_out;
    std::vector<std::int32_t> mask_out;
};

dp_proc_config configured(std::int32_t splines) {
    dp_proc_config c;
    dp_proc_init_config(&c);
    c.phase_amb = 2 * kPi;
    c.elevation = 0.01f;
    c.phi_config.phidp_alg = splines;
    c.phi_config.disp_phidp = 0.8f;
    c.atten_config.melting_layer = 3000.0f;
    c.atten_config.phase_amb = static_cast<float>(c.phase_amb);
    return c;
}

void report(benchmark::State& st, std::uint64_t allocs) {
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * kGates));
    st.counters["allocs"] =
        polprocbench::counting() ? static_cast<double>(allocs) / static_cast<double>(st.iterations()) : -1.0;
}

void BM_DriverRun(benchmark::State& st) {
    dp_proc_config c = configured(static_cast<std::int32_t>(st.range(0)));
    const bool atten = st.range(1) != 0;
    dp_proc* p = dp_proc_init(&c, kGates);
    Ray r;
    std::uint64_t allocs = 0;
    for (auto _ : st) {
        const std::uint64_t before = polprocbench::allocations();
        dp_proc_run(&c, p, kGates, nullptr, r.zh.data(), r.zv.data(), r.phidp.data(), r.rhohv.data(),
                    r.snr.data(), r.range.data(), atten ? r.ah.data() : nullptr,
                    atten ? r.av.data() : nullptr, r.phidp_out.data(), r.kdp_out.data(), r.mask_out.data());
        allocs += polprocbench::allocations() - before;
        benchmark::DoNotOptimize(r.ah.data());
    }
    report(st, allocs);
    dp_proc_uninit(p);
}

// The phase processing alone, as the driver calls it.
void BM_DriverReference(benchmark::State& st) {
    dp_proc_config c = configured(static_cast<std::int32_t>(st.range(0)));
    dp_phi_proc* s = dp_phi_proc_init(&c.phi_config, kGates);
    Ray r;
    std::vector<std::int32_t> proc(kGates, 1), kdp_mask(kGates);
    std::vector<float> smoothed(kGates), unfolded(kGates), kdp(kGates);
    for (auto _ : st) {
        dp_phi_proc_run(&c.phi_config, s, kGates, r.range.data(), proc.data(), r.snr.data(),
                        static_cast<float>(c.phase_amb), c.atten_config.phidp_0, r.rhohv.data(),
                        r.phidp.data(), smoothed.data(), unfolded.data(), kdp.data(), kdp_mask.data());
        benchmark::DoNotOptimize(kdp.data());
    }
    report(st, 0);
    dp_phi_proc_uninit(s);
}

BENCHMARK(BM_DriverRun)->ArgNames({"splines", "atten"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_DriverReference)->ArgName("splines")->Arg(0)->Arg(1);

} // namespace
