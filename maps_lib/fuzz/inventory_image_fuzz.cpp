// Fuzz target of the layout checks of the inventory files: any bytes as a
// planted overlay inventory file (on top of a sound empty image when
// shorter), and as a planted catchment inventory file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "detail/inventory_check.hpp"
#include "zaredir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Short inputs overwrite the start of a sound image (and its heap
    // fields), so that the checks past the size are reached.
    std::vector<std::uint8_t> image(OVERLAY_IMAGE_BYTES +
                                    (size > OVERLAY_IMAGE_BYTES ? size - OVERLAY_IMAGE_BYTES : 0));
    auto* inv = reinterpret_cast<overlay_inventory*>(image.data());
    inv->total_bytes = static_cast<std::int32_t>(image.size());
    inv->heap_bytes = static_cast<std::int32_t>(image.size() - OVERLAY_HEAP_START);
    if (image.size() == OVERLAY_IMAGE_BYTES) inv->heap_bytes = 0;
    std::memcpy(image.data(), data, size < 4288 ? size : (size < image.size() ? size : image.size()));
    zarn::maps::detail::inventory_fault(image.data(), static_cast<std::int64_t>(image.size()));

    std::vector<std::uint8_t> catches(CATCH_IMAGE_BYTES +
                                      (size > CATCH_IMAGE_BYTES ? size - CATCH_IMAGE_BYTES : 0));
    auto* c = reinterpret_cast<catch_inventory*>(catches.data());
    c->total_size = static_cast<std::int32_t>(catches.size());
    c->heap_size =
        catches.size() == CATCH_IMAGE_BYTES ? 0 : static_cast<std::int32_t>(catches.size() - CATCH_FIXED);
    c->file_count = 1;
    // Short inputs become the first file's header.
    std::memcpy(catches.data(), data,
                size < sizeof(catch_file_header8) ? size : (size < catches.size() ? size : catches.size()));
    zarn::maps::detail::catch_inventory_fault(catches.data(), static_cast<std::int64_t>(catches.size()));
    return 0;
}
