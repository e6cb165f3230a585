// A product's map geometry as property keys: earth model, grid sizes,
// bounding box and projection, radar position and heights. The projection
// arithmetic is the product geometry's (phdr_*) and the numerics' (mpj_*).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iostream>

#include "detail/block_fields.hpp"
#include "detail/type_rows.hpp"
#include "message_codes.h"
#include "product_geometry.h"
#include "detail/tree_values.hpp"
#include "zarnproduct.hpp"

namespace tzk::zarn {

using namespace detail;

namespace {

// One reference ellipsoid with the tolerances that recognise it. Both differences must be strictly
// below their tolerance. Sphere's flattening tolerance of 10000 exceeds the largest value the
// header can hold (about 4294.97), so a sphere is recognised by radius alone. GRS80 and WGS84
// share a radius and differ by only 0.000002 in inverse flattening, so widening their tolerances
// would make the earlier row win for both.
struct EarthModel {
    const char* name;
    double radius; // m
    double radius_tolerance;
    double inv_flattening;
    double flattening_tolerance;
};

// In the order they are tried.
constexpr EarthModel kEarthModels[] = {
    {"Sphere", 6371000, 0.1, 0, 10000},
    {"Bessel", 6377397.16, 0.01, 299.152813, 0.000001},
    {"GRS80", 6378137, 0.1, 298.257222, 0.000001},
    {"International", 6378388, 0.1, 297, 0.1},
    {"WGS84", 6378137, 0.1, 298.257224, 0.000001},
};

// These values also stand in for a model name that is not in the table, and for the numbers a
// Custom model leaves out.
constexpr double kWgs84Radius = 6378137;
constexpr double kWgs84InvFlattening = 298.257224;
constexpr double kSphereRadius = 6371000;

// Product type that gets its sizes written with z whatever its category is, see getGeoReference.
constexpr std::uint16_t kTypeBase = 33;

// A view of the block, not a copy: what the geometry functions write through it lands in the
// header itself.
product_hdr* hdr(unsigned char* block) {
    return reinterpret_cast<product_hdr*>(block);
}
[[maybe_unused]] const product_hdr* hdr(const unsigned char* block) {
    return reinterpret_cast<const product_hdr*>(block);
}

// z is written only when asked for and above 1. A data.z_size already in the tree is not removed,
// since keys are only put here.
void put_sizes(ptree& tree, const unsigned char* b, bool with_z) {
    put_num(tree, "data.x_size", detail::get<std::int32_t>(b, kPcf.x_size));
    put_num(tree, "data.y_size", detail::get<std::int32_t>(b, kPcf.y_size));
    const auto z = detail::get<std::int32_t>(b, kPcf.z_size);
    if (with_z && z > 1) put_num(tree, "data.z_size", z);
}

// Writes the keys that fill_projection reads back, with angles turned from radians into degrees. A
// new code needs a branch in both functions, or its trees cannot be read back.
void put_projection(ptree& tree, unsigned code, const mpj_projection8& p) {
    const double lat = p.ref.lat * kDegPerRad;
    const double lon = p.ref.lon * kDegPerRad;
    const auto meridian_origin = [&](const char* name) {
        tree.put("projection.name", name);
        put_num(tree, "projection.central_meridian", lon);
        put_num(tree, "projection.latitude_of_origin", lat);
    };
    switch (code) {
    case 0:
        tree.put("projection.name", "Azimuthal_Equidistant");
        put_num(tree, "projection.latitude_of_center", lat);
        put_num(tree, "projection.longitude_of_center", lon);
        break;
    case 1:
        meridian_origin("Mercator_1SP");
        break;
    case 2:
        meridian_origin("Polar_Stereographic");
        break;
    // Both codes share one name, so the scale factor alone tells them apart on the way back:
    // 0.9996 becomes code 3 and 1.0 becomes code 7.
    case 3:
    case 7:
        tree.put("projection.name", "Transverse_Mercator");
        put_num(tree, "projection.central_meridian", lon);
        put_num(tree, "projection.latitude_of_origin", 0.0);
        put_num(tree, "projection.scale_factor", code == 3 ? 0.9996 : 1.0);
        break;
    case 4:
        tree.put("projection.name", "Geostationary_Satellite");
        put_num(tree, "projection.central_meridian", lon);
        put_num(tree, "projection.satellite_height", 35785831.0);
        break;
    case 5:
        meridian_origin("Equidistant_Cylindrical");
        break;
    case 6:
        meridian_origin("Gnomonic");
        break;
    case 8:
        meridian_origin("Lambert_Conformal_Conic_2SP");
        put_num(tree, "projection.standard_parallel1", p.std_par1 * kDegPerRad);
        put_num(tree, "projection.standard_parallel2", p.std_par2 * kDegPerRad);
        break;
    default:
        // No projection key is put for such a code; the caller still returns the tree with its
        // other keys.
        std::cerr << "Unknown projection code " << code << " !" << std::endl;
        break;
    }
}

// For required angles: an absent key raises ptree_bad_path, an unreadable one ptree_bad_data, and
// both leave setGeoReference as exceptions.
double rad(const ptree& tree, const char* key) {
    return need<double>(tree, key) / kDegPerRad;
}

// The projection of a "projection.name"; false for a name it does not know.
bool fill_projection(mpj_projection8& p, const ptree& tree, const std::string& name) {
    // For the projections whose origin is a meridian and a latitude; both keys are required.
    const auto meridian_origin = [&](std::uint8_t code) {
        p.type = code;
        p.ref.lon = rad(tree, "projection.central_meridian");
        p.ref.lat = rad(tree, "projection.latitude_of_origin");
    };
    if (name == "Azimuthal_Equidistant") {
        p.type = 0;
        p.ref.lat = rad(tree, "projection.latitude_of_center");
        p.ref.lon = rad(tree, "projection.longitude_of_center");
    } else if (name == "Mercator_1SP") {
        meridian_origin(1);
    } else if (name == "Polar_Stereographic") {
        meridian_origin(2);
    } else if (name == "Equidistant_Cylindrical") {
        meridian_origin(5);
    } else if (name == "Gnomonic") {
        meridian_origin(6);
    } else if (name == "Transverse_Mercator") {
        const auto k = num<double>(tree, "projection.scale_factor");
        // The limit lies midway between the two factors put_projection writes, so a slightly
        // inexact text still picks the right code. A missing or unreadable factor counts as 1.0
        // and gives 7.
        p.type = k && *k < 0.9998 ? 3 : 7;
        p.ref.lon = rad(tree, "projection.central_meridian");
    } else if (name == "Geostationary_Satellite") {
        p.type = 4;
        p.ref.lon = rad(tree, "projection.central_meridian");
    } else if (name == "Lambert_Conformal_Conic_2SP") {
        meridian_origin(8);
        p.std_par1 = rad(tree, "projection.standard_parallel1");
        p.std_par2 = rad(tree, "projection.standard_parallel2");
    } else {
        // p is untouched here, and setGeoReference then skips region and radar position but still
        // stores the heights.
        return false;
    }
    return true;
}

} // namespace

ptree& Header::getGeoLocation(ptree& tree) const {
    // Latitude, then longitude, in radians. The call's status is ignored, so the zeros are what
    // gets written if it fills in nothing.
    double position[2] = {0, 0};
    (void)RadPosFromPheader(hdr(block_), position);
    put_num(tree, "radar.latitude", position[0] * kDegPerRad);
    put_num(tree, "radar.longitude", position[1] * kDegPerRad);
    const int tower = detail::get<std::int16_t>(block_, kEnd.radar_height);
    // Altitude is the antenna's: ground 150 and tower 10 give 160. The sum is made in int, so two
    // 16-bit heights cannot overflow it. setGeoReference subtracts the tower again.
    put_num(tree, "radar.altitude", detail::get<std::int16_t>(block_, kEnd.ground_height) + tower);
    put_num(tree, "radar.tower_height", tower);
    return tree;
}

ptree& Header::getGeoReference(ptree& tree) const {
    // Stored in hundredths of a metre and millionths: 637813700 is 6378137 m, 298257224 is
    // 298.257224.
    const double r = detail::get<std::uint32_t>(block_, kEnd.earth_radius) / 100.0;
    const double f = detail::get<std::uint32_t>(block_, kEnd.inv_flattening) / 1000000.0;
    const char* name = nullptr;
    for (const auto& m : kEarthModels) {
        if (std::fabs(m.radius - r) < m.radius_tolerance &&
            std::fabs(m.inv_flattening - f) < m.flattening_tolerance) {
            name = m.name;
            break;
        }
    }
    // No table row fits. A radius outside 6300000 to 6400000 m, such as the 0 of an empty block,
    // is taken as unset and reported as WGS84. Within that range an inverse flattening outside 200
    // to 400 means a sphere: radius 6371200 with flattening 0 gives Sphere. The rest is Custom.
    if (name == nullptr)
        name = r > 6400000 || r < 6300000 ? "WGS84" : f > 400 || f < 200 ? "Sphere" : "Custom";
    tree.put("gcs.name", name);
    // Only these two names need numbers beside them; setGeoReference takes the others from the
    // table by name.
    if (std::strcmp(name, "Sphere") == 0 || std::strcmp(name, "Custom") == 0) put_num(tree, "gcs.radius", r);
    if (std::strcmp(name, "Custom") == 0) put_num(tree, "gcs.invflat", f);

    const auto type = detail::get<std::uint16_t>(block_, kPcf.product_type);
    const int category = product_row(type).category;
    const bool sized = type == kTypeBase || category == 2 || category == 3 || category == 4;
    if (sized) put_sizes(tree, block_, true);
    if (!isGeoReferenced()) return tree;
    // Geo-referenced products not covered by the first call get x and y only, so the sizes are
    // written once.
    if (!sized) put_sizes(tree, block_, false);

    mpj_projection8 projection{};
    mpj_region8 region{};
    const message_code rc = phdr_pin_region(&projection, &region, hdr(block_), nullptr);
    // The failure is signalled, not thrown: the tree keeps earth model and sizes but gains no
    // bounding box or projection.
    if (rc != MESSAGE_SUCCESS) {
        qor_signal(rc);
        return tree;
    }
    const double xp = std::nearbyint(region.pixels_x);
    const double yp = std::nearbyint(region.pixels_y);
    // Written only when the region's pixel count differs from the grid size, because
    // setGeoReference falls back to data.x_size and data.y_size.
    if (xp != detail::get<std::int32_t>(block_, kPcf.x_size))
        put_num(tree, "bbox.maxxpix", rounded<std::uint32_t>(xp));
    if (yp != detail::get<std::int32_t>(block_, kPcf.y_size))
        put_num(tree, "bbox.maxypix", rounded<std::uint32_t>(yp));
    // Both resolutions over the x pixel count, as setGeoReference reads
    // them: trees written by other programs keep their meaning.
    put_num(tree, "bbox.resx", (region.map[2][0] - region.map[0][0]) * 1000 / xp);
    put_num(tree, "bbox.resy", (region.map[2][1] - region.map[0][1]) * 1000 / xp);
    // The row order is that of region.earth: 0 south-west corner, 1 centre, 2 north-east corner.
    // setGeoReference fills the same indices.
    static const char* const kPointKeys[3][2] = {
        {"bbox.minlat", "bbox.minlon"}, {"bbox.centlat", "bbox.centlon"}, {"bbox.maxlat", "bbox.maxlon"}};
    for (int i = 0; i < 3; ++i) {
        // A point without a valid position is left out, so readers must expect any of the three
        // pairs to be absent.
        if (region.earth[i].flags & LATLON8_INVALID) continue;
        put_num(tree, kPointKeys[i][0], region.earth[i].lat * kDegPerRad);
        put_num(tree, kPointKeys[i][1], region.earth[i].lon * kDegPerRad);
    }
    put_projection(tree, block_[kPcf.projection_type.offset], projection);
    return tree;
}

const ptree& Header::setGeoReference(const ptree& tree) {
    const std::string model = tree.get<std::string>("gcs.name", "WGS84");
    double radius = kWgs84Radius;
    double inv_flattening = kWgs84InvFlattening;
    if (model == "Sphere") {
        radius = num<double>(tree, "gcs.radius").value_or(kSphereRadius);
        inv_flattening = 0;
    } else if (model == "Custom") {
        radius = num<double>(tree, "gcs.radius").value_or(kWgs84Radius);
        inv_flattening = num<double>(tree, "gcs.invflat").value_or(kWgs84InvFlattening);
    } else {
        // Named ellipsoids use the table's numbers and ignore gcs.radius and gcs.invflat. An
        // unknown name keeps the WGS84 values set above.
        for (const auto& m : kEarthModels) {
            if (model == m.name && model != "Sphere") {
                radius = m.radius;
                inv_flattening = m.inv_flattening;
            }
        }
    }
    // rounded() uses nearbyint, which follows the current rounding mode, so the mode is set before
    // the first stored value. It also governs the height roundings at the end.
    std::fesetround(FE_TONEAREST);
    // Stored before any required key is looked up, so an exception further down leaves the new
    // earth model in the header.
    detail::put(block_, kEnd.earth_radius, rounded<std::uint32_t>(radius * 100));
    detail::put(block_, kEnd.inv_flattening, rounded<std::uint32_t>(inv_flattening * 1000000));

    if (const auto name = tree.get_optional<std::string>("projection.name")) {
        // Both sizes are required even when bbox.maxxpix and bbox.maxypix replace them as pixel
        // counts.
        const auto x = need<std::int32_t>(tree, "data.x_size");
        const auto y = need<std::int32_t>(tree, "data.y_size");
        const double xp = num<unsigned>(tree, "bbox.maxxpix").value_or(static_cast<unsigned>(x));
        const double yp = num<unsigned>(tree, "bbox.maxypix").value_or(static_cast<unsigned>(y));
        mpj_projection8 projection{};
        if (fill_projection(projection, tree, *name)) {
            // The numerics take the radius in kilometres, the header and the tree in metres.
            projection.earth_radius = radius / 1000;
            projection.inv_flattening = inv_flattening;
            mpj_region8 region{};
            region.pixels_x = xp;
            region.pixels_y = yp;
            // Half the map's extent in kilometres from metres per pixel: 1000 m over 500 pixels
            // gives 250. The y extent uses the x pixel count too, matching how getGeoReference
            // divides; changing one side alone would rescale maps that are not square.
            mpj_set_map_de(&region, need<double>(tree, "bbox.resx") * xp / 2000);
            mpj_set_map_dn(&region, need<double>(tree, "bbox.resy") * xp / 2000);
            // A point counts only when both of its keys convert; half a pair is treated as absent.
            const auto point = [&](const char* lat, const char* lon) -> boost::optional<latlon8> {
                const auto a = num<double>(tree, lat);
                const auto o = num<double>(tree, lon);
                if (!a || !o) return boost::none;
                return latlon8{*a / kDegPerRad, *o / kDegPerRad, 0};
            };
            // Names the region values held fixed while the rest is worked out. The centre is
            // preferred, with the two extents; then both corners; then the south-west corner with
            // the extents.
            unsigned mask = 0;
            if (const auto centre = point("bbox.centlat", "bbox.centlon")) {
                region.earth[1] = *centre;
                mask = MPJ_FIX_CENTRE | MPJ_FIX_MAP_DN | MPJ_FIX_MAP_DE;
            } else if (const auto first = point("bbox.minlat", "bbox.minlon")) {
                region.earth[0] = *first;
                if (const auto second = point("bbox.maxlat", "bbox.maxlon")) {
                    region.earth[2] = *second;
                    mask = MPJ_FIX_SW | MPJ_FIX_NE;
                } else {
                    mask = MPJ_FIX_SW | MPJ_FIX_MAP_DN | MPJ_FIX_MAP_DE;
                }
            } else {
                std::cerr << "Bounding box not specified well enough!" << std::endl;
            }
            // With no usable point the pinning is skipped, yet the header is still filled from the
            // region as it stands.
            if (mask != 0) {
                const message_code rc = mpj_pin_region_xy(&projection, &region, mask);
                if (rc != MESSAGE_SUCCESS) qor_signal(rc);
            }
            phdr_from_proj_region(hdr(block_), &projection, &region);
            const auto lat = num<float>(tree, "radar.latitude");
            const auto lon = num<float>(tree, "radar.longitude");
            double position[2] = {0, 0};
            // The position is passed on only when latitude and longitude both convert; otherwise
            // the call gets a null pointer.
            const bool located = lat && lon;
            if (located) {
                position[0] = *lat / kDegPerRad;
                position[1] = *lon / kDegPerRad;
            }
            const message_code rc =
                phdr_from_radpos(hdr(block_), detail::get<std::uint16_t>(block_, kPcf.product_type),
                                 &projection, &region, located ? position : nullptr);
            if (rc != MESSAGE_SUCCESS) qor_signal_va(rc, 1, "phdr_from_radpos");
        }
    }

    // Independent of the projection. Without an altitude both stored heights stay, even if a tower
    // height is given. With altitude 160 and no tower height, 10 is assumed and the ground becomes
    // 150; results are held to the 16-bit range.
    if (const auto altitude = num<float>(tree, "radar.altitude")) {
        const float tower = num<float>(tree, "radar.tower_height").value_or(10.0f);
        detail::put(block_, kEnd.ground_height, rounded<std::int16_t>(std::nearbyint(*altitude - tower)));
        detail::put(block_, kEnd.radar_height, rounded<std::int16_t>(std::nearbyint(tower)));
    }
    return tree;
}

} // namespace tzk::zarn
