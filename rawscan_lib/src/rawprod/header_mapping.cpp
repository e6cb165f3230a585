// Mapping between a scan's identity (texts, attributes, position, time
// stamp) and the fixed fields of the suite's ingest and product headers,
// and the conversions those fields need: blank-padded texts and ymds_time.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "binary_angles.h"
#include "detail/checks.hpp"
#include "rawprod/raw_product.hpp"
#include "ymds_time.h"

namespace detail = zarn::rawscan::detail;
namespace L = zarn::layout;
using namespace detail::records;
using detail::get;
using detail::put;

namespace {

// An ingest header must carry this id before any of its fields are decoded.
constexpr int kIngestHeaderId = 23;
constexpr int kProductHeaderId = 27;
constexpr int kProductHeaderVersion = 8;
constexpr int kRhiProduct = 2;
// Dividing by a frequency in Hz gives the wavelength in hundredths of a centimetre: 5.6e9 Hz gives
// 535.3, stored as 535, which is 5.35 cm.
constexpr double kLightSpeedCmHz = 2.997925e12; // hundredths of a cm times Hz
// Scales seconds to hundredths of a microsecond: a pulse of 1e-6 s is stored as 100.
constexpr double kSecondsToCentiMicro = 1e8;
constexpr const char* kSoftwareVersion = "10.1";
constexpr const char* kLocalOffsetKey = "ZARN Scan Local Time Offset";
constexpr const char* kLocalNameKey = "ZARN Scan Local Time Name";
constexpr const char* kIsothermKey = "isotherm_0C";

// A text field of the header, NUL-terminated, trailing blanks removed.
template <std::size_t N>
struct FieldText {
    // One byte more than the field, since a header text that fills its field has no terminator of
    // its own.
    char text[N + 1];
};

// N sets how many bytes are read and f gives only the offset, so callers must pass the field's
// real width as N.
template <std::size_t N>
FieldText<N> field_text(const unsigned char* block, L::Bytes f) noexcept {
    FieldText<N> t;
    fstr2cstr(t.text, reinterpret_cast<const char*>(block + f.offset), static_cast<int>(N));
    return t;
}

// Fills the whole field, f.size bytes, with the text and then blanks. A longer text is cut and no
// NUL is stored, so the next field stays untouched.
void put_text(unsigned char* block, L::Bytes f, const char* text) noexcept {
    cstr2fstr(reinterpret_cast<char*>(block + f.offset), text, static_cast<int>(f.size));
}

// Changes only a to z, whatever the locale; NUL bytes pass through, so it can run over a whole
// padded buffer.
char ascii_upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The fixed record of a position: a moving one reads as all zero.
rposition_fixed fixed_record(const rposition* pos) noexcept {
    // Zeroed first, because a null or moving position skips the call below and returns this value
    // as it is.
    rposition_fixed fixed{};
    if (pos != nullptr && rposition_get_type(pos) == 0) rposition_get_fixed(pos, &fixed);
    return fixed;
}

// Translates the scan's transmit polarization to the numbering of the header's mode word; a value
// without a case gives 0.
int task_polarization(int tx_polarization) noexcept {
    switch (tx_polarization) {
    case 3:
        return 3;
    case 4:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

} // namespace

extern "C" {

// Needs len + 1 bytes at dst, as the terminator goes to dst[len]. The field "AB  " with len 4
// becomes "AB". A NUL inside the field ends the text early, and strncpy fills the rest with NULs.
char* fstr2cstr(char* dst, const char* src, int len) noexcept {
    if (dst == nullptr || src == nullptr || len < 0) return dst;
    std::strncpy(dst, src, static_cast<std::size_t>(len));
    dst[len] = '\0';
    // Stops at index 0: an all-blank field never runs below the buffer.
    for (int i = len - 1; i >= 0 && dst[i] == ' '; --i) dst[i] = '\0';
    return dst;
}

// Writes exactly len bytes and no terminator: "ABC" with len 5 becomes "ABC" and two blanks. dst
// must not be read as a C string afterwards.
char* cstr2fstr(char* dst, const char* src, int len) noexcept {
    if (dst == nullptr || src == nullptr || len < 0) return dst;
    // The bounded length cuts a long text at len and never reads src beyond that many bytes.
    const std::size_t n = strnlen(src, static_cast<std::size_t>(len));
    std::memcpy(dst, src, n);
    std::memset(dst + n, ' ', static_cast<std::size_t>(len) - n);
    return dst;
}

// Converts a header time to UTC. minutes_west is positive west of Greenwich and counts only for
// records not flagged as UTC. The result is 0 in every case; a null argument leaves out unchanged.
int ymds_to_timeval(timeval* out, const ymds_time* t, int minutes_west) noexcept {
    if (out == nullptr || t == nullptr) return 0;
    std::tm tm{};
    // isec counts seconds from midnight: 45296 splits into 12:34:56.
    tm.tm_sec = static_cast<int>(t->isec % 60);
    tm.tm_min = static_cast<int>((t->isec / 60) % 60);
    tm.tm_hour = static_cast<int>((t->isec / 3600) % 24);
    tm.tm_mday = t->iday;
    tm.tm_mon = t->imon - 1;
    tm.tm_year = t->iyear - 1900;
    // timegm reads the fields as UTC whatever the host's zone; a record
    // flagged as daylight-saving time is one hour ahead of standard time.
    time_t seconds = timegm(&tm);
    // The two flags are tested separately. A local 12:00 with minutes_west 300 becomes 17:00 UTC,
    // or 16:00 when the daylight-saving flag is set too.
    if ((t->imills & YMDS_FLG_DST) != 0) seconds -= 3600;
    if ((t->imills & YMDS_FLG_UTC) == 0) seconds += static_cast<time_t>(minutes_west) * 60;
    out->tv_sec = seconds;
    // The flags share this word with the milliseconds, so they are masked off before scaling to
    // microseconds.
    out->tv_usec = static_cast<suseconds_t>(t->imills & YMDS_MILLS_MASK) * 1000;
    return 0;
}

// Stores the time as UTC and flags it so, which makes ymds_to_timeval ignore minutes_west when it
// reads the record back.
int timeval_to_ymds(ymds_time* out, time_t seconds, long microseconds) noexcept {
    if (out == nullptr) return 0;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    out->isec = static_cast<std::uint32_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    out->iday = static_cast<std::uint16_t>(tm.tm_mday);
    out->imon = static_cast<std::uint16_t>(tm.tm_mon + 1);
    out->iyear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    // Microseconds must lie in 0 to 999999 so that the millisecond count stays within 0 to 999
    // beside the flag. The division truncates: 999999 gives 999.
    out->imills = static_cast<std::uint16_t>((microseconds / 1000) | YMDS_FLG_UTC);
    return 0;
}

// Builds a scan with a fixed position from the header's texts, site and volume time. Returns null
// when the scan can't be created.
rawscan* rawscan_new_from_ingest_header(const void* ingest_hdr) noexcept {
    RAWSCAN_ASSERT(ingest_hdr != nullptr);
    const auto* h = static_cast<const unsigned char*>(ingest_hdr);
    RAWSCAN_ASSERT(get<std::int16_t>(h, L::structure_header.structure_id) == kIngestHeaderId);

    rposition_fixed fixed{};
    fixed.latitude = fRadianFromBin4(get<std::uint32_t>(h, kIngestCfg.latitude));
    fixed.longitude = fRadianFromBin4(get<std::uint32_t>(h, kIngestCfg.longitude));
    const int ground = get<std::int16_t>(h, kIngestCfg.ground_height);
    const int antenna = get<std::int16_t>(h, kIngestCfg.radar_height);
    fixed.height = antenna;
    const std::int64_t altitude_cm = get<std::int32_t>(h, kIngestCfg.altitude);
    // Heights are whole metres and the altitude is in centimetres, so a difference of up to 99 cm
    // counts as agreement. With ground 200 and antenna 30, an altitude of 23045 is kept as 230.45,
    // while 23100 is replaced by 230. The 64-bit sums keep the subtraction from overflowing.
    const std::int64_t expected_cm = 100 * (static_cast<std::int64_t>(ground) + antenna);
    // An altitude that disagrees with the heights gives their sum, so that
    // the next save writes the ground height back.
    fixed.altitude = std::llabs(altitude_cm - expected_cm) <= 99 ? static_cast<double>(altitude_cm) / 100.0
                                                                 : static_cast<double>(ground + antenna);

    const auto name = field_text<12>(h, kIngestTask.task_end_info.task_name);
    const auto info = field_text<80>(h, kIngestTask.task_end_info.task_description);
    const auto site = field_text<16>(h, kIngestCfg.site_name);
    rawscan* scan = rawscan_new(name.text, info.text, site.text, nullptr, 0, &fixed);
    if (scan == nullptr) return nullptr;
    const auto volume = get<ymds_time>(h, kIngestCfg.volume_time);
    timeval stamp{};
    ymds_to_timeval(&stamp, &volume, get<std::int16_t>(h, kIngestCfg.minutes_west));
    rawscan_set_time_stamp(scan, &stamp);
    return scan;
}

// Sets the radar's place in the product. Without a position the old latitude and longitude stay; a
// moving position is written as zero angles.
void rawscan_fill_prod_radpos(void* product_hdr, const rawscan* scan) noexcept {
    if (product_hdr == nullptr || scan == nullptr) return;
    auto* p = static_cast<unsigned char*>(product_hdr);
    put<std::int32_t>(p, kProductCfg.x_radar, 0);
    put<std::int32_t>(p, kProductCfg.y_radar, 0);
    if (const rposition* pos = rawscan_get_position(scan); pos != nullptr) {
        const rposition_fixed fixed = fixed_record(pos);
        put<std::uint32_t>(p, kProductEnd.latitude, iBin4FromRadian(fixed.latitude));
        put<std::uint32_t>(p, kProductEnd.longitude, iBin4FromRadian(fixed.longitude));
    }
    for (const L::Bytes f : {L::Bytes(kProductCfg.projection_spare), L::Bytes(kProductCfg.projection_type),
                             L::span(kProductEnd.projection_ref2_lat, kProductEnd.inv_flattening),
                             L::span(kProductEnd.projection_ref_lat, kProductEnd.projection_ref_lon)})
        std::memset(p + f.offset, 0, f.size);
}

// Completes a product header that already holds its flags, product type and y scale, since these
// are read back here. For an RHI product, a later rawscan_fill_prod_radpos would reset y_radar to
// 0.
void rawscan_fill_prod_header(void* product_hdr, const rawscan* scan, const char* name,
                              int height_reference) noexcept {
    if (product_hdr == nullptr || scan == nullptr) return;
    auto* p = static_cast<unsigned char*>(product_hdr);
    // Only this one ray configuration feeds the pulse, wavelength and polarization fields; when
    // there is none, they keep their old values.
    const rayconf* rc = rawscan_get_next_rayconf(scan, nullptr);

    // Keeps bits 1, 7, 13 and 14 of the existing flags and clears the others.
    put<std::uint16_t>(p, kProductCfg.product_flags,
                       static_cast<std::uint16_t>(get<std::uint16_t>(p, kProductCfg.product_flags) & 0x6082));
    put<std::int16_t>(p, L::structure_header.structure_id, kProductHeaderId);
    put<std::int16_t>(p, L::structure_header.format_version, kProductHeaderVersion);
    put<std::int32_t>(p, L::structure_header.byte_count, 0);
    char text[17] = {};
    rawscan_get_name(scan, text, 12);
    text[12] = '\0';
    put_text(p, kProductCfg.task_name, text);
    // Copies the full width of the field without looking for a NUL, so name must have that many
    // readable bytes.
    if (name != nullptr)
        std::memcpy(p + kProductEnd.product_site_name.offset, name, kProductEnd.product_site_name.bytes());
    // Cleared first so that no tail of an earlier, longer version text remains.
    std::memset(p + kProductEnd.product_version.offset, 0, kProductEnd.product_version.bytes());
    std::memcpy(p + kProductEnd.product_version.offset, kSoftwareVersion, std::strlen(kSoftwareVersion));
    rawscan_get_site_name(scan, text, 16);
    text[16] = '\0';
    put_text(p, kProductEnd.ingest_site_name, text);

    if (const rposition* pos = rawscan_get_position(scan); pos != nullptr) {
        const rposition_fixed fixed = fixed_record(pos);
        put(p, kProductEnd.radar_height, detail::round_half_up<std::int16_t>(fixed.height));
        // Ground height is what remains of the altitude below the antenna: 230.45 less 30 is
        // stored as 200.
        put(p, kProductEnd.ground_height, detail::round_half_up<std::int16_t>(fixed.altitude - fixed.height));
    }
    if (rc != nullptr) {
        put(p, kProductEnd.prf, detail::round_half_up<std::int32_t>(rayconf_get_prf(rc)));
        put(p, kProductEnd.sample_count, static_cast<std::int16_t>(rayconf_get_pulses_per_ray(rc)));
        put(p, kProductEnd.pulse_width,
            detail::round_half_up<std::int32_t>(rayconf_get_pulse_width(rc) * kSecondsToCentiMicro));
        if (const double f = rayconf_get_rf_freq(rc); f > 0)
            put(p, kProductEnd.wavelength, detail::round_half_up<std::int32_t>(kLightSpeedCmHz / f));
        put(p, kProductEnd.mode_word,
            static_cast<std::int16_t>(task_polarization(rayconf_get_tx_polarization(rc))));
    }
    put<std::int16_t>(p, kProductEnd.marker, 1);
    // Read back from the header, so that without a position the heights already there are used.
    // Ground 200, antenna 30 and reference 50 give 180.
    const auto height =
        static_cast<std::int16_t>(get<std::int16_t>(p, kProductEnd.ground_height) +
                                  get<std::int16_t>(p, kProductEnd.radar_height) - height_reference);
    put(p, kProductEnd.height_above_reference, height);
    if (get<std::int16_t>(p, kProductCfg.product_type) == kRhiProduct) {
        // A pixel size of 0 gives no finite position: the field becomes 0.
        const double pixel = get<std::int32_t>(p, kProductCfg.y_scale);
        // With a height of 180 and a y scale of 5000 this gives 3600.
        put(p, kProductCfg.y_radar, detail::round_half_up<std::int32_t>(height * 100.0 / pixel * 1000.0));
    }
}

} // extern "C"

namespace zarn::rawscan::detail {

// Writes the scan's identity into the group's ingest header. A letter of -1 leaves the task name
// without a suffix, and 0 to 24 append _A to _Y. Optional values the scan does not define leave
// their fields as they were.
int data_scan_finalize(data_scan* group, const ::rawscan* scan, int letter) noexcept {
    RAWSCAN_ASSERT(group != nullptr && scan != nullptr);
    RAWSCAN_ASSERT(letter >= -1 && letter <= 24);
    unsigned char* h = group->ingest_hdr;

    char name[13] = {};
    rawscan_get_name(scan, name, 12);
    if (kTaskNameInCapitals)
        for (char& c : name) c = ascii_upper(c);
    if (letter >= 0) {
        // Cut to 10 characters so that the underscore and letter fit the 12 of the field:
        // VOLUMESCAN12 with letter 2 becomes VOLUMESCAN_C.
        name[10] = '\0';
        const std::size_t n = std::strlen(name);
        name[n] = '_';
        name[n + 1] = static_cast<char>('A' + letter);
        name[n + 2] = '\0';
    }
    put_text(h, kIngestTask.task_end_info.task_name, name);

    char site[17] = {};
    rawscan_get_site_name(scan, site, 16);
    put_text(h, kIngestCfg.site_name, site);
    put_text(h, kIngestCfg.hardware_name, site);
    rawscan_get_info(scan, reinterpret_cast<char*>(h + kIngestTask.task_end_info.task_description.offset),
                     kIngestTask.task_end_info.task_description.bytes());

    if (rawscan_is_defined(scan, kLocalOffsetKey))
        put(h, kIngestCfg.local_minutes_west,
            static_cast<std::int16_t>(rawscan_get_int(scan, kLocalOffsetKey)));
    if (rawscan_is_defined(scan, kLocalNameKey)) {
        // Up to 8 characters, NUL-filled after a shorter name.
        char zone[8] = {};
        rawscan_get_string(scan, kLocalNameKey, zone, sizeof zone);
        std::memcpy(h + kIngestCfg.time_zone_name.offset, zone, sizeof zone);
    }
    if (rawscan_is_defined(scan, kIsothermKey)) {
        // Kept in 16 bits; a value that is not finite leaves the field.
        const double km = rawscan_get_double(scan, kIsothermKey);
        // Stored as whole metres offset by 32768, modulo 65536: 2.5 km gives 35268 and -0.5 km
        // gives 32268.
        if (std::isfinite(km))
            put(h, kIngestCfg.isotherm_height,
                static_cast<std::uint16_t>(wrap_to<std::uint16_t>(std::trunc(km * 1000.0)) + 32768u));
    }

    if (const rposition* pos = rawscan_get_position(scan); pos != nullptr) {
        if (rposition_get_type(pos) == 1) {
            rposition_nav nav;
            // A moving platform is represented by its first navigation record; if that can't be
            // had, the position fields stay unchanged.
            if (rposition_get_nav(pos, 0, &nav) != nullptr) {
                put(h, kIngestCfg.latitude, iBin4FromRadian(nav.latitude));
                put(h, kIngestCfg.longitude, iBin4FromRadian(nav.longitude));
                put(h, kIngestCfg.altitude, round_half_up<std::int32_t>(100.0 * nav.altitude));
                put(h, kIngestCfg.radar_height, round_half_up<std::int16_t>(nav.altitude));
                // The whole altitude went into the radar height, so a ground height of 0 keeps the
                // sum of both in agreement with the altitude when the header is read.
                put<std::int16_t>(h, kIngestCfg.ground_height, 0);
            }
        } else {
            const rposition_fixed fixed = fixed_record(pos);
            put(h, kIngestCfg.latitude, iBin4FromRadian(fixed.latitude));
            put(h, kIngestCfg.longitude, iBin4FromRadian(fixed.longitude));
            put(h, kIngestCfg.altitude, round_half_up<std::int32_t>(100.0 * fixed.altitude));
            put(h, kIngestCfg.radar_height, round_half_up<std::int16_t>(fixed.height));
            put(h, kIngestCfg.ground_height, round_half_up<std::int16_t>(fixed.altitude - fixed.height));
        }
    }
    put(h, kIngestTask.task_scan_info.sweep_count, static_cast<std::uint16_t>(group->sweep_count & 0xFFFF));
    return 0;
}

} // namespace zarn::rawscan::detail
