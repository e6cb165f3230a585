// Data maps, level numbers of rows of stored values, and the stored
// boundaries of a smooth ramp of sub-levels.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cmath>

#include "color_scales.h"
#include "data_maps.h"
#include "data_types.h"
#include "detail/messages.hpp"
#include "numeric_helpers.h"

namespace msg = zarn::misc::msg;

namespace {

// The largest index j < n whose threshold is at or below v, by a search
// over the bits of j that does not branch on the data.
std::int32_t threshold_level(const level_threshold_table& t, std::uint32_t v) {
    // The thresholds must rise for the search to work. With 10, 20, 30, 40 and v 35, bit 2 is
    // taken (30 is at or below 35) and bit 1 is not (40 is above), so j is 2 and the answer is
    // levels[3].
    const std::uint32_t n = static_cast<std::uint32_t>(std::clamp(t.count, 0, LEVEL_THRESHOLD_MAX));
    if (n == 0) return t.levels[0];
    const auto* thr = reinterpret_cast<const std::uint32_t*>(t.thresholds);
    std::uint32_t j = 0;
    for (std::uint32_t bit = ipower_of_two(n - 1); bit != 0; bit >>= 1) {
        const std::uint32_t probe = j + bit;
        // A probe past the end reads thr[0] instead, which keeps the access inside the table, and
        // inside then masks the comparison out. The & rather than && avoids a branch, and 0u -
        // take is all ones or zero.
        const std::uint32_t inside = probe < n;
        const std::uint32_t take = inside & (thr[inside ? probe : 0] <= v);
        j += bit & (0u - take);
    }
    // j 0 is ambiguous: v may be below the first threshold or between the first two. The last
    // comparison separates levels[0] from levels[1].
    if (j > 0) return t.levels[j + 1];
    return t.levels[v < thr[0] ? 0 : 1];
}

// Hands each index, in rising order, and its level to emit. The form of map depends on width: a
// direct table with an entry for every 8-bit or 16-bit value, but a level_threshold_table for 32
// bits. A bad width is reported even when there is nothing to convert.
template <class Emit>
bool levelize(const void* data, std::int32_t count, const std::int32_t* map, std::uint32_t width, Emit emit) {
    if (width != 8 && width != 16 && width != 32) {
        qor_signal_va(msg::kBadLevelizeSize, 1, width);
        return false;
    }
    if (data == nullptr || map == nullptr || count <= 0) return false;
    switch (width) {
    case 8: {
        const auto* d = static_cast<const std::uint8_t*>(data);
        for (std::int32_t i = 0; i < count; ++i) emit(i, map[d[i]]);
        break;
    }
    case 16: {
        const auto* d = static_cast<const std::uint16_t*>(data);
        for (std::int32_t i = 0; i < count; ++i) emit(i, map[d[i]]);
        break;
    }
    default: {
        const auto* d = static_cast<const std::uint32_t*>(data);
        const auto& table = *reinterpret_cast<const level_threshold_table*>(map);
        for (std::int32_t i = 0; i < count; ++i) emit(i, threshold_level(table, d[i]));
        break;
    }
    }
    return true;
}

// Both ends are included, and a run whose end lies before its start writes nothing. The long
// arguments let a seam of 0 give an end of -1 instead of wrapping.
template <class T>
void fill_run(std::int32_t* map, long from, long to, T colour) {
    for (long v = from; v <= to; ++v) map[v] = colour;
}

// n colours need n + 1 seams, each seam being the first value of its colour. Seams 100, 200, 300
// give colors[0] to 100-199 and colors[1] to 200-299; the open flags stretch the end colours
// outward.
void map_16bit(const std::int32_t* colors, const std::uint16_t* seams, int n, std::int32_t fill,
               std::int32_t top, bool open_bottom, bool open_top, std::int32_t* map) {
    fill_run(map, 1, long{seams[0]} - 1, open_bottom ? colors[0] : fill);
    for (int k = 1; k <= n; ++k) {
        if (seams[k] > seams[k - 1]) fill_run(map, seams[k - 1], long{seams[k]} - 1, colors[k - 1]);
    }
    fill_run(map, seams[n], 65534, open_top ? colors[n - 1] : fill);
    // Written last, because a first seam of 0 lets a run cover entry 0.
    map[0] = fill;
    map[65535] = top;
}

// The signed types, indexed by the value taken as unsigned 16 bits.
void map_signed_16bit(const std::int32_t* colors, const std::uint16_t* seams, int n, std::int32_t fill,
                      bool open_bottom, bool open_top, std::int32_t* map) {
    // Seams are stored unsigned but compared as signed numbers: 65535 is -1 here, and run turns it
    // back into index 65535.
    const auto s = [&](int k) { return long{static_cast<std::int16_t>(seams[k])}; };
    const auto run = [&](long from, long to, std::int32_t colour) {
        for (long v = from; v <= to; ++v) map[static_cast<std::uint16_t>(v)] = colour;
    };
    if (open_bottom) {
        run(-32768, s(0) - 1, colors[0]);
    } else {
        run(-32767, s(0) - 1, fill);
    }
    for (int k = 1; k <= n; ++k) {
        if (s(k) > s(k - 1)) run(s(k - 1), s(k) - 1, colors[k - 1]);
    }
    run(s(n), 32766, open_top ? colors[n - 1] : fill);
    // The largest positive code is kept out of the open top and takes fill.
    map[32767] = fill;
}

// Checked before map_8bit writes anything, since a larger seam would index past the 256 entries;
// on failure the map is left as it was.
bool seams_fit_8bit(const std::uint16_t* seams, int last) {
    for (int k = 0; k <= last; ++k) {
        if (seams[k] > 255) {
            qor_signal(msg::kBadCustomSeam);
            return false;
        }
    }
    return true;
}

void map_8bit(std::uint32_t type, const std::int32_t* colors, const std::uint16_t* seams, int n,
              std::int32_t fill, std::int32_t top, bool open_bottom, bool open_top, std::int32_t* map) {
    if (type == DB_PELV) {
        // For this type seams are single values, not boundaries: each of the n colours goes to one
        // entry, and the others keep fill.
        if (!seams_fit_8bit(seams, n - 1)) return;
        std::fill(map, map + 256, fill);
        for (int k = 0; k < n; ++k) map[seams[k]] = colors[k];
    } else {
        // Heights use one range fewer: the last colour belongs to code 254 alone, so n colours
        // need only n seams. n is at least 2 here, so colors[d - 1] exists.
        const int d = type == DB_HEIGHT ? n - 1 : n;
        if (!seams_fit_8bit(seams, d)) return;
        fill_run(map, 1, long{seams[0]} - 1, open_bottom ? colors[0] : fill);
        for (int k = 0; k < d; ++k) fill_run(map, seams[k], long{seams[k + 1]} - 1, colors[k]);
        fill_run(map, seams[d], 254, open_top ? colors[d - 1] : fill);
        if (type == DB_HEIGHT) map[254] = colors[d];
    }
    map[0] = fill;
    map[255] = top;
}

} // namespace

