// Loading and saving a setup file of 20000 item lines (2000 records of ten
// items), in lines per second; also the load with a walk of every item per
// batch, which the reads' shortcut avoids.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "config_lib.h"
#include "setup_kernel.hpp"

namespace {

// Times saving a setup of defaults, loading it from the file and loading the same text from
// memory. BenchKernel describes the record in constexpr tables; its limits function is the
// callback given to the lim_ calls, and it passes kernel on to lim_toplevel, from where run_kernel
// gets the tables. The shared fixture sets the defaults and saves them once before a timing loop
// starts, so the benchmarks can run in any order or alone.
struct bench_entry {
    std::uint8_t lOn;
    std::int16_t iA;
    std::uint16_t iB;
    std::int32_t iC;
    std::uint32_t iD;
    float fE;
    double dF;
    char sName[16];
    std::int32_t iArr[2];
};

constexpr int kEntries = 2000;
// Ten lines per entry: eight single items and the two elements of iArr, so 2000 * 10 = 20000.
constexpr int kLines = kEntries * 10;

struct bench_setup {
    bench_entry Entry[kEntries];
};

// Does nothing, so the hooked load measures the walk and not the work of a hook.
void nothing(const zarn::config::HookArgs&) {}

// Hooked changes the tail item and nothing else, so a difference in load time comes from the tail.
template <bool Hooked>
struct BenchKernel {
    // A hook in every record makes the walker visit every item of every batch.
    static constexpr zarn::config::Item kTail =
        Hooked ? ZC_HOOK(nothing) : ZC_COMMENT("#").when_live(zarn::config::Field{}, zarn::config::Values{});
    static constexpr zarn::config::Item kEntryItems[] = {
        ZC_NUM(bench_entry, lOn, 0, 1, 1),
        ZC_NUM(bench_entry, iA, -1000, 1000, -910),
        ZC_NUM(bench_entry, iB, 0, 65535, 30740),
        ZC_NUM(bench_entry, iC, -100000, 100000, 12345),
        ZC_NUM(bench_entry, iD, 0, 4294967295.0, 4000000000.0),
        ZC_NUM(bench_entry, fE, 0, 100, 0.1),
        ZC_NUM(bench_entry, dF, -1e9, 1e9, -1.0 / 3.0),
        ZC_STR(bench_entry, sName, "channel name"),
        ZC_NUM(bench_entry, iArr, 0, 100, 7),
        kTail,
    };
    static constexpr auto kEntry = ZC_RECORD(bench_entry, kEntryItems);
    // The tail ends this table as well as the entry's, so with Hooked set both levels contain a
    // hook.
    static constexpr zarn::config::Item kSetupItems[] = {ZC_MEMBER(bench_setup, Entry, kEntry), kTail};
    static constexpr auto kSetup = ZC_RECORD(bench_setup, kSetupItems);
    // Only the outer record is listed; the entry's record is reached through the member item.
    static constexpr std::array<const zarn::config::Record*, 1> kRecords = {&kSetup};

    static message_code kernel(const char* name, void* record, int op, const char* prefix, void* io) {
        return zarn::config::run_kernel(kRecords, name, record, op, prefix, io);
    }
    static message_code limits(const char* name, void* record, std::uint32_t op, void* io) noexcept {
        return lim_toplevel(name, record, static_cast<int>(op), io, kernel);
    }
};

// A setup of defaults saved once into a temporary directory.
class Fixture {
public:
    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/config_bench.XXXXXX";
        dir_ = ::mkdtemp(templ.data());
        path_ = dir_ + "/bench.conf";
        setup_ = std::make_unique<bench_setup>();
        // make_unique leaves the record zeroed, so the defaults have to be set before the save
        // below.
        BenchKernel<false>::limits("bench_setup", setup_.get(), LIM_SET_DEFAULT, nullptr);
        lim_savePath(path_.c_str(), "bench_setup", setup_.get(), BenchKernel<false>::limits);
    }
    ~Fixture() {
        std::remove(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const char* path() const { return path_.c_str(); }
    bench_setup* setup() { return setup_.get(); }

private:
    std::string dir_;
    std::string path_;
    std::unique_ptr<bench_setup> setup_;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SaveFile(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Writes the fixture's setup to the fixture's path again, so loads that run later still
        // find the same setup there.
        const message_code rc = lim_savePath(f.path(), "bench_setup", f.setup(), BenchKernel<false>::limits);
        if (rc != MESSAGE_SUCCESS) state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond);

// Hooked selects the tables used for reading only. The file was saved with the unhooked ones, so
// both variants load the same text.
template <bool Hooked>
void BM_LoadFile(benchmark::State& state) {
    Fixture& f = fixture();
    // Allocated once outside the loop, which keeps the allocation out of the measured time.
    auto record = std::make_unique<bench_setup>();
    for (auto _ : state) {
        const message_code rc =
            lim_loadPath(f.path(), "bench_setup", record.get(), BenchKernel<Hooked>::limits);
        if (rc != MESSAGE_SUCCESS) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(record->Entry[kEntries - 1].iC);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LoadFile<false>)->Name("BM_LoadFile")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFile<true>)->Name("BM_LoadFileWalkingEveryItem")->Unit(benchmark::kMillisecond);

void BM_LoadMemory(benchmark::State& state) {
    Fixture& f = fixture();
    // The whole file is read before the loop starts, so the timing covers the load without file
    // access.
    std::string text;
    {
        std::FILE* in = std::fopen(f.path(), "r");
        char buf[4096];
        // If the file cannot be opened, the null check ends the loop at once and text stays empty.
        for (std::size_t n; in != nullptr && (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
            text.append(buf, n);
        if (in != nullptr) std::fclose(in);
    }
    auto record = std::make_unique<bench_setup>();
    for (auto _ : state) {
        // Built anew in each pass: the load gets its address, and this way each pass starts from
        // the same pointer and size even if the struct is changed.
        lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
        const message_code rc = lim_loadMemory(&buf, "bench_setup", record.get(), BenchKernel<false>::limits);
        if (rc != MESSAGE_SUCCESS) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LoadMemory)->Unit(benchmark::kMillisecond);

} // namespace
