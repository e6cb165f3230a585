// Whole conversions by the cfr2volume program of synthetic volumes (16-bit
// packed moments with measurement noise, classic files), each beside its
// references in the same run:
//   /0  43 MB:  10 sweeps x 360 rays x 1000 gates x 6 moments
//   /1  173 MB: 20 sweeps x 720 rays x 1000 gates x 6 moments
//   /2  5 kB:   1 sweep x 10 rays x 10 gates x 6 moments (the fixed cost)
//   /3  the largest real file of CFR_REAL_DATA that the program converts (a
//       directory; only when it holds netCDF files), as it is
// References: nccopy copying the same file to a classic file (a whole
// process, as the program is), and the floor of the work (BM_ReadAndCompress):
// reading the file's bytes from the page cache plus one LZ4 block
// compression of the same 16-bit data per sweep and moment (every short
// variable along time and range), in this process.
// Each iteration of a program runs it as a child process: the Cpu cases
// take the child's CPU time (user + system) as their time, the others its
// wall time. Counters give the peak resident memory as a multiple of the
// input file's size.
// The volumes are written under TMPDIR by the sample's writer the first time
// a case needs them and removed at the end, so the cases may run in any
// order (--benchmark_enable_random_interleaving=true). CFR2VOLUME and
// CFR_REAL_DATA in the environment name another build of the program to
// measure and another directory of real files.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_writer.hpp"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <netcdf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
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

