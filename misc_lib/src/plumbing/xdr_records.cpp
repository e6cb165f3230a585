// The XDR records exchanged between programs (RFC 4506 through libtirpc).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>

#include "misc_lib.h"

// Passes each record field by field through an XDR stream, whose direction decides whether the
// fields are encoded, decoded or freed. The order of the calls is the wire format, so both ends
// must agree on it, and the first failing field ends the record with 0.
extern "C" bool_t xdr_zarn_data(XDR* xdrs, zarn_data* record) noexcept {
    if (!xdr_string(xdrs, &record->sName, ZARN_XDR_NAME_MAX)) return 0;
    if (!xdr_u_int(xdrs, &record->iWord1)) return 0;
    if (!xdr_u_int(xdrs, &record->iWord2)) return 0;
    // When decoding into a null pData, xdr_array allocates the memory, which xdr_free later
    // releases.
    if (!xdr_array(xdrs, reinterpret_cast<char**>(&record->pData), &record->iDataLen, ZARN_XDR_ARRAY_MAX,
                   sizeof(u_int), reinterpret_cast<xdrproc_t>(xdr_u_int))) {
        std::printf("Error in xdr_zarn_data: xdr_array\n");
        std::printf("iDataLen %d Max %d\n", static_cast<int>(record->iDataLen), ZARN_XDR_ARRAY_MAX);
        return 0;
    }
    return 1;
}

extern "C" bool_t xdr_zarn_startup_data(XDR* xdrs, zarn_startup_data* record) noexcept {
    if (!xdr_string(xdrs, &record->sName, ZARN_XDR_NAME_MAX)) return 0;
    if (!xdr_u_int(xdrs, &record->iUnsigned)) return 0;
    return xdr_int(xdrs, &record->iSigned);
}
