// The images the driver reads at their stored byte positions, complete
// for the library's own code and its tests; the public header names them
// only, so that programs can use the product library's records of the
// same names.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "polclassi.h"

struct header_image {
    unsigned char bytes[POLCLASSI_HEADER_SIZE];
};

struct ray_words {
    std::int16_t iStartAz;
    std::int16_t iStartEl;
    std::int16_t iEndAz;
    std::int16_t iEndEl;
    std::int16_t iBinCount;
    std::int16_t iSeconds;
};
static_assert(sizeof(ray_words) == 12);

struct ray_image {
    ray_words h;
};

inline header_image* image_of(ingest_header* p) {
    return reinterpret_cast<header_image*>(p);
}
inline const header_image* image_of(const ingest_header* p) {
    return reinterpret_cast<const header_image*>(p);
}
inline ingest_header* c_of(header_image* p) {
    return reinterpret_cast<ingest_header*>(p);
}
inline const ingest_header* c_of(const header_image* p) {
    return reinterpret_cast<const ingest_header*>(p);
}
