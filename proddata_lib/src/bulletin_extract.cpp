// Bulletins from OBZ products: section 0's data inflated with zlib into the
// INFO text of a bulletin tree. The declared length is checked against what
// deflate can produce before the buffer is allocated.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/property_tree/info_parser.hpp>
#include <zlib.h>

#include "obz_bulletin.hpp"

namespace tzk::zarn::obz {

namespace {

// Deflate expands at most 1032 times, plus its header and trailer.
constexpr std::uint64_t kMaxRatio = 1032;
constexpr std::uint64_t kStreamSlack = 64;

[[noreturn]] void inconsistent(std::uint64_t expected, std::uint64_t produced) {
    throw std::domain_error("Inconsistency! The expected uncompressed size is " + std::to_string(expected) +
                            ", but uncompressed into " + std::to_string(produced) + " bytes.");
}

// The whole text as an unsigned 64-bit number, blanks around it allowed.
std::uint64_t declared_size(const boost::property_tree::ptree& props) {
    const auto text = props.get_optional<std::string>("psp.uncompressed_size");
    std::uint64_t n = 0;
    if (text) {
        const char* b = text->data();
        const char* e = b + text->size();
        const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (b < e && blank(*b)) ++b;
        while (e > b && blank(e[-1])) --e;
        const auto [end, ec] = std::from_chars(b, e, n);
        if (ec != std::errc() || end != e || b == e) n = 0;
    }
    if (n == 0) throw std::domain_error("Uncompressed size is not specified or 0!");
    return n;
}

// What the data inflate to, counted without keeping it.
std::uint64_t inflated_length(const unsigned char* data, std::uint64_t size) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw std::bad_alloc();
    zs.next_in = const_cast<unsigned char*>(data);
    zs.avail_in = static_cast<uInt>(std::min<std::uint64_t>(size, UINT_MAX));
    std::vector<unsigned char> scratch(1 << 16);
    std::uint64_t total = 0;
    for (;;) {
        zs.next_out = scratch.data();
        zs.avail_out = static_cast<uInt>(scratch.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        total += scratch.size() - zs.avail_out;
        if (rc != Z_OK) break;
    }
    inflateEnd(&zs);
    return total;
}

} // namespace

Bulletin* createBulletinFromPTree(const boost::property_tree::ptree& tree) {
    return new Bulletin(tree);
}

Bulletin* createBulletinFromProduct(const Product& product) {
    const auto props = product.getProperties(0);
    if (!props) throw std::domain_error("Uncompressed size is not specified or 0!");
    const std::uint64_t expected = declared_size(*props);
    const unsigned char* data = product.getData(0);
    const std::uint64_t size = product.getDataSize(0);
    if (expected > kMaxRatio * size + kStreamSlack) inconsistent(expected, inflated_length(data, size));

    std::vector<unsigned char> text(expected);
    uLongf produced = expected;
    const int rc = uncompress(text.data(), &produced, data, size);
    if (produced != expected) inconsistent(expected, produced);
    // A stream longer than the buffer fills it and ends in Z_BUF_ERROR.
    if (rc != Z_OK) throw std::domain_error(std::string("Corrupt compressed bulletin data: ") + zError(rc));

    const auto end = std::find(text.begin(), text.end(), 0);
    std::istringstream in(std::string(text.begin(), end));
    boost::property_tree::ptree tree;
    boost::property_tree::info_parser::read_info(in, tree);
    return new Bulletin(tree);
}

} // namespace tzk::zarn::obz
