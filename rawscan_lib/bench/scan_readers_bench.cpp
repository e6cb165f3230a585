// The readers on a synthetic volume (20 sweeps of 360 rays of 1000 bins, 6
// moments; 8 or 16 bits): rawscan_new_from_raw2, with and without widening,
// beside the floor of the same work, reading the file's bytes and unpacking
// every ray into a scratch buffer (goal: within 2 times); and
// rawscan_new_from_ingest of the same volume as ingest files beside reading
// those files' bytes (goal: within 2 times), and beside reading them into
// fresh memory that keeps them all, which the system clears as it is first
// written. Releasing the scan is not timed.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include "rawscan_io.h"

namespace {

constexpr int kSweeps = 20;
constexpr int kRays = 360;
constexpr int kBins = 1000;
constexpr int kTypes[6] = {1, 4, 9, 11, 12, 14}; // dBT dBZ V W ZDR RhoHV (codes 8-bit 1 2 3 4 5 19)
constexpr int kCodes8[6] = {1, 2, 3, 4, 5, 19};
constexpr int kCodes16[6] = {8, 9, 10, 11, 12, 20};
constexpr std::size_t kRecord = 6144;

template <class T>
void put(unsigned char* b, std::size_t at, T v) {
    std::memcpy(b + at, &v, sizeof v);
}

std::vector<unsigned char> ingest_header(int bits) {
    std::vector<unsigned char> h(4884, 0);
    put<std::int16_t>(h.data(), 0, 23);
    put<std::int32_t>(h.data(), 4, 4884);
    put<std::int16_t>(h.data(), 94, kSweeps);
    put<std::uint16_t>(h.data(), 106, 2024);
    put<std::uint16_t>(h.data(), 108, 5);
    put<std::uint16_t>(h.data(), 110, 17);
    std::uint32_t mask[6] = {};
    for (int k = 0; k < 6; ++k) {
        const int c = bits == 8 ? kCodes8[k] : kCodes16[k];
        if (c < 32)
            mask[0] |= 1u << c;
        else
            mask[c / 32 + 1] |= 1u << (c % 32);
    }
    std::memcpy(&h[628], mask, sizeof mask);
    put<std::int32_t>(h.data(), 760, 1000);
    put<std::int16_t>(h.data(), 1274, kBins);
    put<std::int32_t>(h.data(), 1280, 25000);
    put<std::uint16_t>(h.data(), 1424, 4);
    put<std::int16_t>(h.data(), 1426, 1000);
    put<std::int16_t>(h.data(), 1430, kSweeps);
    put<std::int32_t>(h.data(), 1744, 533);
    std::memcpy(&h[2068], "BENCH       ", 12);
    return h;
}

// One ingest data file: header, ray table and rays of noisy echoes.
std::vector<unsigned char> data_file(int s, int k, int bits) {
    const std::size_t bytes = bits / 8;
    const std::size_t ray = 12 + kBins * bytes;
    std::vector<unsigned char> d(76 + 4 * kRays + kRays * ray, 0);
    put<std::int16_t>(d.data(), 0, 24);
    put<std::int32_t>(d.data(), 4, static_cast<std::int32_t>(d.size()));
    put<std::uint16_t>(d.data(), 22, 17);
    put<std::uint16_t>(d.data(), 18, 2024);
    put<std::uint16_t>(d.data(), 20, 5);
    put<std::int16_t>(d.data(), 24, static_cast<std::int16_t>(s + 1));
    put<std::int16_t>(d.data(), 26, kRays);
    put<std::int16_t>(d.data(), 30, kRays);
    put<std::int16_t>(d.data(), 32, kRays);
    put<std::int16_t>(d.data(), 36, static_cast<std::int16_t>(bits));
    put<std::uint16_t>(d.data(), 38, static_cast<std::uint16_t>(bits == 8 ? kCodes8[k] : kCodes16[k]));
    std::uint32_t x = 12345u + static_cast<std::uint32_t>(s * 7 + k);
    for (int j = 0; j < kRays; ++j) {
        put<std::int32_t>(d.data(), 76 + 4 * j, static_cast<std::int32_t>(j * ray + 1));
        unsigned char* r = d.data() + 76 + 4 * kRays + j * ray;
        put<std::uint16_t>(r, 0, static_cast<std::uint16_t>(j * 182));
        put<std::uint16_t>(r, 4, static_cast<std::uint16_t>(j * 182 + 181));
        put<std::int16_t>(r, 8, kBins);
        for (int b = 0; b < kBins; ++b) {
            x = x * 1103515245u + 12345u;
            const unsigned v = b < 150 || (b / 100) % 3 == 0 ? 0u : (x >> 16) | 1u; // echoes with gaps
            if (bits == 8)
                r[12 + b] = static_cast<unsigned char>(v);
            else
                put<std::uint16_t>(r, 12 + 2 * b, static_cast<std::uint16_t>(v));
        }
    }
    return d;
}

struct Volume {
    std::string dir;
    std::string raw;
    std::vector<std::string> ingest; // header file, then per sweep the six data files
    explicit Volume(int bits) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rawscan-bench-XXXXXX";
        dir = ::mkdtemp(templ.data());
        raw = dir + "/vol.RAW";
        ingest.push_back(dir + "/vol.");
        const auto h = ingest_header(bits);
        std::FILE* f = std::fopen(ingest[0].c_str(), "wb");
        std::fwrite(h.data(), 1, h.size(), f);
        std::fclose(f);
        std::FILE* out = std::fopen(raw.c_str(), "wb+");
        std::vector<unsigned char> rec0(kRecord, 0), rec1(kRecord, 0);
        put<std::int16_t>(rec0.data(), 0, 27);
        put<std::int16_t>(rec0.data(), 24, 15);
        std::memcpy(rec1.data(), h.data(), h.size());
        std::fwrite(rec0.data(), 1, kRecord, out);
        std::fwrite(rec1.data(), 1, kRecord, out);
        i16stream* s = i16stream_new_frecord(out, 2);
        for (int q = 0; q < kSweeps; ++q) {
            std::vector<std::vector<unsigned char>> files;
            for (int k = 0; k < 6; ++k) {
                files.push_back(data_file(q, k, bits));
                char name[32];
                std::snprintf(name, sizeof name, "/vol.%02d%s", q + 1, raw_data_suffix(kTypes[k], bits / 8));
                ingest.push_back(dir + name);
                std::FILE* df = std::fopen(ingest.back().c_str(), "wb");
                std::fwrite(files.back().data(), 1, files.back().size(), df);
                std::fclose(df);
            }
            raw_prod_bhdr bh{0, static_cast<std::int16_t>(q + 1), 0, 0, {0, 0}};
            i16stream_set_bhdr(s, &bh);
            for (const auto& d : files)
                i16stream_write(s, reinterpret_cast<const std::int16_t*>(d.data()), 38);
            const std::size_t ray = 12 + kBins * (bits / 8);
            std::vector<std::int16_t> words(ray / 2);
            for (int j = 0; j < kRays; ++j)
                for (const auto& d : files) {
                    std::memcpy(words.data(), d.data() + 76 + 4 * kRays + j * ray, ray);
                    i16stream_pack(s, words.data(), static_cast<int>(words.size()));
                }
            i16stream_finish_record(s);
        }
        i16stream_delete(s);
        std::fclose(out);
    }
    ~Volume() {
        for (const auto& n : ingest) ::unlink(n.c_str());
        ::unlink(raw.c_str());
        ::rmdir(dir.c_str());
    }
};

