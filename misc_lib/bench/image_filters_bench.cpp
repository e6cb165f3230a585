// The filters and level lookups beside plain references in the same run:
// the separable byte filter against a direct loop over the whole 9 x 9
// window (goal: 3 times faster), the velocity filter against the byte
// filter (goal: at most twice as slow), and levelize_8bit against a plain
// table-lookup loop (goal: at most 1.5 times as slow).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "data_maps.h"
#include "image_filters.h"

namespace {

constexpr int kSide = 1000;
constexpr int kWidth = 9;
// Pixels at or above this are copied through and take no part in their neighbours' sums.
constexpr int kThreshold = 250;
// In 256ths: 128 asks that more than half of the window's counted weight lies on nonzero pixels.
constexpr int kFraction = 128;

// The input picture, the window and the buffers a filter run needs. The work area has 48 bytes for
// each pixel of a row.
struct Scene {
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> work;
    std::vector<std::int32_t> k;
    Scene() : in(kSide * kSide), out(kSide * kSide), work(kSide * 48), k(kWidth) {
        // The fixed seed gives the same picture on every run, so timings can be compared between
        // runs.
        std::mt19937 gen(1);
        for (auto& v : in) {
            const unsigned r = gen() % 100;
            // Of 100 pixels about 20 are 0, 3 are 252, which is over the threshold, and 77 lie in
            // 1 to 249. All three paths of the filter are thus exercised.
            v = static_cast<std::uint8_t>(r < 20 ? 0 : r < 23 ? 252 : 1 + gen() % 249);
        }
        std::int32_t len = 0;
        make_triangular_window(kWidth, kWidth, &len, k.data());
    }
};

// Built once, at first use. The benchmarks take copies, so one may alter its input without
// changing what the others measure.
const Scene& scene() {
    static const Scene s;
    return s;
}

void BM_TwoDimByteFilter(benchmark::State& state) {
    Scene s = scene();
    for (auto _ : state) {
        // The same weights serve for both directions, which makes the window the product of two
        // one-dimensional ones.
        two_dim_byte_filter(kSide, kSide, 1, kWidth, kWidth, s.k.data(), s.k.data(), kThreshold, s.in.data(),
                            s.out.data(), s.work.data(), kSide, kFraction);
        benchmark::DoNotOptimize(s.out.data());
    }
    // Counts pixels, as the reference and the velocity benchmark do, so the rates can be set side
    // by side.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TwoDimByteFilter)->Unit(benchmark::kMillisecond);

// The same three sums formed over the whole window for every pixel.
void BM_DirectWindowReference(benchmark::State& state) {
    Scene s = scene();
    const int h = kWidth / 2;
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const std::uint8_t own = s.in[static_cast<std::size_t>(y * kSide + x)];
                if (own >= kThreshold) {
                    s.out[static_cast<std::size_t>(y * kSide + x)] = own;
                    continue;
                }
                std::int64_t sum = 0, w = 0, z = 0;
                for (int q = -h; q <= h; ++q) {
                    // The window is cut at the picture's edge, not padded: the corner pixel sums 5
                    // x 5 places instead of 81. The places left out add to neither weight.
                    if (y + q < 0 || y + q >= kSide) continue;
                    for (int p = -h; p <= h; ++p) {
                        if (x + p < 0 || x + p >= kSide) continue;
                        const std::uint8_t v = s.in[static_cast<std::size_t>((y + q) * kSide + x + p)];
                        // Widened before multiplying, so the product of the two weights is formed
                        // in 64 bits.
                        const std::int64_t k = std::int64_t{s.k[static_cast<std::size_t>(q + h)]} *
                                               s.k[static_cast<std::size_t>(p + h)];
                        if (v >= kThreshold) continue;
                        // Zeros add their weight to z alone. They do not pull the average down,
                        // but they can make the pixel fail the test below.
                        if (v == 0) {
                            z += k;
                        } else {
                            sum += k * v;
                            w += k;
                        }
                    }
                }
                // With w = 60 and z = 40 the limit is (100 * 128) >> 8 = 50 and the pixel passes;
                // with 50 and 50 the limit is again 50 and it fails, since w must be greater.
                const bool ok = w != 0 && w > (((z + w) * kFraction) >> 8);
                // Adding w / 2 rounds to nearest: sum 7 over weight 2 gives 4. A pixel that passes
                // is at least 1, because 0 is the result of one that fails.
                s.out[static_cast<std::size_t>(y * kSide + x)] =
                    static_cast<std::uint8_t>(ok ? std::max<std::int64_t>(1, (sum + w / 2) / w) : 0);
            }
        }
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_DirectWindowReference)->Unit(benchmark::kMillisecond);

void BM_TwoDimVelFilter(benchmark::State& state) {
    Scene s = scene();
    // The other pixels are at most 249, so this changes just those drawn as 252, and only in this
    // benchmark's copy.
    for (auto& v : s.in) v = v == 252 ? 255 : v; // 255 is the velocity images' special value
    for (auto _ : state) {
        two_dim_vel_filter(kSide, kSide, 1, kWidth, kWidth, s.k.data(), s.k.data(), s.in.data(), s.out.data(),
                           s.work.data(), kSide, kFraction);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TwoDimVelFilter)->Unit(benchmark::kMillisecond);

// A mebibyte of random bytes and a map that folds 256 values into 16 levels: 200 becomes 200 / 16
// = 12. The fixed seed gives both benchmarks below equal data, though each builds its own.
struct Levels {
    std::vector<std::uint8_t> data;
    std::vector<std::int32_t> map;
    std::vector<std::uint8_t> out;
    Levels() : data(1 << 20), map(256), out(1 << 20) {
        std::mt19937 gen(2);
        for (auto& v : data) v = static_cast<std::uint8_t>(gen());
        for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = i / 16;
    }
};

void BM_Levelize8bit(benchmark::State& state) {
    Levels l;
    for (auto _ : state) {
        levelize_8bit(l.data.data(), static_cast<std::int32_t>(l.data.size()), l.map.data(), 8, l.out.data());
        benchmark::DoNotOptimize(l.out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(l.data.size()));
}
BENCHMARK(BM_Levelize8bit);

// Does the lookup one byte at a time. A byte cannot exceed 255, so it always falls within the
// map's 256 entries and needs no range check.
void BM_TableLookupReference(benchmark::State& state) {
    Levels l;
    for (auto _ : state) {
        for (std::size_t i = 0; i < l.data.size(); ++i)
            l.out[i] = static_cast<std::uint8_t>(l.map[l.data[i]]);
        benchmark::DoNotOptimize(l.out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(l.data.size()));
}
BENCHMARK(BM_TableLookupReference);

} // namespace
