// Warning texts of protected-area products.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arenas.h"
#include "binary_angles.h"
#include "data_types.h"
#include "detail/byte_fields.hpp"
#include "message_codes.h"
#include "string_bytes.h"
#include "warning_texts.h"
#include "ymds_time.h"

namespace {

using zarn::misc::detail::byte;
using zarn::misc::detail::get;

constexpr int kTrack = 6, kWarn = 12, kCatch = 13, kSline = 21, kTdwr = 29;
constexpr int kShear = 35, kHeight = 32;
// Results start at 1664 because 32 region entries of 32 bytes follow offset 640: 640 + 32 * 32.
// kLongest and kCut leave out the terminator, so the texts need 240 and 80 bytes.
constexpr std::size_t kResults = 1664, kLongest = 239, kCut = 79;
constexpr double kKnotsPerMs = 1.9438444924406046;

// The result records must end within the product's byte count.
bool records_fit(const void* p, std::size_t offset, std::size_t size) noexcept {
    // The sum is formed in 64 bits, and a negative count is refused before it can serve as a size.
    // Two records of 300 bytes from 1664 need a byte count of at least 2264.
    const std::int64_t n = get<std::int16_t>(p, 618);
    return n >= 0 && static_cast<std::int64_t>(offset) + n * static_cast<std::int64_t>(size) <=
                         static_cast<std::int64_t>(get<std::int32_t>(p, 4));
}

// The name fills the last 12 bytes of its 32-byte entry, so the name of region 1 starts at 692. r
// must lie in 0 to 31; beyond that the address runs into the results.
const char* region_name(const void* p, int r) noexcept {
    return nullify(static_cast<const char*>(p) + 640 + 32 * r + 20, 12);
}
bool region_used(const void* p, int r) noexcept {
    return static_cast<const char*>(p)[640 + 32 * r + 20] != ' ';
}

// Cuts after each addition, so a long region list loses its tail and the text never exceeds 239
// characters.
void append(std::string& text, const char* more) {
    text += more;
    if (text.size() > kLongest) text.resize(kLongest);
}

// What the count functions gather for look_for_warning. The best fields describe the strongest
// current warning; a region of -1 means that none was found, and soonest has a meaning only once
// soonest_region is set.
struct Count {
    int current = 0, forecast = 0;
    std::uint32_t current_mask = 0, forecast_mask = 0;
    float best = 0;
    int best_type = 0, best_region = -1;
    std::int32_t soonest = 0;
    int soonest_region = -1;
    std::string title;
};

// TRACK and SLINE: a record's arrival times over the product's regions.
void arrivals(const void* p, const byte* rec, std::size_t times, float s, int type, bool by_size, Count& c) {
    // An arrival time of 0 means the record is in the region now, and 1 to limit seconds makes a
    // forecast; negative or later times count for neither. A record adds at most one to each
    // count, however many regions it touches, while the masks collect all its regions. With times
    // 0, 0 and 120 and a limit of 600 it adds one current and one forecast warning.
    const std::uint32_t regions = get<std::uint32_t>(p, 184);
    const std::int32_t limit = get<std::int32_t>(p, 188);
    bool current = false, forecast = false;
    for (int r = 0; r < 32; ++r) {
        if ((regions & (1u << r)) == 0 || !region_used(p, r)) continue;
        const std::int32_t eta = get<std::int32_t>(rec, times + 4 * static_cast<std::size_t>(r));
        if (eta == 0) {
            if (!current) {
                ++c.current;
                // Signed strengths are compared by size, so that a loss of -40 beats a gain of 30.
                // Since best starts at 0, a strength of 0 never sets the best region.
                if (by_size ? std::fabs(s) > std::fabs(c.best) : s > c.best) {
                    c.best = s;
                    c.best_type = type;
                    c.best_region = r;
                }
            }
            current = true;
            c.current_mask |= 1u << r;
        } else if (eta >= 1 && eta <= limit) {
            if (!forecast) ++c.forecast;
            forecast = true;
            c.forecast_mask |= 1u << r;
            // On equal times the region found first stays.
            if (c.soonest_region < 0 || eta < c.soonest) {
                c.soonest = eta;
                c.soonest_region = r;
            }
        }
    }
}

int lowest_bit(std::uint32_t mask) {
    for (int r = 0; r < 32; ++r)
        if (mask & (1u << r)) return r;
    return -1;
}

void count_track(const void* p, std::int16_t units, Count& c) {
    const ymds_time when = get<ymds_time>(p, 44);
    c.title = nullify(static_cast<const char*>(p) + 74, 12);
    // Walks back from the last record and stops at the first whose time differs from the
    // product's, so the newest records must stand together at the end.
    for (int i = get<std::int16_t>(p, 618) - 1; i >= 0; --i) {
        const byte* rec = static_cast<const byte*>(p) + kResults + 300 * static_cast<std::size_t>(i);
        // Flagged records are passed over before the time comparison, so one with an older time
        // does not end the walk.
        if (get<std::uint32_t>(rec, 12) & 0x04) continue;
        const ymds_time t = get<ymds_time>(rec, 100);
        if (t.isec != when.isec || t.iyear != when.iyear || t.imon != when.imon || t.iday != when.iday) break;
        arrivals(p, rec, 112, compute_strength_centroid(rec, units), get<std::int32_t>(rec, 240), true, c);
    }
}

void count_warn(const void* p, std::int16_t units, Count& c) {
    c.title = nullify(static_cast<const char*>(p) + 200, 12);
    const std::uint32_t regions = get<std::uint32_t>(p, 252);
    std::uint32_t best_mask = 0;
    const int n = get<std::int16_t>(p, 618);
    for (int i = 0; i < n; ++i) {
        const byte* rec = static_cast<const byte*>(p) + kResults + 300 * static_cast<std::size_t>(i);
        // The type of the first record stands in until a stronger record replaces it, so the units
        // of the text are defined even if the strengths are all 0.
        if (i == 0) c.best_type = get<std::int32_t>(rec, 240);
        const std::uint32_t m = regions & get<std::uint32_t>(rec, 32);
        if (m == 0) continue;
        ++c.current;
        c.current_mask |= m;
        const float s = compute_strength_centroid(rec, units);
        if (std::fabs(s) > std::fabs(c.best)) {
            c.best = s;
            c.best_type = get<std::int32_t>(rec, 240);
            best_mask = get<std::uint32_t>(rec, 32);
        }
    }
    c.best_region = lowest_bit(best_mask);
}

void count_sline(const void* p, Count& c) {
    c.title = "WSA";
    c.best_type = kShear;
    const int n = get<std::int16_t>(p, 618);
    for (int i = 0; i < n; ++i) {
        const byte* rec = static_cast<const byte*>(p) + kResults + 1000 * static_cast<std::size_t>(i);
        // The strength is a vector length and never negative, so a plain comparison is enough
        // here.
        arrivals(p, rec, 72, compute_strength_sline(reinterpret_cast<const sline_results*>(rec)), kShear,
                 false, c);
    }
}

void count_tdwr(const void* p, Count& c) {
    c.best_type = kShear;
    bool have = false;
    std::uint32_t best_mask = 0;
    const int n = get<std::int16_t>(p, 618);
    for (int i = 0; i < n; ++i) {
        const byte* rec = static_cast<const byte*>(p) + kResults + 100 * static_cast<std::size_t>(i);
        const float s =
            static_cast<float>(get<std::int32_t>(rec, 36) / 1000.0f * static_cast<float>(kKnotsPerMs));
        if (s == 0) continue;
        ++c.current;
        c.current_mask |= get<std::uint32_t>(rec, 40);
        // A loss outranks any gain, the deepest loss wins among losses and the largest gain among
        // gains. Strengths of 30, -15, 40 and -20 select 30, then -15, keep it against 40, and end
        // at -20.
        if (!have || (c.best < 0 ? s < c.best : (s < 0 || s > c.best))) {
            have = true;
            c.best = s;
            // The title is a field of three characters that need not be terminated, hence the
            // bounded length.
            c.title.assign(reinterpret_cast<const char*>(rec) + 24,
                           strnlen(reinterpret_cast<const char*>(rec) + 24, 3));
            best_mask = get<std::uint32_t>(rec, 44);
        }
    }
    c.best_region = lowest_bit(best_mask);
}

// A strength as an int of the text, limited to the int's range.
int to_int(double v) noexcept {
    // Converting a double outside the int range is undefined in C++, so the limits are tested
    // first.
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(v);
}

void finish(char* text, std::string s) {
    if (s.size() > kCut) s.resize(kCut);
    std::memcpy(text, s.c_str(), s.size() + 1);
}

} // namespace

