// Whole conversion of a large synthetic volume (10 sweeps x 360 rays x 1000
// gates x 6 moments, 16-bit packed with measurement noise, about 43 MB) by
// the cfr2volume program, side by side with nccopy copying the same file.
// Each iteration runs the program as a child process; the counters give the
// conversion time as a multiple of the copy and the child's peak resident
// memory against the decoded moment data (as doubles and as 16-bit codes).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSweeps = 10, kRays = 360, kGates = 1000, kMoments = 6;
constexpr double kValues = double(kSweeps) * kRays * kGates * kMoments;

struct child_run {
    double seconds = 0;
    long peak_kib = 0;
};

child_run run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    const auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss};
}

// The synthetic volume and a ZARN_* tree for the program, made once.
struct fixture {
    fs::path root, input, output, copy;
    std::vector<std::string> env;

    fixture() {
        std::string tmpl = (fs::temp_directory_path() / "cfr2volume-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::exit(1);
        root = tmpl;
        for (const char* d : {"config", "log", "temp"}) fs::create_directory(root / d);
        fs::copy_file(fs::path(CFR_TEMPLATES) / "sites_map.conf", root / "config/sites_map.conf");
        std::ofstream(root / "config/cfr2volume.conf") << "append_log=false\n";
        input = root / "volume.nc";
        output = root / "volume.pb";
        copy = root / "copy.nc";
        run_child({CFR_MAKE_VOLUME, "--sweeps", std::to_string(kSweeps), "--rays", std::to_string(kRays),
                   "--gates", std::to_string(kGates), "--classic", "--noise", input.string()},
                  {});
        env = {"ZARN_CONFIG=" + (root / "config").string(), "ZARN_LOG=" + (root / "log").string(),
               "ZARN_TEMP=" + (root / "temp").string(), "ZARN_LOG_LEVEL=INFO"};
    }
    ~fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

fixture& the_fixture() {
    static fixture f;
    return f;
}

double g_nccopy_seconds = 0;

void BM_NccopyCopy(benchmark::State& state) {
    fixture& f = the_fixture();
    double total = 0;
    for (auto _ : state) {
        const child_run r = run_child({NCCOPY, f.input.string(), f.copy.string()}, {});
        state.SetIterationTime(r.seconds);
        total += r.seconds;
    }
    g_nccopy_seconds = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(f.input)));
}

void BM_Cfr2volumeConvert(benchmark::State& state) {
    fixture& f = the_fixture();
    double total = 0;
    long peak = 0;
    for (auto _ : state) {
        const child_run r = run_child({CFR2VOLUME, "-i", f.input.string(), "-o", f.output.string()}, f.env);
        state.SetIterationTime(r.seconds);
        total += r.seconds;
        peak = std::max(peak, r.peak_kib);
    }
    const double mean = total / static_cast<double>(state.iterations());
    const double peak_bytes = static_cast<double>(peak) * 1024.0;
    state.counters["x_nccopy"] = g_nccopy_seconds > 0 ? mean / g_nccopy_seconds : 0;
    state.counters["peak_MiB"] = peak_bytes / (1024.0 * 1024.0);
    // The readers hold the moments as doubles; the message holds 16-bit codes.
    state.counters["peak_per_double_data"] = peak_bytes / (kValues * 8);
    state.counters["peak_per_code_data"] = peak_bytes / (kValues * 2);
    state.counters["output_MiB"] = static_cast<double>(fs::file_size(f.output)) / (1024.0 * 1024.0);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(f.input)));
}

// nccopy first, so that the conversion can be given as a multiple of it.
BENCHMARK(BM_NccopyCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cfr2volumeConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
