// Product and task header builders and the small product helpers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>

#include "header_builders.h"
#include "zarn/layout.hpp"

namespace {

namespace L = zarn::layout;
using L::copy;
using L::get;
using L::put;
using byte = unsigned char;

// Fills product headers, either from plain values or from an ingest header, and derives level
// heights, rain spans and display times from them. Header fields are reached through get, put and
// copy at the offsets of the layout tables. HeaderFromScratch clears the record and has
// PcfFromScratch fill the embedded configuration, while HeaderFromIngestNoShare overwrites chosen
// fields of a header whose configuration is already set. BuildDisplayTime reads back the time and
// zone fields of such a header and shares its conversion with BuildDisplayYmds. No state is kept
// between calls.
constexpr auto& kPcf = L::product_configuration;
constexpr auto& kHdr = L::product_hdr;
constexpr auto& kHdrPcf = L::product_hdr.product_configuration;
constexpr auto& kEnd = L::product_hdr.product_end;
constexpr auto& kIngest = L::ingest_header.ingest_configuration;
constexpr auto& kTask = L::ingest_header.task_configuration;
constexpr auto& kGparm = L::ingest_header.gparm;

void write_structure_header(void* record, std::int16_t id, std::int16_t version, std::int32_t bytes,
                            std::int16_t flags) noexcept {
    constexpr auto& h = L::structure_header;
    put(record, h.structure_id, id);
    put(record, h.format_version, version);
    put(record, h.byte_count, bytes);
    put<std::int16_t>(record, h.reserved, 0);
    put(record, h.flags, flags);
}

// A 16-character text: whole when its 16th character is set, else
// blank-padded.
void text16(void* dst, L::Bytes to, const char* src) noexcept {
    char* out = reinterpret_cast<char*>(L::bytes_of(dst, to));
    // strnlen looks at 16 characters at most, so src may be a full field without a NUL. The stored
    // text has no NUL either.
    if (src != nullptr && strnlen(src, 16) == 16) {
        std::memcpy(out, src, 16);
        return;
    }
    std::memset(out, ' ', 16);
    if (src != nullptr) std::memcpy(out, src, strnlen(src, 16));
}

// Text longer than the field is cut and shorter text is padded with blanks, with no NUL added. A
// null src leaves the field all blanks.
void blank_padded(void* dst, L::Bytes to, const char* src) noexcept {
    char* out = reinterpret_cast<char*>(L::bytes_of(dst, to));
    std::memset(out, ' ', to.size);
    if (src != nullptr) std::memcpy(out, src, strnlen(src, to.size));
}

void version_text(void* dst, L::Bytes to) noexcept {
    // Eight bytes are copied, four characters and four NULs, so the target field must hold at
    // least eight.
    char text[8] = {'1', '0', '.', '1', 0, 0, 0, 0};
    std::memcpy(L::bytes_of(dst, to), text, 8);
}

// Halves go upward, also below zero: 2.5 gives 3 and -2.5 gives -2. The result must fit 32 bits
// for the cast to be defined.
std::int32_t rounded(double x) noexcept {
    return static_cast<std::int32_t>(std::floor(x + 0.5));
}

constexpr int kRhi = 2, kCappi = 3, kRain1 = 7, kRainN = 8, kCatch = 13, kRaw = 15, kNdop = 26, kSri = 32;

// The wanted height of iGet3DHeight's request, a record of the caller's.
constexpr std::size_t kRequestHeight = 12;

} // namespace

extern "C" void PcfFromScratch(product_configuration* pcf, const full_time_spec* time,
                               const char* name) noexcept {
    // The clearing has to come first: with a null time the two time fields below are not written
    // and stay zero.
    std::memset(pcf, 0, kPcf.kSize);
    write_structure_header(pcf, ZARN_ID_PRODUCT_CONFIGURATION, ZARN_VERSION_PRODUCT_CONFIGURATION, kPcf.kSize,
                           1);
    if (time != nullptr) {
        put(pcf, kPcf.ingest_time, time->Ymds);
        put(pcf, kPcf.f44, time->Ymds);
    }
    ymds_time now;
    GetTimeYmds(&now, 1);
    put(pcf, kPcf.generation_time, now);
    put<std::int16_t>(pcf, kPcf.config_word, 0);
    put<std::int32_t>(pcf, kPcf.config_value, 0);
    // One name fills both fields, each cut or padded to its own width.
    blank_padded(pcf, kPcf.config_name, name);
    blank_padded(pcf, kPcf.task_name, name);
}

