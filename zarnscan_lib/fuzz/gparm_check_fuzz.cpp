// The processor's parameter block as it arrives: any 128 bytes, any model
// number and task name, turned into status messages.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "message_codes.h"
#include "zarnscan.hpp"

namespace {

int quiet(uint32_t, uint32_t, va_list*) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        qor_establish_opt(quiet, "gparm_check_fuzz", 0);
        zarnscan_lib_nls_init();
        return true;
    }();
    (void)ready;
    gparm block{};
    std::memcpy(&block, data, size < sizeof block ? size : sizeof block);
    const int model = size > sizeof block ? data[sizeof block] : 8;
    const std::string name =
        size > sizeof block + 1
            ? std::string(reinterpret_cast<const char*>(data) + sizeof block + 1, size - sizeof block - 1)
            : std::string("PPI");
    bIngestScanCheckGparm(&block, model, name.c_str());
    return 0;
}
