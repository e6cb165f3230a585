// The product header block: its default content, its size by product type,
// raw reading and writing, and the named fields of the product model.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "binary_angles.h"
#include "detail/block_fields.hpp"
#include "detail/type_rows.hpp"
#include "radar_geometry.h"
#include "string_bytes.h"
#include "zarnproduct.hpp"

namespace tzk::zarn {

using namespace detail;

namespace {

// Holds one product header as a heap block of raw bytes and gets or puts each field at the offset
// the layout names. The product type stored in the block steers the rest: size() derives the
// block's length from it, and the Psp accessors look at it before they touch the product-specific
// area. So a type has to be in place before type-dependent values are set. Loading from a stream
// or a buffer starts from the default block, takes the fixed part, and only then knows how much
// more belongs to the product.
constexpr std::size_t kProtectedBlock = kHdr.kSize + ::zarn::layout::protect_setup.kSize;
constexpr std::size_t kRawBlock =
    2 * ::zarn::layout::kRawRecordBytes; // the header and the ingest header records
// The word at 4 of the OBZ member, which the structure catalogue does not lay out.
constexpr std::size_t kObzUncompressedSize = kPcf.product_specific.offset + 4;

constexpr std::uint16_t kTypeRain1 = 7, kTypeRainN = 8, kTypeCatch = 13, kTypeRaw = 15, kTypeObz = 39;
constexpr std::uint16_t kTypePpi = 1;

// Fills the field with spaces first, so a shorter text is padded and carries no NUL. The copy is
// not bounded by f.size, so the text must fit the field.
void put_text(unsigned char* block, ::zarn::layout::Bytes f, const char* text) {
    std::memset(block + f.offset, ' ', f.size);
    std::memcpy(block + f.offset, text, std::strlen(text));
}

// Writes exactly kHdr.kSize bytes. The product type stays 0 from the memset, and block_size(0) is
// kHdr.kSize, so a fresh block and its computed size agree.
void default_block(unsigned char* b) {
    std::memset(b, 0, kHdr.kSize);
    detail::put<std::uint16_t>(b, kHdr.structure_header.structure_id, 27);
    detail::put<std::uint16_t>(b, kHdr.structure_header.format_version, 8);
    detail::put<std::int32_t>(b, kHdr.structure_header.byte_count, static_cast<std::int32_t>(kHdr.kSize));
    detail::put<std::uint16_t>(b, kHdr.structure_header.flags, 1);
    detail::put<std::uint16_t>(b, kPcf.structure_header.structure_id, 26);
    detail::put<std::uint16_t>(b, kPcf.structure_header.format_version, 6);
    detail::put<std::int32_t>(b, kPcf.structure_header.byte_count, static_cast<std::int32_t>(kPcf.kSize));
    detail::put<std::uint16_t>(b, kPcf.structure_header.flags, 1);
    put_text(b, kPcf.config_name, "DEFAULT");
    put_text(b, kPcf.task_name, "DEFAULT");
    put_text(b, kEnd.product_site_name, "Unknown");
    put_text(b, kEnd.ingest_hardware_name, "Unknown");
    put_text(b, kEnd.ingest_site_name, "Unknown");
    // Four characters go in without a NUL; whatever is left of a version field stays zero, unlike
    // the space-padded names above.
    std::memcpy(b + kEnd.product_version.offset, "10.1", 4);
    std::memcpy(b + kEnd.ingest_version.offset, "10.1", 4);
    std::memset(b + kEnd.dsp_bytes.offset, ' ', kEnd.dsp_bytes.bytes());
    detail::put<std::uint32_t>(b, kEnd.prf, 500);
    detail::put<std::uint16_t>(b, kEnd.dual_prf, 0);
    detail::put<std::uint32_t>(b, kEnd.wavelength, 500);
    detail::put<std::uint16_t>(b, kEnd.marker, 1);
}

// Four types carry a protect_setup structure behind the header, and raw products take two whole
// records. Any other code, 0 and unknown ones included, gets the plain header size.
std::size_t block_size(std::uint16_t type) {
    switch (type) {
    case 6:
    case 12:
    case 21:
    case 29:
        return kProtectedBlock;
    case kTypeRaw:
        return kRawBlock;
    default:
        return kHdr.kSize;
    }
}

// The string is built with an explicit length because a full field has no terminator. Only spaces
// at the end are removed; leading ones stay.
std::string trimmed_field(const unsigned char* block, ::zarn::layout::Bytes f) {
    std::string s(reinterpret_cast<const char*>(block + f.offset), f.size);
    const auto end = s.find_last_not_of(' ');
    // For "AB" followed by spaces the last non-space is at index 1, so erasing starts at 2. A
    // field of spaces alone gives npos and is erased from 0, leaving an empty string.
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

void set_field_text(unsigned char* block, ::zarn::layout::Bytes f, const std::string& text) {
    // spacify_ncpy stops at a NUL; an embedded NUL ends the text as in C.
    spacify_ncpy(reinterpret_cast<char*>(block + f.offset), text.c_str(), static_cast<int>(f.size));
}

// These offsets count from the start of a time structure, so the two helpers below serve each time
// in the block once given its own offset.
constexpr auto& kYmds = ::zarn::layout::ymds_time;

// The time of day is stored as one count of seconds: 45296 splits into 45296 / 3600 = 12, 45296 /
// 60 % 60 = 34 and 45296 % 60 = 56, that is 12:34:56.
std::array<int, 6> ymdhms(const unsigned char* b, std::size_t offset) {
    const auto s = detail::get<std::uint32_t>(b, offset + kYmds.isec.offset);
    return {detail::get<std::uint16_t>(b, offset + kYmds.iyear.offset),
            detail::get<std::uint16_t>(b, offset + kYmds.imon.offset),
            detail::get<std::uint16_t>(b, offset + kYmds.iday.offset),
            static_cast<int>(s / 3600),
            static_cast<int>(s / 60 % 60),
            static_cast<int>(s % 60)};
}

void set_ymdhms(unsigned char* b, std::size_t offset, int year, int month, int day, int hour, int minute,
                int second) {
    // Summed in 64 bits so that a large hour cannot overflow an int. Parts are not range-checked
    // but carried over: hour 0 with minute 90 is stored as 5400 and reads back as 1:30.
    const std::int64_t s = (static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second;
    detail::put<std::uint32_t>(b, offset + kYmds.isec.offset, static_cast<std::uint32_t>(s));
    detail::put<std::uint16_t>(b, offset + kYmds.iyear.offset, static_cast<std::uint16_t>(year));
    detail::put<std::uint16_t>(b, offset + kYmds.imon.offset, static_cast<std::uint16_t>(month));
    detail::put<std::uint16_t>(b, offset + kYmds.iday.offset, static_cast<std::uint16_t>(day));
}

} // namespace

Header::Header() {
    reset();
}

Header::~Header() {
    delete[] block_;
}

// The new block is complete before the old one is freed, so a failed allocation leaves the header
// as it was. The constructor runs this too, so block_ must already be null by then. Pointers into
// the old block are dead afterwards, and any size gained through ensure() is given up.
void Header::reset() {
    auto* fresh = new unsigned char[kHdr.kSize];
    default_block(fresh);
    delete[] block_;
    block_ = fresh;
    capacity_ = kHdr.kSize;
}

// Grows the block but never shrinks it, keeping the old bytes and zeroing the new tail. When it
// does grow, the bytes move, so pointers taken earlier must be fetched again.
void Header::ensure(std::size_t n) {
    if (n <= capacity_) return;
    auto* bigger = new unsigned char[n];
    std::memcpy(bigger, block_, capacity_);
    std::memset(bigger + capacity_, 0, n - capacity_);
    delete[] block_;
    block_ = bigger;
    capacity_ = n;
}

// Gives the length the stored type calls for, not the length allocated. It can lie above capacity_
// when the type was written straight into the block, and below it after a change from a larger
// type to a smaller one.
std::size_t Header::size() const {
    return block_ == nullptr ? 0 : block_size(detail::get<std::uint16_t>(block_, kPcf.product_type));
}

void Header::write(std::ostream& out) const {
    const std::size_t n = size();
    out.write(reinterpret_cast<const char*>(block_), static_cast<std::streamsize>(std::min(n, capacity_)));
    // A caller may have put a larger type through get(): the rest is zero.
    for (std::size_t i = capacity_; i < n; ++i) out.put('\0');
}

// The type lies within the first kHdr.kSize bytes, so these are read before size() can tell how
// much follows. On a short stream the bytes not delivered keep their defaults, or zero in the
// trailing part; the caller learns of it from the stream's state.
void Header::read(std::istream& in) {
    reset();
    in.read(reinterpret_cast<char*>(block_), kHdr.kSize);
    const std::size_t n = size();
    if (n > kHdr.kSize) {
        ensure(n);
        in.read(reinterpret_cast<char*>(block_ + kHdr.kSize), static_cast<std::streamsize>(n - kHdr.kSize));
    }
}

// Null or too short input leaves the header untouched. The bytes must not come from this header's
// own block, because reset() frees that before the copy.
void Header::set(const void* bytes, std::size_t length) {
    if (bytes == nullptr || length < kHdr.kSize) return;
    reset();
    std::memcpy(block_, bytes, kHdr.kSize);
    const std::size_t n = size();
    if (n > kHdr.kSize) {
        ensure(n);
        // Trailing structures the caller's bytes do not cover stay zero.
        const std::size_t have = std::min(length, n);
        // The subtraction cannot wrap: length was checked against kHdr.kSize on entry and n is
        // larger than it here, so their minimum is at least kHdr.kSize.
        std::memcpy(block_ + kHdr.kSize, static_cast<const unsigned char*>(bytes) + kHdr.kSize,
                    have - kHdr.kSize);
    }
}

// This is the stored byte count, not size(). It begins as kHdr.kSize and does not follow a change
// of product type.
std::int32_t Header::getTotalSize() const {
    return detail::get<std::int32_t>(block_, kHdr.structure_header.byte_count);
}

void Header::setTotalSize(std::int64_t n) {
    detail::put<std::uint32_t>(block_, kHdr.structure_header.byte_count, static_cast<std::uint32_t>(n));
}

std::uint32_t Header::getExtendedHeaderOffset() const {
    return detail::get<std::uint32_t>(block_, kEnd.extended_header.offset);
}

void Header::setExtendedHeaderOffset(std::uint64_t n) {
    detail::put<std::uint32_t>(block_, kEnd.extended_header.offset, static_cast<std::uint32_t>(n));
}

void Header::setProductConfigName(const std::string& text) {
    set_field_text(block_, kPcf.config_name, text);
}
std::string Header::getProductConfigName() const {
    return trimmed_field(block_, kPcf.config_name);
}
void Header::setIngestHardwareName(const std::string& text) {
    set_field_text(block_, kEnd.ingest_hardware_name, text);
}
std::string Header::getIngestHardwareName() const {
    return trimmed_field(block_, kEnd.ingest_hardware_name);
}
void Header::setSiteName(const std::string& text) {
    set_field_text(block_, kEnd.ingest_site_name, text);
}
std::string Header::getSiteName() const {
    return trimmed_field(block_, kEnd.ingest_site_name);
}

// NaN marks a product that is not a PPI; 0 could not, being a valid angle.
double Header::getPspPpiAngle() const {
    if (detail::get<std::uint16_t>(block_, kPcf.product_type) != kTypePpi)
        return std::numeric_limits<double>::quiet_NaN();
    return fElDegFromBin2(detail::get<std::uint16_t>(block_, kPcf.product_specific.ppi.elevation));
}

// Does nothing for other types, so the product type has to be set first.
void Header::setPspPpiAngle(double degrees) {
    if (detail::get<std::uint16_t>(block_, kPcf.product_type) != kTypePpi) return;
    detail::put<std::uint16_t>(block_, kPcf.product_specific.ppi.elevation, iBin2FromFDeg(degrees));
}

// Each type keeps its span in its own form: seconds only, signed hours plus seconds, or hours plus
// seconds in 32 bits. Other types give NaN. With 1 hour and 1800 seconds the result is (3600 +
// 1800) / 60 = 90 minutes.
double Header::getPspTimeSpanMinutes() const {
    switch (detail::get<std::uint16_t>(block_, kPcf.product_type)) {
    case kTypeRain1: {
        const auto s = detail::get<std::uint16_t>(block_, kPcf.product_specific.rain.span_seconds);
        // A stored 0 stands for the full hour, while 900 gives 15 minutes.
        return s == 0 ? 60.0 : s / 60.0;
    }
    case kTypeRainN:
        return (detail::get<std::int16_t>(block_, kPcf.product_specific.rain.span_hours) * 3600.0 +
                detail::get<std::uint16_t>(block_, kPcf.product_specific.rain.span_seconds)) /
               60.0;
    case kTypeCatch:
        return (detail::get<std::uint32_t>(block_, kPcf.product_specific.catch_.span_hours) * 3600.0 +
                detail::get<std::uint32_t>(block_, kPcf.product_specific.catch_.span_seconds)) /
               60.0;
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

// The inverse of the getter, again by type, and without effect for types that have no span. Values
// are kept in whole seconds, so a finer fraction is lost.
void Header::setPspTimeSpanMinutes(double minutes) {
    const auto s = rounded<std::int64_t>(minutes * 60);
    switch (detail::get<std::uint16_t>(block_, kPcf.product_type)) {
    case kTypeRain1:
        // This type holds one hour at most: 90 minutes make 5400 seconds, which are stored as 3600
        // and read back as 60 minutes.
        detail::put<std::uint16_t>(block_, kPcf.product_specific.rain.span_seconds,
                                   static_cast<std::uint16_t>(std::min<std::int64_t>(s, 3600)));
        break;
    case kTypeRainN:
        // 90 minutes are 5400 seconds, split into 5400 / 3600 = 1 hour and 5400 % 3600 = 1800
        // seconds.
        detail::put<std::int16_t>(block_, kPcf.product_specific.rain.span_hours,
                                  static_cast<std::int16_t>(s / 3600));
        detail::put<std::uint16_t>(block_, kPcf.product_specific.rain.span_seconds,
                                   static_cast<std::uint16_t>(s % 3600));
        break;
    case kTypeCatch:
        detail::put<std::uint32_t>(block_, kPcf.product_specific.catch_.span_hours,
                                   static_cast<std::uint32_t>(s / 3600));
        detail::put<std::uint32_t>(block_, kPcf.product_specific.catch_.span_seconds,
                                   static_cast<std::uint32_t>(s % 3600));
        break;
    default:
        break;
    }
}

// 0 means either another product type or no size recorded; headerToProperties leaves the key out
// in both cases.
std::uint32_t Header::getPspUncompressedSize() const {
    if (detail::get<std::uint16_t>(block_, kPcf.product_type) != kTypeObz) return 0;
    return detail::get<std::uint32_t>(block_, kObzUncompressedSize);
}

void Header::setPspUncompressedSize(std::uint32_t n) {
    if (detail::get<std::uint16_t>(block_, kPcf.product_type) == kTypeObz)
        detail::put<std::uint32_t>(block_, kObzUncompressedSize, n);
}

bool Header::isScalar() const {
    return product_row(detail::get<std::uint16_t>(block_, kPcf.product_type)).scalar;
}

// Decided by the category number in the type table, independently of the scalar flag and of the
// "category" text among the properties.
bool Header::isGeoReferenced() const {
    const int c = product_row(detail::get<std::uint16_t>(block_, kPcf.product_type)).category;
    return c == 1 || c == 2 || c == 5 || c == 6;
}

bool Header::isRaw() const {
    return detail::get<std::uint16_t>(block_, kPcf.product_type) == kTypeRaw;
}

std::array<std::int32_t, 3> Header::getDim() const {
    return {detail::get<std::int32_t>(block_, kPcf.x_size), detail::get<std::int32_t>(block_, kPcf.y_size),
            detail::get<std::int32_t>(block_, kPcf.z_size)};
}

void Header::setDim(std::int32_t x, std::int32_t y, std::int32_t z) {
    detail::put(block_, kPcf.x_size, x);
    detail::put(block_, kPcf.y_size, y);
    detail::put(block_, kPcf.z_size, z);
}

std::array<int, 6> Header::getIngestYMDHHMMSS() const {
    return ymdhms(block_, kPcf.ingest_time.offset);
}
void Header::setIngestYMDHHMMSS(int year, int month, int day, int hour, int minute, int second) {
    set_ymdhms(block_, kPcf.ingest_time.offset, year, month, day, hour, minute, second);
}
// The analysis time is held in the block's generation_time field.
std::array<int, 6> Header::getAnalysisYMDHHMMSS() const {
    return ymdhms(block_, kPcf.generation_time.offset);
}
void Header::setAnalysisYMDHHMMSS(int year, int month, int day, int hour, int minute, int second) {
    set_ymdhms(block_, kPcf.generation_time.offset, year, month, day, hour, minute, second);
}

// Works the PRF out from the Nyquist velocity with the dual-PRF, wavelength and mode fields
// already in the block, so those must be right beforehand. conversion_of in the packing code reads
// the same fields, so a new PRF also enters the conversion of section data.
void Header::adjustPRF(double nyquist) {
    const double prf = fPrfFromNyquistVelocity(detail::get<std::uint16_t>(block_, kEnd.dual_prf),
                                               detail::get<std::int32_t>(block_, kEnd.wavelength),
                                               detail::get<std::uint16_t>(block_, kEnd.mode_word), nyquist);
    // Makes the rounding independent of the mode the caller had. The mode set here stays in force
    // for the calling thread after the return.
    std::fesetround(FE_TONEAREST);
    detail::put(block_, kEnd.prf, rounded<std::uint32_t>(prf));
}

void Header::setProductType(const std::string& name) {
    std::uint16_t code = 0;
    // The table's last row is never compared, so its name is treated like an unknown one and
    // stores code 0.
    for (std::size_t i = 0; i + 1 < kProductTypeRows; ++i) {
        if (name == productTypeTable[i].name) {
            code = static_cast<std::uint16_t>(productTypeTable[i].code);
            break;
        }
    }
    detail::put(block_, kPcf.product_type, code);
    // Must follow the put, since size() reads the type just stored. The product-specific bytes are
    // not cleared and will now be read under the new type.
    ensure(size());
}

std::string Header::getProductType() const {
    return product_row(detail::get<std::uint16_t>(block_, kPcf.product_type)).name;
}

// Prefers the first row matching both name and width, then the last row with that name, then the
// table's final row. If a name has an 8-bit row followed by a 16-bit one, asking for 32 bits picks
// the 16-bit row, so the order of rows matters.
void Header::setZarnType(const std::string& name, int bits) {
    const DataTypeRow* last = nullptr;
    const DataTypeRow* exact = nullptr;
    for (std::size_t i = 0; i + 1 < kDataTypeRows; ++i) {
        const auto& row = dataTypeTable[i];
        if (name != row.name) continue;
        if (exact == nullptr && row.bits == bits) exact = &row;
        last = &row;
    }
    const DataTypeRow& row = exact ? *exact : last ? *last : dataTypeTable[kDataTypeRows - 1];
    detail::put(block_, kPcf.data_type, static_cast<std::uint16_t>(row.code));
}

std::pair<std::string, std::string> Header::getDataType() const {
    const auto& row = data_row(detail::get<std::uint16_t>(block_, kPcf.data_type));
    return {row.name, row.units};
}

// The code returned is that of the table row found, not the raw field.
std::tuple<std::string, int, int> Header::getStorage() const {
    const auto& row = data_row(detail::get<std::uint16_t>(block_, kPcf.data_type));
    return {row.storage, row.bits, row.code};
}

} // namespace tzk::zarn