extern "C" void HeaderFromScratch(product_hdr* product, const full_time_spec* time, const char* radar,
                                  const char* site, const char* name) noexcept {
    std::memset(product, 0, kHdr.kSize);
    write_structure_header(product, ZARN_ID_PRODUCT_HDR, ZARN_VERSION_PRODUCT_HDR, kHdr.kSize, 1);
    // PcfFromScratch clears and fills only the configuration inside the header, with a structure
    // header of its own. It must follow the memset above, which would wipe its work.
    PcfFromScratch(reinterpret_cast<product_configuration*>(L::bytes_of(product, kHdrPcf)), time, name);
    if (time != nullptr) put(product, kEnd.ingest_volume_time, time->Ymds);
    text16(product, kEnd.ingest_hardware_name, radar);
    text16(product, kEnd.ingest_site_name, radar);
    text16(product, kEnd.product_site_name, site);
    version_text(product, kEnd.product_version);
    version_text(product, kEnd.ingest_version);
    if (time != nullptr) {
        put<std::int16_t>(product, kEnd.minutes_west, time->iMinutesWest);
        put<std::int16_t>(product, kEnd.local_minutes_west, time->iLocalWest);
        // The copy takes the full width of the header field, so sLocalTZName must be at least that
        // long.
        std::memcpy(L::bytes_of(product, kEnd.time_zone_name), time->sLocalTZName,
                    kEnd.time_zone_name.bytes());
    }
    std::memset(L::bytes_of(product, kEnd.dsp_bytes), ' ', kEnd.dsp_bytes.bytes());
    put<std::int32_t>(product, kEnd.prf, 500);
    put<std::int32_t>(product, kEnd.wavelength, 500);
    put<std::int16_t>(product, kEnd.dual_prf, 0);
    put<std::int16_t>(product, kEnd.marker, 1);
}

