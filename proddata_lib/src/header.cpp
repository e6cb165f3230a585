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

constexpr std::size_t kProtectedBlock = 1664; // product header + protect_setup
constexpr std::size_t kRawBlock = 12288;      // two RAW records

constexpr std::uint16_t kTypeRain1 = 7, kTypeRainN = 8, kTypeCatch = 13, kTypeRaw = 15, kTypeObz = 39;
constexpr std::uint16_t kTypePpi = 1;

void put_text(unsigned char* block, std::size_t offset, const char* text, std::size_t width) {
    std::memset(block + offset, ' ', width);
    std::memcpy(block + offset, text, std::strlen(text));
}

void default_block(unsigned char* b) {
    std::memset(b, 0, kHeaderBytes);
    put_field<std::uint16_t>(b, 0, 27);
    put_field<std::uint16_t>(b, 2, 8);
    put_field<std::int32_t>(b, kOffTotalSize, 640);
    put_field<std::uint16_t>(b, 10, 1);
    put_field<std::uint16_t>(b, 12, 26);
    put_field<std::uint16_t>(b, 14, 6);
    put_field<std::int32_t>(b, 16, 320);
    put_field<std::uint16_t>(b, 22, 1);
    put_text(b, kOffConfigName, "DEFAULT", 12);
    put_text(b, kOffTaskName, "DEFAULT", 12);
    put_text(b, kOffSiteName332, "Unknown", 16);
    put_text(b, kOffHardwareName, "Unknown", 16);
    put_text(b, kOffSiteName, "Unknown", 16);
    std::memcpy(b + kOffProductVersion, "10.1", 4);
    std::memcpy(b + kOffIngestVersion, "10.1", 4);
    std::memset(b + kOffBlanks466, ' ', 12);
    put_field<std::uint32_t>(b, kOffPrf, 500);
    put_field<std::uint16_t>(b, kOffDualPrf, 0);
    put_field<std::uint32_t>(b, kOffWavelength, 500);
    put_field<std::uint16_t>(b, kOffWord502, 1);
}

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
        return kHeaderBytes;
    }
}

