// Whole conversion of two large synthetic volumes (16-bit packed moments with
// measurement noise) by the cfr2volume program, side by side with nccopy
// copying the same file classic to classic:
//   43 MB:  10 sweeps x 360 rays x 1000 gates x 6 moments
//   173 MB: 20 sweeps x 720 rays x 1000 gates x 6 moments
// The volumes are written by the project's generator when the benchmark
// starts (and removed at its end). Each iteration runs the program as a
// child process; the counters give the child's CPU time (user + system) as a
// multiple of nccopy's and its peak resident memory as a multiple of the
// input file's size. Goals: peak at most 2 x the input on the 43 MB volume
// and 1.2 x on the 173 MB volume, CPU time at most 2 x that of nccopy.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_writer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct child_run {
    double seconds = 0;     // wall clock
    double cpu_seconds = 0; // user + system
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
    const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {std::chrono::duration<double>(t1 - t0).count(), secs(ru.ru_utime) + secs(ru.ru_stime),
            ru.ru_maxrss};
}

struct volume {
    int sweeps, rays, gates;
};

// The synthetic volumes and a ZARN_* tree for the program, made once.
struct fixture {
    fs::path root;
    std::map<int, fs::path> inputs; // by volume index
    std::vector<std::string> env;

    fixture() {
        std::string tmpl = (fs::temp_directory_path() / "cfr2volume-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::exit(1);
        root = tmpl;
        for (const char* d : {"config", "log", "temp"}) fs::create_directory(root / d);
        fs::copy_file(fs::path(CFR_TEMPLATES) / "sites_map.conf", root / "config/sites_map.conf");
        std::ofstream(root / "config/cfr2volume.conf") << "append_log=false\n";
        env = {"ZARN_CONFIG=" + (root / "config").string(), "ZARN_LOG=" + (root / "log").string(),
               "ZARN_TEMP=" + (root / "temp").string(), "ZARN_LOG_LEVEL=INFO"};
    }
    ~fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    const fs::path& input(int index, const volume& v) {
        auto it = inputs.find(index);
        if (it != inputs.end()) return it->second;
        const fs::path path = root / ("volume" + std::to_string(index) + ".nc");
        cfr_sample::volume_options opt;
        opt.sweeps = v.sweeps;
        opt.rays = v.rays;
        opt.gates = v.gates;
        opt.classic = true;
        opt.noise = true;
        opt.path = path.string();
        cfr_sample::write_volume(opt);
        return inputs.emplace(index, path).first->second;
    }
};

fixture& the_fixture() {
    static fixture f;
    return f;
}

const volume kVolumes[] = {{10, 360, 1000}, {20, 720, 1000}};
std::map<int, double> g_nccopy_cpu; // by volume index

void BM_NccopyCopy(benchmark::State& state) {
    const auto index = static_cast<int>(state.range(0));
    fixture& f = the_fixture();
    const fs::path& in = f.input(index, kVolumes[index]);
    const fs::path copy = f.root / "copy.nc";
    double cpu = 0;
    long peak = 0;
    for (auto _ : state) {
        const child_run r = run_child({NCCOPY, "-k", "classic", in.string(), copy.string()}, {});
        state.SetIterationTime(r.seconds);
        cpu += r.cpu_seconds;
        peak = std::max(peak, r.peak_kib);
    }
    g_nccopy_cpu[index] = cpu / static_cast<double>(state.iterations());
    state.counters["input_MB"] = static_cast<double>(fs::file_size(in)) / 1e6;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["cpu_ms"] = 1e3 * g_nccopy_cpu[index];
    fs::remove(copy);
}

void BM_Cfr2volumeConvert(benchmark::State& state) {
    const auto index = static_cast<int>(state.range(0));
    fixture& f = the_fixture();
    const fs::path& in = f.input(index, kVolumes[index]);
    const fs::path out = f.root / "volume.pb";
    double cpu = 0;
    long peak = 0;
    for (auto _ : state) {
        const child_run r = run_child({CFR2VOLUME, "-i", in.string(), "-o", out.string()}, f.env);
        state.SetIterationTime(r.seconds);
        cpu += r.cpu_seconds;
        peak = std::max(peak, r.peak_kib);
    }
    const double mean_cpu = cpu / static_cast<double>(state.iterations());
    const double input_bytes = static_cast<double>(fs::file_size(in));
    const double peak_bytes = static_cast<double>(peak) * 1024.0;
    state.counters["input_MB"] = input_bytes / 1e6;
    state.counters["peak_MiB"] = peak_bytes / (1024.0 * 1024.0);
    state.counters["peak_per_input"] = peak_bytes / input_bytes;
    state.counters["cpu_ms"] = 1e3 * mean_cpu;
    state.counters["cpu_x_nccopy"] = g_nccopy_cpu.count(index) ? mean_cpu / g_nccopy_cpu[index] : 0;
    state.counters["output_MiB"] = static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input_bytes));
    fs::remove(out);
}

// nccopy first, so that the conversion can be given as a multiple of it.
BENCHMARK(BM_NccopyCopy)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cfr2volumeConvert)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
