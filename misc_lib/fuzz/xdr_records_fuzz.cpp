// Decodes outside bytes as both XDR records.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "misc_lib.h"

// Runs each record's decoder over the same input from byte 0, with its own stream, and frees what
// it allocated.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> bytes(data, data + size);
    {
        XDR xdrs;
        xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
        // Zeroed so that the name and array pointers start null, which makes the decoder allocate
        // them and leaves xdr_free nothing stray to release.
        zarn_data record{};
        xdr_zarn_data(&xdrs, &record);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_zarn_data), reinterpret_cast<char*>(&record));
        xdr_destroy(&xdrs);
    }
    {
        XDR xdrs;
        xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
        zarn_startup_data record{};
        xdr_zarn_startup_data(&xdrs, &record);
        // Runs whatever the decoder returned, since a failure at iUnsigned comes after sName was
        // allocated.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_zarn_startup_data), reinterpret_cast<char*>(&record));
        xdr_destroy(&xdrs);
    }
    std::fflush(stdout);
    return 0;
}