Volume& volume(int bits) {
    static Volume v8(8), v16(16);
    return bits == 8 ? v8 : v16;
}

struct OneFile {
    const std::string* path;
    bool handed = false;
};
std::FILE* one_input(void* ctx) {
    auto* o = static_cast<OneFile*>(ctx);
    if (o->handed) return nullptr;
    o->handed = true;
    return std::fopen(o->path->c_str(), "r");
}

void BM_ReadRaw(benchmark::State& state) {
    Volume& v = volume(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        OneFile in{&v.raw};
        rawscan* scan = rawscan_new_from_raw2(&in, one_input, nullptr, static_cast<int>(state.range(1)));
        if (scan == nullptr || rawscan_get_sweeps_count(scan) != kSweeps) state.SkipWithError("read failed");
        state.PauseTiming(); // releasing the scan is no part of reading
        rawscan_delete(scan);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadRaw)->ArgsProduct({{8, 16}, {0, 1}})->Unit(benchmark::kMillisecond);

// The floor: the file's bytes read and every ray unpacked.
void BM_ReadRawFloor(benchmark::State& state) {
    Volume& v = volume(static_cast<int>(state.range(0)));
    std::vector<std::int16_t> scratch(8174), headers(38);
    for (auto _ : state) {
        std::FILE* f = std::fopen(v.raw.c_str(), "r");
        std::vector<unsigned char> first(2 * kRecord);
        benchmark::DoNotOptimize(std::fread(first.data(), 1, first.size(), f));
        i16stream* s = i16stream_new_frecord(f, 2);
        for (int q = 0; q < kSweeps; ++q) {
            for (int k = 0; k < 6; ++k) i16stream_read(s, headers.data(), 38);
            for (int j = 0; j < kRays * 6; ++j)
                benchmark::DoNotOptimize(i16stream_unpack(s, scratch.data(), 8174));
            i16stream_next_record(s);
        }
        i16stream_delete(s);
        std::fclose(f);
    }
}
BENCHMARK(BM_ReadRawFloor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

FILE* ingest_input(void* ctx, int type, int, int sweep, int task) {
    auto* v = static_cast<Volume*>(ctx);
    if (task != 0) return nullptr;
    std::size_t i = 0;
    if (type != 0) {
        int k = 0;
        while (k < 6 && kTypes[k] != type) ++k;
        i = 1 + static_cast<std::size_t>(sweep) * 6 + static_cast<std::size_t>(k);
    }
    return std::fopen(v->ingest[i].c_str(), "r");
}

void BM_ReadIngest(benchmark::State& state) {
    Volume& v = volume(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rawscan* scan = rawscan_new_from_ingest(&v, ingest_input, nullptr);
        if (scan == nullptr || rawscan_get_sweeps_count(scan) != kSweeps) state.SkipWithError("read failed");
        state.PauseTiming(); // releasing the scan is no part of reading
        rawscan_delete(scan);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadIngest)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_ReadIngestFloor(benchmark::State& state) {
    Volume& v = volume(static_cast<int>(state.range(0)));
    std::vector<unsigned char> buffer(4 << 20);
    for (auto _ : state)
        for (const auto& name : v.ingest) {
            std::FILE* f = std::fopen(name.c_str(), "r");
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        }
}
BENCHMARK(BM_ReadIngestFloor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// What keeping the bytes costs: the same files read into memory made for
// them all at once, in huge pages where it spans whole ones, each file at
// a 64-byte step, as a scan holds them; fresh memory is cleared by the
// system as it is first written. Releasing it is not timed.
void BM_ReadIngestFresh(benchmark::State& state) {
    Volume& v = volume(static_cast<int>(state.range(0)));
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (const auto& name : v.ingest) {
        std::FILE* f = std::fopen(name.c_str(), "r");
        std::fseek(f, 0, SEEK_END);
        sizes.push_back(static_cast<std::size_t>(std::ftell(f)) + 1);
        std::fclose(f);
        total += (sizes.back() + 63) & ~std::size_t{63};
    }
    total = (total + kHuge - 1) / kHuge * kHuge;
    for (auto _ : state) {
        void* memory = nullptr;
        if (posix_memalign(&memory, kHuge, total) != 0) {
            state.SkipWithError("no memory");
            break;
        }
        ::madvise(memory, total, MADV_HUGEPAGE);
        auto* at = static_cast<unsigned char*>(memory);
        for (std::size_t i = 0; i < v.ingest.size(); ++i) {
            std::FILE* f = std::fopen(v.ingest[i].c_str(), "r");
            benchmark::DoNotOptimize(std::fread(at, 1, sizes[i], f));
            std::fclose(f);
            at += (sizes[i] + 63) & ~std::size_t{63};
        }
        state.PauseTiming();
        std::free(memory);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadIngestFresh)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// rawscan_save_raw of the same volume (read once), modes 0 and 1, stored
// and converted paths, beside reading the written file with
// rawscan_new_from_raw2 (goal: writing within 2 times reading; a
// per-sweep save within 1.5 times reading its files). Each save writes
// new files: the last one's are removed untimed (truncating them in the
// save would wait for the system to finish writing them to the disk,
// which a file system may start when a file cut to nothing is closed).
std::FILE* bench_output(void* ctx, int, int, int number) {
    const auto* dir = static_cast<const std::string*>(ctx);
    return std::fopen((*dir + "/out_" + std::to_string(number < 0 ? 0 : number)).c_str(), "w");
}

rawscan* read_volume(int bits) {
    OneFile in{&volume(bits).raw};
    return rawscan_new_from_raw2(&in, one_input, nullptr, 0);
}

void BM_SaveRaw(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    static rawscan* scans[2] = {read_volume(8), read_volume(16)};
    rawscan* scan = scans[bits == 8 ? 0 : 1];
    const std::string dir = volume(bits).dir;
    const auto remove_outputs = [&] {
        for (int i = 0; i <= kSweeps; ++i) ::unlink((dir + "/out_" + std::to_string(i)).c_str());
    };
    for (auto _ : state) {
        state.PauseTiming();
        remove_outputs();
        state.ResumeTiming();
        if (rawscan_save_raw(scan, const_cast<std::string*>(&dir), "BENCH", static_cast<int>(state.range(1)),
                             state.range(2) == 8 ? BITS_8 : BITS_16, nullptr, bench_output) != 0)
            state.SkipWithError("write failed");
    }
    remove_outputs();
}
// bits of the moments read, mode, bits written (equal: the stored path in
// the second build, converted in this one, whose read scales carry
// threshold texts)
BENCHMARK(BM_SaveRaw)
    ->Args({8, 0, 8})
    ->Args({16, 0, 16})
    ->Args({8, 1, 8})
    ->Args({8, 0, 16})
    ->Args({16, 0, 8})
    ->Unit(benchmark::kMillisecond);

// The reference of a save: reading what it wrote with
// rawscan_new_from_raw2, the files of a per-sweep save (mode 1) one after
// another into one scan.
std::FILE* saved_output(void* ctx, int, int, int number) {
    const auto* dir = static_cast<const std::string*>(ctx);
    return std::fopen((*dir + "/saved_" + std::to_string(number < 0 ? 0 : number)).c_str(), "w");
}
struct SavedFiles {
    const std::string* dir;
    int next;
    int last;
};
std::FILE* saved_input(void* ctx) {
    auto* f = static_cast<SavedFiles*>(ctx);
    if (f->next > f->last) return nullptr;
    return std::fopen((*f->dir + "/saved_" + std::to_string(f->next++)).c_str(), "r");
}

void BM_ReadSavedRaw(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    rawscan* scan = read_volume(bits);
    const std::string dir = volume(bits).dir;
    if (rawscan_save_raw(scan, const_cast<std::string*>(&dir), "BENCH", mode,
                         state.range(2) == 8 ? BITS_8 : BITS_16, nullptr, saved_output) != 0)
        state.SkipWithError("write failed");
    rawscan_delete(scan);
    for (auto _ : state) {
        SavedFiles in{&dir, mode == 0 ? 0 : 1, mode == 0 ? 0 : kSweeps};
        rawscan* back = rawscan_new_from_raw2(&in, saved_input, nullptr, 0);
        if (back == nullptr || rawscan_get_sweeps_count(back) != kSweeps) state.SkipWithError("read failed");
        state.PauseTiming();
        rawscan_delete(back);
        state.ResumeTiming();
    }
    for (int i = 0; i <= kSweeps; ++i) ::unlink((dir + "/saved_" + std::to_string(i)).c_str());
}
BENCHMARK(BM_ReadSavedRaw)->Args({8, 1, 8})->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// rawscan_to_archive2 of the same volume (dBZ, V and W of every ray written),
// in radials per second, beside reading those three moments of every ray
// with rray_get_dat (goal: within 2 times).
void BM_Archive2(benchmark::State& state) {
    static rawscan* scan = read_volume(8);
    const std::string path = volume(8).dir + "/out.ar2";
    archive2_config config;
    archive2_config_init(&config);
    for (auto _ : state)
        if (rawscan_to_archive2(scan, path.c_str(), nullptr, &config) != 0)
            state.SkipWithError("write failed");
    state.SetItemsProcessed(state.iterations() * kSweeps * kRays);
    ::unlink(path.c_str());
}
BENCHMARK(BM_Archive2)->Unit(benchmark::kMillisecond);

void BM_Archive2Floor(benchmark::State& state) {
    static rawscan* scan = read_volume(8);
    radar_ray_data values{};
    for (auto _ : state) {
        for (rsweep* s = rawscan_get_next_sweep(scan, nullptr); s != nullptr;
             s = rawscan_get_next_sweep(scan, s)) {
            const rayconf* rc = sweepconf_get_next_rayconf(rsweep_get_config(s), nullptr);
            const int positions[3] = {rayconf_get_moment_index(rc, 4), rayconf_get_moment_index(rc, 9),
                                      rayconf_get_moment_index(rc, 11)};
            for (int r = 0; r < static_cast<int>(rsweep_get_ray_count(s)); ++r)
                for (const int p : positions)
                    benchmark::DoNotOptimize(rray_get_dat(rsweep_get_ray(s, r), p, &values));
        }
    }
    std::free(values.data);
    state.SetItemsProcessed(state.iterations() * kSweeps * kRays);
}
BENCHMARK(BM_Archive2Floor)->Unit(benchmark::kMillisecond);

} // namespace
