// Product and task header builders and the small product helpers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>

#include "detail/byte_fields.hpp"
#include "header_builders.h"

namespace {

using zarn::misc::detail::byte;
using zarn::misc::detail::get;
using zarn::misc::detail::put;

void copy(void* dst, std::size_t to, const void* src, std::size_t from, std::size_t n) noexcept {
    std::memcpy(static_cast<byte*>(dst) + to, static_cast<const byte*>(src) + from, n);
}

// Fills the 12 bytes that open a record: id, version, byte count, a zero word and flags. A
// record's own content therefore starts at byte 12.
void write_structure_header(void* record, std::int16_t id, std::int16_t version, std::int32_t bytes,
                            std::int16_t flags) noexcept {
    put(record, 0, id);
    put(record, 2, version);
    put(record, 4, bytes);
    put<std::int16_t>(record, 8, 0);
    put(record, 10, flags);
}

// A 16-character text: whole when its 16th character is set, else
// blank-padded.
void text16(void* dst, std::size_t to, const char* src) noexcept {
    char* out = static_cast<char*>(dst) + to;
    // strnlen stops at 16, so src needs no terminating zero when it holds 16 characters or more.
    // The stored field never gets one either.
    if (src != nullptr && strnlen(src, 16) == 16) {
        std::memcpy(out, src, 16);
        return;
    }
    std::memset(out, ' ', 16);
    if (src != nullptr) std::memcpy(out, src, strnlen(src, 16));
}

// Cuts src at n characters and leaves no terminating zero; a null src gives n blanks.
void blank_padded(void* dst, std::size_t to, const char* src, std::size_t n) noexcept {
    char* out = static_cast<char*>(dst) + to;
    std::memset(out, ' ', n);
    if (src != nullptr) std::memcpy(out, src, strnlen(src, n));
}

void version_text(void* dst, std::size_t to) noexcept {
    char text[8] = {'1', '0', '.', '1', 0, 0, 0, 0};
    std::memcpy(static_cast<byte*>(dst) + to, text, 8);
}

// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
std::int32_t rounded(double x) noexcept {
    return static_cast<std::int32_t>(std::floor(x + 0.5));
}

// Type codes tested below, against the word at byte 12 of a configuration (byte 24 of a product
// header, where the configuration starts at 12) or against a type argument.
constexpr int kRhi = 2, kCappi = 3, kRain1 = 7, kRainN = 8, kCatch = 13, kRaw = 15, kNdop = 26, kSri = 32;

} // namespace

// Clears all 320 bytes first, so whatever is not set here, the type word at 12 included, stays 0.
// A null time leaves both of its fields 0.
extern "C" void PcfFromScratch(product_configuration* pcf, const full_time_spec* time,
                               const char* name) noexcept {
    std::memset(pcf, 0, 320);
    write_structure_header(pcf, 26, 6, 320, 1);
    if (time != nullptr) {
        // In a product header this copy lands at 12 + 32 = 44, where BuildDisplayTime reads the
        // time to show.
        std::memcpy(reinterpret_cast<byte*>(pcf) + 32, &time->Ymds, 12);
        std::memcpy(reinterpret_cast<byte*>(pcf) + 44, &time->Ymds, 12);
    }
    // The time at byte 20 is the moment of the call, whatever time the caller passed.
    ymds_time now;
    GetTimeYmds(&now, 1);
    std::memcpy(reinterpret_cast<byte*>(pcf) + 20, &now, 12);
    put<std::int16_t>(pcf, 14, 0);
    put<std::int32_t>(pcf, 16, 0);
    blank_padded(pcf, 62, name, 12);
    blank_padded(pcf, 74, name, 12);
}

extern "C" void HeaderFromScratch(product_hdr* product, const full_time_spec* time, const char* radar,
                                  const char* site, const char* name) noexcept {
    std::memset(product, 0, 640);
    write_structure_header(product, 27, 8, 640, 1);
    // The configuration fills bytes 12 to 331 and clears only those, so the structure header
    // written before it survives and the site text at 332 follows directly.
    PcfFromScratch(reinterpret_cast<product_configuration*>(reinterpret_cast<byte*>(product) + 12), time,
                   name);
    if (time != nullptr) std::memcpy(reinterpret_cast<byte*>(product) + 364, &time->Ymds, 12);
    text16(product, 406, radar);
    text16(product, 422, radar);
    text16(product, 332, site);
    version_text(product, 348);
    version_text(product, 356);
    // BuildDisplayTime needs these three: the stored time's minutes west at 438, the local zone's
    // at 404 and the zone name at 624. With a null time they stay 0 and empty.
    if (time != nullptr) {
        put<std::int16_t>(product, 438, time->iMinutesWest);
        put<std::int16_t>(product, 404, time->iLocalWest);
        std::memcpy(reinterpret_cast<byte*>(product) + 624, time->sLocalTZName, 8);
    }
    std::memset(reinterpret_cast<byte*>(product) + 466, ' ', 12);
    put<std::int32_t>(product, 452, 500);
    put<std::int32_t>(product, 480, 500);
    put<std::int16_t>(product, 462, 0);
    put<std::int16_t>(product, 502, 1);
}

