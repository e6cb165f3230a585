// Converts outside bytes as an ingest data file of that many bytes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ingest_files.h"
#include "qor_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // Aligned as a mapping would be.
    std::vector<std::int32_t> bytes((size + 3) / 4);
    if (size > 0) __builtin_memcpy(bytes.data(), data, size);
    int new_type = 0;
    ingest_data_file* out = nullptr;
    std::int32_t new_size = static_cast<std::int32_t>(size);
    data_convert convert{};
    convert.nyquist_velocity = 20.0;
    convert.nyquist_width = 10.0;
    convert.wavelength = 5.3;
    if (iconvert_ingest_param(reinterpret_cast<const ingest_data_file*>(bytes.data()), &new_type, &out,
                              &new_size, &convert) == 1)
        qor_free(out);
    return 0;
}
