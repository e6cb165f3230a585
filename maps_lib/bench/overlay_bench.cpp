// The overlay reader against a plain loop that reads the same file with
// fgets and converts the same numbers with std::from_chars (goal: at most
// twice its time), and the inventory of 20 files (time and bytes copied).
// The files (about 25 MB) live in a folder under TMPDIR, removed at exit.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "zaredir.h"

namespace {

int quiet(std::uint32_t, std::uint32_t, va_list*) {
    return 0;
}

struct Folder {
    std::string path;
    ~Folder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

const std::string& directory() {
    static Folder folder;
    std::string& dir = folder.path;
    if (dir.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "overlay_bench.XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl + "/";
        ::setenv("ZARN_OVERLAY", dir.c_str(), 1);
        qor_establish_opt(quiet, "overlay_bench", 0);
        // A million line points in degrees, as a coast line file holds them.
        std::FILE* f = std::fopen((dir + "big.ovr").c_str(), "w");
        std::fputs("PROJECTION LATLON\nLAYER coast\n", f);
        for (int i = 0; i < 1000000; ++i)
            std::fprintf(f, "POINT %.6f %.6f\n", 10 + i * 1e-6, 50 + (i % 977) * 1e-4);
        std::fclose(f);
        std::filesystem::create_directory(dir + "twenty");
        for (int n = 0; n < 20; ++n) {
            f = std::fopen((dir + "twenty/f" + std::to_string(n) + ".ovr").c_str(), "w");
            std::fprintf(f, "LAYER l%d\n;comment\n", n % 5);
            for (int i = 0; i < 5000; ++i) std::fprintf(f, "%d %d\n", i % 300 - 150, i % 200 - 100);
            for (int i = 0; i < 50; ++i) std::fprintf(f, "TEXT %d 0 town%d\n", i, i);
            std::fclose(f);
        }
    }
    return dir;
}

void BM_LoadOverlayFile(benchmark::State& state) {
    const std::string path = directory() + "big.ovr";
    static overlay_inventory image;
    for (auto _ : state) {
        std::memset(&image, 0, sizeof image);
        overlay_file_header8 header{};
        void* heap = nullptr;
        std::int32_t bytes = 0, line = 0;
        if (LoadOverlayFile(path.c_str(), &image.layers, &header, &heap, &bytes, &line) != 1) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(heap);
        std::free(heap);
    }
}
BENCHMARK(BM_LoadOverlayFile)->Unit(benchmark::kMillisecond);

// The floor: the same lines and numbers without any overlay work.
void BM_FgetsFromChars(benchmark::State& state) {
    const std::string path = directory() + "big.ovr";
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "r");
        char line[160];
        double sum = 0;
        while (std::fgets(line, sizeof line, f) != nullptr) {
            const char* p = std::strchr(line, ' ');
            const char* end = line + std::strlen(line);
            for (int k = 0; k < 2 && p != nullptr; ++k) {
                double v = 0;
                auto r = std::from_chars(p + 1, end, v);
                sum += v;
                p = r.ptr < end && *r.ptr == ' ' ? r.ptr : nullptr;
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FgetsFromChars)->Unit(benchmark::kMillisecond);

void BM_LoadOverlayInventory(benchmark::State& state) {
    const std::string dir = directory() + "twenty/";
    ::setenv("ZARN_OVERLAY", dir.c_str(), 1);
    // The image takes 8 bytes more than the fixed part.
    alignas(8) static unsigned char raw[OVERLAY_IMAGE_BYTES];
    auto& image = *reinterpret_cast<overlay_inventory*>(raw);
    std::int64_t copied = 0;
    for (auto _ : state) {
        void* heap = nullptr;
        LoadOverlayInventory(&image, &heap, 0);
        copied += image.heap_bytes;
        std::free(heap);
    }
    ::setenv("ZARN_OVERLAY", directory().c_str(), 1);
    state.counters["heap_bytes"] = image.heap_bytes;
    state.SetBytesProcessed(copied);
}
BENCHMARK(BM_LoadOverlayInventory)->Unit(benchmark::kMillisecond);

} // namespace
