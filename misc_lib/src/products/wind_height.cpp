// VVP results at a height, wind at a point of a WIND grid and its mean.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>

#include "binary_angles.h"
#include "wind_height.h"
#include "zarn/layout.hpp"

namespace {

namespace L = zarn::layout;
using L::get;
using L::put;
using byte = unsigned char;

// Reads values out of two kinds of product held as raw bytes: a VVP layer at a requested height,
// and the wind at a point or over the whole of a WIND grid. The entry functions zero the caller's
// record first, check that the product's records lie within its byte count, and only then read
// them. For WIND, grid_of turns the header into a Grid, an Accumulator gathers weighted cells
// through add, and make turns the sums into a record.
constexpr auto& kPsi = L::product_hdr.product_configuration.product_specific;
constexpr auto& kEnd = L::product_hdr.product_end;
constexpr auto& kV = L::vvp_results;
constexpr auto& kW = L::wind_results;

// Halves go towards plus infinity for either sign: 2.5 gives 3 and -2.5 gives -2, where std::round
// would give -3.
double round_half_up(double v) noexcept {
    return std::floor(v + 0.5);
}

// Rounded through 64 bits into T's low bits (never an undefined cast).
template <typename T>
T rounded(double v) noexcept {
    const double x = round_half_up(v);
    // NaN fails both comparisons and, like a value beyond the 64-bit range, gives 0. Otherwise the
    // cast keeps T's low bits: 40000 becomes -25536 as a signed 16-bit word.
    return static_cast<T>(x > -9.2e18 && x < 9.2e18 ? static_cast<std::int64_t>(x) : 0);
}

// Records of a product must end within its byte count.
bool fits(const void* product, std::int64_t offset, std::int64_t count, std::int64_t size) noexcept {
    const std::int64_t bytes = get<std::int32_t>(product, L::product_hdr.structure_header.byte_count);
    return count >= 0 && offset <= bytes && count <= (bytes - offset) / size; // no product that can overflow
}

constexpr std::size_t kVvp = kV.kSize;
constexpr std::size_t kWind = kW.kSize;
// A WIND product's body: one vvp_results record, then the grid.
constexpr std::size_t kWindGrid = L::product_hdr.kSize + kVvp;

// The words of a VVP layer interpolated linearly (32-bit words are signed,
// 16-bit ones signed unless said).
struct Linear {
    L::Field field;
    bool is_unsigned;
};
constexpr Linear kLinear[] = {{kV.point_count, false}, {kV.f4, false},  {kV.f8, false},  {kV.f20, false},
                              {kV.f22, false},         {kV.f26, false}, {kV.f28, false}, {kV.f30, false},
                              {kV.f32, false},         {kV.f34, false}, {kV.f36, false}, {kV.f38, true},
                              {kV.f40, true},          {kV.f42, false}, {kV.f44, false}, {kV.f48, false},
                              {kV.f50, true},          {kV.f52, true},  {kV.f54, true},  {kV.f56, true}};

double value(const byte* r, const Linear& f) noexcept {
    if (f.field.width == 4) return get<std::int32_t>(r, f.field.offset);
    if (!f.is_unsigned) return get<std::int16_t>(r, f.field.offset);
    return get<std::uint16_t>(r, f.field.offset);
}

// Through 64 bits, keeping the field's low bits: a result extrapolated
// past the field's range wraps instead of being undefined.
void store(byte* r, const Linear& f, double v) noexcept {
    if (f.field.width == 4)
        put<std::uint32_t>(r, f.field.offset, rounded<std::uint32_t>(v));
    else
        put<std::uint16_t>(r, f.field.offset, rounded<std::uint16_t>(v));
}

// A direction the shorter way round; unit degrees per stored step.
void direction(byte* out, const byte* lo, const byte* hi, L::At<std::int16_t> at, double unit,
               double t) noexcept {
    const std::uint16_t a = iBin2FromFDeg(get<std::int16_t>(lo, at) * unit);
    const std::uint16_t b = iBin2FromFDeg(get<std::int16_t>(hi, at) * unit);
    // The difference modulo 65536, read as signed, is the shorter turn. From 350 to 10 degrees it
    // is about +3641 steps, or 20 degrees, not -340; t = 0.5 then lands near 0 degrees.
    const auto d = static_cast<std::int16_t>(static_cast<std::uint16_t>(b - a));
    const auto angle = static_cast<std::uint16_t>(a + rounded<int>(d * t));
    put(out, at, static_cast<std::int16_t>(round_half_up(fDegFromBin2(angle) / unit)));
}

// Weighted sums over grid cells. The count takes in each cell added, while accepted points and
// winds take only cells that pass the percentage test, and weight sums the weights of those cells.
// Dividing by it keeps rejected cells from pulling the wind towards zero.
struct Accumulator {
    double count = 0, weight = 0, accepted = 0, wind[4] = {};

