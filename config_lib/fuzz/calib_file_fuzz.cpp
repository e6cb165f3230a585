// Fuzz target of the fixed-column calibration readers: the bytes as
// "TRIGGER1.DAT" and as "SIGGEN_CAL.DAT" in a directory of the target's own.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config_lib.h"
#include "zarn/test/fuzz_scratch.hpp"

namespace {

// The static initialiser runs once per process, so the first call makes the directory and sets
// ZARN_CONFIG before either loader runs. The closing slash is needed because the loaders append
// the file name directly to that value.
const std::string& config_dir() {
    static const std::string dir = [] {
        std::string d = zarn::test::fuzz_scratch_dir("calib_fuzz.") + "/";
        ::setenv("ZARN_CONFIG", d.c_str(), 1);
        return d;
    }();
    return dir;
}

// Empty input still creates an empty file, so a loader then meets a file without lines, not a
// missing one.
bool put(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int init = config_lib_nls_init();
    (void)init;
    const std::string& dir = config_dir();
    if (put(dir + "TRIGGER1.DAT", data, size)) {
        float starts[4][6], widths[4][6], last[4];
        std::uint16_t second = 0;
        std::int16_t first = 0;
        trigger_load(starts, widths, last, &second, &first);
        std::remove((dir + "TRIGGER1.DAT").c_str());
    }
    if (put(dir + "SIGGEN_CAL.DAT", data, size)) {
        siggen_cal cal;
        siggen_cal_load(&cal);
        // Levels run from -200 to 199, 58 lookups in all. The table covers 128 consecutive levels,
        // so some lookups fall outside it whatever first_level is.
        for (int level = -200; level <= 200; level += 7) (void)fsiggen_cal_lookup(&cal, level);
        std::remove((dir + "SIGGEN_CAL.DAT").c_str());
    }
    return 0;
}
