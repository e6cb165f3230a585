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
#include "message_codes.h"
#include "string_bytes.h"
#include "warning_texts.h"
#include "ymds_time.h"
#include "zarn/layout.hpp"

namespace {

namespace L = zarn::layout;
using L::get;
using byte = unsigned char;

// Reads the result records of warning products and writes a one-line message, with the affected
// protected areas as a bit mask. look_for_warning first checks that the records fit the product,
// then lets the counting function of the type fill a Count, and formats a short or a long text
// from it. The strength functions rank records so that the worst one supplies the value and place
// of the short text. CATCH products have their own records and path, and return a number of
// warnings instead of a mask.
constexpr int kTrack = 6, kWarn = 12, kCatch = 13, kSline = 21, kTdwr = 29;
// Data type codes found in the records, not product types, although the same numbers occur as
// product types too.
constexpr int kShear = 35, kHeight = 32;
// Text is assembled up to kLongest characters, and finish then cuts it to kCut. The CATCH path
// skips that cut, so a buffer passed to look_for_warning must hold 240 bytes, not 80.
constexpr std::size_t kLongest = 239, kCut = 79;
constexpr double kKnotsPerMs = 1.9438444924406046;

constexpr auto& kPcf = L::product_hdr.product_configuration;
constexpr auto& kPsi = L::product_hdr.product_configuration.product_specific;
constexpr auto& kTrackRecord = L::track_results;
// The body: the protected regions, then the result records (the catchment
// results of a CATCH product come right after the header).
constexpr L::types::protect_setup_layout kRegions{L::product_hdr.kSize};
// Start of the result records behind the region table; CATCH records start at the header's end
// instead.
constexpr std::size_t kResults = kRegions.end();

// The warnings of TRACK and SLINE, of WARN and TRACK records, read alike.
static_assert(kTrackRecord.arrival_times.width == L::sline_results.arrival_times.width);
// Allows arrivals to read the mask and limit through the TRACK member for both products.
static_assert(kPsi.track.protect_mask.offset == kPsi.sline.protect_mask.offset &&
              kPsi.track.forecast_limit.offset == kPsi.sline.forecast_limit.offset);
// Allows count_warn to hand its records to compute_strength_centroid, which reads them by the
// TRACK offsets.
static_assert(L::warning_results.kSize == kTrackRecord.kSize &&
              L::warning_results.f240.offset == kTrackRecord.value_types.offset &&
              L::warning_results.f20.offset == kTrackRecord.shear_length1.offset &&
              L::warning_results.f24.offset == kTrackRecord.shear_length2.offset &&
              L::warning_results.f36.offset == kTrackRecord.strength_units1.offset &&
              L::warning_results.f48.offset == kTrackRecord.strength.offset);

// The result records must end within the product's byte count.
bool records_fit(const void* p, std::size_t offset, std::size_t size) noexcept {
    // Widened to 64 bits so that count times record size cannot wrap; a negative count is refused.
    const std::int64_t n = get<std::int16_t>(p, L::product_hdr.product_end.result_count);
    return n >= 0 &&
           static_cast<std::int64_t>(offset) + n * static_cast<std::int64_t>(size) <=
               static_cast<std::int64_t>(get<std::int32_t>(p, L::product_hdr.structure_header.byte_count));
}

const char* region_name(const void* p, int r) noexcept {
    return nullify(reinterpret_cast<const char*>(L::bytes_of(p, kRegions.regions[r].name.offset)),
                   kRegions.regions.name.bytes());
}
// A region whose name starts with a blank is an empty slot.
bool region_used(const void* p, int r) noexcept {
    return *L::bytes_of(p, kRegions.regions[r].name.offset) != ' ';
}

// The cut falls on a character, not a word, so a long list may end in the middle of a name.
void append(std::string& text, const char* more) {
    text += more;
    if (text.size() > kLongest) text.resize(kLongest);
}

// What a counting function gathers over the records. The counts are of records, while in the masks
// bit r stands for region r, so one record can set several bits.
struct Count {
    int current = 0, forecast = 0;
    std::uint32_t current_mask = 0, forecast_mask = 0;
    float best = 0;
    // -1 means no region was chosen, and the short text then looks up an empty name.
    int best_type = 0, best_region = -1;
    // Seconds, and meaningful only once soonest_region is 0 or more.
    std::int32_t soonest = 0;
    int soonest_region = -1;
    std::string title;
};

// TRACK and SLINE: a record's arrival times over the product's regions.
void arrivals(const void* p, const byte* rec, std::size_t times, float s, int type, bool by_size, Count& c) {
    const std::uint32_t regions = get<std::uint32_t>(p, kPsi.track.protect_mask);
    const std::int32_t limit = get<std::int32_t>(p, kPsi.track.forecast_limit);
    bool current = false, forecast = false;
    for (int r = 0; r < 32; ++r) {
        if ((regions & (1u << r)) == 0 || !region_used(p, r)) continue;
        const std::int32_t eta =
            get<std::int32_t>(rec, times + kTrackRecord.arrival_times.width * static_cast<std::size_t>(r));
        if (eta == 0) {
            // The strength belongs to the record, so it is compared once, and the lowest region
            // reached now becomes its place.
            if (!current) {
                ++c.current;
                // by_size compares magnitudes because shear losses are negative. The test is
                // strict: on a tie the record seen first stays, and a strength of 0 never takes
                // the place.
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

// Walks the records from last to first and stops at the first whose time is not the product's, so
// the records of the current time must stand at the end of the list.
void count_track(const void* p, std::int16_t units, Count& c) {
    const ymds_time when = get<ymds_time>(p, kPcf.ingest_time);
    c.title =
        nullify(reinterpret_cast<const char*>(L::bytes_of(p, kPcf.config_name)), kPcf.config_name.bytes());
    for (int i = get<std::int16_t>(p, L::product_hdr.product_end.result_count) - 1; i >= 0; --i) {
        const byte* rec = L::bytes_of(p, kResults + kTrackRecord.kSize * static_cast<std::size_t>(i));
        // Skipped before the time is compared, so a flagged record of another time does not end
        // the walk.
        if (get<std::uint32_t>(rec, kTrackRecord.flags) & 0x04) continue;
        const ymds_time t = get<ymds_time>(rec, kTrackRecord.centroid_time);
        if (t.isec != when.isec || t.iyear != when.iyear || t.imon != when.imon || t.iday != when.iday) break;
        arrivals(p, rec, kTrackRecord.arrival_times.offset, compute_strength_centroid(rec, units),
                 get<std::int32_t>(rec, kTrackRecord.value_types[0]), true, c);
    }
}

void count_warn(const void* p, std::int16_t units, Count& c) {
    constexpr auto& record = L::warning_results;
    c.title =
        nullify(reinterpret_cast<const char*>(L::bytes_of(p, kPsi.warn.title)), kPsi.warn.title.bytes());
    const std::uint32_t regions = get<std::uint32_t>(p, kPsi.warn.protect_mask);
    std::uint32_t best_mask = 0;
    const int n = get<std::int16_t>(p, L::product_hdr.product_end.result_count);
    for (int i = 0; i < n; ++i) {
        const byte* rec = L::bytes_of(p, kResults + record.kSize * static_cast<std::size_t>(i));
        // Gives the text a data type even if no record has a strength above zero in size.
        if (i == 0) c.best_type = get<std::int32_t>(rec, kTrackRecord.value_types[0]);
        // Unlike TRACK there are no arrival times: a record counts when its mask shares a region
        // with the product's, and forecasts stay at 0.
        const std::uint32_t m = regions & get<std::uint32_t>(rec, record.protect_mask);
        if (m == 0) continue;
        ++c.current;
        c.current_mask |= m;
        const float s = compute_strength_centroid(rec, units);
        if (std::fabs(s) > std::fabs(c.best)) {
            c.best = s;
            c.best_type = get<std::int32_t>(rec, kTrackRecord.value_types[0]);
            best_mask = get<std::uint32_t>(rec, record.protect_mask);
        }
    }
    c.best_region = lowest_bit(best_mask);
}

// Strengths here are lengths of a wind difference and so not negative, which is why plain
// comparison is enough and by_size is false.
void count_sline(const void* p, Count& c) {
    c.title = "WSA";
    c.best_type = kShear;
    constexpr auto& record = L::sline_results;
    const int n = get<std::int16_t>(p, L::product_hdr.product_end.result_count);
    for (int i = 0; i < n; ++i) {
        const byte* rec = L::bytes_of(p, kResults + record.kSize * static_cast<std::size_t>(i));
        arrivals(p, rec, record.arrival_times.offset,
                 compute_strength_sline(reinterpret_cast<const sline_results*>(rec)), kShear, false, c);
    }
}

// Records with no wind change are left out of the count and the mask. The title is the alert name
// of the worst record.
void count_tdwr(const void* p, Count& c) {
    c.best_type = kShear;
    bool have = false;
    std::uint32_t best_mask = 0;
    constexpr auto& record = L::tdwr_results;
    const int n = get<std::int16_t>(p, L::product_hdr.product_end.result_count);
    for (int i = 0; i < n; ++i) {
        const byte* rec = L::bytes_of(p, kResults + record.kSize * static_cast<std::size_t>(i));
        // Thousandths of a metre per second to knots, with the sign kept: -10000 becomes about
        // -19.4.
        const float s = static_cast<float>(get<std::int32_t>(rec, record.wind_change) / 1000.0f *
                                           static_cast<float>(kKnotsPerMs));
        if (s == 0) continue;
        ++c.current;
        c.current_mask |= get<std::uint32_t>(rec, record.protect_mask);
        // A loss outranks a gain of whatever size. With +30, -15 and +40 in turn, -15 replaces +30
        // and then stays, since only a stronger loss can replace a loss.
        if (!have || (c.best < 0 ? s < c.best : (s < 0 || s > c.best))) {
            have = true;
            c.best = s;
            const char* name = reinterpret_cast<const char*>(L::bytes_of(rec, record.alert_name));
            // The field may fill its whole width without a terminator, so the length is bounded.
            c.title.assign(name, strnlen(name, record.alert_name.bytes()));
            // The place comes from the short mask, while the result mask collects the full one.
            best_mask = get<std::uint32_t>(rec, record.short_protect_mask);
        }
    }
    c.best_region = lowest_bit(best_mask);
}

// A strength as an int of the text, limited to the int's range.
int to_int(double v) noexcept {
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(v);
}

// Writes at most 80 bytes, terminator included.
void finish(char* text, std::string s) {
    if (s.size() > kCut) s.resize(kCut);
    std::memcpy(text, s.c_str(), s.size() + 1);
}

} // namespace

// Shear comes back as a negative number of knots, a loss; other types come back in their own unit
// with the sign they were stored with.
extern "C" float compute_strength_centroid(const void* result, std::int16_t units) noexcept {
    constexpr auto& r = kTrackRecord;
    const std::int32_t type = get<std::int32_t>(result, r.value_types[0]);
    if (type == kShear) {
        // The mean of the two lengths: dividing by 200000 halves the sum and scales it. Lengths of
        // 400000 and 600000 give 5, and a strength of 250 then gives 5 * 2.5 = 12.5, or about
        // -24.3 knots. The sum is 64-bit because two large lengths could overflow 32.
        const float length =
            static_cast<float>(static_cast<std::int64_t>(get<std::int32_t>(result, r.shear_length1)) +
                               get<std::int32_t>(result, r.shear_length2)) /
            200000.0f;
        const float loss = length * (static_cast<float>(get<std::int32_t>(result, r.strength)) / 100.0f);
        return -(loss * static_cast<float>(kKnotsPerMs));
    }
    // units selects between two stored strengths, both in hundredths; shear above ignores it.
    float s = static_cast<float>(units == 1 ? get<std::int32_t>(result, r.strength_units1)
                                            : get<std::int32_t>(result, r.strength)) /
              100.0f;
    // The factor between metres and feet: a stored 3048 is 30.48 and becomes 100. It applies
    // whichever of the two strengths was read.
    if (type == kHeight) s = static_cast<float>(s / 0.3048);
    return s;
}

extern "C" float compute_strength_sline(const sline_results* line) noexcept {
    // Two winds (speed in mm/s, direction as a 32-bit binary angle).
    constexpr auto& r = L::sline_results;
    const double s1 = get<std::uint32_t>(line, r.f56) / 1000.0, s2 = get<std::uint32_t>(line, r.f64) / 1000.0;
    const double d1 = fRadianFromBin4(get<std::uint32_t>(line, r.f60)),
                 d2 = fRadianFromBin4(get<std::uint32_t>(line, r.f68));
    // The vector difference of the winds, so opposite directions add up: 10 m/s at 0 degrees
    // against 10 m/s at 180 gives 20 m/s, or about 38.9 knots.
    const double east = s1 * std::sin(d1) - s2 * std::sin(d2), north = s1 * std::cos(d1) - s2 * std::cos(d2);
    return static_cast<float>(static_cast<float>(std::sqrt(east * east + north * north)) /
                              0.5144444444444445);
}

// Lists the names of flagged records and returns how many there are. The text can be 239
// characters plus the terminator.
extern "C" std::int32_t look_for_warning_catch(const generic_product* product, char* text) noexcept {
    constexpr auto& record = L::catch_results;
    if (!records_fit(product, L::product_hdr.kSize, record.kSize)) {
        text[0] = '\0';
        return 0;
    }
    const int n = get<std::int16_t>(product, L::product_hdr.product_end.result_count);
    // Room for a blank and up to 16 name characters per record, plus the terminator, so a count of
    // 0 still gets a valid empty string.
    char* list = static_cast<char*>(std::malloc(17 * static_cast<std::size_t>(n) + 1));
    if (list == nullptr) {
        qor_signal(errno_to_message_va(ENOMEM, 1, "look_for_warning_catch()"));
        return 0;
    }
    list[0] = '\0';
    int warned = 0;
    for (int i = 0; i < n; ++i) {
        const char* rec = reinterpret_cast<const char*>(
            L::bytes_of(product, L::product_hdr.kSize + record.kSize * static_cast<std::size_t>(i)));
        if ((get<std::uint32_t>(rec, record.flags) & 0x02) == 0) continue;
        ++warned;
        std::strcat(list, " ");
        // Stops at the field's width, since a full name has no terminator.
        std::strncat(list, rec + record.name.offset, record.name.bytes());
    }
    char t[8];
    shhmm_r(get<std::uint32_t>(product, kPcf.ingest_time.isec), t);
    std::string s;
    if (warned > 0) {
        char head[80];
        std::snprintf(head, sizeof head, "%d Flood Warning%s at %s in:", warned, warned == 1 ? "" : "s", t);
        append(s, head);
        append(s, list);
    } else if (get<std::uint32_t>(product, kPsi.catch_.flags) & 0x01) {
        char head[80];
        std::snprintf(head, sizeof head, "No Flood Warnings at %s", t);
        s = head;
    }
    std::free(list);
    std::memcpy(text, s.c_str(), s.size() + 1);
    return warned;
}

// Returns the mask of regions named by the message: current ones if there are any, otherwise, in
// the long form, forecast ones, otherwise 0. Other product types leave the Count empty and yield
// an empty short text or the all-clear line.
extern "C" std::uint32_t look_for_warning(const generic_product* product, char* text,
                                          std::int16_t units) noexcept {
    const int type = get<std::int16_t>(product, kPcf.product_type);
    // The result here is a count of warnings, which a caller must not read as region bits.
    if (type == kCatch) return static_cast<std::uint32_t>(look_for_warning_catch(product, text));
    const bool short_form = (get<std::uint16_t>(product, kPcf.product_flags) & 0x02) != 0;
    // The last branch also catches types without records; the check below leaves them out by
    // testing the type again.
    const std::size_t size = type == kTrack || type == kWarn ? kTrackRecord.kSize
                             : type == kSline                ? L::sline_results.kSize
                                                             : L::tdwr_results.kSize;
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
    shhmm_r(get<std::uint32_t>(product, kPcf.ingest_time.isec), t);
    char line[256];
    if (short_form) {
        // The short form ignores forecasts: without a current warning it is empty.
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
            // Rounded up to the next multiple of 5: 22 gives 25, and 25 stays 25.
            const double knots = 5 * std::ceil(std::fabs(c.best) / 5);
            // The sign chooses the word. Strengths of SLINE are not negative and so read as gains.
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
    // Current warnings take precedence; forecasts are mentioned only when nothing is current.
    if (c.current > 0) {
        std::snprintf(line, sizeof line, "%d %s Warning%s at %s in:", c.current, c.title.c_str(),
                      c.current == 1 ? "" : "s", t);
        append(s, line);
        // Going through the mask and not the records names a region once, in region order, even if
        // several records affect it.
        for (int r = 0; r < 32; ++r) {
            if ((c.current_mask & (1u << r)) == 0 || !region_used(product, r)) continue;
            append(s, " ");
            append(s, region_name(product, r));
        }
        result = c.current_mask;
    } else if (c.forecast > 0) {
        // arrivals sets the forecast count and the soonest region together, so the region is valid
        // here. Seconds become minutes: 90 prints as 1.5.
        std::snprintf(line, sizeof line, "%d %s Forecast Warning%s at %s, ETA:%3.1f min in %s", c.forecast,
                      c.title.c_str(), c.forecast == 1 ? "" : "s", t, c.soonest / 60.0,
                      region_name(product, c.soonest_region));
        append(s, line);
        result = c.forecast_mask;
    } else {
        std::snprintf(line, sizeof line, "All Protected Areas Clear at %s", t);
        s = line;
    }
    // Cuts the list to 79 characters, so the returned mask can hold regions whose names no longer
    // fit the text.
    finish(text, s);
    return result;
}
