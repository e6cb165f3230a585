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
#include "detail/rawprod.hpp"
#include "ymds_time.h"

namespace detail = zarn::rawscan::detail;
using detail::get;
using detail::put;

namespace {

// Copies between a rawscan and raw header bytes, reaching fields through the offsets that detail
// supplies. Reading goes through rawscan_new_from_ingest_header, which turns an ingest header into
// a new scan. Writing goes through data_scan_finalize for the ingest header and through
// rawscan_fill_prod_radpos and rawscan_fill_prod_header for a product header. Several fields stay
// as they were when the scan has no source for them. rawscan_fill_prod_header also computes from
// values already in the header, so the caller must have set those first.
constexpr int kIngestHeaderId = 23;
constexpr int kProductHeaderId = 27;
constexpr int kProductHeaderVersion = 8;
constexpr int kRhiProduct = 2;
constexpr double kLightSpeedCmHz = 2.997925e12; // hundredths of a cm times Hz
constexpr double kSecondsToCentiMicro = 1e8;
constexpr const char* kSoftwareVersion = "10.1";
constexpr const char* kLocalOffsetKey = "ZARN Scan Local Time Offset";
constexpr const char* kLocalNameKey = "ZARN Scan Local Time Name";
constexpr const char* kIsothermKey = "isotherm_0C";

// A text field of the header, NUL-terminated, trailing blanks removed.
template <std::size_t N>
struct FieldText {
    char text[N + 1];
};

// N has to match the field's size by hand, because only the offset of f is used here.
template <std::size_t N>
FieldText<N> field_text(const unsigned char* block, detail::Field f) noexcept {
    FieldText<N> t;
    fstr2cstr(t.text, reinterpret_cast<const char*>(block + f.offset), static_cast<int>(N));
    return t;
}

void put_text(unsigned char* block, detail::Field f, const char* text) noexcept {
    cstr2fstr(reinterpret_cast<char*>(block + f.offset), text, static_cast<int>(f.size));
}

#ifndef RAWSCAN_VESK
char ascii_upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
#endif

// The fixed record of a position: a moving one reads as all zero.
rposition_fixed fixed_record(const rposition* pos) noexcept {
    rposition_fixed fixed{};
    if (pos != nullptr && rposition_get_type(pos) == 0) rposition_get_fixed(pos, &fixed);
    return fixed;
}

// The two numberings differ in order, so the value can't be passed through: 4 becomes 2, 2 becomes
// 1, and an unknown value becomes 0.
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

// dst needs room for len + 1 bytes, since the terminator goes to dst[len]. strncpy reads at most
// len bytes and zero-fills after an early NUL. A field of "AB  " with len 4 becomes "AB".
char* fstr2cstr(char* dst, const char* src, int len) noexcept {
    if (dst == nullptr || src == nullptr || len < 0) return dst;
    std::strncpy(dst, src, static_cast<std::size_t>(len));
    dst[len] = '\0';
    // Stops at index 0: an all-blank field never runs below the buffer.
    for (int i = len - 1; i >= 0 && dst[i] == ' '; --i) dst[i] = '\0';
    return dst;
}

char* cstr2fstr(char* dst, const char* src, int len) noexcept {
    if (dst == nullptr || src == nullptr || len < 0) return dst;
    // strnlen looks at no more than len bytes, so a longer src is cut and the field gets no
    // terminator. With len 6, "KLIX" gives n = 4 and two blanks follow.
    const std::size_t n = strnlen(src, static_cast<std::size_t>(len));
    std::memcpy(dst, src, n);
    std::memset(dst + n, ' ', static_cast<std::size_t>(len) - n);
    return dst;
}

// Returns 0 in every case; with a null argument out is left untouched. The imills word carries
// both the milliseconds and the flags, so it is masked for each use.
int ymds_to_timeval(timeval* out, const ymds_time* t, int minutes_west) noexcept {
    if (out == nullptr || t == nullptr) return 0;
    std::tm tm{};
    // An isec of 45296 splits into 12:34:56. The hour is taken modulo 24, so a count of 86400 or
    // more wraps within the same day instead of moving the date.
    tm.tm_sec = static_cast<int>(t->isec % 60);
    tm.tm_min = static_cast<int>((t->isec / 60) % 60);
    tm.tm_hour = static_cast<int>((t->isec / 3600) % 24);
    tm.tm_mday = t->iday;
    tm.tm_mon = t->imon - 1;
    tm.tm_year = t->iyear - 1900;
    // timegm reads the fields as UTC whatever the host's zone; a record
    // flagged as daylight-saving time is one hour ahead of standard time.
    time_t seconds = timegm(&tm);
    if ((t->imills & YMDS_FLG_DST) != 0) seconds -= 3600;
    // West is positive: noon local time with minutes_west 300 gains 18000 s and becomes 17:00 UTC.
    if ((t->imills & YMDS_FLG_UTC) == 0) seconds += static_cast<time_t>(minutes_west) * 60;
    out->tv_sec = seconds;
    out->tv_usec = static_cast<suseconds_t>(t->imills & YMDS_MILLS_MASK) * 1000;
    return 0;
}

// Writes UTC and sets the flag, so ymds_to_timeval ignores minutes_west for such a record. Digits
// below the millisecond are dropped: 250999 is stored as 250.
int timeval_to_ymds(ymds_time* out, time_t seconds, long microseconds) noexcept {
    if (out == nullptr) return 0;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    out->isec = static_cast<std::uint32_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    out->iday = static_cast<std::uint16_t>(tm.tm_mday);
    out->imon = static_cast<std::uint16_t>(tm.tm_mon + 1);
    out->iyear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    // The quotient shares its 16 bits with the flag, so microseconds has to lie between 0 and
    // 999999.
    out->imills = static_cast<std::uint16_t>((microseconds / 1000) | YMDS_FLG_UTC);
    return 0;
}

// The new scan gets a fixed position even if data_scan_finalize wrote the header from a moving
// one. Returns null when rawscan_new fails.
rawscan* rawscan_new_from_ingest_header(const void* ingest_hdr) noexcept {
    namespace ing = detail::ingest;
    RAWSCAN_ASSERT(ingest_hdr != nullptr);
    const auto* h = static_cast<const unsigned char*>(ingest_hdr);
    RAWSCAN_ASSERT(get<std::int16_t>(h, detail::shdr::kId) == kIngestHeaderId);

    rposition_fixed fixed{};
    fixed.latitude = fRadianFromBin4(get<std::uint32_t>(h, ing::kLatitude));
    fixed.longitude = fRadianFromBin4(get<std::uint32_t>(h, ing::kLongitude));
    const int ground = get<std::int16_t>(h, ing::kGroundHeight);
    const int antenna = get<std::int16_t>(h, ing::kAntennaHeight);
    fixed.height = antenna;
    const std::int64_t altitude_cm = get<std::int32_t>(h, ing::kAltitude);
    // Worked in 64 bits so that the difference below can't overflow. Ground 100 m and antenna 20 m
    // expect 12000 cm; a stored 12050 lies within 99 and gives 120.5 m, while 5000 doesn't and
    // gives 120 m. The tolerance lets the altitude keep centimetres that the whole-metre heights
    // can't hold.
    const std::int64_t expected_cm = 100 * (static_cast<std::int64_t>(ground) + antenna);
    // An altitude that disagrees with the heights gives their sum, so that
    // the next save writes the ground height back.
    fixed.altitude = std::llabs(altitude_cm - expected_cm) <= 99 ? static_cast<double>(altitude_cm) / 100.0
                                                                 : static_cast<double>(ground + antenna);

    const auto name = field_text<12>(h, ing::kTaskName);
    const auto info = field_text<80>(h, ing::kTaskInfo);
    const auto site = field_text<16>(h, ing::kSiteName);
    rawscan* scan = rawscan_new(name.text, info.text, site.text, nullptr, 0, &fixed);
    if (scan == nullptr) return nullptr;
    const auto volume = get<ymds_time>(h, ing::kVolumeTime);
    timeval stamp{};
    ymds_to_timeval(&stamp, &volume, get<std::int16_t>(h, ing::kRecordWest));
    rawscan_set_time_stamp(scan, &stamp);
    return scan;
}

// Leaves latitude and longitude as they are when the scan has no position. On an RHI product, run
// it before rawscan_fill_prod_header, as it resets to 0 the kRadarY computed there.
void rawscan_fill_prod_radpos(void* product_hdr, const rawscan* scan) noexcept {
    namespace pr = detail::product;
    if (product_hdr == nullptr || scan == nullptr) return;
    auto* p = static_cast<unsigned char*>(product_hdr);
    put<std::int32_t>(p, pr::kRadarX, 0);
    put<std::int32_t>(p, pr::kRadarY, 0);
    if (const rposition* pos = rawscan_get_position(scan); pos != nullptr) {
        const rposition_fixed fixed = fixed_record(pos);
        put<std::uint32_t>(p, pr::kLatitude, iBin4FromRadian(fixed.latitude));
        put<std::uint32_t>(p, pr::kLongitude, iBin4FromRadian(fixed.longitude));
    }
    for (const detail::Field f :
         {pr::kProjection1, pr::kProjection2, pr::kProjectionType, pr::kProjection3, pr::kProjection4})
        std::memset(p + f.offset, 0, f.size);
}

void rawscan_fill_prod_header(void* product_hdr, const rawscan* scan, const char* name,
                              int height_reference) noexcept {
    namespace pr = detail::product;
    if (product_hdr == nullptr || scan == nullptr) return;
    auto* p = static_cast<unsigned char*>(product_hdr);
    const rayconf* rc = rawscan_get_next_rayconf(scan, nullptr);

    // 0x6082 keeps bits 1, 7, 13 and 14 of the caller's flags and clears the rest.
    put<std::uint16_t>(p, pr::kFlags, static_cast<std::uint16_t>(get<std::uint16_t>(p, pr::kFlags) & 0x6082));
    put<std::int16_t>(p, detail::shdr::kId, kProductHeaderId);
    put<std::int16_t>(p, detail::shdr::kVersion, kProductHeaderVersion);
    put<std::int32_t>(p, detail::shdr::kBytes, 0);
    char text[17] = {};
    rawscan_get_name(scan, text, 12);
    text[12] = '\0';
    put_text(p, pr::kTaskName, text);
    // Copied as a block of kSiteText.size bytes, with no stop at a NUL, so name has to point to at
    // least that many readable bytes.
    if (name != nullptr) std::memcpy(p + pr::kSiteText.offset, name, pr::kSiteText.size);
    std::memset(p + pr::kVersion.offset, 0, pr::kVersion.size);
    std::memcpy(p + pr::kVersion.offset, kSoftwareVersion, std::strlen(kSoftwareVersion));
    rawscan_get_site_name(scan, text, 16);
    text[16] = '\0';
    put_text(p, pr::kSiteName, text);

    if (const rposition* pos = rawscan_get_position(scan); pos != nullptr) {
        const rposition_fixed fixed = fixed_record(pos);
        put(p, pr::kAntennaHeight, detail::round_half_up<std::int16_t>(fixed.height));
        put(p, pr::kGroundHeight, detail::round_half_up<std::int16_t>(fixed.altitude - fixed.height));
    }
    if (rc != nullptr) {
        put(p, pr::kPrf, detail::round_half_up<std::int32_t>(rayconf_get_prf(rc)));
        put(p, pr::kSamples, static_cast<std::int16_t>(rayconf_get_pulses_per_ray(rc)));
        put(p, pr::kPulseWidth,
            detail::round_half_up<std::int32_t>(rayconf_get_pulse_width(rc) * kSecondsToCentiMicro));
        // Zero, negative and NaN frequencies fail this test and leave the field alone. At 2.8e9 Hz
        // the quotient is 1070.7, stored as 1071.
        if (const double f = rayconf_get_rf_freq(rc); f > 0)
            put(p, pr::kWavelength, detail::round_half_up<std::int32_t>(kLightSpeedCmHz / f));
        put(p, pr::kPolarization,
            static_cast<std::int16_t>(task_polarization(rayconf_get_tx_polarization(rc))));
    }
    put<std::int16_t>(p, pr::kEnd502, 1);
    // Read back from the header, so without a position the heights the caller left there count.
    // Ground 100, antenna 20 and a reference of 50 give 70.
    const auto height =
        static_cast<std::int16_t>(get<std::int16_t>(p, pr::kGroundHeight) +
                                  get<std::int16_t>(p, pr::kAntennaHeight) - height_reference);
    put(p, pr::kRadarHeight, height);
    if (get<std::int16_t>(p, pr::kType) == kRhiProduct) {
        // A pixel size of 0 gives no finite position: the field becomes 0.
        const double pixel = get<std::int32_t>(p, pr::kPixelZ);
        // The factor 100 takes metres to centimetres and 1000 takes pixels to thousandths: 70 m
        // with a pixel of 25 cm gives 280 pixels, stored as 280000.
        put(p, pr::kRadarY, detail::round_half_up<std::int32_t>(height * 100.0 / pixel * 1000.0));
    }
}

} // extern "C"

