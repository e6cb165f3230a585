// The RAW writer over mapped ingest files of 20 sweeps and 10 types, side
// by side with compress_words alone over the same rays (the goal: the
// writer at most 1.5 times that), and with the floor of coding and writing
// whole: the same rays coded and their words written as the writer writes
// a file (a temporary file in large batches, flushed, renamed over the
// last one, the directory flushed, then the last one let go on a thread
// of its own; every 3 MiB started on its way to disk), which shows what
// the file system adds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "data_types.h"
#include "dsp_lib.h"
#include "mapped_files.h"
#include "product_files.h"
#include "ray_compression.h"
#include "raw_writer.h"
#include "scratch_directory.hpp"

namespace {

constexpr int kSweeps = 20, kSlots = 360, kBins = 500;
constexpr int kTypes[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11};

struct Fixture {
    misc_bench::ScratchDirectory scratch{"raw_writer_bench"};
    std::string dir = scratch.path();
    std::string base;
    std::vector<std::vector<std::uint16_t>> rays; // header and bins, as words
    Fixture() {
        base = dir + "/B";
        std::mt19937 rng(20);
        for (int s = 1; s <= kSweeps; ++s)
            for (int t : kTypes) {
                const int b = idata_resolution(t) / 8;
                const int len = 12 + kBins * b;
                std::vector<unsigned char> file(76 + 4 * kSlots);
                for (int r = 0; r < kSlots; ++r) {
                    const std::int32_t e = 1 + r * len;
                    std::memcpy(file.data() + 76 + 4 * r, &e, 4);
                    std::vector<std::uint16_t> ray(static_cast<std::size_t>(len / 2));
                    ray[4] = kBins;
                    for (std::size_t i = 6; i < ray.size(); ++i)
                        ray[i] = rng() % 4 == 0 ? 0 : static_cast<std::uint16_t>(rng());
                    const auto* p = reinterpret_cast<const unsigned char*>(ray.data());
                    file.insert(file.end(), p, p + len);
                    rays.push_back(std::move(ray));
                }
                const std::uint32_t bytes = static_cast<std::uint32_t>(file.size());
                const std::uint16_t id = 24, slots = kSlots, bits = static_cast<std::uint16_t>(8 * b),
                                    type = static_cast<std::uint16_t>(t);
                std::memcpy(file.data(), &id, 2);
                std::memcpy(file.data() + 4, &bytes, 4);
                std::memcpy(file.data() + 30, &slots, 2);
                std::memcpy(file.data() + 36, &bits, 2);
                std::memcpy(file.data() + 38, &type, 2);
                std::ofstream(base + sIngestEnd(t, s), std::ios::binary)
                    .write(reinterpret_cast<const char*>(file.data()),
                           static_cast<std::streamsize>(file.size()));
            }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RawFromIngest(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string raw = f.dir + "/out.raw";
    std::vector<std::uint8_t> sweeps(kSweeps, 1);
    // Ingest files mapped, as a product program maps them: not read whole.
    mapmmap(1);
    for (auto _ : state) {
        ingest_header ingest{};
        dsp_data_mask mask{};
        for (int t : kTypes) DspMaskSet(&mask, t);
        std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
        const std::int16_t n = kSweeps, slots = kSlots;
        std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 1430, &n, 2);
        std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 196, &slots, 2);
        product_hdr product{};
        if (RawFromIngest(raw.c_str(), f.base.c_str(), &product, &ingest, sweeps.data(), "bench", 0) != 1)
            state.SkipWithError("not written");
    }
    mapmmap(0);
}
// The process's CPU time: the writer lets a replaced file go on a thread of
// its own, whose work counts too.
BENCHMARK(BM_RawFromIngest)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_CompressWordsAlone(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<std::uint16_t> out(RAY_MAX_WORDS + 2);
    for (auto _ : state) {
        int len = 0;
        for (const auto& ray : f.rays)
            compress_words(ray.data(), static_cast<int>(ray.size()), out.data(), &len);
        benchmark::DoNotOptimize(len);
    }
}
BENCHMARK(BM_CompressWordsAlone)->Unit(benchmark::kMillisecond);

void BM_CompressAndWriteAlone(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.dir + "/alone.raw", temporary = f.dir + "/.alone.raw.part";
    constexpr std::size_t kBatchWords = 3 << 18; // 1.5 MiB
    std::vector<std::uint16_t> batch(kBatchWords + RAY_MAX_WORDS + 2);
    for (auto _ : state) {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool good = fd >= 0;
        off_t at = 0, unstarted = 0;
        std::size_t used = 0;
        const auto write_batch = [&] {
            const std::size_t bytes = 2 * used;
            good = good && pwrite(fd, batch.data(), bytes, at) == static_cast<ssize_t>(bytes);
            at += static_cast<off_t>(bytes);
            used = 0;
            // Started on its way to disk every 3 MiB, as the writer does.
            if (at - unstarted >= off_t{3} << 20) {
                sync_file_range(fd, unstarted, at - unstarted, SYNC_FILE_RANGE_WRITE);
                unstarted = at;
            }
        };
        for (const auto& ray : f.rays) {
            int len = 0;
            compress_words(ray.data(), static_cast<int>(ray.size()), batch.data() + used, &len);
            used += static_cast<std::size_t>(len);
            if (used >= kBatchWords) write_batch();
        }
        write_batch();
        good = good && fsync(fd) == 0;
        good = close(fd) == 0 && good;
        // The last file held across the rename and let go on a thread once
        // the directory is flushed, as the writer does.
        const int replaced = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        good = good && rename(temporary.c_str(), path.c_str()) == 0;
        const int dir = open(f.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        good = good && dir >= 0 && fsync(dir) == 0;
        if (dir >= 0) close(dir);
        if (replaced >= 0) std::thread([replaced] { close(replaced); }).detach();
        if (!good) state.SkipWithError("not written");
    }
}
BENCHMARK(BM_CompressAndWriteAlone)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
