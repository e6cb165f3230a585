// antHistGetBITE over 40 generated log files of 5 MiB for a 24-hour window,
// side by side with a naive reader (std::getline, sscanf of the time, the
// same key test). Goal: no slower than the naive reader.
// The files live in a temporary ZARN_LOG under TMPDIR, removed at the end.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "ant_log.h"

namespace {

// Builds synthetic antenna logs once and times two ways of reducing them to one-minute bins, from
// noon on 3 January to noon on 4 January. The shared Logs object writes the files and points
// ZARN_LOG at them, so it has to exist before the library handle is prepared. BM_HistGetBite
// reaches the data through that handle, while BM_NaiveGetBite takes the paths from Logs and opens
// the files itself. Generating the files stays outside both timed loops.
constexpr int kFiles = 40;
constexpr long kFileBytes = 5L << 20;
constexpr int kBins = 1440;
const char* const kMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// File k holds two days, 3 to 4 January of 2026 shifted by k hours.
class Logs {
public:
    Logs() {
        std::string pattern = (std::filesystem::temp_directory_path() / "antenna-hist-bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        ::setenv("ZARN_LOG", dir_.c_str(), 1);
        for (int k = 0; k < kFiles; ++k) {
            const std::string path = dir_ + "/antlib.log" + std::to_string(k);
            paths_.push_back(path);
            std::FILE* f = std::fopen(path.c_str(), "w");
            if (f == nullptr) continue;
            long written = 0;
            const long lines = kFileBytes / 60;
            for (long i = 0; written < kFileBytes; ++i) {
                // The clock advances so that 87381 lines (5242880 / 60) span two days; for k = 0,
                // i = 43690 gives 3 January 23:59:59. The lines written are shorter than 60 bytes,
                // so the byte limit lets a file run somewhat past the two days.
                const long sec = 3 * 86400L + k * 3600L + i * 2 * 86400L / lines;
                const int day = static_cast<int>(sec / 86400), s = static_cast<int>(sec % 86400);
                const bool bite = i % 3 == 0;
                written += std::fprintf(f, "%s %2d %02d:%02d:%02d site RCV0: ms=%ld %s \n", kMon[0], day,
                                        s / 3600, s / 60 % 60, s % 60, i % 1000,
                                        bite ? ":C00512345678" : "BTime=0000001234, Az=1");
            }
            std::fclose(f);
            // Set after fclose, because flushing the buffered lines would update the modification
            // time again.
            struct timeval tv[2] = {{1767916800, 0}, {1767916800, 0}}; // 9 January 2026
            ::utimes(path.c_str(), tv);
        }
    }
    ~Logs() {
        for (const std::string& p : paths_) ::unlink(p.c_str());
        // rmdir needs an empty directory, so the files go first; dir_ is empty when mkdtemp
        // failed.
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::string dir_;
    std::vector<std::string> paths_;
};

Logs& logs() {
    static Logs l;
    return l;
}

ymds_time at(int day, int sec) {
    ymds_time t{};
    t.iyear = 2026;
    t.imon = 1;
    t.iday = static_cast<uint16_t>(day);
    t.isec = static_cast<uint32_t>(sec);
    return t;
}

void BM_HistGetBite(benchmark::State& state) {
    logs();
    message_code st = 0;
    ant_hist_handle* h = antHistPrepare(&st);
    if (h == nullptr) {
        state.SkipWithError("antHistPrepare failed");
        return;
    }
    const ymds_time s = at(3, 43200), e = at(4, 43200);
    std::vector<uint8_t> bins(kBins);
    for (auto _ : state) {
        antHistGetBITE(h, 5, 3, 5, &s, &e, bins.data(), kBins, 0);
        benchmark::DoNotOptimize(bins.data());
    }
    antHistRelease(h);
}
BENCHMARK(BM_HistGetBite)->Unit(benchmark::kMillisecond);

void BM_NaiveGetBite(benchmark::State& state) {
    const auto& paths = logs().paths();
    const long start = 3 * 86400L + 43200, span = 86400;
    std::vector<uint8_t> bins(kBins);
    for (auto _ : state) {
        std::fill(bins.begin(), bins.end(), 0);
        for (const std::string& p : paths) {
            std::ifstream in(p);
            std::string line;
            while (std::getline(in, line)) {
                char mon[4];
                int day, h, m, s, ms, used = 0;
                // A full match returns six, since %*s and %n are not counted. used ends at the
                // start of the payload, which is 32 for a line of 3 January with ms=0.
                if (std::sscanf(line.c_str(), "%3s %d %d:%d:%d %*s %*s ms=%d %n", mon, &day, &h, &m, &s, &ms,
                                &used) != 6)
                    continue;
                const long t = day * 86400L + h * 3600 + m * 60 + s;
                if (t < start || t > start + span) continue;
                if (line.compare(static_cast<std::size_t>(used), 5, ":C005") != 0) continue;
                // Rounds to the nearest bin: 29 seconds after the start gives 0, 31 gives 1, and
                // 86371 gives 1440, which the next test drops.
                const int b =
                    static_cast<int>(std::floor(static_cast<float>(t - start) / span * kBins + 0.5f));
                if (b < 0 || b >= kBins) continue;
                const char c = line[static_cast<std::size_t>(used) + 5];
                const int digit = c <= '9' ? c - '0' : c - 'A' + 10;
                // Bit 2 follows the reading handled last, while bits 0 and 1 remember that a clear
                // or a set one was seen. The generated digit is 1, and 1 & 2 is 0, so these files
                // take the else branch.
                if ((digit & 2) != 0)
                    bins[b] |= 6;
                else
                    bins[b] = static_cast<uint8_t>((bins[b] & ~4) | 1);
            }
        }
        benchmark::DoNotOptimize(bins.data());
    }
}
BENCHMARK(BM_NaiveGetBite)->Unit(benchmark::kMillisecond);

} // namespace
