// Bulletins of OBZ products: bulletin INFO text of the weather-station
// library's test data, compressed by Python's zlib, decodes to the same
// bulletin; sizes that do not fit are refused.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include "obz_bulletin.hpp"
#include "zarn/test/support.hpp"

namespace {

using boost::property_tree::ptree;
using tzk::zarn::Product;
using tzk::zarn::obz::Bulletin;

// The path is also pasted into a single-quoted Python string in streams(), so it must hold no
// quote or backslash.
const std::string kCorpus = std::string(PRODDATA_OBZ_CORPUS) + "/two_stations";

// Two hex digits make one byte, so "789c" gives the bytes 0x78 and 0x9c. An odd last digit is
// dropped, and text that is not hex makes stoi throw.
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Compressed forms made by Python: the bulletin, the bulletin followed by a
// zero byte and garbage, and 4800 blanks.
struct Streams {
    std::string bulletin, with_zero, blanks;
    // Sizes before compression, which the tests declare in the product. The blanks need none, as
    // their length is fixed at 4800.
    std::size_t bulletin_size = 0, with_zero_size = 0;
};

const Streams& streams() {
    // Python runs once per test process, on first use. If the script prints too few lines, at()
    // throws, the static stays uninitialised and the next call tries again.
    static const Streams s = [] {
        // Hex keeps the compressed bytes intact in line-based output. The lines are read by
        // position below, so the print order matters. The second text is 81 bytes longer than the
        // bulletin: the zero byte and ten times eight characters.
        const auto lines = zarn::test::python_lines("import zlib\n"
                                                    "t = open('" +
                                                    kCorpus +
                                                    "', 'rb').read()\n"
                                                    "z = t + b'\\0' + b'garbage ' * 10\n"
                                                    "print(len(t)); print(zlib.compress(t).hex())\n"
                                                    "print(len(z)); print(zlib.compress(z, 9).hex())\n"
                                                    "print(zlib.compress(b' ' * 4800).hex())\n");
        Streams r;
        r.bulletin_size = std::stoul(lines.at(0));
        r.bulletin = unhex(lines.at(1));
        r.with_zero_size = std::stoul(lines.at(2));
        r.with_zero = unhex(lines.at(3));
        r.blanks = unhex(lines.at(4));
        return r;
    }();
    return s;
}

// The size is text so that tests can declare values that are not numbers; null leaves the property
// out altogether.
std::unique_ptr<Product> obz(const std::string& data, const char* size) {
    auto p = std::make_unique<Product>();
    auto& props = *p->getProperties(0);
    props.put("product_type", "OBZ");
    props.put("category", "Other");
    if (size) props.put("psp.uncompressed_size", size);
    p->resizeSection(0, data.size());
    // An empty section has a null data pointer, which memcpy must not get.
    if (!data.empty()) std::memcpy(p->getData(0), data.data(), data.size());
    return p;
}

// Bulletins are compared through their printed form, so a difference that the output operator does
// not print goes unnoticed here.
std::string dump(const Bulletin& b) {
    std::ostringstream out;
    out << b;
    return out.str();
}

// The reference comes straight from the corpus file, without compression or a product in between.
std::string expected_dump() {
    std::ifstream in(kCorpus);
    ptree tree;
    boost::property_tree::info_parser::read_info(in, tree);
    return dump(Bulletin(tree));
}

std::string domain_error_of(const Product& p) {
    try {
        // The delete releases the bulletin if decoding succeeds against expectation; the text
        // returned then matches none of the expected errors. Exceptions of other types are not
        // caught and fail the test.
        delete tzk::zarn::obz::createBulletinFromProduct(p);
    } catch (const std::domain_error& e) {
        return e.what();
    }
    return "(no domain error)";
}

TEST(BulletinFromProduct, DecodesToTheSameBulletinAlsoThroughAFile) {
    const auto& s = streams();
    const auto p = obz(s.bulletin, std::to_string(s.bulletin_size).c_str());
    const std::unique_ptr<Bulletin> b(tzk::zarn::obz::createBulletinFromProduct(*p));
    EXPECT_EQ(b->stations.size(), 2u);
    EXPECT_EQ(dump(*b), expected_dump());

    std::stringstream file;
    // Writing packs the properties into the header and reading unpacks them, so the declared size
    // has to survive as a header field for the second decoding to work.
    p->write(file);
    file.seekg(0);
    Product back(file);
    EXPECT_EQ(back.getProperties(0)->get<std::string>("psp.uncompressed_size"),
              std::to_string(s.bulletin_size));
    const std::unique_ptr<Bulletin> again(tzk::zarn::obz::createBulletinFromProduct(back));
    EXPECT_EQ(dump(*again), expected_dump());

    // The text ends at a zero byte within the declared size.
    const auto z = obz(s.with_zero, (" " + std::to_string(s.with_zero_size) + " ").c_str());
    const std::unique_ptr<Bulletin> cut(tzk::zarn::obz::createBulletinFromProduct(*z));
    EXPECT_EQ(dump(*cut), expected_dump());
}

TEST(BulletinFromProduct, SizesThatDoNotFitAreRefused) {
    const auto& s = streams();
    const std::string unspecified = "Uncompressed size is not specified or 0!";
    const std::string n = std::to_string(s.bulletin_size);
    // One byte too few: the output buffer is full before the stream has ended, which gives the
    // buffer error below and not a shortened bulletin.
    const std::string m = std::to_string(s.bulletin_size - 1);
    const struct {
        std::string data;
        std::string size; // "-" for none
        std::string error;
    } cases[] = {
        {s.bulletin, "-", unspecified},
        {s.bulletin, "0", unspecified},
        {s.bulletin, "abc", unspecified},
        {s.bulletin, "-5", unspecified},
        {s.bulletin, "12x", unspecified},
        {s.blanks, "5000",
         "Inconsistency! The expected uncompressed size is 5000, but uncompressed into 4800 bytes."},
        {s.bulletin.substr(0, s.bulletin.size() / 2), n,
         "Inconsistency! The expected uncompressed size is " + n},
        // Beyond what deflate can give from so few bytes: refused before
        // the buffer is allocated, with what the data really give.
        {s.blanks, "100000000000",
         "Inconsistency! The expected uncompressed size is 100000000000, but uncompressed "
         "into 4800 bytes."},
        {"", "10", "Inconsistency! The expected uncompressed size is 10, but uncompressed into 0 bytes."},
        // A stream longer than the declared size fills the buffer.
        {s.bulletin, m, "Corrupt compressed bulletin data: buffer error"},
        {std::string(40, 'q'), "30",
         "Inconsistency! The expected uncompressed size is 30, but uncompressed into 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto p = obz(c.data, c.size == "-" ? nullptr : c.size.c_str());
        // Only the beginning is compared, as long as the expected text. The case of the halved
        // stream can thus leave open how many bytes come out of it.
        EXPECT_EQ(domain_error_of(*p).substr(0, c.error.size()), c.error);
    }
}

TEST(BulletinFromTree, TwoStationsInKeyOrder) {
    ptree tree;
    std::istringstream in("site { wmo_code 10384\n latitude 52.45\n longitude 13.3\n }\n"
                          "site { icao_station ABCD\n wmo_code 2974\n }\n");
    boost::property_tree::info_parser::read_info(in, tree);
    const std::unique_ptr<Bulletin> b(tzk::zarn::obz::createBulletinFromPTree(tree));
    ASSERT_EQ(b->stations.size(), 2u);
    // The second site of the input comes first, because 'A' sorts before the '_' that fills a
    // missing station name.
    EXPECT_EQ(b->stations.begin()->id.substr(0, 4), "ABCD");
    // Four underscores for the missing icao_station, then 10384, then latitude and longitude in
    // hundredths of a degree with five digits each: 52.45 gives 05245 and 13.3 gives 01330.
    EXPECT_EQ(b->stations.rbegin()->id, "____103840524501330");
}

} // namespace