extern "C" float compute_strength_centroid(const void* result, std::int16_t units) noexcept {
    const std::int32_t type = get<std::int32_t>(result, 240);
    // Shear is turned into a loss over the mean of two lengths, with a negative sign. Lengths of
    // 200000 each give 2, and a stored shear of 500 gives 5.00, so the loss is 10 m/s or about
    // -19.4 knots. The lengths are added in 64 bits because two large 32-bit values could
    // overflow.
    if (type == kShear) {
        const float length = static_cast<float>(static_cast<std::int64_t>(get<std::int32_t>(result, 20)) +
                                                get<std::int32_t>(result, 24)) /
                             200000.0f;
        const float loss = length * (static_cast<float>(get<std::int32_t>(result, 48)) / 100.0f);
        return -(loss * static_cast<float>(kKnotsPerMs));
    }
    float s = static_cast<float>(get<std::int32_t>(result, units == 1 ? 36 : 48)) / 100.0f;
    // Metric heights become feet on the same scale: a stored 3048 is 30.48 and gives 100.
    if (type == kHeight) s = static_cast<float>(s / 0.3048);
    return s;
}

extern "C" float compute_strength_sline(const sline_results* line) noexcept {
    const double s1 = get<std::uint32_t>(line, 56) / 1000.0, s2 = get<std::uint32_t>(line, 64) / 1000.0;
    const double d1 = fRadianFromBin4(get<std::uint32_t>(line, 60)),
                 d2 = fRadianFromBin4(get<std::uint32_t>(line, 68));
    // The strength is the length of the difference between two wind vectors, so direction counts
    // as much as speed. Two winds of 10 m/s at 0 and 180 degrees differ by 20 m/s, about 38.9
    // knots, while equal winds give 0.
    const double east = s1 * std::sin(d1) - s2 * std::sin(d2), north = s1 * std::cos(d1) - s2 * std::cos(d2);
    return static_cast<float>(static_cast<float>(std::sqrt(east * east + north * north)) /
                              0.5144444444444445);
}