namespace zarn::rawscan::detail {

// Call it once sweep_count is final, since the count is written here. A letter of -1 means no
// suffix; 0 to 24 append A to Y.
int data_scan_finalize(data_scan* group, const ::rawscan* scan, int letter) noexcept {
    RAWSCAN_ASSERT(group != nullptr && scan != nullptr);
    RAWSCAN_ASSERT(letter >= -1 && letter <= 24);
    unsigned char* h = group->ingest_hdr;

    char name[13] = {};
    rawscan_get_name(scan, name, 12);
#ifndef RAWSCAN_VESK
    for (char& c : name) c = ascii_upper(c);
#endif
    if (letter >= 0) {
        // Ten characters leave room for the underscore, the letter and the NUL in 13 bytes:
        // "SURVEILLANCE" with letter 2 becomes "SURVEILLAN_C".
        name[10] = '\0';
        const std::size_t n = std::strlen(name);
        name[n] = '_';
        name[n + 1] = static_cast<char>('A' + letter);
        name[n + 2] = '\0';
    }
    put_text(h, ingest::kTaskName, name);

    char site[17] = {};
    rawscan_get_site_name(scan, site, 16);
    put_text(h, ingest::kSiteName, site);
    put_text(h, ingest::kHardwareName, site);
    rawscan_get_info(scan, reinterpret_cast<char*>(h + ingest::kTaskInfo.offset), ingest::kTaskInfo.size);

    if (rawscan_is_defined(scan, kLocalOffsetKey))
        put(h, ingest::kLocalWest, static_cast<std::int16_t>(rawscan_get_int(scan, kLocalOffsetKey)));
    if (rawscan_is_defined(scan, kLocalNameKey)) {
        // Up to 8 characters, NUL-filled after a shorter name.
        char zone[8] = {};
        rawscan_get_string(scan, kLocalNameKey, zone, sizeof zone);
        std::memcpy(h + ingest::kLocalZone.offset, zone, sizeof zone);
    }
    if (rawscan_is_defined(scan, kIsothermKey)) {
        // Kept in 16 bits; a value that is not finite leaves the field.
        const double km = rawscan_get_double(scan, kIsothermKey);
        // Metres are cut to whole numbers and stored with 32768 added: 3.5 km becomes 36268.
        if (std::isfinite(km))
            put(h, ingest::kIsotherm,
                static_cast<std::uint16_t>(wrap_to<std::uint16_t>(std::trunc(km * 1000.0)) + 32768u));
    }

    if (const rposition* pos = rawscan_get_position(scan); pos != nullptr) {
        if (rposition_get_type(pos) == 1) {
            rposition_nav nav;
            // One nav record stands for the whole moving position; if it can't be had, the
            // position fields stay as they were.
            if (rposition_get_nav(pos, 0, &nav) != nullptr) {
                put(h, ingest::kLatitude, iBin4FromRadian(nav.latitude));
                put(h, ingest::kLongitude, iBin4FromRadian(nav.longitude));
                put(h, ingest::kAltitude, round_half_up<std::int32_t>(100.0 * nav.altitude));
                // With the ground at 0, the antenna height alone has to match the altitude:
                // 1234.56 m is stored as 123456 cm and 1235 m, 44 cm apart, so
                // rawscan_new_from_ingest_header keeps the centimetres.
                put(h, ingest::kAntennaHeight, round_half_up<std::int16_t>(nav.altitude));
                put<std::int16_t>(h, ingest::kGroundHeight, 0);
            }
        } else {
            const rposition_fixed fixed = fixed_record(pos);
            put(h, ingest::kLatitude, iBin4FromRadian(fixed.latitude));
            put(h, ingest::kLongitude, iBin4FromRadian(fixed.longitude));
            put(h, ingest::kAltitude, round_half_up<std::int32_t>(100.0 * fixed.altitude));
            put(h, ingest::kAntennaHeight, round_half_up<std::int16_t>(fixed.height));
            put(h, ingest::kGroundHeight, round_half_up<std::int16_t>(fixed.altitude - fixed.height));
        }
    }
    put(h, ingest::kSweepCount, static_cast<std::uint16_t>(group->sweep_count & 0xFFFF));
    return 0;
}

} // namespace zarn::rawscan::detail
