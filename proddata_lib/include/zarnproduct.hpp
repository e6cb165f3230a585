// The product model of the suite's product files: the raw header block
// (Header), a product of sections (Product, ProductStore, ProductSection)
// whose section 0 properties mirror the header, the mapping between the two,
// and the product file reader and writer.
// Property errors are the property tree's (ptree_bad_path, ptree_bad_data),
// INI errors ini_parser_error; a product file that cannot be read as laid
// out raises ProductFileError.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include "proddata_export.h"

namespace tzk::zarn {

using boost::property_tree::ptree;

// A product file that is short, or whose sizes contradict one another or
// the file's real length.
class PRODDATA_API ProductFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of the data-type table: the base library's code with its bit
// width, name, units and storage name.
struct DataTypeRow {
    std::int32_t code;
    std::int32_t bits;
    const char* name;
    const char* units;
    const char* storage;
};
inline constexpr std::size_t kDataTypeRows = 89;
// In table order; the "Null" row (code 34) is the last and ends every search.
PRODDATA_API extern const DataTypeRow dataTypeTable[kDataTypeRows];

// One row of the product-type table. A product is geo-referenced when its
// category is 1, 2, 5 or 6.
struct ProductTypeRow {
    std::int32_t code;
    const char* name;
    std::int32_t category;
    bool scalar;
};
inline constexpr std::size_t kProductTypeRows = 41;
// The "NONE" row (code 0) is the last and ends every search.
PRODDATA_API extern const ProductTypeRow productTypeTable[kProductTypeRows];

// The raw product header block: the 640-byte product header, followed for
// TRACK, WARN, SLINE and TDWR by the 1024-byte protected regions (1664
// bytes) and for RAW by the rest of its first two records (12288 bytes).
// Fields are little-endian and used as stored. The block is never shorter
// than size(): a product type or a set() that needs more enlarges it,
// zero-filled.
class PRODDATA_API Header {
public:
    Header();
    ~Header();
    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;

    // Back to the default block: 640 bytes, product type 0, data type 0.
    void reset();
    // 640, 1664 or 12288 by product type.
    std::size_t size() const;
    void write(std::ostream& out) const;
    // reset(), then 640 bytes and the rest of size(); the stream's state is
    // the caller's to test.
    void read(std::istream& in);
    // A length below 640 changes nothing.
    void set(const void* bytes, std::size_t length);
    unsigned char* get() { return block_; }
    const unsigned char* get() const { return block_; }

    std::int32_t getTotalSize() const;
    void setTotalSize(std::int64_t n);
    std::uint32_t getExtendedHeaderOffset() const;
    void setExtendedHeaderOffset(std::uint64_t n);

    void setProductConfigName(const std::string& text);
    std::string getProductConfigName() const;
    void setIngestHardwareName(const std::string& text);
    std::string getIngestHardwareName() const;
    void setSiteName(const std::string& text);
    std::string getSiteName() const;

    // PPI only (NaN otherwise), degrees.
    double getPspPpiAngle() const;
    void setPspPpiAngle(double degrees);
    // RAIN1, RAINN and CATCH only (NaN otherwise).
    double getPspTimeSpanMinutes() const;
    void setPspTimeSpanMinutes(double minutes);
    // OBZ only (0 otherwise).
    std::uint32_t getPspUncompressedSize() const;
    void setPspUncompressedSize(std::uint32_t n);

    bool isScalar() const;
    bool isGeoReferenced() const;
    bool isRaw() const;

    std::array<std::int32_t, 3> getDim() const;
    void setDim(std::int32_t x, std::int32_t y, std::int32_t z);

    // Year, month, day, hour, minute, second.
    std::array<int, 6> getIngestYMDHHMMSS() const;
    void setIngestYMDHHMMSS(int year, int month, int day, int hour, int minute, int second);
    std::array<int, 6> getAnalysisYMDHHMMSS() const;
    void setAnalysisYMDHHMMSS(int year, int month, int day, int hour, int minute, int second);

    // The PRF of a Nyquist velocity (m/s), rounded to nearest.
    void adjustPRF(double nyquist);

