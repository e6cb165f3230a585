// Fuzz target of the widening of outside ingest data: the input is the
// ingest data of one moment (data header, ray offsets, rays), its byte
// count set to the input's length as the caller's contract says; the
// offsets, bin counts and codes are the input's.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rawscan_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 76 || size > (1u << 24)) return 0;
    std::vector<unsigned char> block(data, data + size);
    const auto bytes = static_cast<std::int32_t>(size);
    std::memcpy(&block[4], &bytes, 4);
    std::vector<unsigned char> ingest(4884, 0);
    const std::int32_t prf = 1000, wavelength = 530;
    std::memcpy(&ingest[760], &prf, 4);
    std::memcpy(&ingest[1744], &wavelength, 4);
    void* wide = ingest_to_16bit(block.data(), ingest.data());
    if (wide != nullptr && wide != block.data()) {
        std::int32_t out_bytes;
        std::memcpy(&out_bytes, static_cast<unsigned char*>(wide) + 4, 4);
        // Touch every byte the widened data claim to hold.
        unsigned sum = 0;
        for (std::int32_t i = 0; i < out_bytes; ++i) sum += static_cast<unsigned char*>(wide)[i];
        if (sum == 0xFFFFFFFFu) std::abort();
        std::free(wide);
    }
    return 0;
}
