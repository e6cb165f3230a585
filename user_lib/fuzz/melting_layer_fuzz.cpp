// Fuzz target: melting-layer image files as the processor library hands
// them over by path. The first 8 bytes choose the scan geometry, the rest
// is the file. The table must be filled from inside the image or not at
// all.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "dsp_params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    // The file lives in memory; the registry opens it by its /proc name.
    static const int fd = ::memfd_create("melting_layer_fuzz", 0);
    if (fd < 0) return 0;
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data + 8, size - 8, 0) != static_cast<ssize_t>(size - 8))
        return 0;

    static const int16_t kTypes[] = {2, 4, 7, 1};
    dsp_ml_geometry g{};
    g.iScanType = kTypes[data[0] & 3];
    g.iOuterCount = static_cast<int16_t>(data[1] % 4);
    g.iInnerCount = static_cast<int16_t>(data[2] % 4);
    g.iBinCount = static_cast<int16_t>(data[3] % 64);
    std::memcpy(&g.iFirstBinM, data + 4, 2);
    g.iBinStepCM = static_cast<int32_t>(data[6] | (data[7] << 8)) * 100;
    const uint16_t outer[4] = {0, 0x4000, 0x8000, 0xC000};
    const uint16_t inner[4] = {0x0100, 0x2000, 0xE000, 0x7FFF};
    const std::size_t n = static_cast<std::size_t>(g.iOuterCount) * g.iInnerCount * g.iBinCount;
    std::vector<uint8_t> out(n + 1, 0xEE); // one guard byte past the table
    if (dspEncodeML(path.c_str(), nullptr, &g, 0, outer, inner, out.data()) == 1) {
        for (std::size_t i = 0; i < n; ++i)
            if (out[i] > 253) std::abort();
    }
    if (out[n] != 0xEE) std::abort();
    return 0;
}