// The header is updated in place and not cleared first. The caller must have set product_type,
// product_flags and, for kRhi, y_scale, since they are read here. The height argument is the
// reference that height_above_reference is measured from.
extern "C" void HeaderFromIngestNoShare(product_hdr* product, const ingest_header* ingest, const char* site,
                                        std::int16_t height) noexcept {
    void* p = product;
    const void* in = ingest;
    put<std::int16_t>(p, kHdr.structure_header.structure_id, ZARN_ID_PRODUCT_HDR);
    put<std::int16_t>(p, kHdr.structure_header.format_version, ZARN_VERSION_PRODUCT_HDR);
    put<std::int32_t>(p, kHdr.structure_header.byte_count, 0);
    // Only the bits of 0x6082 survive from the flags already there, so 0xFFFF becomes 0x6082 and
    // 0x0001 becomes 0.
    put<std::uint16_t>(p, kHdrPcf.product_flags, get<std::uint16_t>(p, kHdrPcf.product_flags) & 0x6082);
    copy(p, kHdrPcf.task_name, in, kTask.task_end_info.task_name);
    // Only a raw product gets its specific part filled from the ingest header; for other types
    // that part stays as the caller left it.
    if (get<std::int16_t>(p, kHdrPcf.product_type) == kRaw) {
        constexpr auto& raw = kHdrPcf.product_specific.raw;
        const auto mask = get<dsp_data_mask>(in, kTask.task_dsp_info.data_mask);
        PutRawPsiMask(L::bytes_of(p, raw), &mask);
        copy(p, raw.range_last_bin, in, kTask.task_range_info.range_last_bin);
        // The 16-bit source is read unsigned, so the upper half of the 32-bit field is zero and no
        // sign is spread into it.
        put<std::uint32_t>(p, raw.raw_source_word, get<std::uint16_t>(in, kIngest.raw_source_word));
    }
    text16(p, kEnd.product_site_name, site);
    version_text(p, kEnd.product_version);
    copy(p, kEnd.ingest_version, in, kIngest.ingest_version);
    copy(p, kEnd.ingest_volume_time, in, kIngest.volume_time);
    copy(p, kEnd.local_minutes_west, in, kIngest.local_minutes_west);
    text16(p, kEnd.ingest_hardware_name,
           reinterpret_cast<const char*>(L::bytes_of(in, kIngest.hardware_name)));
    text16(p, kEnd.ingest_site_name, reinterpret_cast<const char*>(L::bytes_of(in, kIngest.site_name)));
    copy(p, kEnd.minutes_west, in, kIngest.minutes_west);
    copy(p, kEnd.ground_height, in, kIngest.ground_height);
    copy(p, kEnd.radar_height, in, kIngest.radar_height);
    copy(p, kEnd.prf, in, kTask.task_dsp_info.prf);
    copy(p, kEnd.pulse_width, in, kTask.task_dsp_info.pulse_width);
    copy(p, kEnd.dsp_type, in, kTask.task_dsp_info.dsp_type);
    copy(p, kEnd.dual_prf, in, kTask.task_dsp_info.dual_prf);
    copy(p, kEnd.sample_count, in, kTask.task_dsp_info.sample_count);
    copy(p, kEnd.dsp_bytes, in, kTask.task_dsp_info.dsp_bytes);
    // One byte in the ingest header becomes a 16-bit field here, hence get and put in place of
    // copy; filter_other below is widened the same way.
    put<std::uint16_t>(p, kEnd.filter_first, get<std::uint8_t>(in, kTask.task_dsp_info.filter_first));
    copy(p, kEnd.wavelength, in, kTask.task_misc_info.wavelength);
    copy(p, kEnd.source_value, in, kTask.task_misc_info.source_value);
    copy(p, kEnd.range_first_bin, in, kTask.task_range_info.range_first_bin);
    copy(p, kEnd.range_last_bin, in, kTask.task_range_info.range_last_bin);
    put<std::int32_t>(p, kEnd.bin_count, get<std::int16_t>(in, kTask.task_range_info.output_bins));
    put<std::int16_t>(p, kEnd.marker, 1);
    copy(p, kEnd.mode_word, in, kTask.task_misc_info.mode_word);
    copy(p, kEnd.i0_horiz, in, kTask.task_calib_info.i0_horiz);
    copy(p, kEnd.noise_horiz, in, kTask.task_calib_info.noise_horiz);
    copy(p, kEnd.radar_constant_horiz, in, kTask.task_calib_info.radar_constant_horiz);
    copy(p, kEnd.extended_value, in, kTask.task_calib_info.extended_value);
    const auto block = get<gparm>(in, kGparm);
    const int dsp_type = get<std::int16_t>(in, kTask.task_dsp_info.dsp_type);
    // Both noise powers are stored in hundredths, rounded: -113.256 becomes -11326. The two calls
    // differ only in the second argument, 1 for the first field and 0 for the second.
    put<std::int16_t>(p, kEnd.noise_power_first,
                      static_cast<std::int16_t>(rounded(100.0 * fdsptype_noise_power(dsp_type, 1, &block))));
    put<std::int16_t>(p, kEnd.noise_power_second,
                      static_cast<std::int16_t>(rounded(100.0 * fdsptype_noise_power(dsp_type, 0, &block))));
    copy(p, kEnd.calibration, in, kTask.task_calib_info.calibration);
    // The factor 6.25 is 100/16, turning sixteenths into hundredths: 16 becomes 100, and 3 becomes
    // 18.75, stored as 19.
    put<std::int16_t>(p, kEnd.refl_calibration,
                      static_cast<std::int16_t>(
                          rounded(6.25 * get<std::int16_t>(in, kTask.task_calib_info.refl_calibration))));
    copy(p, kEnd.calib_flags, in, kTask.task_calib_info.calib_flags);
    // Two flags of the processor's parameter block: the low bytes of words
    // 30 and 56.
    std::uint16_t flags = get<std::uint16_t>(in, kTask.task_calib_info.cal_flag_word);
    // Bits 0x4 and 0x2 are set or cleared to follow the parameter block, whatever the calibration
    // word held; its other bits pass through. A word of 0x0001 with both block bits set becomes
    // 0x0007.
    flags = (get<std::uint8_t>(in, kGparm.word[30].offset) & 0x20) != 0 ? flags | 0x4 : flags & ~0x4;
    flags = (get<std::uint8_t>(in, kGparm.word[56].offset) & 0x80) != 0 ? flags | 0x2 : flags & ~0x2;
    put<std::uint16_t>(p, kEnd.cal_flag_word, flags);
    copy(p, kEnd.status_flags, in, kIngest.status_flags);
    put<std::uint16_t>(p, kEnd.filter_other, get<std::uint8_t>(in, kTask.task_dsp_info.filter_other));
    copy(p, kEnd.dsp_value, in, kTask.task_dsp_info.dsp_value);
    put<std::int16_t>(p, kEnd.cleared_word, 0);
    copy(p, kEnd.isotherm_height, in, kIngest.isotherm_height);
    // This reads the two heights back from the product header, so it must come after they are
    // copied there. The sum is made in int and narrowed only when stored: ground 120, radar 30 and
    // height 100 give 50.
    const int difference =
        get<std::int16_t>(p, kEnd.ground_height) + get<std::int16_t>(p, kEnd.radar_height) - height;
    put<std::int16_t>(p, kEnd.height_above_reference, static_cast<std::int16_t>(difference));
    copy(p, kEnd.time_zone_name, in, kIngest.time_zone_name);
    // A y scale of 0 would divide by zero: the radar row stays as it was.
    const std::int32_t y_scale = get<std::int32_t>(p, kHdrPcf.y_scale);
    // The height above the reference must already be stored. The arithmetic is in double, so the
    // division loses no fraction: a height of 50 with a y scale of 10000 gives 50 * 100 / 10000 *
    // 1000 = 500.
    if (get<std::int16_t>(p, kHdrPcf.product_type) == kRhi && y_scale != 0)
        put<std::int32_t>(
            p, kHdrPcf.y_radar,
            rounded(get<std::int16_t>(p, kEnd.height_above_reference) * 100.0 / y_scale * 1000.0));
}

