// One antenna log file of any content read back as BITE and QBITE history.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ant_log.h"
#include "zarn/test/fuzz_scratch.hpp"

// Writes the input as antlib.log in a scratch directory, opens it through antHistPrepare and
// queries the time range that the handle reports for its first file. Both history readers then run
// with four byte selections into 64-element arrays, and the handle is released before the next
// input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = [] {
        const std::string& d = zarn::test::fuzz_scratch_dir("zarn-loghist-");
        ::setenv("ZARN_LOG", d.c_str(), 1);
        return d;
    }();
    const std::string path = dir + "/antlib.log";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    message_code status = 0;
    ant_hist_handle* h = antHistPrepare(&status);
    if (h != nullptr) {
        const ant_hist_file& file = h->files[0];
        ymds_time start = file.yfirst, end = file.ylast;
        // A log whose first and last times nearly coincide gets a window of at least two seconds:
        // isec 100 to 100 becomes 100 to 102.
        if (end.iyear == start.iyear && end.imon == start.imon && end.iday == start.iday &&
            end.isec < start.isec + 2)
            end.isec = start.isec + 2;
        std::uint8_t bins[64];
        ant_hist_stat stats[64];
        for (int byte = 0; byte < 4; ++byte) {
            antHistGetBITE(h, 5, byte + 1, byte * 2, &start, &end, bins, 64, 5000);
            antHistGetQBITE(h, 5, byte, byte + 2, &start, &end, 1.0f, 0.0f, 1, stats, 64);
        }
    }
    antHistRelease(h);
    return 0;
}
