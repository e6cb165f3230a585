// Words per second of packing and unpacking rays through the buffer
// backend of the word record stream, on dense, sparse and random rays of
// 1000 words, beside memcpy of the same words (goal: within 4 times); and
// the widening of an 8-bit block of 360 rays of 1000 bins to 16 bits beside
// memcpy of the widened bytes (goal: within 4 times).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "rawscan_io.h"

namespace {

constexpr int kBins = 1000;
constexpr int kRays = 360;

enum Kind { kDense, kSparse, kRandom };

std::vector<std::int16_t> make_ray(int kind) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> word(1, 32767), coin(0, 9);
    std::vector<std::int16_t> ray(kBins);
    for (int i = 0; i < kBins; ++i) {
        switch (kind) {
        case kDense:
            ray[i] = static_cast<std::int16_t>(word(gen));
            break;
        case kSparse: // echoes in a few runs, zeros between them
            ray[i] = (i / 50) % 5 == 0 ? static_cast<std::int16_t>(word(gen)) : 0;
            break;
        default:
            ray[i] = coin(gen) < 5 ? 0 : static_cast<std::int16_t>(word(gen));
            break;
        }
    }
    return ray;
}

// Enough records for one sweep of rays.
std::vector<std::int16_t> records() {
    return std::vector<std::int16_t>(static_cast<std::size_t>(kRays) * (kBins + 64) / 3066 * 3072 + 2 * 3072);
}

void BM_Pack(benchmark::State& state) {
    const auto ray = make_ray(static_cast<int>(state.range(0)));
    auto buf = records();
    for (auto _ : state) {
        i16stream* s = i16stream_new_bufrecord(buf.data(), buf.size(), 2);
        for (int r = 0; r < kRays; ++r) benchmark::DoNotOptimize(i16stream_pack(s, ray.data(), kBins));
        i16stream_finish_record(s);
        i16stream_delete(s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRays * kBins);
}

void BM_Unpack(benchmark::State& state) {
    const auto ray = make_ray(static_cast<int>(state.range(0)));
    auto buf = records();
    i16stream* w = i16stream_new_bufrecord(buf.data(), buf.size(), 2);
    for (int r = 0; r < kRays; ++r) i16stream_pack(w, ray.data(), kBins);
    i16stream_finish_record(w);
    i16stream_delete(w);
    std::vector<std::int16_t> out(kBins);
    for (auto _ : state) {
        i16stream* s = i16stream_new_bufrecord(buf.data(), buf.size(), 2);
        for (int r = 0; r < kRays; ++r) benchmark::DoNotOptimize(i16stream_unpack(s, out.data(), kBins));
        i16stream_delete(s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRays * kBins);
}

void BM_MemcpyWords(benchmark::State& state) {
    const auto ray = make_ray(kDense);
    auto buf = records();
    for (auto _ : state) {
        std::int16_t* to = buf.data();
        for (int r = 0; r < kRays; ++r, to += kBins)
            std::memcpy(to, ray.data(), sizeof(std::int16_t) * kBins);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRays * kBins);
}

// An 8-bit block (reflectivity, code 2, or velocity, code 3) and the task
// header around it.
struct Block8 {
    std::vector<unsigned char> data;
    std::vector<unsigned char> ingest = std::vector<unsigned char>(4884);
    explicit Block8(std::int16_t code) {
        const std::size_t table = 76 + 4 * kRays;
        const std::size_t ray = 12 + kBins;
        data.assign(table + kRays * ray, 0);
        const std::int32_t bytes = static_cast<std::int32_t>(data.size());
        const std::int16_t rays = kRays, bits = 8;
        std::memcpy(&data[4], &bytes, 4);
        std::memcpy(&data[30], &rays, 2);
        std::memcpy(&data[32], &rays, 2);
        std::memcpy(&data[36], &bits, 2);
        std::memcpy(&data[38], &code, 2);
        std::mt19937 gen(3);
        for (int r = 0; r < kRays; ++r) {
            const std::int32_t p = static_cast<std::int32_t>(1 + r * ray);
            std::memcpy(&data[76 + 4 * r], &p, 4);
            unsigned char* at = &data[table + r * ray];
            const std::int16_t bins = kBins;
            std::memcpy(at + 8, &bins, 2);
            for (int b = 0; b < kBins; ++b) at[12 + b] = static_cast<unsigned char>(gen());
        }
        const std::int32_t prf = 1000, wavelength = 530;
        std::memcpy(&ingest[760], &prf, 4);
        std::memcpy(&ingest[1744], &wavelength, 4);
    }
};

void BM_IngestTo16Bit(benchmark::State& state) {
    Block8 block(static_cast<std::int16_t>(state.range(0)));
    for (auto _ : state) {
        void* wide = ingest_to_16bit(block.data.data(), block.ingest.data());
        benchmark::DoNotOptimize(wide);
        std::free(wide);
    }
    state.SetBytesProcessed(state.iterations() * (76 + 4 * kRays + kRays * (12 + 2 * kBins)));
}

void BM_MemcpyWidenedBytes(benchmark::State& state) {
    const std::size_t bytes = 76 + 4 * kRays + kRays * (12 + 2 * kBins);
    std::vector<unsigned char> from(bytes, 1);
    for (auto _ : state) {
        auto* to = static_cast<unsigned char*>(std::malloc(bytes));
        std::memcpy(to, from.data(), bytes);
        benchmark::DoNotOptimize(to);
        std::free(to);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

BENCHMARK(BM_Pack)->ArgName("dense0_sparse1_random2")->DenseRange(0, 2);
BENCHMARK(BM_Unpack)->ArgName("dense0_sparse1_random2")->DenseRange(0, 2);
BENCHMARK(BM_MemcpyWords);
// Reflectivity widens along a straight line; velocity, scaled by the
// Nyquist velocity, through the table of its codes.
BENCHMARK(BM_IngestTo16Bit)->ArgName("code")->Arg(2)->Arg(3);
BENCHMARK(BM_MemcpyWidenedBytes);