// Here psi is the raw part itself, not the product header. Word 0 has a field of its own and words
// 1 to 5 go to elements 0 to 4 of an array, hence the index less one.
extern "C" void PutRawPsiMask(void* psi, const dsp_data_mask* mask) noexcept {
    constexpr auto& raw = L::raw_psi_struct;
    put(psi, raw.raw_mask_word0, mask->word[0]);
    for (int i = 1; i < 6; ++i)
        put(psi, raw.raw_mask_words[static_cast<std::size_t>(i) - 1].offset, mask->word[i]);
}

// Reads the words from the same places PutRawPsiMask stores them; a change to one mapping must be
// made in both.
extern "C" void GetRawPsiMask(dsp_data_mask* mask, const void* psi) noexcept {
    constexpr auto& raw = L::raw_psi_struct;
    mask->word[0] = get<std::uint32_t>(psi, raw.raw_mask_word0);
    for (int i = 1; i < 6; ++i)
        mask->word[i] = get<std::uint32_t>(psi, raw.raw_mask_words[static_cast<std::size_t>(i) - 1].offset);
}

// Only kCappi and kNdop products are stacked in levels; other types count as one surface. The
// level count is held to 1..50, so 0 gives 1 and 80 gives 50.
extern "C" int i2d_surface_count(const product_configuration* pcf) noexcept {
    const int type = get<std::int16_t>(pcf, kPcf.product_type);
    if (type != kCappi && type != kNdop) return 1;
    const std::int32_t z = get<std::int32_t>(pcf, kPcf.z_size);
    return z < 1 ? 1 : z > 50 ? 50 : z;
}

