// Reading a large CfRadial 1 volume whole (10 sweeps x 360 rays x 1000
// gates x 6 moments), from opening the file to the sweeps in memory.
// The file is written once per run with netCDF into a temporary directory.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_file.hpp"

#include <qorlog_stream.hpp>

#include <benchmark/benchmark.h>
#include <netcdf>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Builds one synthetic netCDF volume on disk and times how long the reader takes to load it. The
// first call to volume() constructs a static Volume, which makes a temporary directory and writes
// the file; the benchmark loop then opens that same path again and again. The directory is removed
// when the static object is destroyed at normal program exit. The constants below size both the
// file and the reported item count.
constexpr std::size_t kSweeps = 10;
constexpr std::size_t kRaysPerSweep = 360;
constexpr std::size_t kRays = kSweeps * kRaysPerSweep;
constexpr std::size_t kGates = 1000;
constexpr std::size_t kMoments = 6;
// 3600 rays x 1000 gates x 6 moments give 21,600,000 values per read. Nothing ties kMoments to
// write(), which adds DBZH and five float moments, so change the two together.
constexpr double kValues = static_cast<double>(kRays * kGates * kMoments);

struct Volume {
    std::string dir;
    std::string path;
    Volume() {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X characters in
        // place, which is why it gets the string's own writable buffer and dir is copied only
        // afterwards.
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/cfr_bench_XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        dir = templ;
        path = dir + "/volume.nc";
        write();
    }
    ~Volume() {
        // The error_code overload reports a failed removal through ec instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void write() const {
        using namespace netCDF;
        // The file is closed when nc goes out of scope at the end of write(), so the reader later
        // opens a finished file.
        NcFile nc(path, NcFile::replace, NcFile::nc4);
        nc.putAtt("Conventions", "Cf/Radial instrument_parameters");
        nc.putAtt("version", "1.4");
        const NcDim time = nc.addDim("time", kRays);
        const NcDim range = nc.addDim("range", kGates);
        const NcDim sweep = nc.addDim("sweep", kSweeps);
        const NcDim slen = nc.addDim("string_length", 32);

        nc.addVar("latitude", ncDouble).putVar(std::vector<double>{60.2}.data());
        nc.addVar("longitude", ncDouble).putVar(std::vector<double>{24.96}.data());
        nc.addVar("altitude", ncDouble).putVar(std::vector<double>{150.5}.data());
        // putVar takes no length and reads the full 32 characters of the dimension, so the
        // 20-character time is padded with NULs.
        std::string start(32, '\0');
        start.replace(0, 20, "2020-05-01T00:00:00Z");
        nc.addVar("time_coverage_start", ncChar, slen).putVar(start.data());

        std::vector<int> numbers, starts, ends;
        std::vector<float> angles;
        // One row-major block of 32 characters per sweep: the text of sweep 2 starts at offset 64.
        std::string modes(kSweeps * 32, '\0');
        for (std::size_t s = 0; s < kSweeps; ++s) {
            numbers.push_back(static_cast<int>(s));
            starts.push_back(static_cast<int>(s * kRaysPerSweep));
            // End indices are inclusive: sweep 0 covers rays 0 to 359 and sweep 9 covers 3240 to
            // 3599.
            ends.push_back(static_cast<int>((s + 1) * kRaysPerSweep - 1));
            angles.push_back(0.5f + static_cast<float>(s));
            modes.replace(s * 32, 3, "ppi");
        }
        nc.addVar("sweep_number", ncInt, sweep).putVar(numbers.data());
        nc.addVar("sweep_start_ray_index", ncInt, sweep).putVar(starts.data());
        nc.addVar("sweep_end_ray_index", ncInt, sweep).putVar(ends.data());
        nc.addVar("fixed_angle", ncFloat, sweep).putVar(angles.data());
        nc.addVar("sweep_mode", ncChar, std::vector<NcDim>{sweep, slen}).putVar(modes.data());

        std::vector<float> ranges(kGates), az(kRays), el(kRays);
        std::vector<double> times(kRays);
        for (std::size_t g = 0; g < kGates; ++g) ranges[g] = 125.0f + 250.0f * static_cast<float>(g);
        for (std::size_t r = 0; r < kRays; ++r) {
            az[r] = 0.5f + static_cast<float>(r % kRaysPerSweep);
            // Integer division finds the sweep of a ray: ray 725 / 360 = 2, so its elevation is
            // 2.5 degrees.
            el[r] = angles[r / kRaysPerSweep];
            times[r] = 0.05 * static_cast<double>(r);
        }
        nc.addVar("range", ncFloat, range).putVar(ranges.data());
        nc.addVar("azimuth", ncFloat, time).putVar(az.data());
        nc.addVar("elevation", ncFloat, time).putVar(el.data());
        nc.addVar("time", ncDouble, time).putVar(times.data());

        const std::vector<NcDim> ray_gate{time, range};
        std::vector<short> packed(kRays * kGates);
        // The subtraction wraps in unsigned arithmetic, and the cast to short brings it back to
        // -3000 to 2999. With the scale of 0.01 that is -30.00 to 29.99 dBZ, and the fill value
        // never occurs.
        for (std::size_t k = 0; k < packed.size(); ++k) packed[k] = static_cast<short>(k % 6000 - 3000);
        NcVar dbzh = nc.addVar("DBZH", ncShort, ray_gate);
        dbzh.putAtt("long_name", "Reflectivity");
        dbzh.putAtt("units", "dBZ");
        dbzh.putAtt("_FillValue", ncShort, static_cast<short>(-32768));
        dbzh.putAtt("scale_factor", ncFloat, 0.01f);
        dbzh.putAtt("add_offset", ncFloat, 0.0f);
        dbzh.putVar(packed.data());

        std::vector<float> values(kRays * kGates);
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::sin(0.001f * static_cast<float>(k));
        for (const char* name : {"VELH", "WIDTHH", "ZDR", "RHOHV", "PHIDP"}) {
            NcVar v = nc.addVar(name, ncFloat, ray_gate);
            v.putAtt("long_name", name);
            v.putAtt("units", "1");
            v.putAtt("_FillValue", ncFloat, -9999.0f);
            v.putVar(values.data());
        }
    }
};

const Volume& volume() {
    static const Volume v;
    return v;
}

void BM_ReadCfRadial1Volume(benchmark::State& state) {
    // Fetching the path here keeps the writing of the file out of the timed loop.
    const std::string& path = volume().path;
    qorlog_stream log("cfr_reader_bench");
    log.set_log_file("/dev/null", false);
    log.set_sink_off(SINK_CONSOLE);
    for (auto _ : state) {
        // The file object is created and destroyed within an iteration, so the time includes
        // releasing the sweeps as well as reading them.
        const cfr2::file f(path, log);
        benchmark::DoNotOptimize(f.sweeps.data());
    }
    // Items are single moment values, so the reported rate is values per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_ReadCfRadial1Volume)->Unit(benchmark::kMillisecond);

} // namespace