    void add(const byte* cell, double w, int min_percent) noexcept {
        const std::int32_t n = get<std::int32_t>(cell, kW.point_count);
        const std::int32_t ok = get<std::int32_t>(cell, kW.accepted_count);
        count += w * n;
        // The test n > 0 guards the division, and the 64-bit product cannot overflow. The quotient
        // is truncated: 2 accepted of 3 points give 66, which fails a minimum of 67.
        if (n > 0 && ok > 0 && static_cast<std::int64_t>(ok) * 100 / n >= min_percent) {
            weight += w;
            accepted += w * ok;
            for (std::size_t k = 0; k < 4; ++k) wind[k] += w * get<std::int16_t>(cell, kW.wind[k].offset);
        }
    }
    void make(byte* out, double threshold) const noexcept {
        std::memset(out, 0, kWind);
        const auto n = rounded<std::int32_t>(count);
        put(out, kW.point_count, n);
        // The comparison is strict: at a threshold of 0.5, exactly half the weight is not enough,
        // and the record keeps its point count with zero winds.
        if (weight > threshold) {
            auto ok = rounded<std::int32_t>(accepted / weight);
            // The accepted mean covers passing cells only, so it can exceed the count. A cell of
            // weight 0.6 with 10 of 10 points beside an empty one of weight 0.4 gives a count of 6
            // but an accepted mean of 10, cut to 6 here.
            if (ok > n) ok = n;
            put(out, kW.accepted_count, ok);
            for (std::size_t k = 0; k < 4; ++k)
                put<std::int16_t>(out, kW.wind[k].offset, rounded<std::int16_t>(wind[k] / weight));
        }
    }
};

struct Grid {
    const byte* cells;
    int nr, na;
    double inner, outer, dr; // km

    // Cells are stored sector by sector, with all rings of a sector together. The caller must keep
    // both indexes inside the grid, as nothing is checked here.
    const byte* cell(int sector, int ring) const noexcept {
        return cells + (static_cast<std::size_t>(sector) * static_cast<std::size_t>(nr) +
                        static_cast<std::size_t>(ring)) *
                           kWind;
    }
};

// g may be used only after a true result, because its counts are written before they are checked.
// The cell count is formed in 64 bits, so two large counts cannot wrap past the size test.
bool grid_of(const generic_product* product, Grid& g) noexcept {
    if (product == nullptr) return false;
    g.nr = get<std::int32_t>(product, kPsi.wind.ring_count);
    g.na = get<std::int32_t>(product, kPsi.wind.sector_count);
    if (g.nr <= 0 || g.na <= 0 || !fits(product, kWindGrid, static_cast<std::int64_t>(g.nr) * g.na, kWind))
        return false;
    // Rings need a positive width, or a point would fall before ring 0.
    if (get<std::int32_t>(product, kPsi.wind.range_outer) <=
        get<std::int32_t>(product, kPsi.wind.range_inner))
        return false;
    g.cells = L::bytes_of(product, kWindGrid);
    // The header holds ranges in units of 1e-5 km, that is, centimetres.
    g.inner = get<std::int32_t>(product, kPsi.wind.range_inner) * 1e-5;
    g.outer = get<std::int32_t>(product, kPsi.wind.range_outer) * 1e-5;
    g.dr = (g.outer - g.inner) / g.nr;
    return true;
}

} // namespace