// Returns the height of the stored level nearest the wanted one, and in offset the bytes from the
// first level to it. Types without levels leave the offset at 0.
extern "C" int iGet3DHeight(const product_configuration* pcf, const void* request,
                            std::int32_t* offset) noexcept {
    constexpr auto& psi = kPcf.product_specific;
    const int type = get<std::int16_t>(pcf, kPcf.product_type);
    // The sizes and heights are widened to 64 bits, so the sums and products below are not formed
    // in 32 bits.
    const std::int64_t h = get<std::int32_t>(request, kRequestHeight);
    const std::int64_t z = get<std::int32_t>(pcf, kPcf.z_size);
    const std::int64_t step = get<std::int32_t>(pcf, kPcf.z_scale);
    const std::int64_t x = get<std::int32_t>(pcf, kPcf.x_size);
    const std::int64_t y = get<std::int32_t>(pcf, kPcf.y_size);
    *offset = 0;
    if (type == kCappi || type == kNdop) {
        const std::int64_t base = type == kCappi ? get<std::int32_t>(pcf, psi.cappi.height)
                                                 : get<std::int32_t>(pcf, psi.ndop.height);
        // With a single level, or no usable spacing, the base height is the answer; this also
        // keeps a zero step out of the division below.
        if (z <= 1 || step <= 0) return static_cast<int>(base);
        // Adding half a step picks the nearest level, a tie going up. With base 1000, step 500 and
        // h 1800, (1800 + 250 - 1000) / 500 is 2, so the height returned is 2000. Heights outside
        // the stack are then held to its lowest or highest level.
        std::int64_t level = (h + step / 2 - base) / step;
        if (level < 0) level = 0;
        if (level >= z) level = z - 1;
        // Bytes per cell: data_type divided by 8 for kCappi, so 16 gives 2, and a fixed 12 for
        // kNdop.
        const std::int64_t cell = type == kCappi ? get<std::int16_t>(pcf, kPcf.data_type) / 8 : 12;
        *offset = static_cast<std::int32_t>(x * y * cell * level);
        return static_cast<int>(base + step * level);
    }
    // The stored 16-bit height is multiplied by 100 to match the unit of the other results; any
    // remaining type returns 0.
    if (type == kSri) return 100 * get<std::int16_t>(pcf, psi.sri.height);
    return 0;
}

extern "C" int iGetRainDwellSeconds(int type, const void* psi) noexcept {
    constexpr auto& u = L::product_specific_info;
    switch (type) {
    case kRain1: {
        const int span = get<std::uint16_t>(psi, u.rain.span_seconds);
        // A span outside 61..3600 is replaced by a full hour, so 60 and 0 both give 3600.
        return span >= 61 && span <= 3600 ? span : 3600;
    }
    case kRainN: {
        // Whole hours come first, and the part span is added unless span_total is 0 or 3600. Two
        // hours with a span_total and span_seconds of 900 give 7200 + 900 = 8100.
        int seconds = 3600 * get<std::int16_t>(psi, u.rain.span_hours);
        const std::int32_t w = get<std::int32_t>(psi, u.rain.span_total);
        if (w != 0 && w != 3600) seconds += get<std::uint16_t>(psi, u.rain.span_seconds);
        return seconds;
    }
    case kCatch: {
        int seconds = 3600 * get<std::int32_t>(psi, u.catch_.span_hours);
        // The span is read as 16 bits here.
        const std::int32_t w = get<std::int32_t>(psi, u.catch_.span_total);
        // Here a span_total of 3600 does add its seconds, unlike for kRainN; zero, negative and
        // larger values add nothing.
        if (w >= 1 && w <= 3600) seconds += get<std::uint16_t>(psi, u.catch_.span_seconds.offset);
        return seconds;
    }
    default:
        return 3600;
    }
}

