// A product in memory (header block and sections) and its file format.
//
// Product file, little-endian:
//   header block   640, 1664 (TRACK, WARN, SLINE, TDWR) or 12288 (RAW) bytes;
//                  i32 total file size T at 4, u32 extended-header offset E
//                  at 632 (0: no extension sections)
//   section 0      bytes from the end of the header block to E (to T
//                  without extension sections)
//   per extension  INI text of its properties (always holding data.size),
//                  NUL, zero padding so that the data begin at a multiple of
//                  data.bits / 8 (only with data.bits), 0xFF, data.size bytes
// Reading checks header size <= E <= T <= the stream's length and every
// data.size against what is left of T before it allocates.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "detail/block_fields.hpp"
#include "detail/section_buffer.hpp"
#include "inix_parser.hpp"
#include "detail/tree_values.hpp"
#include "zarnproduct.hpp"

namespace tzk::zarn {

using namespace detail;

namespace {

// Does not return, so the checks in read_sections need no else branch. The exception passes
// through read(), which puts the product back to its defaults before the caller sees it.
[[noreturn]] void refuse(const std::string& what) {
    throw ProductFileError("product file: " + what);
}

// The length of a positioned stream, or -1.
std::int64_t stream_length(std::istream& in) {
    // The read position is put back, so the caller can go on reading where it was. A stream that
    // cannot tell its position gives -1, which is below any total size that read_sections could
    // accept.
    const auto here = in.tellg();
    if (here < 0) return -1;
    in.seekg(0, std::ios::end);
    const std::int64_t end = in.tellg();
    in.seekg(here);
    return end;
}

// Characters up to a NUL (consumed), at most `limit` of them.
std::string text_to_nul(std::istream& in, std::int64_t limit) {
    std::string text;
    std::streambuf* buf = in.rdbuf();
    // The limit counts characters before the NUL. When it is reached the loop stops without
    // consuming a NUL, and a limit of 0 or less reads nothing.
    while (static_cast<std::int64_t>(text.size()) < limit) {
        // Reading the stream buffer directly leaves the stream's state flags alone, hence the
        // eofbit set by hand below. sbumpc returns an int, so a 0xFF byte arrives as 255 and is
        // not taken for the end of the input.
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            break;
        }
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// One section 0 filled from the default header.
void start_over(ProductStore& store) {
    // Section 0 must exist again before its properties are filled: correct_storage and the header
    // functions index it without a check.
    store.sections.clear();
    store.header.reset();
    store.sections.emplace_back();
    headerToProperties(store.sections[0].properties, store.header);
    store.correct_storage();
}

} // namespace

// Sections -----------------------------------------------------------------

ProductSection::ProductSection(const ProductSection& other) : properties(other.properties) {
    // The copy gets a buffer of its own. For an empty source resize leaves data null, and memcpy
    // must not be called with null pointers even for a length of 0.
    resize(other.size);
    if (size != 0) std::memcpy(data, other.data, size);
}

ProductSection& ProductSection::operator=(const ProductSection& other) {
    if (this != &other) {
        // The copy is made first because it can throw bad_alloc; in that case this section still
        // holds its old properties and data.
        ProductSection copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ProductSection::ProductSection(ProductSection&& other) noexcept
    : properties(std::move(other.properties)), data(other.data), size(other.size) {
    // The source gives up the buffer, otherwise both destructors would free the same block.
    other.data = nullptr;
    other.size = 0;
}

ProductSection& ProductSection::operator=(ProductSection&& other) noexcept {
    if (this != &other) {
        // Releases the own block before taking over the other one. Without the self check above, a
        // self move would free the very block it then keeps.
        std::free(data);
        properties = std::move(other.properties);
        data = other.data;
        size = other.size;
        other.data = nullptr;
        other.size = 0;
    }
    return *this;
}

ProductSection::~ProductSection() {
    std::free(data);
}

// Sets the buffer to n bytes, keeping the old content up to the smaller of the two sizes. It also
// keeps the rule that data is null when size is 0. The block comes from realloc, so it has to be
// released with free and not delete.
void ProductSection::resize(std::uint64_t n) {
    if (n == 0) {
        std::free(data);
        data = nullptr;
        size = 0;
        return;
    }
    // Matters where size_t is narrower than 64 bits: realloc would get a truncated length while
    // size recorded the full one.
    if (n > SIZE_MAX) throw std::bad_alloc();
    // The result goes into a separate pointer because a failed realloc leaves the old block
    // allocated. data and size then still describe it when bad_alloc is thrown.
    auto* grown = static_cast<unsigned char*>(std::realloc(data, n));
    if (grown == nullptr) throw std::bad_alloc();
    // Never leave heap bytes for write() to emit.
    if (n > size) std::memset(grown + size, 0, n - size);
    data = grown;
    size = n;
}

// For scalar products, overwrites the three storage keys of section 0 with values worked out from
// the header. Only properties change; the data buffer keeps its size. A z dimension of 0 counts as
// one plane, so 200 x 100 x 0 is sized like 200 x 100 x 1.
void ProductStore::correct_storage() {
    if (!header.isScalar()) return;
    const int bits = std::get<1>(header.getStorage());
    auto& props = sections.at(0).properties;
    put_num(props, "data.bits", bits);
    put_num(props, "data.pack_bits", bits);
    const auto dim = header.getDim();
    put_num(props, "data.size", detail::grid_bytes(dim[0], dim[1], std::max(dim[2], 1), bits));
}

// Product ------------------------------------------------------------------

Product::Product() : store_(std::make_unique<ProductStore>()) {
    // From here on there is a section 0, which getZarnHeader, setZarnHeader and write use without
    // checking.
    store_->sections.emplace_back();
    headerToProperties(store_->sections[0].properties, store_->header);
    store_->correct_storage();
}

// The delegated constructor has finished when read runs, so if read throws, the destructor still
// runs and releases the store.
Product::Product(std::istream& in) : Product() {
    read(in);
}

Product::~Product() = default;

std::size_t Product::getSectionCount() const {
    return store_->sections.size();
}

std::size_t Product::addSection(std::uint64_t size) {
    ProductSection section;
    // Allocates before the list is touched, so a failed allocation adds no section. The property
    // data.size is not set here; write() puts it in.
    section.resize(size);
    store_->sections.push_back(std::move(section));
    return store_->sections.size() - 1;
}

void Product::resizeSection(std::size_t index, std::uint64_t size) {
    // An index past the end is ignored. Resizing may move the buffer, so pointers taken from
    // getData for this section must be fetched again.
    if (index < store_->sections.size()) store_->sections[index].resize(size);
}

boost::optional<ptree&> Product::getProperties(std::size_t index) {
    if (index >= store_->sections.size()) return boost::none;
    return store_->sections[index].properties;
}

boost::optional<const ptree&> Product::getProperties(std::size_t index) const {
    if (index >= store_->sections.size()) return boost::none;
    return store_->sections[index].properties;
}

unsigned char* Product::getData(std::size_t index) {
    // Null means either that there is no such section or that it is empty; getSectionCount tells
    // the two apart.
    return index < store_->sections.size() ? store_->sections[index].data : nullptr;
}

const unsigned char* Product::getData(std::size_t index) const {
    return index < store_->sections.size() ? store_->sections[index].data : nullptr;
}

std::uint64_t Product::getDataSize(std::size_t index) const {
    return index < store_->sections.size() ? store_->sections[index].size : 0;
}

double Product::data_threshold() const {
    return store_->threshold;
}
void Product::data_threshold(double value) {
    store_->threshold = value;
}
double Product::data_noscan() const {
    return store_->noscan;
}
void Product::data_noscan(double value) {
    store_->noscan = value;
}
bool Product::is_data_threshold(double x) const {
    // NaN compares unequal to itself, so a NaN marker needs its own test.
    return std::isnan(store_->threshold) ? std::isnan(x) : x == store_->threshold;
}
bool Product::is_data_noscan(double x) const {
    return std::isnan(store_->noscan) ? std::isnan(x) : x == store_->noscan;
}

const unsigned char* Product::getZarnHeader() {
    // Edits made through getProperties(0) reach the header bytes here, so the header is packed
    // anew on each call. setZarnHeader goes the opposite way, from bytes to properties.
    propertiesToHeader(store_->header, store_->sections[0].properties);
    return store_->header.get();
}

void Product::setZarnHeader(const void* bytes, std::size_t length) {
    store_->header.set(bytes, length);
    headerToProperties(store_->sections[0].properties, store_->header);
}

void Product::write(std::ostream& out) {
    auto& header = store_->header;
    auto& sections = store_->sections;
    propertiesToHeader(header, sections[0].properties);
    // The total is known only after the last section, so the header goes out with 0 first and is
    // written again at the end. The offset is known already: a 640 byte header and 1000 bytes of
    // section 0 put the first extension at 1640.
    header.setTotalSize(0);
    header.setExtendedHeaderOffset(sections.size() <= 1 ? 0 : header.size() + sections[0].size);

    const std::int64_t start = out.tellp();
    header.write(out);
    if (sections[0].data != nullptr) {
        out.write(reinterpret_cast<const char*>(sections[0].data),
                  static_cast<std::streamsize>(sections[0].size));
    }
    for (std::size_t k = 1; k < sections.size(); ++k) {
        auto& section = sections[k];
        // Must precede write_ini, since the reader takes the length of the data from this text.
        put_num(section.properties, "data.size", section.size);
        boost::property_tree::ini_parser::write_ini(out, section.properties);
        const std::int64_t nul = out.tellp();
        out.put('\0');
        if (section.properties.get_child_optional("data.bits")) {
            // Below 8 bits there is no unit to align to.
            const std::int64_t unit = need<int>(section.properties, "data.bits") / 8;
            if (unit > 1) {
                // Without padding the data would begin at nul + 2, after the NUL and the 0xFF.
                // With 32 bits (unit 4) and nul = 101, 103 % 4 is 3, so one zero is added and the
                // data begin at 104.
                for (std::int64_t p = (unit - (nul + 2) % unit) % unit; p > 0; --p) out.put('\0');
            }
        }
        out.put(static_cast<char>(0xFF));
        if (section.data != nullptr) {
            out.write(reinterpret_cast<const char*>(section.data),
                      static_cast<std::streamsize>(section.size));
        }
    }
    const std::int64_t end = out.tellp();
    header.setTotalSize(end - start);
    // Needs a seekable stream. The second header covers the first one byte for byte, and the
    // position then returns to the end.
    out.seekp(start);
    header.write(out);
    out.seekp(0, std::ios::end);
}

void Product::read(std::istream& in) {
    // The old content goes before anything is checked, so a failed read leaves a default product
    // and not the previous one.
    start_over(*store_);
    try {
        read_sections(in);
    } catch (...) {
        // Nothing half read stays behind.
        start_over(*store_);
        throw;
    }
}

void Product::read_sections(std::istream& in) {
    auto& header = store_->header;
    auto& sections = store_->sections;

    // The offsets in the header are compared with tellg() below, which works only if the product
    // starts at position 0.
    if (in.tellg() != 0) refuse("a product must begin at stream position 0");
    const std::int64_t length = stream_length(in);
    header.read(in);
    if (!in) refuse("the file ends inside the header block");
    const std::int64_t header_size = static_cast<std::int64_t>(header.size());
    const std::int64_t total = header.getTotalSize();
    std::int64_t ext = header.getExtendedHeaderOffset();
    headerToProperties(sections[0].properties, header);
    store_->correct_storage();

    // An offset of 0 or beyond the total means no extensions: with a 640 byte header and a total
    // of 5000, section 0 gets 4360 bytes.
    if (ext == 0 || ext > total) ext = total;
    if (total > length) {
        refuse("total size " + std::to_string(total) + " exceeds the file's length " +
               std::to_string(length));
    }
    if (ext < header_size) {
        refuse("section 0 would end at byte " + std::to_string(ext) + ", inside the header block of " +
               std::to_string(header_size) + " bytes");
    }
    auto& first = sections[0];
    resize_unfilled(first, static_cast<std::uint64_t>(ext - header_size));
    in.read(reinterpret_cast<char*>(first.data), static_cast<std::streamsize>(first.size));
    if (!in || in.tellg() != ext) refuse("the file ends inside section 0");
    if (ext >= total) return;

    for (std::size_t k = 1;; ++k) {
        sections.emplace_back();
        auto& section = sections.back();
        std::istringstream text(text_to_nul(in, total - ext - 1));
        boost::property_tree::ini_parser::read_ini(text, section.properties);

        std::streambuf* buf = in.rdbuf();
        int c = buf->sbumpc();
        while (c == 0) c = buf->sbumpc();
        // No marker (also at the end of the input): the section holds no
        // data that can be read, so it is dropped.
        if (c != 0xFF || !section.properties.get_child_optional("data.size")) {
            sections.pop_back();
            return;
        }
        const auto n = need<std::uint64_t>(section.properties, "data.size");
        const std::int64_t here = in.tellg();
        // The difference is clamped at 0 before the cast, since a negative one would become a huge
        // unsigned number and let any data.size pass.
        if (here < 0 || n > static_cast<std::uint64_t>(std::max<std::int64_t>(total - here, 0))) {
            refuse("extension section " + std::to_string(k) + ": data.size " + std::to_string(n) +
                   " exceeds the " + std::to_string(std::max<std::int64_t>(total - here, 0)) +
                   " bytes left of the product");
        }
        resize_unfilled(section, n);
        in.read(reinterpret_cast<char*>(section.data), static_cast<std::streamsize>(n));
        if (!in) refuse("the file ends inside extension section " + std::to_string(k));
        const std::int64_t after = in.tellg();
        // The regular end: the sections have used up the declared total. Bytes of the stream
        // beyond it are left unread.
        if (after < 0 || after >= total) return;
    }
}

} // namespace tzk::zarn