std::string trimmed_field(const unsigned char* block, std::size_t offset, std::size_t width) {
    std::string s(reinterpret_cast<const char*>(block + offset), width);
    const auto end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

void set_field_text(unsigned char* block, std::size_t offset, const std::string& text, int width) {
    // spacify_ncpy stops at a NUL; an embedded NUL ends the text as in C.
    spacify_ncpy(reinterpret_cast<char*>(block + offset), text.c_str(), width);
}

std::array<int, 6> ymdhms(const unsigned char* b, std::size_t offset) {
    const auto s = field<std::uint32_t>(b, offset);
    return {field<std::uint16_t>(b, offset + 6),  field<std::uint16_t>(b, offset + 8),
            field<std::uint16_t>(b, offset + 10), static_cast<int>(s / 3600),
            static_cast<int>(s / 60 % 60),        static_cast<int>(s % 60)};
}

void set_ymdhms(unsigned char* b, std::size_t offset, int year, int month, int day, int hour, int minute,
                int second) {
    const std::int64_t s = (static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second;
    put_field<std::uint32_t>(b, offset, static_cast<std::uint32_t>(s));
    put_field<std::uint16_t>(b, offset + 6, static_cast<std::uint16_t>(year));
    put_field<std::uint16_t>(b, offset + 8, static_cast<std::uint16_t>(month));
    put_field<std::uint16_t>(b, offset + 10, static_cast<std::uint16_t>(day));
}

} // namespace

Header::Header() {
    reset();
}

Header::~Header() {
    delete[] block_;
}

void Header::reset() {
    auto* fresh = new unsigned char[kHeaderBytes];
    default_block(fresh);
    delete[] block_;
    block_ = fresh;
    capacity_ = kHeaderBytes;
}

void Header::ensure(std::size_t n) {
    if (n <= capacity_) return;
    auto* bigger = new unsigned char[n];
    std::memcpy(bigger, block_, capacity_);
    std::memset(bigger + capacity_, 0, n - capacity_);
    delete[] block_;
    block_ = bigger;
    capacity_ = n;
}

std::size_t Header::size() const {
    return block_ == nullptr ? 0 : block_size(field<std::uint16_t>(block_, kOffProductType));
}

void Header::write(std::ostream& out) const {
    const std::size_t n = size();
    out.write(reinterpret_cast<const char*>(block_), static_cast<std::streamsize>(std::min(n, capacity_)));
    // A caller may have put a larger type through get(): the rest is zero.
    for (std::size_t i = capacity_; i < n; ++i) out.put('\0');
}

void Header::read(std::istream& in) {
    reset();
    in.read(reinterpret_cast<char*>(block_), kHeaderBytes);
    const std::size_t n = size();
    if (n > kHeaderBytes) {
        ensure(n);
        in.read(reinterpret_cast<char*>(block_ + kHeaderBytes),
                static_cast<std::streamsize>(n - kHeaderBytes));
    }
}

void Header::set(const void* bytes, std::size_t length) {
    if (bytes == nullptr || length < kHeaderBytes) return;
    reset();
    std::memcpy(block_, bytes, kHeaderBytes);
    const std::size_t n = size();
    if (n > kHeaderBytes) {
        ensure(n);
        // Trailing structures the caller's bytes do not cover stay zero.
        const std::size_t have = std::min(length, n);
        std::memcpy(block_ + kHeaderBytes, static_cast<const unsigned char*>(bytes) + kHeaderBytes,
                    have - kHeaderBytes);
    }
}

std::int32_t Header::getTotalSize() const {
    return field<std::int32_t>(block_, kOffTotalSize);
}

void Header::setTotalSize(std::int64_t n) {
    put_field<std::uint32_t>(block_, kOffTotalSize, static_cast<std::uint32_t>(n));
}

std::uint32_t Header::getExtendedHeaderOffset() const {
    return field<std::uint32_t>(block_, kOffExtendedHeader);
}

void Header::setExtendedHeaderOffset(std::uint64_t n) {
    put_field<std::uint32_t>(block_, kOffExtendedHeader, static_cast<std::uint32_t>(n));
}

void Header::setProductConfigName(const std::string& text) {
    set_field_text(block_, kOffConfigName, text, 12);
}
std::string Header::getProductConfigName() const {
    return trimmed_field(block_, kOffConfigName, 12);
}
void Header::setIngestHardwareName(const std::string& text) {
    set_field_text(block_, kOffHardwareName, text, 16);
}
std::string Header::getIngestHardwareName() const {
    return trimmed_field(block_, kOffHardwareName, 16);
}
void Header::setSiteName(const std::string& text) {
    set_field_text(block_, kOffSiteName, text, 16);
}
std::string Header::getSiteName() const {
    return trimmed_field(block_, kOffSiteName, 16);
}

double Header::getPspPpiAngle() const {
    if (field<std::uint16_t>(block_, kOffProductType) != kTypePpi)
        return std::numeric_limits<double>::quiet_NaN();
    return fElDegFromBin2(field<std::uint16_t>(block_, kOffPsp));
}

void Header::setPspPpiAngle(double degrees) {
    if (field<std::uint16_t>(block_, kOffProductType) != kTypePpi) return;
    put_field<std::uint16_t>(block_, kOffPsp, iBin2FromFDeg(degrees));
}

double Header::getPspTimeSpanMinutes() const {
    switch (field<std::uint16_t>(block_, kOffProductType)) {
    case kTypeRain1: {
        const auto s = field<std::uint16_t>(block_, kOffPsp + 6);
        return s == 0 ? 60.0 : s / 60.0;
    }
    case kTypeRainN:
        return (field<std::int16_t>(block_, kOffPsp + 10) * 3600.0 +
                field<std::uint16_t>(block_, kOffPsp + 6)) /
               60.0;
    case kTypeCatch:
        return (field<std::uint32_t>(block_, kOffPsp + 4) * 3600.0 +
                field<std::uint32_t>(block_, kOffPsp + 44)) /
               60.0;
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

void Header::setPspTimeSpanMinutes(double minutes) {
    const auto s = rounded<std::int64_t>(minutes * 60);
    switch (field<std::uint16_t>(block_, kOffProductType)) {
    case kTypeRain1:
        put_field<std::uint16_t>(block_, kOffPsp + 6,
                                 static_cast<std::uint16_t>(std::min<std::int64_t>(s, 3600)));
        break;
    case kTypeRainN:
        put_field<std::int16_t>(block_, kOffPsp + 10, static_cast<std::int16_t>(s / 3600));
        put_field<std::uint16_t>(block_, kOffPsp + 6, static_cast<std::uint16_t>(s % 3600));
        break;
    case kTypeCatch:
        put_field<std::uint32_t>(block_, kOffPsp + 4, static_cast<std::uint32_t>(s / 3600));
        put_field<std::uint32_t>(block_, kOffPsp + 44, static_cast<std::uint32_t>(s % 3600));
        break;
    default:
        break;
    }
}

std::uint32_t Header::getPspUncompressedSize() const {
    if (field<std::uint16_t>(block_, kOffProductType) != kTypeObz) return 0;
    return field<std::uint32_t>(block_, kOffPsp + 4);
}

void Header::setPspUncompressedSize(std::uint32_t n) {
    if (field<std::uint16_t>(block_, kOffProductType) == kTypeObz)
        put_field<std::uint32_t>(block_, kOffPsp + 4, n);
}

bool Header::isScalar() const {
    return product_row(field<std::uint16_t>(block_, kOffProductType)).scalar;
}

bool Header::isGeoReferenced() const {
    const int c = product_row(field<std::uint16_t>(block_, kOffProductType)).category;
    return c == 1 || c == 2 || c == 5 || c == 6;
}

bool Header::isRaw() const {
    return field<std::uint16_t>(block_, kOffProductType) == kTypeRaw;
}

std::array<std::int32_t, 3> Header::getDim() const {
    return {field<std::int32_t>(block_, kOffXSize), field<std::int32_t>(block_, kOffYSize),
            field<std::int32_t>(block_, kOffZSize)};
}

void Header::setDim(std::int32_t x, std::int32_t y, std::int32_t z) {
    put_field(block_, kOffXSize, x);
    put_field(block_, kOffYSize, y);
    put_field(block_, kOffZSize, z);
}

std::array<int, 6> Header::getIngestYMDHHMMSS() const {
    return ymdhms(block_, kOffIngestTime);
}
void Header::setIngestYMDHHMMSS(int year, int month, int day, int hour, int minute, int second) {
    set_ymdhms(block_, kOffIngestTime, year, month, day, hour, minute, second);
}
std::array<int, 6> Header::getAnalysisYMDHHMMSS() const {
    return ymdhms(block_, kOffAnalysisTime);
}
void Header::setAnalysisYMDHHMMSS(int year, int month, int day, int hour, int minute, int second) {
    set_ymdhms(block_, kOffAnalysisTime, year, month, day, hour, minute, second);
}

void Header::adjustPRF(double nyquist) {
    const double prf = fPrfFromNyquistVelocity(field<std::uint16_t>(block_, kOffDualPrf),
                                               field<std::int32_t>(block_, kOffWavelength),
                                               field<std::uint16_t>(block_, kOffModeWord), nyquist);
    std::fesetround(FE_TONEAREST);
    put_field(block_, kOffPrf, rounded<std::uint32_t>(prf));
}

void Header::setProductType(const std::string& name) {
    std::uint16_t code = 0;
    for (std::size_t i = 0; i + 1 < kProductTypeRows; ++i) {
        if (name == productTypeTable[i].name) {
            code = static_cast<std::uint16_t>(productTypeTable[i].code);
            break;
        }
    }
    put_field(block_, kOffProductType, code);
    ensure(size());
}

std::string Header::getProductType() const {
    return product_row(field<std::uint16_t>(block_, kOffProductType)).name;
}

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
    put_field(block_, kOffDataType, static_cast<std::uint16_t>(row.code));
}

std::pair<std::string, std::string> Header::getDataType() const {
    const auto& row = data_row(field<std::uint16_t>(block_, kOffDataType));
    return {row.name, row.units};
}

std::tuple<std::string, int, int> Header::getStorage() const {
    const auto& row = data_row(field<std::uint16_t>(block_, kOffDataType));
    return {row.storage, row.bits, row.code};
}

} // namespace tzk::zarn