// Starts at the layer nearest the height, then looks down from it and up from the one above for
// layers with enough points, and blends the two. If only one side has such a layer, it is copied
// unchanged and only found is set. The pointers must not be null.
extern "C" void vvp_results_at_height(vvp_results* out, const vvp_product* product, std::int16_t* found,
                                      std::int16_t* interpolated, double height) noexcept {
    auto* o = reinterpret_cast<byte*>(out);
    std::memset(o, 0, kVvp);
    *found = 0;
    *interpolated = 0;
    constexpr std::size_t kBody = L::product_hdr.kSize;
    const int n = get<std::int16_t>(product, kPsi.vvp.vvp_result_count);
    if (n <= 0 || !fits(product, kBody, n, kVvp)) return;
    const auto* layers = L::bytes_of(product, kBody);
    const auto above = static_cast<std::int16_t>(get<std::int16_t>(product, kEnd.ground_height) +
                                                 get<std::int16_t>(product, kEnd.radar_height) -
                                                 get<std::int16_t>(product, kEnd.height_above_reference));
    // The three header heights are in thousandths of the unit of height: with above = 120, a
    // height of 2.0 becomes 1.88 on the scale of the layers.
    const double h = height - above / 1000.0;
    const double lo = get<std::int32_t>(product, kPsi.vvp.height_low) * 0.00001;
    const double hi = get<std::int32_t>(product, kPsi.vvp.height_high) * 0.00001;
    int k0 = 0;
    double dh = 0;
    if (n >= 2) {
        // The n layers include both ends, so there are n - 1 steps between them.
        dh = (hi - lo) / (n - 1);
        const double k = std::floor((h - lo) / dh + 0.5);
        // Written as !(k > 0) so that NaN also picks layer 0. Clamping happens before the cast,
        // which would be undefined for a value outside int.
        k0 = !(k > 0) ? 0 : k > n - 1 ? n - 1 : static_cast<int>(k);
    }
    const auto usable = [&](int k) { return get<std::int32_t>(layers + kVvp * k, kV.point_count) > 30; };
    int lower = -1, upper = -1;
    for (int k = k0; k >= 0 && lower < 0; --k)
        if (usable(k)) lower = k;
    for (int k = k0 + 1; k < n && upper < 0; ++k)
        if (usable(k)) upper = k;
    if (lower < 0 && upper < 0) return;
    *found = 1;
    if (lower < 0 || upper < 0) {
        std::memcpy(o, layers + kVvp * (lower >= 0 ? lower : upper), kVvp);
        return;
    }
    const byte* a = layers + kVvp * lower;
    const byte* b = layers + kVvp * upper;
    // t may fall outside 0 to 1, since the nearest layer can lie above h. With layers at 0, 1, 2,
    // 3 and 4, h = 2.6 starts at layer 3, pairs it with 4 and gives t = -0.4.
    const double t = (h - (lo + lower * dh)) / (dh * (upper - lower));
    std::memcpy(o, a, kVvp); // the word f12 stays the lower layer's
    for (const Linear& f : kLinear) store(o, f, (1 - t) * value(a, f) + t * value(b, f));
    // Directions are left out of kLinear because a plain mean of 350 and 10 degrees would point to
    // 180.
    direction(o, a, b, kV.f24, 0.1, t);
    direction(o, a, b, kV.f46, 0.2, t);
    *interpolated = 1;
}

