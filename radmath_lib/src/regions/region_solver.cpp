// The region solver: the first applicable rule of a fixed list derives one
// item from the known ones (map points by symmetry, earth points by the
// inverse transform, map points by the forward transform, extents by
// great-circle distance), until no rule applies. An edge at a given ground
// distance from the centre is found by a search along the map axis: a
// bracketing walk of growing steps, then bisection to the resolution of a
// double.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "detail/constants.hpp"
#include "detail/messages.hpp"
#include "regions/region_solver.hpp"

namespace zarn::radmath::detail {

namespace {

namespace msg = zarn::radmath::msg;

constexpr double kMaxExtent = 20015.08679602055;      // half the circumference, km
constexpr double kQuarterTurn = 10007.543398010275;   // km
constexpr double kTmMaxLongitude = 0.628318530717958; // 36 degrees
constexpr double kPolarMinLatitude = -2.3561944901923426;
// Standard parallels too near the equator or a pole are refused, by magnitude; towards the equator
// the cone constant n goes to zero, and lambert_inverse divides by it.
constexpr double kMinStdPar = 0.0017453292519943279; // 0.1 degree
constexpr double kMaxStdPar = 1.5690509975429008;    // 89.9 degrees

double distance(const latlon8& a, const latlon8& b) noexcept {
    polar8 d{};
    PolarFromEarth(&a, &b, &d);
    return d.range;
}

// Zero is refused, and so is NaN, which fails both comparisons.
bool extent_ok(double v) noexcept {
    return v > 0 && v <= kMaxExtent;
}

void forward(const mpj_projection8& p, const latlon8& e, double* m) noexcept {
    unsigned char visible = 0;
    mpj_earth_to_map(&p, &e, m, &visible);
}

void inverse(const mpj_projection8& p, const double* m, latlon8& e) noexcept {
    mpj_map_to_earth(&p, m, &e);
}

// The map point along axis (0 x, 1 y) from the centre whose ground distance
// from the centre is the largest not above target. False when no probe
// comes within the target: the point is then not known.
bool edge_search(const mpj_projection8& p, const mpj_region8& r, int axis, double target,
                 double* out) noexcept {
    // Shifts the centre's map point by d km along one axis. Only the centre's map and earth points
    // are read from r, so out may point at another map point of the same region, as it does in
    // solve_region.
    const auto probe = [&](double d, double* m) {
        m[0] = r.map[1][0];
        m[1] = r.map[1][1];
        m[axis] += d;
    };
    const auto reach = [&](double d) {
        double m[2];
        probe(d, m);
        latlon8 e{};
        inverse(p, m, e);
        return distance(r.earth[1], e);
    };

    double rd = reach(10);
    const double limit = 1.1 * target;
    double step = 5;
    // Walks outwards by factors of 1.5 until the ground distance passes 1.1 times the target or
    // stops growing by at least 1 km. For target 100 at true scale, d goes 10, 15, 22.5 and so on
    // to 75.9 and 113.9, where it passes 110.
    if (rd < limit && rd >= 1) {
        double d = 10;
        double prev = 0;
        do {
            prev = rd;
            d *= 1.5;
            rd = reach(d);
        } while (rd < limit && rd >= prev + 1 && std::isfinite(d));
        // The distance fell, so the last step went past the farthest reach of the map; go back to
        // the one before.
        if (rd < prev) d /= 1.5;
        // Half the bracket, because the halved steps below add up to at most twice the first one
        // and so cover all of d.
        step = d / 2;
    }
    // An infinite step would stay infinite when halved, and the loop below would not end.
    if (!std::isfinite(step)) return false;

    bool found = false;
    double h = 0;
    double c = step;
    do {
        // An invalid probe that gives NaN fails this test and counts as too far. In the example,
        // 56.95 and 85.4 are accepted, 99.7 too, and 106.8 is refused.
        if (reach(c) <= target) {
            h = c;
            probe(c, out);
            found = true;
        }
        step /= 2;
        // Ends when the step is too small to change h, or has underflowed to zero while h is still
        // 0.
        c = h + step;
    } while (c != h);
    return found;
}

// The first of n items whose `have` is known and whose `want` is not; -1.
int first_missing(const bool* have, const bool* want, int n) noexcept {
    for (int i = 0; i < n; ++i) {
        if (have[i] && !want[i]) return i;
    }
    return -1;
}

message_code check_projection_limits(const mpj_projection8& p, const mpj_region8& r) noexcept {
    // Longitudes are wrapped about the reference, so a region across the opposite meridian comes
    // out reversed: with reference 0, SW at 170 and NE at -170 degrees, SW lies east of NE on the
    // map and the region is refused.
    const auto ordered = [&] {
        return r.map[0][0] < r.map[1][0] && r.map[1][0] < r.map[2][0] && r.map[0][1] < r.map[1][1] &&
               r.map[1][1] < r.map[2][1];
    };
    const auto near_side = [&] { return distance(p.ref, r.earth[1]) <= kQuarterTurn; };
    bool ok = true;
    switch (p.type) {
    case MPJ_MERCATOR:
        ok = ordered();
        break;
    case MPJ_UTM:
    case MPJ_GAUSS:
        // The transverse Mercator series are cut off after a few powers of the longitude
        // difference and lose accuracy away from the reference meridian.
        ok = std::fabs(wrap_once(r.earth[1].lon - p.ref.lon)) <= kTmMaxLongitude && ordered();
        break;
    case MPJ_POLSTEREO:
        for (int i = 0; i < 3; ++i) ok = ok && r.earth[i].lat >= kPolarMinLatitude;
        break;
    case MPJ_PERSPECTIVE:
    case MPJ_GNOMONIC:
        ok = near_side();
        break;
    case MPJ_LAMBERT: {
        const auto par_ok = [](double v) { return std::fabs(v) >= kMinStdPar && std::fabs(v) <= kMaxStdPar; };
        const bool north = p.ref.lat >= 0;
        // Parallels on opposite sides of the equator could cancel: 30 and -30 degrees give a cone
        // constant of zero.
        const auto same_side = [&](double v) { return north ? v >= 0 : v <= 0; };
        ok = near_side() && par_ok(p.std_par1) && par_ok(p.std_par2) && same_side(p.std_par1) &&
             same_side(p.std_par2);
        break;
    }
    default:
        break;
    }
    return ok ? MESSAGE_SUCCESS : msg::kOffMap;
}

message_code complete(const mpj_projection8& p, mpj_region8& r, const KnownItems& k) noexcept {
    bool all = k.earth_de && k.earth_dn && k.map_de && k.map_dn;
    for (int i = 0; i < 5; ++i) all = all && k.earth[i] && k.map[i];
    if (!all) return msg::kUnderspecified;
    const double w = r.map[2][0] - r.map[0][0];
    if (w == 0) return msg::kZeroMapWidth;
    // Gives both axes the same kilometres per pixel: a map of 400 by 300 km at 800 pixels across
    // is 600 pixels high.
    r.pixels_y = (r.map[2][1] - r.map[0][1]) * r.pixels_x / w;
    // Derived extents need this test as well as the given ones; a map extent is a signed
    // difference and can come out negative.
    if (!extent_ok(r.earth_de) || !extent_ok(r.earth_dn) || !extent_ok(r.map_de) || !extent_ok(r.map_dn)) {
        return msg::kOffMap;
    }
    return check_projection_limits(p, r);
}

} // namespace

// No flag marks a map point or an edge midpoint as known; those have to start false in KnownItems.
KnownItems known_from_flags(unsigned flags) noexcept {
    KnownItems k;
    k.earth[0] = (flags & MPJ_FIX_SW) != 0;
    k.earth[1] = (flags & MPJ_FIX_CENTRE) != 0;
    k.earth[2] = (flags & MPJ_FIX_NE) != 0;
    k.map_dn = (flags & MPJ_FIX_MAP_DN) != 0;
    k.map_de = (flags & MPJ_FIX_MAP_DE) != 0;
    k.earth_dn = (flags & MPJ_FIX_EARTH_DN) != 0;
    k.earth_de = (flags & MPJ_FIX_EARTH_DE) != 0;
    return k;
}

// Only flagged items are tested, since the solver derives the rest and their old contents do not
// count. The comparisons are written so that NaN fails.
message_code check_region_inputs(const mpj_region8& r, unsigned flags) noexcept {
    const unsigned point_flags[3] = {MPJ_FIX_SW, MPJ_FIX_CENTRE, MPJ_FIX_NE};
    for (int i = 0; i < 3; ++i) {
        if ((flags & point_flags[i]) == 0) continue;
        const latlon8& e = r.earth[i];
        const bool ok = e.lon >= -kTwoPi && e.lon <= kTwoPi && e.lat >= -kPi && e.lat <= kPi &&
                        (e.flags & LATLON8_INVALID) == 0;
        if (!ok) return msg::kPinBadArgument;
    }
    if ((flags & MPJ_FIX_EARTH_DE) != 0 && !extent_ok(r.earth_de)) return msg::kPinBadArgument;
    if ((flags & MPJ_FIX_MAP_DE) != 0 && !extent_ok(r.map_de)) return msg::kPinBadArgument;
    if ((flags & MPJ_FIX_EARTH_DN) != 0 && !extent_ok(r.earth_dn)) return msg::kPinBadArgument;
    if ((flags & MPJ_FIX_MAP_DN) != 0 && !extent_ok(r.map_dn)) return msg::kPinBadArgument;
    return MESSAGE_SUCCESS;
}

// After each rule the search starts again from the top, so the order of the branches is their
// priority. Each rule needs its target unknown and then marks it known, so given items are never
// overwritten and the loop ends after at most 14 rounds: five map points, five earth points and
// four extents. A new rule must keep to this.
message_code solve_region(const mpj_projection8& p, mpj_region8& r, KnownItems k) noexcept {
    auto& M = r.map;
    auto& E = r.earth;
    auto& km = k.map;
    auto& ke = k.earth;
    for (;;) {
        if (km[1] && km[2] && !km[0]) {
            // The centre is the midpoint on the map plane, not on the ground: centre x 50 and NE x
            // 120 give SW x -20.
            M[0][0] = 2 * M[1][0] - M[2][0];
            M[0][1] = 2 * M[1][1] - M[2][1];
            km[0] = true;
        } else if (km[0] && km[2] && !km[1]) {
            M[1][0] = (M[0][0] + M[2][0]) / 2;
            M[1][1] = (M[0][1] + M[2][1]) / 2;
            km[1] = true;
        } else if (km[0] && km[1] && !km[2]) {
            M[2][0] = 2 * M[1][0] - M[0][0];
            M[2][1] = 2 * M[1][1] - M[0][1];
            km[2] = true;
        } else if (km[1] && km[2] && !km[3]) {
            // Point 3 is the middle of the east edge and point 4 the middle of the north edge;
            // together they give the NE corner back.
            M[3][0] = M[2][0];
            M[3][1] = M[1][1];
            km[3] = true;
        } else if (km[1] && km[2] && !km[4]) {
            M[4][0] = M[1][0];
            M[4][1] = M[2][1];
            km[4] = true;
        } else if (km[3] && km[4] && !km[2]) {
            M[2][0] = M[3][0];
            M[2][1] = M[4][1];
            km[2] = true;
        } else if (const int i = first_missing(km, ke, 5); i >= 0) {
            inverse(p, M[i], E[i]); // rules 7 to 11
            ke[i] = true;
        } else if (ke[1] && ke[3] && !k.earth_de) {
            r.earth_de = distance(E[1], E[3]);
            k.earth_de = true;
        } else if (km[1] && km[3] && !k.map_de) {
            r.map_de = M[3][0] - M[1][0];
            k.map_de = true;
        } else if (km[1] && k.map_de && !km[3]) {
            // Tried before the search from earth_de, so if both half-widths are given, map_de
            // places the edge.
            M[3][0] = M[1][0] + r.map_de;
            M[3][1] = M[1][1];
            km[3] = true;
        } else if (km[1] && ke[1] && k.earth_de && !km[3]) {
            // A ground distance has to be turned into a map offset by search, which needs the
            // centre on both the map and the earth.
            if (!edge_search(p, r, 0, r.earth_de, M[3])) return msg::kOffMap;
            km[3] = true;
        } else if (ke[1] && ke[4] && !k.earth_dn) {
            r.earth_dn = distance(E[1], E[4]);
            k.earth_dn = true;
        } else if (km[1] && km[4] && !k.map_dn) {
            r.map_dn = M[4][1] - M[1][1];
            k.map_dn = true;
        } else if (km[1] && k.map_dn && !km[4]) {
            M[4][0] = M[1][0];
            M[4][1] = M[1][1] + r.map_dn;
            km[4] = true;
        } else if (km[1] && ke[1] && k.earth_dn && !km[4]) {
            if (!edge_search(p, r, 1, r.earth_dn, M[4])) return msg::kOffMap;
            km[4] = true;
        } else if (const int i = first_missing(ke, km, 3); i >= 0) {
            // One point a round, so symmetry takes over as soon as it can: with all three points
            // pinned, SW and the centre are transformed and the NE map point follows from them.
            forward(p, E[i], M[i]); // rules 20 to 22
            km[i] = true;
        } else if (km[0] && k.map_de && k.map_dn && !km[1]) {
            M[1][0] = M[0][0] + r.map_de;
            M[1][1] = M[0][1] + r.map_dn;
            km[1] = true;
        } else {
            break;
        }
    }
    return complete(p, r, k);
}

} // namespace zarn::radmath::detail