extern "C" std::int32_t look_for_warning_catch(const generic_product* product, char* text) noexcept {
    if (!records_fit(product, 640, 292)) {
        text[0] = '\0';
        return 0;
    }
    const int n = get<std::int16_t>(product, 618);
    // Each name takes at most a blank and 16 characters, and one byte is left for the terminator.
    // The strcat and strncat calls below rely on this size.
    char* list = static_cast<char*>(std::malloc(17 * static_cast<std::size_t>(n) + 1));
    if (list == nullptr) {
        qor_signal(errno_to_message_va(ENOMEM, 1, "look_for_warning_catch()"));
        return 0;
    }
    list[0] = '\0';
    int warned = 0;
    for (int i = 0; i < n; ++i) {
        const char* rec = reinterpret_cast<const char*>(product) + 640 + 292 * static_cast<std::size_t>(i);
        if ((get<std::uint32_t>(rec, 40) & 0x02) == 0) continue;
        ++warned;
        std::strcat(list, " ");
        // The limit of 16 also stops the read at the end of a name that fills its field without a
        // terminator.
        std::strncat(list, rec, 16);
    }
    char t[8];
    shhmm_r(get<std::uint32_t>(product, 44), t);
    std::string s;
    if (warned > 0) {
        char head[80];
        std::snprintf(head, sizeof head, "%d Flood Warning%s at %s in:", warned, warned == 1 ? "" : "s", t);
        append(s, head);
        append(s, list);
    } else if (get<std::uint32_t>(product, 176) & 0x01) {
        // This sentence needs bit 0x01 at 176; otherwise a product without warnings leaves the
        // text empty.
        char head[80];
        std::snprintf(head, sizeof head, "No Flood Warnings at %s", t);
        s = head;
    }
    std::free(list);
    // This text is not cut to 79 characters as in finish, so the buffer must hold 240 bytes.
    std::memcpy(text, s.c_str(), s.size() + 1);
    return warned;
}