// Runs argv with env; a run that fails ends the benchmark, unless `failed`
// is given, which then tells.
child_run run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    bool* failed = nullptr) {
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
    const bool bad = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed != nullptr) *failed = bad;
    if (bad && failed == nullptr) {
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

const volume kVolumes[] = {{10, 360, 1000}, {20, 720, 1000}, {1, 10, 10}};
constexpr int kRealFile = 3;

std::string from_env(const char* name, const char* otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

std::string program() {
    return from_env("CFR2VOLUME", CFR2VOLUME);
}

// The netCDF files of the real files' directory, largest first.
std::vector<fs::path> real_files() {
    std::error_code ec;
    std::vector<std::pair<std::uintmax_t, fs::path>> found;
    for (const auto& e : fs::directory_iterator(from_env("CFR_REAL_DATA", CFR_REAL_DATA), ec)) {
        if (!e.is_regular_file() || e.path().extension() != ".nc") continue;
        found.emplace_back(e.file_size(), e.path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// The synthetic volumes and a ZARN_* tree for the program, made once, under
// TMPDIR.
struct fixture {
    fs::path root;
    std::map<int, fs::path> inputs; // by volume index
    std::vector<std::string> env;

    fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = (fs::path(tmp && *tmp ? tmp : "/tmp") / "cfr2volume-bench-XXXXXX").string();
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

    // The largest real file that the program converts (some are refused).
    fs::path largest_converted() const {
        for (const fs::path& file : real_files()) {
            bool failed = false;
            run_child({program(), "-i", file.string(), "-o", "-"}, env, &failed);
            if (!failed) return file;
        }
        std::fprintf(stderr, "no real file of %s converts\n",
                     from_env("CFR_REAL_DATA", CFR_REAL_DATA).c_str());
        std::exit(1);
    }

    const fs::path& input(int index) {
        auto it = inputs.find(index);
        if (it != inputs.end()) return it->second;
        if (index == kRealFile) return inputs.emplace(index, largest_converted()).first->second;
        const volume& v = kVolumes[index];
        cfr_sample::volume_options opt;
        opt.sweeps = v.sweeps;
        opt.rays = v.rays;
        opt.gates = v.gates;
        opt.format = cfr_sample::volume_format::cdf2;
        opt.noise = true;
        opt.path = (root / ("volume" + std::to_string(index) + ".nc")).string();
        cfr_sample::write_volume(opt);
        return inputs.emplace(index, opt.path).first->second;
    }
};

fixture& the_fixture() {
    static fixture f;
    return f;
}

enum class clock { wall, cpu };

void set_time(benchmark::State& state, clock c, const child_run& r) {
    state.SetIterationTime(c == clock::wall ? r.seconds : r.cpu_seconds);
}

void nccopy_copy(benchmark::State& state, clock c) {
    const auto index = static_cast<int>(state.range(0));
    fixture& f = the_fixture();
    const fs::path& in = f.input(index);
    const fs::path copy = f.root / "copy.nc";
    double cpu = 0;
    long peak = 0;
    for (auto _ : state) {
        const child_run r = run_child({NCCOPY, "-k", "classic", in.string(), copy.string()}, {});
        set_time(state, c, r);
        cpu += r.cpu_seconds;
        peak = std::max(peak, r.peak_kib);
    }
    state.counters["input_MB"] = static_cast<double>(fs::file_size(in)) / 1e6;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    fs::remove(copy);
}

void cfr2volume_convert(benchmark::State& state, clock c) {
    const auto index = static_cast<int>(state.range(0));
    fixture& f = the_fixture();
    const fs::path& in = f.input(index);
    const fs::path out = f.root / "volume.pb";
    double cpu = 0;
    long peak = 0;
    for (auto _ : state) {
        const child_run r = run_child({program(), "-i", in.string(), "-o", out.string()}, f.env);
        set_time(state, c, r);
        cpu += r.cpu_seconds;
        peak = std::max(peak, r.peak_kib);
    }
    const double input_bytes = static_cast<double>(fs::file_size(in));
    const double peak_bytes = static_cast<double>(peak) * 1024.0;
    state.counters["input_MB"] = input_bytes / 1e6;
    state.counters["peak_MiB"] = peak_bytes / (1024.0 * 1024.0);
    state.counters["peak_per_input"] = peak_bytes / input_bytes;
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["output_MiB"] = static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input_bytes));
    fs::remove(out);
}

void BM_NccopyCopy(benchmark::State& state) {
    nccopy_copy(state, clock::wall);
}
void BM_NccopyCopyCpu(benchmark::State& state) {
    nccopy_copy(state, clock::cpu);
}
void BM_Cfr2volumeConvert(benchmark::State& state) {
    cfr2volume_convert(state, clock::wall);
}
void BM_Cfr2volumeConvertCpu(benchmark::State& state) {
    cfr2volume_convert(state, clock::cpu);
}

// The stored 16-bit values of every (time, range) short variable, one block
// per sweep (the rays from sweep_start_ray_index to sweep_end_ray_index, or
// all of them) and moment, in native byte order.
std::vector<std::vector<short>> moment_blocks(const fs::path& path) {
    int nc = 0;
    if (nc_open(path.c_str(), NC_NOWRITE, &nc) != NC_NOERR) std::exit(1);
    int time = -1, range = -1, first_id = -1, last_id = -1;
    std::size_t rays = 0, gates = 0, sweeps = 0;
    if (nc_inq_dimid(nc, "time", &time) != NC_NOERR || nc_inq_dimid(nc, "range", &range) != NC_NOERR)
        std::exit(1);
    nc_inq_dimlen(nc, time, &rays);
    nc_inq_dimlen(nc, range, &gates);
    std::vector<int> first{0}, last{static_cast<int>(rays) - 1};
    int sweep = -1;
    if (nc_inq_varid(nc, "sweep_start_ray_index", &first_id) == NC_NOERR &&
        nc_inq_varid(nc, "sweep_end_ray_index", &last_id) == NC_NOERR &&
        nc_inq_dimid(nc, "sweep", &sweep) == NC_NOERR && nc_inq_dimlen(nc, sweep, &sweeps) == NC_NOERR) {
        first.resize(sweeps);
        last.resize(sweeps);
        nc_get_var_int(nc, first_id, first.data());
        nc_get_var_int(nc, last_id, last.data());
    }
    int nvars = 0;
    nc_inq_nvars(nc, &nvars);
    std::vector<std::vector<short>> blocks;
    for (int id = 0; id < nvars; ++id) {
        nc_type type = NC_NAT;
        int ndims = 0;
        int dims[NC_MAX_VAR_DIMS];
        nc_inq_var(nc, id, nullptr, &type, &ndims, dims, nullptr);
        if (type != NC_SHORT || ndims != 2 || dims[0] != time || dims[1] != range) continue;
        for (std::size_t s = 0; s < first.size(); ++s) {
            const std::size_t start[2] = {static_cast<std::size_t>(first[s]), 0};
            const std::size_t count[2] = {static_cast<std::size_t>(last[s] - first[s] + 1), gates};
            std::vector<short>& block = blocks.emplace_back(count[0] * count[1]);
            if (nc_get_vara_short(nc, id, start, count, block.data()) != NC_NOERR) std::exit(1);
        }
    }
    nc_close(nc);
    return blocks;
}

// The floor: the file's bytes read from the page cache, and each sweep's
// moment compressed as one LZ4 block.
void BM_ReadAndCompress(benchmark::State& state) {
    const auto index = static_cast<int>(state.range(0));
    const fs::path& in = the_fixture().input(index);
    const std::vector<std::vector<short>> blocks = moment_blocks(in);
    std::vector<char> chunk(std::size_t{1} << 20);
    std::vector<char> compressed;
    std::size_t compressed_bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::exit(1);
        while (::read(fd, chunk.data(), chunk.size()) > 0) benchmark::DoNotOptimize(chunk.data());
        ::close(fd);
        compressed_bytes = 0;
        for (const std::vector<short>& block : blocks) {
            const int size = static_cast<int>(block.size() * sizeof(short));
            const int bound = LZ4_compressBound(size);
            if (compressed.size() < static_cast<std::size_t>(bound))
                compressed.resize(static_cast<std::size_t>(bound));
            const int n = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), compressed.data(),
                                               size, bound);
            if (n <= 0) std::exit(1);
            compressed_bytes += static_cast<std::size_t>(n);
        }
    }
    const double input_bytes = static_cast<double>(fs::file_size(in));
    state.counters["input_MB"] = input_bytes / 1e6;
    state.counters["compressed_MiB"] = static_cast<double>(compressed_bytes) / (1024.0 * 1024.0);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input_bytes));
}

// The large volumes take a few hundred milliseconds a run; the small one a
// few, so it gets more runs.
BENCHMARK(BM_NccopyCopy)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NccopyCopy)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_NccopyCopyCpu)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAndCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cfr2volumeConvert)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Cfr2volumeConvert)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Cfr2volumeConvertCpu)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The real file, where there is one: a few MB at most.
[[maybe_unused]] const bool g_real_file_cases = [] {
    if (real_files().empty()) return false;
    benchmark::RegisterBenchmark("BM_ReadAndCompress", BM_ReadAndCompress)
        ->Arg(kRealFile)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
    benchmark::RegisterBenchmark("BM_Cfr2volumeConvert", BM_Cfr2volumeConvert)
        ->Arg(kRealFile)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
    return true;
}();

} // namespace
