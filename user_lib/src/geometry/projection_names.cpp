// Names of the nine map projection types and the five earth models.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "detail/common_domain.hpp"
#include "radar_geometry.h"

namespace {

// Looks up projection names and earth ellipsoids in two constant tables. A projection type is a
// row number of the first table, so names are read by index through names_of and turned back into
// a type by the linear search in type_named. The ellipsoid functions work the same way on the
// second table. The strings in the tables are static, and the code here changes neither table.
struct ProjectionNames {
    const char* name16;
    const char* name3;
    const char* name32;
    const char* proj4;
};

constexpr int kProjectionTypes = 9;
// The row order is the type number, and functions below use 2, 3 and 8 directly, so a row cannot
// be moved alone. The extra tenth row answers for types outside 0 to 8.
constexpr ProjectionNames kProjections[kProjectionTypes + 1] = {
    {"AED", "AED", "Azimuthal Eqdist", "aeqd"},     {"MERCATOR", "MER", "Mercator", "merc"},
    {"POLSTEREO", "PSG", "Polar Stereo", "stere"},  {"UTM", "UTM", "UTM", "tmerc"},
    {"PERSPECTIVE", "PER", "Perspective", "nsper"}, {"EDC", "EDC", "Eqdist Cylinder", "eqc"},
    {"GNOMONIC", "GNO", "Gnomonic", "gnom"},        {"GAUSS", "GAU", "Gauss Conformal", "tmerc"},
    {"LAMBERT", "LAM", "Lambert Conic", "lcc"},     {"???", "XXX", "INVALID", "none"}, // every other type
};

// Only the low byte counts: 0x103 becomes 3 and gives UTM, while -1 becomes 255 and gives the last
// row.
const ProjectionNames& names_of(int type) {
    const int t = type & 0xFF;
    return kProjections[t < kProjectionTypes ? t : kProjectionTypes];
}

template <const char* ProjectionNames::*Field>
int type_named(const char* name) {
    if (name == nullptr) return -1;
    for (int t = 0; t < kProjectionTypes; ++t) {
        if (std::strcmp(kProjections[t].*Field, name) == 0) return t;
    }
    return -1;
}

struct EarthModel {
    const char* name;
    double radius_km;
    double inv_flattening;
};

constexpr EarthModel kEarthModels[] = {
    {"sphere", 6371.0, 0.0},   {"bessel", 6377.397155, 299.1528128}, {"GRS80", 6378.137, 298.257222101},
    {"intl", 6378.388, 297.0}, {"WGS84", 6378.137, 298.257223563},
};
constexpr int kEarthModelCount = sizeof kEarthModels / sizeof kEarthModels[0];

} // namespace

using zarn::user::detail::translate_common;

extern "C" {

const char* sProjectionName16(int type) noexcept {
    return names_of(type).name16;
}
const char* sProjectionName3(int type) noexcept {
    return names_of(type).name3;
}
const char* sProjectionName32(int type) noexcept {
    return names_of(type).name32;
}
const char* sProj4Name(int type) noexcept {
    return names_of(type).proj4;
}

const char* sProjectionName16_nls(int type) noexcept {
    return translate_common(names_of(type).name16);
}
const char* sProjectionName3_nls(int type) noexcept {
    return translate_common(names_of(type).name3);
}
const char* sProjectionName32_nls(int type) noexcept {
    return translate_common(names_of(type).name32);
}

std::int16_t lProjectionHasRefLat(int type) noexcept {
    return (type & 0xFF) == 3 ? 0 : 1;
}
std::int16_t lProjectionHasStdPar(int type) noexcept {
    return (type & 0xFF) == 8 ? 1 : 0;
}

int iProjectionFromName16(const char* name) noexcept {
    const int t = type_named<&ProjectionNames::name16>(name);
    if (t < 0 && name != nullptr && std::strcmp(name, "POLSTERIO") == 0) return 2;
    return t;
}

int iProjectionFromProj4(const char* name) noexcept {
    return type_named<&ProjectionNames::proj4>(name);
}

// An index out of range falls back to row 0, the sphere. The name buffer needs at least 7 bytes,
// for six letters and the NUL. An inverse flattening of 0 stands for no flattening, so test it
// before dividing by it.
double fGetEllipseByIndex(char* name, double* inv_flattening, int index) noexcept {
    const EarthModel& m = kEarthModels[index >= 0 && index < kEarthModelCount ? index : 0];
    if (name != nullptr) std::strcpy(name, m.name);
    if (inv_flattening != nullptr) *inv_flattening = m.inv_flattening;
    return m.radius_km;
}

int iGetEllipseByName(const char* name) noexcept {
    if (name == nullptr) return -1;
    for (int i = 0; i < kEarthModelCount; ++i) {
        if (std::strcmp(kEarthModels[i].name, name) == 0) return i;
    }
    return -1;
}

} // extern "C"