extern "C" std::uint32_t look_for_warning(const generic_product* product, char* text,
                                          std::int16_t units) noexcept {
    const int type = get<std::int16_t>(product, 24);
    // For this type the result is the number of warned records, not a mask of regions as for the
    // others.
    if (type == kCatch) return static_cast<std::uint32_t>(look_for_warning_catch(product, text));
    const bool short_form = (get<std::uint16_t>(product, 98) & 0x02) != 0;
    const std::size_t size = type == kTrack || type == kWarn ? 300 : type == kSline ? 1000 : 100;
    if ((type == kTrack || type == kWarn || type == kSline || type == kTdwr) &&
        !records_fit(product, kResults, size)) {
        text[0] = '\0';
        return 0;
    }
    Count c;
    switch (type) {
    case kTrack:
        count_track(product, units, c);
        break;
    case kWarn:
        count_warn(product, units, c);
        break;
    case kSline:
        count_sline(product, c);
        break;
    case kTdwr:
        count_tdwr(product, c);
        break;
    default:
        break;
    }
    char t[8];
    shhmm_r(get<std::uint32_t>(product, 44), t);
    char line[256];
    if (short_form) {
        // The short form speaks only of current warnings; forecasts give an empty text and 0 here.
        if (c.current == 0) {
            text[0] = '\0';
            return 0;
        }
        arena_entry group[4];
        GetArenaGroup(c.best_region >= 0 ? region_name(product, c.best_region) : "", group, 0);
        std::string s;
        if (!c.title.empty()) s += c.title + ". ";
        if (group[0].runway[0] != '\0') s += std::string(group[0].runway) + ". ";
        if (c.best_type == kShear) {
            // Rounds the size up to a multiple of 5, so 19.4 reads 20 and 20.1 reads 25. The sign
            // is spoken as loss or gain.
            const double knots = 5 * std::ceil(std::fabs(c.best) / 5);
            std::snprintf(line, sizeof line, c.best < 0 ? "%d knot loss" : "%d knot gain", to_int(knots));
        } else {
            std::snprintf(line, sizeof line, "%d %s", to_int(std::floor(c.best + 0.5)),
                          sdata_units8(c.best_type, 0x2000));
        }
        s += line;
        if (group[0].arena_name[0] != '\0') s += std::string(". ") + group[0].arena_name;
        finish(text, s);
        return c.current_mask;
    }
    std::string s;
    std::uint32_t result = 0;
    // Current warnings take precedence: if there are any, forecasts appear in neither the text nor
    // the returned mask.
    if (c.current > 0) {
        std::snprintf(line, sizeof line, "%d %s Warning%s at %s in:", c.current, c.title.c_str(),
                      c.current == 1 ? "" : "s", t);
        append(s, line);
        for (int r = 0; r < 32; ++r) {
            if ((c.current_mask & (1u << r)) == 0 || !region_used(product, r)) continue;
            append(s, " ");
            append(s, region_name(product, r));
        }
        result = c.current_mask;
    } else if (c.forecast > 0) {
        // Arrival times are in seconds, so 150 reads 2.5 min. A forecast count above 0 implies
        // that soonest_region was set.
        std::snprintf(line, sizeof line, "%d %s Forecast Warning%s at %s, ETA:%3.1f min in %s", c.forecast,
                      c.title.c_str(), c.forecast == 1 ? "" : "s", t, c.soonest / 60.0,
                      region_name(product, c.soonest_region));
        append(s, line);
        result = c.forecast_mask;
    } else {
        std::snprintf(line, sizeof line, "All Protected Areas Clear at %s", t);
        s = line;
    }
    // The long form is cut to 79 characters too, so trailing region names may be missing from the
    // text although their bits are in the result.
    finish(text, s);
    return result;
}
