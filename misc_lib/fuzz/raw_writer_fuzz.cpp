// Packs outside bytes, taken as the ingest data of two types of one sweep,
// into a RAW product in a temporary directory.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "dsp_lib.h"
#include "raw_writer.h"
#include "zarn/test/fuzz_scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // A directory of the process's own under TMPDIR, removed at its end.
    const std::string& dir = zarn::test::fuzz_scratch_dir("raw_writer_fuzz.");
    std::vector<std::int32_t> bytes((size + 3) / 4);
    if (size > 0) std::memcpy(bytes.data(), data, size);
    static ingest_sweep_files files;
    std::memset(&files, 0, sizeof files);
    for (int t : {2, 9}) {
        files.data[t] = bytes.data();
        files.size[t] = static_cast<std::int32_t>(size);
    }
    static ingest_header ingest;
    std::memset(&ingest, 0, sizeof ingest);
    dsp_data_mask mask{};
    DspMaskSet(&mask, 2);
    DspMaskSet(&mask, 9);
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
    const std::int16_t sweeps = 1, slots = size > 76 ? static_cast<std::int16_t>(data[30] % 64) : 4;
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 1430, &sweeps, 2);
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 196, &slots, 2);
    static product_hdr product;
    std::memset(&product, 0, sizeof product);
    const std::uint8_t selected[] = {1};
    const std::string path = dir + "/out.raw";
    RawFromIngestPtrs(path.c_str(), &files, selected, "fuzz", 0, &product, &ingest);
    std::remove(path.c_str());
    return 0;
}