extern "C" void levelize_4bit(const void* data, int32_t count, const int32_t* map, uint32_t width,
                              uint8_t* out) noexcept {
    if (out == nullptr) return;
    // An odd last value is dropped, as two levels share a byte. The even one sets the whole byte
    // and the odd one is then merged into the high half, so levels 3 and 10 give 0xA3.
    levelize(data, count & ~1, map, width, [out](std::int32_t i, std::int32_t level) {
        const auto nibble = static_cast<std::uint8_t>(level & 0xF);
        if ((i & 1) == 0) {
            out[i / 2] = nibble;
        } else {
            out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | (nibble << 4));
        }
    });
}

extern "C" void levelize_8bit(const void* data, int32_t count, const int32_t* map, uint32_t width,
                              uint8_t* out) noexcept {
    if (out == nullptr) return;
    levelize(data, count, map, width,
             [out](std::int32_t i, std::int32_t level) { out[i] = static_cast<std::uint8_t>(level); });
}

extern "C" void levelize_32bit(const void* data, int32_t count, const int32_t* map, uint32_t width,
                               int32_t* out) noexcept {
    if (out == nullptr) return;
    levelize(data, count, map, width, [out](std::int32_t i, std::int32_t level) { out[i] = level; });
}

extern "C" void ComputeDataMap(uint32_t type, const color_scale_def* def, const int32_t* colors,
                               const uint16_t* seams, int32_t n, int32_t fill, int32_t top,
                               int32_t* map) noexcept {
    if (colors == nullptr || seams == nullptr || map == nullptr) return;
    // A count out of range is reported and replaced: 0 and 1 become 2, others, negative ones
    // included, 256.
    if (n < 2 || n > 256) {
        qor_signal(msg::kBadColorCount);
        n = n == 0 || n == 1 ? 2 : 256;
    }
    const std::uint32_t flags = def != nullptr ? def->iflags : 0;
    const bool open_bottom = (flags & COLOR_SCALE_OPEN_BOTTOM) != 0;
    const bool open_top = (flags & COLOR_SCALE_OPEN_TOP) != 0;
    const int code = type > 255 ? 255 : static_cast<int>(type);
    if (code == DB_DIVERG || code == DB_DEFORM || code == DB_VERT_V) {
        map_signed_16bit(colors, seams, n, fill, open_bottom, open_top, map);
    } else if (idata_resolution(code) == 16) {
        map_16bit(colors, seams, n, fill, top, open_bottom, open_top, map);
    } else {
        map_8bit(type, colors, seams, n, fill, top, open_bottom, open_top, map);
    }
}

extern "C" void LevelArrayFromLevelSet(int16_t* out, int32_t n, const uint16_t* seams, int32_t top_level,
                                       uint32_t type, const data_convert* conv) noexcept {
    if (out == nullptr || seams == nullptr) return;
    if (n < 0 || n > 256 || top_level < 0 || top_level > 16) {
        qor_signal(
            errno_to_message_va(EINVAL, 3, "LevelArrayFromLevelSet(n %d, top_level %d)", n, top_level));
        return;
    }
    const int code = type > 255 ? 255 : static_cast<int>(type);
    double v[17];
    // All 17 seams are read whatever n and top_level are.
    for (int k = 0; k < 17; ++k) v[k] = fdata_to_user(seams[k], code, conv);
    const double top = fuser_max_value(code, conv);
    const auto stored = [&](double x) {
        return static_cast<std::int16_t>(iuser_to_data(code, conv, x) + (x > top ? 1 : 0));
    };
    for (int32_t j = 0; j < n; ++j) {
        // Each seam interval is cut into 16 steps, interpolated in user units: j 24 gives p 1.5,
        // halfway between v[1] and v[2]. With n at most 256, k stays at 15 or below and v[k + 1]
        // inside the array.
        const double p = j * 0.00390625 * 16;
        const int k = static_cast<int>(std::floor(p));
        out[j] = stored(v[k] + (p - k) * (v[k + 1] - v[k]));
    }
    // The closing boundary, so out needs n + 1 entries.
    out[n] = stored(v[top_level]);
}
