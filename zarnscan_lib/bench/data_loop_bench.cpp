// The placement of one ray of six data types of 2000 bins into a sweep
// buffer, beside the processor read of the same ray and one copy of its
// bytes: the placement should stay within three times that.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "detail/sweep.hpp"
#include "dsp_io.h"
#include "rig_fixture.hpp"
#include "zarnscan.hpp"

namespace {

using scantest::rig;

constexpr int kBins = 2000;
constexpr int kRays = 360;

struct Bench {
    explicit Bench(int bits) {
        scantest::reset();
        rig().dsp.types =
            bits == 8 ? std::vector<int>{1, 2, 3, 4, 5, 7} : std::vector<int>{8, 9, 10, 11, 12, 15};
        rig().dsp.bins = kBins;
        rig().dsp.header_bytes = 8;
        rig().pedestal.az.mode = scantest::Axis::kVelocity;
        rig().pedestal.az.speed = 10; // a slot a ray
        task.set<int16_t>(782, kBins).set<int32_t>(308, 1);
        task.put<int16_t>(12 + 180, kRays).put<int16_t>(12 + 182, 0).put<int16_t>(12 + 184, kRays);
        state = scan->GetStatePointer();
        int offset = 0;
        for (int code : rig().dsp.types) {
            ingest_moment_info& t = state->Types[state->iTypeCount++];
            t.iType = static_cast<uint16_t>(code);
            t.iBits = bits;
            t.iCapacity = kRays * ((bits / 8) * kBins + 12);
            t.iBlockOffset = offset;
            offset += ((t.iCapacity + 76 + 4 * kRays) | 511) + 1;
        }
        buffer.assign(static_cast<std::size_t>(offset), 0);
        ray_bytes = static_cast<std::size_t>(6 * kBins * (bits / 8));
        copy.resize(ray_bytes);
    }
    // A new sweep once every slot is filled, and a short call log.
    void restart_when_full() {
        if (state->iRaysWritten < kRays && rig().calls.size() < 4 * kRays) return;
        zarnscan::detail::begin_sweep(task.header(), buffer.data(), state, 1, 0);
        rig().forget();
    }

    std::unique_ptr<ZarnScan> scan = std::make_unique<ZarnScan>();
    zarn_scan_state* state = nullptr;
    scantest::IngestBytes task;
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> copy;
    std::size_t ray_bytes = 0;
};

void BM_DataLoop(benchmark::State& s) {
    Bench b(static_cast<int>(s.range(0)));
    zarnscan::detail::begin_sweep(b.task.header(), b.buffer.data(), b.state, 1, 0);
    for (auto _ : s) {
        unsigned status = 1;
        b.scan->data_loop(b.buffer.data(), b.task.header(), b.state, &rig().dsp.info, &status);
        benchmark::DoNotOptimize(b.buffer.data());
        b.restart_when_full();
    }
}
BENCHMARK(BM_DataLoop)->Arg(8)->Arg(16);

void BM_ReadAndCopy(benchmark::State& s) {
    Bench b(static_cast<int>(s.range(0)));
    const int words = 4 + 6 * kBins;
    for (auto _ : s) {
        int got = 0;
        dsp_read(&rig().dsp.info, b.state->RawRay, words, &got);
        std::memcpy(b.copy.data(), b.state->RawRay + 4, b.ray_bytes);
        benchmark::DoNotOptimize(b.copy.data());
        b.restart_when_full();
    }
}
BENCHMARK(BM_ReadAndCopy)->Arg(8)->Arg(16);

} // namespace