namespace {

// Steps 2 and 3 of the display conversion; stored and local minutes west
// given separately.
void convert(ymds_time* out, int* minutes, int flags, int stored_west, int local_west) noexcept {
    // The flags live in imills beside the time. They are tested on this copy, while out->imills is
    // changed on the way.
    const int t = out->imills;
    if ((flags & DISPLAY_UTC) != 0) {
        // A time already in UTC is left as it is, with a shift of 0.
        if ((t & YMDS_FLG_UTC) != 0) {
            *minutes = 0;
            return;
        }
        // Minutes west are added to reach UTC, one hour less under daylight time. With 300 west
        // and the DST flag set the shift is 240, so 12:00 becomes 16:00, and the flag is dropped
        // because UTC has no daylight time.
        int m = stored_west;
        if ((t & YMDS_FLG_DST) != 0) {
            m -= 60;
            out->imills = static_cast<std::uint16_t>(out->imills & ~YMDS_FLG_DST);
        }
        *minutes = m;
        ymds_add_seconds(m * 60, out);
        out->imills = static_cast<std::uint16_t>(out->imills | YMDS_FLG_UTC);
        return;
    }
    // A time that is already local stays as recorded, even if its zone differs from local_west.
    if ((t & YMDS_FLG_UTC) == 0) {
        *minutes = 0;
        return;
    }
    // Going from UTC to local the sign turns round: 300 west gives -300, or -240 when
    // YMDS_FLG_LDST is set. The DST flag is then set, so the result says which local time it
    // holds.
    int m = -local_west;
    if ((t & YMDS_FLG_LDST) != 0) {
        m = 60 - local_west;
        out->imills = static_cast<std::uint16_t>(out->imills | YMDS_FLG_DST);
    }
    *minutes = m;
    ymds_add_seconds(m * 60, out);
    out->imills = static_cast<std::uint16_t>(out->imills & ~YMDS_FLG_UTC);
}

} // namespace

extern "C" void BuildDisplayTime(ymds_time* out, char* zone, int* minutes, int flags,
                                 const product_hdr* product) noexcept {
    *out = get<ymds_time>(product, kHdrPcf.ingest_time);
    // The flags are taken before convert changes them, because the zone name depends on how the
    // time was stored.
    const int t = out->imills;
    // The zeroed ninth byte ends the name when the header field is full; the field must not be
    // wider than eight bytes.
    char name[9] = {};
    std::memcpy(name, L::bytes_of(product, kEnd.time_zone_name), kEnd.time_zone_name.bytes());
    const int stored_west = get<std::int16_t>(product, kEnd.minutes_west);
    const int local_west = get<std::int16_t>(product, kEnd.local_minutes_west);
    // Without DISPLAY_TZ_CONVERT the stored time is passed on unchanged and named by its own zone,
    // and DISPLAY_UTC has no effect.
    if ((flags & DISPLAY_TZ_CONVERT) == 0) {
        TZNameBuild(zone, name, stored_west, t);
        *minutes = 0;
        return;
    }
    if ((flags & DISPLAY_UTC) != 0) {
        std::strcpy(zone, "UTC");
    } else if ((t & YMDS_FLG_UTC) == 0) {
        TZNameBuild(zone, name, stored_west, t);
    } else {
        // The name of the local zone the time is turned into, not "UTC".
        TZNameBuild(zone, name, local_west, t & ~YMDS_FLG_UTC);
    }
    convert(out, minutes, flags, stored_west, local_west);
}

extern "C" void BuildDisplayYmds(ymds_time* out, int* minutes, int flags, const ymds_time* time,
                                 int minutes_west) noexcept {
    *out = *time;
    if ((flags & DISPLAY_TZ_CONVERT) == 0) {
        *minutes = 0;
        return;
    }
    // One offset serves both directions here, as no separate local zone is given.
    convert(out, minutes, flags, minutes_west, minutes_west);
}
