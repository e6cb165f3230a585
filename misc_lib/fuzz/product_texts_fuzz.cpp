// Outside bytes as a warning, VVP or WIND product image; the byte count
// in the header is set to the image's real size, as a reader of the file
// would check it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "warning_texts.h"
#include "wind_height.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<std::uint32_t> image((std::max<std::size_t>(size, 640) + 3) / 4);
    if (size > 0) std::memcpy(image.data(), data, size);
    const auto bytes = static_cast<std::int32_t>(std::max<std::size_t>(size, 640));
    std::memcpy(reinterpret_cast<char*>(image.data()) + 4, &bytes, 4);
    const auto* product = reinterpret_cast<const generic_product*>(image.data());
    char text[WARNING_TEXT_BYTES];
    look_for_warning(product, text, 0);
    vvp_results vvp;
    std::int16_t found = 0, interpolated = 0;
    vvp_results_at_height(&vvp, reinterpret_cast<const vvp_product*>(image.data()), &found, &interpolated,
                          2.5);
    wind_results wind;
    wind_interpolate_point(product, &wind, 40, 12.5, -3.0);
    wind_compute_mean(product, &wind, 0);
    return 0;
}