// Blends the cells around the point, linearly in azimuth and in range, with x and y in km. Cell
// values count as lying at the middle of their ring. Beyond the outer range no cell is added, so
// the winds stay zero, yet range and azimuth are still written.
extern "C" void wind_interpolate_point(const generic_product* wind_product, wind_results* out,
                                       std::int32_t min_percent, double x, double y) noexcept {
    auto* o = reinterpret_cast<byte*>(out);
    std::memset(o, 0, kWind);
    Grid g;
    if (!grid_of(wind_product, g)) return;
    const double r = std::sqrt(x * x + y * y);
    // With x as the first argument, the angle runs clockwise from the y axis: x = 1, y = 0 is 90
    // degrees.
    const std::uint16_t a = r == 0 ? 0 : iBin2FromRadian(std::atan2(x, y));
    // As a is at most 65535, s stays below na and j0 is a valid sector. With 8 sectors, a = 16384
    // gives s = 2. The next sector wraps round to 0.
    const double s = static_cast<double>(a) * g.na / 65536;
    const int j0 = static_cast<int>(s);
    const int j1 = (j0 + 1) % g.na;
    const double fs = s - j0;
    const double c0 = g.inner + g.dr / 2;
    Accumulator acc;
    if (r >= c0) {
        const double rr = (r - c0) / g.dr;
        const double kk = std::floor(rr);
        const double fr = rr - kk;
        // kk is compared as a double, so a far point is dropped before any cast to int.
        if (kk <= g.nr - 2) {
            const int k = static_cast<int>(kk);
            acc.add(g.cell(j0, k), (1 - fs) * (1 - fr), min_percent);
            acc.add(g.cell(j0, k + 1), (1 - fs) * fr, min_percent);
            acc.add(g.cell(j1, k), fs * (1 - fr), min_percent);
            acc.add(g.cell(j1, k + 1), fs * fr, min_percent);
        } else if (kk == g.nr - 1 && r <= g.outer) {
            // In the outer half of the last ring there is no further ring to blend with, so its
            // value is held out to the edge.
            const int k = static_cast<int>(kk);
            acc.add(g.cell(j0, k), 1 - fs, min_percent);
            acc.add(g.cell(j1, k), fs, min_percent);
        }
    } else if (!(g.dr < c0)) {
        // Inside the middle of ring 0, the mean of that ring stands in as a cell at the centre.
        // This is done only if the inner range is at most half a ring width: with rings of 10 km,
        // an inner range of 0 qualifies and one of 6 km does not.
        Accumulator ring0;
        for (int j = 0; j < g.na; ++j) ring0.add(g.cell(j, 0), 1.0 / g.na, min_percent);
        byte centre[kWind];
        // The centre gets winds only if more than half of the sectors pass.
        ring0.make(centre, 0.5);
        const double q = r / c0;
        acc.add(centre, 1 - q, min_percent);
        acc.add(g.cell(j0, 0), (1 - fs) * q, min_percent);
        acc.add(g.cell(j1, 0), fs * q, min_percent);
    }
    acc.make(o, 0.5);
    put(o, kW.range, rounded<std::int32_t>(r * 100000));
    put(o, kW.azimuth, a);
}

extern "C" void wind_compute_mean(const generic_product* wind_product, wind_results* out,
                                  std::int32_t min_percent) noexcept {
    auto* o = reinterpret_cast<byte*>(out);
    std::memset(o, 0, kWind);
    Grid g;
    if (!grid_of(wind_product, g)) return;
    const double c0 = g.inner + g.dr / 2;
    Accumulator acc;
    // Each cell is weighted by the range of its ring's middle, because a cell's area grows with
    // range. The threshold of 0 lets a single passing cell give a mean.
    for (int j = 0; j < g.na; ++j)
        for (int i = 0; i < g.nr; ++i) acc.add(g.cell(j, i), c0 + i * g.dr, min_percent);
    acc.make(o, 0);
}