// Updates a header that already exists and does not clear it: the type at 24 and, for kRhi, the
// scale at 104 must be set before the call, and fields not written here keep their values.
extern "C" void HeaderFromIngestNoShare(product_hdr* product, const ingest_header* ingest, const char* site,
                                        std::int16_t height) noexcept {
    void* p = product;
    const void* in = ingest;
    put<std::int16_t>(p, 0, 27);
    put<std::int16_t>(p, 2, 8);
    // The size is reset here, so a caller must put the real one in after this call, as write_raw
    // does.
    put<std::int32_t>(p, 4, 0);
    // Keeps only bits 1, 7, 13 and 14 of the old flags: 0xFFFF becomes 0x6082.
    put<std::uint16_t>(p, 98, get<std::uint16_t>(p, 98) & 0x6082);
    // Byte 86 is 12 + 74, so this replaces the second copy of the name that PcfFromScratch stored.
    copy(p, 86, in, 2068, 12);
    if (get<std::int16_t>(p, 24) == kRaw) {
        dsp_data_mask mask;
        std::memcpy(&mask, static_cast<const byte*>(in) + 628, sizeof mask);
        // The mask is split: word 0 goes to 176 and words 1 to 5 to 196 through 212. The value put
        // at 180 sits in the gap between them, and the one at 216 just after the last word.
        PutRawPsiMask(static_cast<byte*>(p) + 176, &mask);
        copy(p, 180, in, 1268, 4);
        put<std::uint32_t>(p, 216, get<std::uint16_t>(in, 130));
    }
    text16(p, 332, site);
    version_text(p, 348);
    // From here on the ingest header's values replace what HeaderFromScratch had put in the same
    // places, such as the second version text at 356 and the time at 364.
    copy(p, 356, in, 136, 8);
    copy(p, 364, in, 100, 12);
    copy(p, 404, in, 160, 2);
    // The 16 characters end exactly where the word at 160 begins, so the text may lack a
    // terminating zero; text16 reads no further than that.
    text16(p, 406, static_cast<const char*>(in) + 144);
    text16(p, 422, static_cast<const char*>(in) + 162);
    copy(p, 438, in, 178, 2);
    copy(p, 448, in, 188, 2);
    copy(p, 450, in, 190, 2);
    copy(p, 452, in, 760, 4);
    copy(p, 456, in, 764, 4);
    copy(p, 460, in, 626, 2);
    copy(p, 462, in, 768, 2);
    copy(p, 464, in, 774, 2);
    copy(p, 466, in, 778, 12);
    // One byte in the ingest header but a word in the product, so it is widened instead of copied;
    // the byte at 791 is treated the same way below.
    put<std::uint16_t>(p, 478, get<std::uint8_t>(in, 790));
    copy(p, 480, in, 1744, 4);
    copy(p, 484, in, 1772, 4);
    copy(p, 488, in, 1264, 4);
    copy(p, 492, in, 1268, 4);
    put<std::int32_t>(p, 496, get<std::int16_t>(in, 1274));
    put<std::int16_t>(p, 502, 1);
    copy(p, 504, in, 1770, 2);
    copy(p, 506, in, 992, 2);
    copy(p, 508, in, 996, 2);
    copy(p, 510, in, 1000, 2);
    copy(p, 512, in, 1004, 2);
    gparm block;
    std::memcpy(&block, static_cast<const byte*>(in) + 3836, sizeof block);
    const int dsp_type = get<std::int16_t>(in, 626);
    // Stored as hundredths in a 16-bit word: -113.256 becomes -11326. The second argument is 1 for
    // the word at 514 and 0 for the one at 516.
    put<std::int16_t>(p, 514,
                      static_cast<std::int16_t>(rounded(100.0 * fdsptype_noise_power(dsp_type, 1, &block))));
    put<std::int16_t>(p, 516,
                      static_cast<std::int16_t>(rounded(100.0 * fdsptype_noise_power(dsp_type, 0, &block))));
    copy(p, 518, in, 984, 2);
    // 6.25 is 100 / 16, so sixteenths become hundredths: 16 gives 100, and 3 gives 18.75, stored
    // as 19.
    put<std::int16_t>(p, 520, static_cast<std::int16_t>(rounded(6.25 * get<std::int16_t>(in, 986))));
    copy(p, 522, in, 980, 2);
    std::uint16_t flags = get<std::uint16_t>(in, 1006);
    // Bits 2 and 1 are taken from the bytes at 3896 and 3948 whatever the flags word said, and its
    // other bits pass through. With the first source bit clear and the second set, 0x6 becomes
    // 0x2.
    flags = (get<std::uint8_t>(in, 3896) & 0x20) != 0 ? flags | 0x4 : flags & ~0x4;
    flags = (get<std::uint8_t>(in, 3948) & 0x80) != 0 ? flags | 0x2 : flags & ~0x2;
    put<std::uint16_t>(p, 524, flags);
    copy(p, 560, in, 228, 4);
    put<std::uint16_t>(p, 568, get<std::uint8_t>(in, 791));
    copy(p, 570, in, 796, 2);
    put<std::int16_t>(p, 580, 0);
    copy(p, 614, in, 232, 2);
    // Uses the words at 448 and 450 just copied from the ingest header, so it must stay after
    // those copies: 100 + 20 - 90 gives 30.
    const int difference = get<std::int16_t>(p, 448) + get<std::int16_t>(p, 450) - height;
    put<std::int16_t>(p, 616, static_cast<std::int16_t>(difference));
    copy(p, 624, in, 236, 8);
    // A y scale of 0 would divide by zero: the radar row stays as it was.
    const std::int32_t y_scale = get<std::int32_t>(p, 104);
    // The row is in thousandths and depends on the difference stored at 616 above: 250 with a y
    // scale of 50000 gives 250 * 100 / 50000 * 1000 = 500.
    if (get<std::int16_t>(p, 24) == kRhi && y_scale != 0)
        put<std::int32_t>(p, 128, rounded(get<std::int16_t>(p, 616) * 100.0 / y_scale * 1000.0));
}

