// Product geometry: header integers to and from projections and regions.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <locale.h>

#include "binary_angles.h"
#include "product_geometry.h"
#include "product_types.h"
#include "zarn/layout.hpp"

namespace {

namespace L = zarn::layout;
using L::get;
using L::put;

// Turns the packed integers of a product header into the double-precision projection and region
// that the mpj_ calls work on, and back again. The extent functions share one rule set: a
// configuration or a fixed-offset record supplies type, sizes and scales, and the answer is the
// header integer divided by 100000. phdr_pin_region combines those extents with the header's
// projection fields, and RadPosFromPheader builds on it to turn the stored radar pixel into
// latitude and longitude. The writers phdr_from_proj_region and phdr_from_radpos use the same
// multipliers as the readers, so a factor changed on one side must change on the other.
constexpr auto& kPcf = L::product_configuration;
constexpr auto& kHdrPcf = L::product_hdr.product_configuration;
constexpr auto& kEnd = L::product_hdr.product_end;
// The members of the product-specific union, from the union's start.
constexpr auto& kPsi = L::product_specific_info;

// The record of fMaxRangeFromOPF (not a catalogue structure): its type, its
// product-specific union, and its scales and sizes.
namespace opf {
// Byte offsets from the record's start. The two sizes lie two bytes apart and are read as 16-bit
// integers, while the type and scales are read as 32-bit ones.
constexpr std::size_t kType = 4, kUnion = 48, kXScale = 396, kYScale = 400, kXSize = 404, kYSize = 406;
} // namespace opf

// These values must equal the type numbers of the product type table, where type t is row t - 1;
// kMax = 16, for instance, is the sixteenth row.
enum : int {
    kRhi = 2,
    kXsect = 4,
    kVvp = 9,
    kRti = 14,
    kRaw = 15,
    kMax = 16,
    kVuser = 18,
    kOther = 19,
    kStat = 20,
    kWind = 22,
    kBeam = 23,
    kText = 24,
    kComp = 28,
    kTdwr = 29,
    kDwell = 31,
    kVad = 35
};

// Held to the 32-bit field (NaN gives 0): regions and projections may come
// from product files of other hosts.
std::int32_t rounded(double x) noexcept {
    // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(x + 0.5);
    if (!(r == r)) return 0;
    // The limits are tested before the cast because converting a double outside the integer's
    // range is undefined. Both bounds are exact as doubles.
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

// Types that have no range to report; the extent functions answer 0 for them before they touch the
// product-specific union. A negative type is not caught here and ends in the default formula.
bool no_extent(int type) noexcept {
    return type == 0 || type == kOther || type == kStat || type == kText || type == kComp || type == kDwell ||
           type > 40;
}

double angle(const void* hdr, L::At<std::uint32_t> at) noexcept {
    return fRadianFromBin4(get<std::uint32_t>(hdr, at));
}

// The version text under the "C" numeric rules, whatever the process uses.
bool read_version(const product_hdr* product, double& version) noexcept {
    // Created on the first call and kept for the life of the process. If creation fails the null
    // handle stays, and later calls also report no version. Under a locale with a decimal comma,
    // plain strtod would stop at the point and read 5.50 as 5.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    // The zero fill ends the text behind a version field of up to eight bytes, which need not hold
    // a terminator itself.
    char text[9] = {};
    std::memcpy(text, L::bytes_of(product, kEnd.product_version), kEnd.product_version.bytes());
    if (c_locale == static_cast<locale_t>(nullptr)) return false;
    char* end = nullptr;
    version = strtod_l(text, &end, c_locale);
    // False when no number could be read at the start, as with a blank field; text after the
    // number is accepted.
    return end != text;
}

} // namespace

// The default treats the width as a diameter and returns half of it: 720 pixels at a scale of
// 100000 give 360. Vertical sections use the full width, and several types take the range from the
// union instead. psi must point to the union's start for those types and is not read for the
// others.
extern "C" double fMaxRangeFromArgs(int type, std::int32_t x_size, std::int32_t x_scale, std::int32_t y_size,
                                    std::int32_t y_scale, const void* psi) noexcept {
    if (no_extent(type)) return 0.0;
    // Converted to double before multiplying, so size times scale cannot overflow 32 bits.
    const double xs = static_cast<double>(x_scale) * x_size;
    switch (type) {
    case kRhi:
    case kXsect:
    case kVuser:
        return xs / 100000.0;
    case kVvp:
        return get<std::int32_t>(psi, kPsi.vvp.max_range) / 100000.0;
    case kRaw:
        return get<std::int32_t>(psi, kPsi.raw.range_last_bin) / 100000.0;
    // Range runs along y for this type, so the height is used, unhalved.
    case kRti:
        return static_cast<double>(y_scale) * y_size / 100000.0;
    case kMax:
        // The side panel is not part of the map and comes off the width before halving: 820 pixels
        // with a panel of 100 at scale 100000 give 720 * 0.5 = 360.
        return (static_cast<double>(x_size) - get<std::int32_t>(psi, kPsi.maximum.panel_width)) * x_scale *
               0.5 / 100000.0;
    case kWind:
        return get<std::int32_t>(psi, kPsi.wind.range_outer) / 100000.0;
    case kBeam:
        return get<std::uint32_t>(psi, kPsi.beam.range_far) / 100000.0;
    case kVad:
        // The middle of the ring, as the mean of its two ranges. fMaxNorthFromPCF uses the outer
        // range for the same type.
        return (static_cast<double>(get<std::int32_t>(psi, kPsi.vad.range_inner)) +
                get<std::int32_t>(psi, kPsi.vad.range_outer)) *
               0.5 / 100000.0;
    default:
        return xs * 0.5 / 100000.0;
    }
}

extern "C" double fMaxRangeFromPCF(const product_configuration* pcf) noexcept {
    return fMaxRangeFromArgs(get<std::int16_t>(pcf, kPcf.product_type), get<std::int32_t>(pcf, kPcf.x_size),
                             get<std::int32_t>(pcf, kPcf.x_scale), get<std::int32_t>(pcf, kPcf.y_size),
                             get<std::int32_t>(pcf, kPcf.y_scale), L::bytes_of(pcf, kPcf.product_specific));
}

// Same rules as fMaxRangeFromPCF, but the type is 32 bits wide here and the sizes are 16, so the
// two readers cannot share their field access.
extern "C" double fMaxRangeFromOPF(const void* record) noexcept {
    return fMaxRangeFromArgs(get<std::int32_t>(record, opf::kType), get<std::int16_t>(record, opf::kXSize),
                             get<std::int32_t>(record, opf::kXScale), get<std::int16_t>(record, opf::kYSize),
                             get<std::int32_t>(record, opf::kYScale), L::bytes_of(record, opf::kUnion));
}

// The northward counterpart of fMaxRangeFromArgs, with its own case list: RTI joins the
// full-height group, and TDWR reads its range from the union.
extern "C" double fMaxNorthFromPCF(const product_configuration* pcf) noexcept {
    const int type = get<std::int16_t>(pcf, kPcf.product_type);
    if (no_extent(type)) return 0.0;
    const void* psi = L::bytes_of(pcf, kPcf.product_specific);
    // 64-bit products: large grids must not wrap.
    std::int64_t s = get<std::int32_t>(pcf, kPcf.y_scale);
    // A zero y scale means square pixels: the x scale serves for both axes.
    if (s == 0) s = get<std::int32_t>(pcf, kPcf.x_scale);
    const std::int64_t y_size = get<std::int32_t>(pcf, kPcf.y_size);
    switch (type) {
    case kRhi:
    case kXsect:
    case kRti:
    case kVuser:
        return static_cast<double>(s * y_size) / 100000.0;
    case kVvp:
        return get<std::int32_t>(psi, kPsi.vvp.max_range) / 100000.0;
    case kRaw:
        return get<std::int32_t>(psi, kPsi.raw.range_last_bin) / 100000.0;
    case kBeam:
        return get<std::int32_t>(psi, kPsi.beam.range_far) / 100000.0;
    case kTdwr:
        return get<std::int32_t>(psi, kPsi.tdwr.max_range) / 100000.0;
    case kVad:
        return get<std::int32_t>(psi, kPsi.vad.range_outer) / 100000.0;
    case kMax:
        return static_cast<double>(s * (y_size - get<std::int32_t>(psi, kPsi.maximum.panel_width)) / 2) /
               100000.0;
    case kWind:
        return get<std::int32_t>(psi, kPsi.wind.range_outer) / 100000.0;
    default:
        // Multiplying before the integer division keeps the loss to half a header unit: scale 5
        // and 3 rows give 15 / 2 = 7.
        return static_cast<double>(s * y_size / 2) / 100000.0;
    }
}

// Fills both structures from scratch, so the caller need not initialise them. pixels, if not null,
// points to a width and a height that replace the header's grid. The result is that of the final
// pin call, and RadPosFromPheader takes 1 as success.
extern "C" message_code phdr_pin_region(mpj_projection8* projection, mpj_region8* region,
                                        const product_hdr* product, const std::int32_t* pixels) noexcept {
    // The fallback branch below sets no standard parallels or flattening and relies on this
    // clearing.
    std::memset(projection, 0, sizeof *projection);
    const auto* pcf = reinterpret_cast<const product_configuration*>(L::bytes_of(product, kHdrPcf));
    const int type = get<std::int16_t>(product, kHdrPcf.product_type);
    double version = 0.0;
    const bool have_version = read_version(product, version);
    // The limit lies between two-decimal versions, so 5.49 fails and 5.50 passes however the text
    // rounds as a double. An unreadable version takes the fallback.
    if (lProductHasPixSize(type) && have_version && version > 5.495) {
        projection->type = get<std::uint8_t>(product, kHdrPcf.projection_type);
        projection->ref.lat = angle(product, kEnd.projection_ref_lat);
        projection->ref.lon = angle(product, kEnd.projection_ref_lon);
        projection->std_par1 = angle(product, kEnd.projection_ref2_lat);
        projection->std_par2 = angle(product, kEnd.projection_ref2_lon);
        projection->earth_radius = get<std::uint32_t>(product, kEnd.earth_radius) / 100000.0;
        projection->inv_flattening = get<std::uint32_t>(product, kEnd.inv_flattening) / 1000000.0;
        // For versions up to 8.11 a zero reference latitude counts as not filled in: projection
        // type 1 takes the product's own latitude and type 2 the pole. From 8.12 on, zero is taken
        // as written.
        if (version < 8.115 && projection->ref.lat == 0.0) {
            if (projection->type == 1) projection->ref.lat = angle(product, kEnd.latitude);
            if (projection->type == 2) projection->ref.lat = M_PI / 2;
        }
    } else {
        // Centred on the product's own position, with a radius of 6371.0 in the unit the header's
        // radius has after its division by 100000.
        projection->type = 0;
        projection->ref.lat = angle(product, kEnd.latitude);
        projection->ref.lon = angle(product, kEnd.longitude);
        projection->earth_radius = 6371.0;
    }
    std::memset(region, 0, sizeof *region);
    region->earth[1].lat = angle(product, kEnd.latitude);
    region->earth[1].lon = angle(product, kEnd.longitude);
    mpj_set_earth_de(region, fMaxRangeFromPCF(pcf));
    mpj_set_earth_dn(region, fMaxNorthFromPCF(pcf));
    if (pixels != nullptr) {
        region->pixels_x = pixels[0];
        region->pixels_y = pixels[1];
    } else if (type == kWind) {
        // WIND has no pixel-size capability in the type table, so its grid is fixed, and it also
        // takes the fallback projection above.
        region->pixels_x = 720;
        region->pixels_y = 720;
    } else {
        // 64 bits: a negative panel from another host must not wrap.
        std::int64_t x = get<std::int32_t>(product, kHdrPcf.x_size);
        std::int64_t y = get<std::int32_t>(product, kHdrPcf.y_size);
        if (type == kMax) {
            const std::int64_t panel =
                get<std::int32_t>(product, kHdrPcf.product_specific.maximum.panel_width);
            // The panel is removed only if more than 10 pixels remain on both axes. With a panel
            // of 100, an 820 by 820 grid becomes 720 by 720, while one 105 wide stays whole.
            if (panel + 10 < x && panel + 10 < y) {
                x -= panel;
                y -= panel;
            }
        }
        region->pixels_x = static_cast<double>(x);
        region->pixels_y = static_cast<double>(y);
    }
    return mpj_pin_region_xy(projection, region, 0xC2);
}

// Writes the fields that phdr_pin_region reads, apart from type, sizes and version, which must be
// set elsewhere. The radar pixel is left to phdr_from_radpos.
extern "C" void phdr_from_proj_region(product_hdr* product, const mpj_projection8* projection,
                                      const mpj_region8* region) noexcept {
    put(product, kEnd.latitude, iBin4FromRadian(region->earth[1].lat));
    put(product, kEnd.longitude, iBin4FromRadian(region->earth[1].lon));
    put(product, kHdrPcf.projection_type, projection->type);
    // Millionths: 298.257 is stored as 298257000. rounded stops at INT32_MAX, so values above
    // about 2147.48 are held there.
    put(product, kEnd.inv_flattening,
        static_cast<std::uint32_t>(rounded(1000000.0 * projection->inv_flattening)));
    put(product, kEnd.projection_ref_lat, iBin4FromRadian(projection->ref.lat));
    put(product, kEnd.projection_ref_lon, iBin4FromRadian(projection->ref.lon));
    // The second reference pair carries the two standard parallels, not a position; the reader
    // maps them back the same way.
    put(product, kEnd.projection_ref2_lat, iBin4FromRadian(projection->std_par1));
    put(product, kEnd.projection_ref2_lon, iBin4FromRadian(projection->std_par2));
    put(product, kEnd.earth_radius, static_cast<std::uint32_t>(rounded(100000.0 * projection->earth_radius)));
    put(product, kHdrPcf.x_scale, rounded(100000.0 * mpj_get_earth_scale_e(region)));
    put(product, kHdrPcf.y_scale, rounded(100000.0 * mpj_get_earth_scale_n(region)));
}

// position is latitude then longitude in radians, or null for a radar at the middle of the grid.
// Types without geographic reference store the position as the header's latitude and longitude and
// leave the radar pixel as it was.
extern "C" message_code phdr_from_radpos(product_hdr* product, int type, const mpj_projection8* projection,
                                         const mpj_region8* region, const double* position) noexcept {
    auto centre = [&] {
        // Half the grid in thousandths of a pixel: 720 pixels give 500 * 720 = 360000.
        put(product, kHdrPcf.x_radar, rounded(500.0 * region->pixels_x));
        put(product, kHdrPcf.y_radar, rounded(500.0 * region->pixels_y));
    };
    if (position == nullptr) {
        centre();
        return 1;
    }
    if (!lProductIsGeoRef(type)) {
        put(product, kEnd.latitude, iBin4FromRadian(position[0]));
        put(product, kEnd.longitude, iBin4FromRadian(position[1]));
        return 1;
    }
    latlon8 earth{position[0], position[1], 0};
    XYPoint8 pixel{0.0, 0.0};
    const message_code code = mpj_earth_to_pixel(projection, region, &earth, &pixel, nullptr);
    // The edges count as inside. A point off the grid falls back to the centre but still returns
    // the conversion's code, so a result of 1 does not tell that the position itself was stored.
    if (pixel.x >= 0.0 && pixel.x <= region->pixels_x && pixel.y >= 0.0 && pixel.y <= region->pixels_y &&
        code == 1) {
        put(product, kHdrPcf.x_radar, rounded(1000.0 * pixel.x));
        put(product, kHdrPcf.y_radar, rounded(1000.0 * pixel.y));
    } else {
        centre();
    }
    return code;
}

// Undoes phdr_from_radpos. Types with both geographic reference and pixel size go through the
// pinned region; the rest read the header's latitude and longitude directly.
extern "C" message_code RadPosFromPheader(const product_hdr* product, double* position) noexcept {
    const int type = get<std::int16_t>(product, kHdrPcf.product_type);
    if (lProductIsGeoRef(type) && lProductHasPixSize(type)) {
        // Zeroed first, so a failed pin or conversion leaves 0, 0 and not the caller's old values.
        position[0] = 0.0;
        position[1] = 0.0;
        mpj_projection8 projection;
        mpj_region8 region;
        const message_code pinned = phdr_pin_region(&projection, &region, product, nullptr);
        if (pinned != 1) return pinned;
        const XYPoint8 pixel{get<std::int32_t>(product, kHdrPcf.x_radar) / 1000.0,
                             get<std::int32_t>(product, kHdrPcf.y_radar) / 1000.0};
        latlon8 earth{};
        const message_code code = mpj_pixel_to_earth(&projection, &region, &pixel, &earth);
        if (code == 1) {
            position[0] = earth.lat;
            position[1] = earth.lon;
        }
        return code;
    }
    position[0] = angle(product, kEnd.latitude);
    position[1] = angle(product, kEnd.longitude);
    return 1;
}

// The angles are copied in their binary form, with no trip through radians and so no rounding. The
// projection fields and radar pixel are cleared so that nothing of an earlier projection remains.
extern "C" void radpos_from_ingest(product_hdr* product, const ingest_header* ingest) noexcept {
    constexpr auto& config = L::ingest_header.ingest_configuration;
    put<std::int32_t>(product, kHdrPcf.x_radar, 0);
    put<std::int32_t>(product, kHdrPcf.y_radar, 0);
    put(product, kEnd.latitude, get<std::uint32_t>(ingest, config.latitude));
    put(product, kEnd.longitude, get<std::uint32_t>(ingest, config.longitude));
    put<std::uint8_t>(product, kHdrPcf.projection_type, 0);
    std::memset(L::bytes_of(product, kHdrPcf.projection_spare), 0, kHdrPcf.projection_spare.bytes());
    put<std::uint32_t>(product, kEnd.projection_ref2_lat, 0);
    put<std::uint32_t>(product, kEnd.projection_ref2_lon, 0);
    put<std::uint32_t>(product, kEnd.earth_radius, 0);
    put<std::uint32_t>(product, kEnd.inv_flattening, 0);
    put<std::uint32_t>(product, kEnd.projection_ref_lat, 0);
    put<std::uint32_t>(product, kEnd.projection_ref_lon, 0);
}

// Keeps the centre and map spans of the old region and changes the grid to match the pixel size.
// The two regions must be different objects, since the new one is cleared before the old one is
// read.
extern "C" message_code pin_new_region(const mpj_projection8* projection, const mpj_region8* old_region,
                                       mpj_region8* new_region, double pixel_size) noexcept {
    // Written as a negated test so that NaN is replaced as well as zero and negative sizes; the
    // division below needs a positive value.
    if (!(pixel_size >= 0.001)) pixel_size = 0.001;
    std::memset(new_region, 0, sizeof *new_region);
    new_region->earth[1] = old_region->earth[1];
    mpj_set_map_de(new_region, mpj_get_map_de(old_region));
    mpj_set_map_dn(new_region, mpj_get_map_dn(old_region));
    // The extent is a half-width, hence the factor 2: 240 at a pixel size of 1 gives 480 columns.
    // The count is then held to 3 through 3100.
    double x = std::floor(2.0 * mpj_get_earth_de(old_region) / pixel_size + 0.5);
    if (x < 3) x = 3;
    if (x > 3100) x = 3100;
    new_region->pixels_x = x;
    return mpj_pin_region_x(projection, new_region, 0x32);
}
