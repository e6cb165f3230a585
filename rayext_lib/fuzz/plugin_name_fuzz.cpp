// Fuzz target of the plug-in name, which a remote antenna driver's setup
// may supply: any text is refused or loads a plug-in of the tests' folder.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <string>

#include "rayext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    xh_handle* handle = xh_init(name.c_str());
    if (handle != nullptr) {
        unsigned char source[4] = {1, 2, 3, 4};
        unsigned char header[4] = {};
        (void)xh_get_header(handle, source, header);
    }
    xh_release(handle);
    return 0;
}