extern "C" void PutRawPsiMask(void* psi, const dsp_data_mask* mask) noexcept {
    put(psi, 0, mask->word[0]);
    // Words 1 to 5 go to bytes 20 to 36; bytes 4 to 19 belong to other fields and are left alone.
    // GetRawPsiMask must use the same places.
    for (int i = 1; i < 6; ++i) put(psi, 16 + 4 * static_cast<std::size_t>(i), mask->word[i]);
}

extern "C" void GetRawPsiMask(dsp_data_mask* mask, const void* psi) noexcept {
    mask->word[0] = get<std::uint32_t>(psi, 0);
    for (int i = 1; i < 6; ++i) mask->word[i] = get<std::uint32_t>(psi, 16 + 4 * static_cast<std::size_t>(i));
}

// Types other than kCappi and kNdop have one surface. For those two the stored count is held
// within 1 to 50, so 0 gives 1 and 80 gives 50.
extern "C" int i2d_surface_count(const product_configuration* pcf) noexcept {
    const int type = get<std::int16_t>(pcf, 12);
    if (type != kCappi && type != kNdop) return 1;
    const std::int32_t z = get<std::int32_t>(pcf, 108);
    return z < 1 ? 1 : z > 50 ? 50 : z;
}

// Returns the height of the surface nearest to the requested one and sets offset to where its data
// start, counted from the first surface. Types without surfaces get offset 0.
extern "C" int iGet3DHeight(const product_configuration* pcf, const void* request,
                            std::int32_t* offset) noexcept {
    const int type = get<std::int16_t>(pcf, 12);
    const std::int64_t h = get<std::int32_t>(request, 12);
    const std::int64_t z = get<std::int32_t>(pcf, 108);
    const std::int64_t step = get<std::int32_t>(pcf, 96);
    const std::int64_t x = get<std::int32_t>(pcf, 100);
    const std::int64_t y = get<std::int32_t>(pcf, 104);
    *offset = 0;
    if (type == kCappi || type == kNdop) {
        const std::int64_t base = get<std::int32_t>(pcf, type == kCappi ? 168 : 216);
        // A single surface needs no search, and a step of 0 must not reach the division below.
        if (z <= 1 || step <= 0) return static_cast<int>(base);
        // Half a step is added to round to the nearest surface. With base 1000, step 500 and h
        // 2300, 1550 / 500 gives level 3, height 2500. Requests outside the stack take its first
        // or last surface.
        std::int64_t level = (h + step / 2 - base) / step;
        if (level < 0) level = 0;
        if (level >= z) level = z - 1;
        // The cell size is in bytes: for kCappi the bits at 130 over 8. A 200 by 100 surface of
        // 16-bit cells puts level 3 at 200 * 100 * 2 * 3 = 120000.
        const std::int64_t cell = type == kCappi ? get<std::int16_t>(pcf, 130) / 8 : 12;
        *offset = static_cast<std::int32_t>(x * y * cell * level);
        return static_cast<int>(base + step * level);
    }
    if (type == kSri) return 100 * get<std::int16_t>(pcf, 180);
    return 0;
}