    // Unknown names give 0 ("NONE").
    void setProductType(const std::string& name);
    std::string getProductType() const;
    // The row of that name and bits, else the last row of that name, else
    // "Null" (34).
    void setZarnType(const std::string& name, int bits);
    // (name, units) of the data type.
    std::pair<std::string, std::string> getDataType() const;
    // (storage name, bits, code) of the data type.
    std::tuple<std::string, int, int> getStorage() const;

    // Radar position and heights into the tree.
    ptree& getGeoLocation(ptree& tree) const;
    // Earth model, sizes and, for geo-referenced products, bounding box and
    // projection into the tree.
    ptree& getGeoReference(ptree& tree) const;
    // Earth model, projection, region, radar position and heights from the
    // tree; required keys missing raise ptree_bad_path.
    const ptree& setGeoReference(const ptree& tree);

private:
    void ensure(std::size_t n);

    unsigned char* block_ = nullptr;
    std::size_t capacity_ = 0; // bytes allocated, never below size()
};

// Fills `tree` from the header (keys created or replaced).
PRODDATA_API void headerToProperties(ptree& tree, const Header& header);
// Sets the header fields of the keys found in `tree`; absent keys and keys
// that do not convert leave their fields.
PRODDATA_API void propertiesToHeader(Header& header, const ptree& tree);

// A property tree with a block of data bytes (malloc family, or null).
struct PRODDATA_API ProductSection {
    ProductSection() = default;
    ProductSection(const ProductSection& other);
    ProductSection& operator=(const ProductSection& other);
    ProductSection(ProductSection&& other) noexcept;
    ProductSection& operator=(ProductSection&& other) noexcept;
    ~ProductSection();

    // Keeps the bytes up to the smaller size; new bytes are zero.
    void resize(std::uint64_t n);

    ptree properties;
    unsigned char* data = nullptr;
    std::uint64_t size = 0;
};

struct PRODDATA_API ProductStore {
    // For scalar products: section 0's "data.bits", "data.pack_bits" and
    // "data.size" from the header's data type and dimensions.
    void correct_storage();

    Header header;
    std::vector<ProductSection> sections;
    double threshold = -1000000.0; // unpacked value below threshold
    double noscan = -1001000.0;    // unpacked value of a point not scanned
};

// A product: header and sections, section 0 always present.
class PRODDATA_API Product {
public:
    Product();
    // Reads the product; errors pass on.
    explicit Product(std::istream& in);
    ~Product();
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    std::size_t getSectionCount() const;
    // A new section of `size` zero bytes; its index.
    std::size_t addSection(std::uint64_t size);
    // An index past the end changes nothing.
    void resizeSection(std::size_t index, std::uint64_t size);
    boost::optional<ptree&> getProperties(std::size_t index);
    boost::optional<const ptree&> getProperties(std::size_t index) const;
    unsigned char* getData(std::size_t index);
    const unsigned char* getData(std::size_t index) const;
    std::uint64_t getDataSize(std::size_t index) const;

    double data_threshold() const;
    void data_threshold(double value);
    double data_noscan() const;
    void data_noscan(double value);
    // Equal to the marker; for a NaN marker, x is NaN.
    bool is_data_threshold(double x) const;
    bool is_data_noscan(double x) const;

    // Section 0's properties into the header, then the block.
    const unsigned char* getZarnHeader();
    // Header::set, then section 0's properties from the header.
    void setZarnHeader(const void* bytes, std::size_t length);

    // Floats or doubles ("data.bits" 32, 64) of a section into stored
    // values of "data.pack_bits" (8, 16) of "data.zarn_code".
    void packData(std::size_t index);
    // The inverse, into "data.unpack_bits" (32, 64).
    void unpackData(std::size_t index);

    // The product file: header block, section 0 data, then each extension
    // section as INI text, NUL, padding, 0xFF and its data. The stream must
    // report and change its position.
    void write(std::ostream& out);
    // Replaces the whole content. The product must begin at stream position
    // 0. ProductFileError for a short or inconsistent file.
    void read(std::istream& in);

private:
    void read_sections(std::istream& in);

    std::unique_ptr<ProductStore> store_;
};

} // namespace tzk::zarn
