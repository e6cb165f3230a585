// Gates per second of the ray writer and readers beside memcpy of the same
// bytes, and of the co-readers beside the read calls they make, on rays of
// 1000 gates of several shapes.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "ray_compression.h"

namespace {

constexpr int kGates = 1000;

enum Shape { kEchoes, kNoZeros, kAllZeros, kScattered };

// kEchoes: a few echo regions with gaps of no data, as a weather ray has;
// kScattered: single and double zeros everywhere (no runs, most groups).
std::vector<std::uint16_t> ray_of(int shape) {
    std::mt19937 gen(1);
    std::vector<std::uint16_t> ray(kGates, 0);
    for (int i = 0; i < kGates; ++i) {
        const auto v = static_cast<std::uint16_t>(gen() | 1);
        switch (shape) {
        case kEchoes:
            ray[static_cast<std::size_t>(i)] = (i / 50) % 3 != 2 || i < 100 ? v : 0;
            break;
        case kNoZeros:
            ray[static_cast<std::size_t>(i)] = v;
            break;
        case kAllZeros:
            break;
        case kScattered:
            ray[static_cast<std::size_t>(i)] = gen() % 3 == 0 ? 0 : v;
            break;
        }
    }
    return ray;
}

void BM_Memcpy(benchmark::State& state) {
    const auto ray = ray_of(kNoZeros);
    std::vector<std::uint16_t> out(kGates);
    for (auto _ : state) {
        std::memcpy(out.data(), ray.data(), kGates * sizeof(std::uint16_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_Memcpy);

void BM_CompressWords(benchmark::State& state) {
    const auto ray = ray_of(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> out(kGates + 2);
    int len = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compress_words(ray.data(), kGates, out.data(), &len));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_CompressWords)->ArgName("shape")->DenseRange(kEchoes, kScattered);

void BM_UncompressWords(benchmark::State& state) {
    const auto ray = ray_of(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> packed(kGates + 2);
    int len = 0;
    compress_words(ray.data(), kGates, packed.data(), &len);
    std::vector<std::uint16_t> out(kGates);
    int used = 0;
    int produced = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(uncompress_words(packed.data(), len, &used, out.data(), kGates, &produced));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_UncompressWords)->ArgName("shape")->DenseRange(kEchoes, kScattered);

void BM_UncompressWordsSkip(benchmark::State& state) {
    const auto ray = ray_of(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> packed(kGates + 2);
    int len = 0;
    compress_words(ray.data(), kGates, packed.data(), &len);
    int used = 0;
    int expands = 0;
    for (auto _ : state) benchmark::DoNotOptimize(uncompress_words_skip(packed.data(), len, &used, &expands));
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_UncompressWordsSkip)->ArgName("shape")->DenseRange(kEchoes, kScattered);

const std::uint16_t* g_stream = nullptr;

int read_from_memory(void* dst, int bytes) {
    std::memcpy(dst, g_stream, static_cast<std::size_t>(bytes));
    g_stream += bytes / 2;
    return bytes;
}

void BM_UncompressCowords(benchmark::State& state) {
    const auto ray = ray_of(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> packed(kGates + 2);
    int len = 0;
    compress_words(ray.data(), kGates, packed.data(), &len);
    std::vector<std::uint16_t> out(kGates);
    int used = 0;
    int produced = 0;
    for (auto _ : state) {
        g_stream = packed.data();
        benchmark::DoNotOptimize(
            uncompress_cowords(read_from_memory, len, &used, out.data(), kGates, &produced));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_UncompressCowords)->ArgName("shape")->DenseRange(kEchoes, kScattered);

// The floor of the co-readers: the calls of the read function they make
// for the ray (a control word at a time, a literal group at once), made
// without decoding. The readers make them one after the other, each
// waiting for the word before it.
void BM_CowordsReads(benchmark::State& state) {
    const auto ray = ray_of(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> packed(kGates + 2);
    int len = 0;
    compress_words(ray.data(), kGates, packed.data(), &len);
    struct Call {
        int bytes;
        std::size_t at; // output word of a literal group; none for a control word
    };
    constexpr std::size_t kControl = kGates;
    std::vector<Call> calls;
    std::size_t o = 0;
    for (int i = 0; i < len;) {
        const std::uint16_t c = packed[static_cast<std::size_t>(i)];
        calls.push_back({2, kControl});
        if (c == 1) break;
        if (c & 0x8000) {
            const int n = c & 0x7FFF;
            calls.push_back({2 * n, o});
            o += static_cast<std::size_t>(n);
            i += 1 + n;
        } else {
            o += c;
            ++i;
        }
    }
    std::vector<std::uint16_t> out(kGates + 1);
    ray_read_fn read = read_from_memory;
    benchmark::DoNotOptimize(read);
    for (auto _ : state) {
        g_stream = packed.data();
        for (const Call& call : calls) read(out.data() + call.at, call.bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGates);
}
BENCHMARK(BM_CowordsReads)->ArgName("shape")->DenseRange(kEchoes, kScattered);

} // namespace
