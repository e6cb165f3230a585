// Reading rays from the simulated processor host: dsp_read of 1000- and
// 4000-bin rays, plain and compressed, beside a plain loopback exchange of
// the same request and reply packets (and zlib's inflate of the same
// payload). Goal: dsp_read at most 1.5 times its reference.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "config_lib.h"
#include "dsp_io.h"
#include "dsp_open.h"
#include "qor_sockets.h"
#include "sim/sim_processor.hpp"

namespace {

using zarn::dsp::sim::Host;

// A host and a context open for I/O on it, the setup in a temporary
// configuration directory of its own under TMPDIR.
struct Link {
    explicit Link(bool compress) : host(options(compress)) {
        std::string dir = (std::filesystem::temp_directory_path() / "dsp-bench-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) return;
        config = dir + "/";
        std::ofstream(config + "setup_dsp.conf") << "dsp_manual_setup.ldsp_available = 1\n"
                                                 << "dsp_manual_setup.interface = 4\n"
                                                 << "dsp_manual_setup.sdevice = \"127.0.0.1\"\n"
                                                 << "dsp_manual_setup.iPortNumber = " << host.port() << "\n";
        ::setenv("ZARN_CONFIG", config.c_str(), 1);
        message_code status = 0;
        info = DspOpenForIo(&status);
    }
    ~Link() {
        DspClose(info);
        if (config.empty()) return;
        ::unlink((config + "setup_dsp.conf").c_str());
        ::rmdir(config.c_str());
    }
    static Host::Options options(bool compress) {
        Host::Options o;
        o.compress = compress;
        return o;
    }
    std::string config;
    Host host;
    dsp_info* info = nullptr;
};

void BM_DspRead(benchmark::State& state) {
    const int bins = static_cast<int>(state.range(0));
    Link link(state.range(1) != 0);
    if (link.info == nullptr) {
        state.SkipWithError("no simulated host");
        return;
    }
    std::vector<uint16_t> ray(static_cast<std::size_t>(bins));
    int count = 0;
    for (auto _ : state) {
        if (dsp_read(link.info, ray.data(), bins, &count) != 1) state.SkipWithError("dsp_read failed");
        benchmark::DoNotOptimize(ray.data());
    }
    state.SetBytesProcessed(state.iterations() * 2 * bins);
}
BENCHMARK(BM_DspRead)
    ->ArgNames({"bins", "AkC"})
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1});

// The same packets moved by the base library alone, and the same
// compressed payload inflated by zlib.
void BM_Reference(benchmark::State& state) {
    const int bins = static_cast<int>(state.range(0));
    const bool compress = state.range(1) != 0;
    Link link(compress);
    if (link.info == nullptr) {
        state.SkipWithError("no simulated host");
        return;
    }
    const int fd = link.info->iDspFd;
    char request[32];
    std::snprintf(request, sizeof request, "READ|%d|", 2 * bins);
    std::vector<uint16_t> ray(static_cast<std::size_t>(bins));
    for (auto _ : state) {
        WriteSocketString(fd, request, 0);
        int length = 0;
        uint8_t timed_out = 0;
        char* p = static_cast<char*>(ReadSocketPacketTcp(fd, &length, 0, 6000, &timed_out));
        if (p == nullptr) {
            state.SkipWithError("no reply");
            break;
        }
        if (compress) {
            uLongf n = static_cast<uLongf>(2 * bins);
            uncompress(reinterpret_cast<Bytef*>(ray.data()), &n, reinterpret_cast<const Bytef*>(p + 4),
                       static_cast<uLong>(length - 4));
        }
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetBytesProcessed(state.iterations() * 2 * bins);
}
BENCHMARK(BM_Reference)
    ->ArgNames({"bins", "AkC"})
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1});

} // namespace