extern "C" int iGetRainDwellSeconds(int type, const void* psi) noexcept {
    switch (type) {
    case kRain1: {
        const int span = get<std::uint16_t>(psi, 6);
        // A span of 60 seconds or less, or above an hour, counts as a full hour.
        return span >= 61 && span <= 3600 ? span : 3600;
    }
    case kRainN: {
        int seconds = 3600 * get<std::int16_t>(psi, 10);
        const std::int32_t w = get<std::int32_t>(psi, 24);
        // The value at 24 only decides whether the span at 6 is added to the whole hours: 3 hours
        // and a span of 900 give 11700.
        if (w != 0 && w != 3600) seconds += get<std::uint16_t>(psi, 6);
        return seconds;
    }
    case kCatch: {
        int seconds = 3600 * get<std::int32_t>(psi, 4);
        // The span is read as 16 bits here.
        const std::int32_t w = get<std::int32_t>(psi, 52);
        // Unlike kRainN, a value of exactly 3600 still adds the span.
        if (w >= 1 && w <= 3600) seconds += get<std::uint16_t>(psi, 44);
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
    // The tests below use the flags as they arrived, while imills itself is changed on the way.
    const int t = out->imills;
    if ((flags & DISPLAY_UTC) != 0) {
        if ((t & YMDS_FLG_UTC) != 0) {
            *minutes = 0;
            return;
        }
        // Minutes west are added to reach UTC, one hour less in daylight time: at 300 west, 12:00
        // with the DST flag moves 240 minutes to 16:00. The flag is dropped, as UTC has no
        // daylight time.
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
    if ((t & YMDS_FLG_UTC) == 0) {
        *minutes = 0;
        return;
    }
    // The reverse way: at 300 west with the LDST flag, 60 - 300 = -240 minutes turn 16:00 UTC into
    // 12:00, now marked DST.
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
    std::memcpy(out, reinterpret_cast<const byte*>(product) + 44, sizeof *out);
    const int t = out->imills;
    // The stored name may fill all 8 bytes, so the ninth keeps it terminated.
    char name[9] = {};
    std::memcpy(name, reinterpret_cast<const byte*>(product) + 624, 8);
    const int stored_west = get<std::int16_t>(product, 438);
    const int local_west = get<std::int16_t>(product, 404);
    if ((flags & DISPLAY_TZ_CONVERT) == 0) {
        TZNameBuild(zone, name, stored_west, t);
        *minutes = 0;
        return;
    }
    if ((flags & DISPLAY_UTC) != 0) {
        std::strcpy(zone, "UTC");
    } else if ((t & YMDS_FLG_UTC) == 0) {
        // The time is already local and will not be shifted, so its own stored offset names the
        // zone.
        TZNameBuild(zone, name, stored_west, t);
    } else {
        // The name of the local zone the time is turned into, not "UTC".
        TZNameBuild(zone, name, local_west, t & ~YMDS_FLG_UTC);
    }
    convert(out, minutes, flags, stored_west, local_west);
}

// Works like BuildDisplayTime for a bare time, without a zone name; one offset serves both
// directions. minutes receives the shift applied, 0 when there was none.
extern "C" void BuildDisplayYmds(ymds_time* out, int* minutes, int flags, const ymds_time* time,
                                 int minutes_west) noexcept {
    *out = *time;
    if ((flags & DISPLAY_TZ_CONVERT) == 0) {
        *minutes = 0;
        return;
    }
    convert(out, minutes, flags, minutes_west, minutes_west);
}
