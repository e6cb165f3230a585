// Products and their files: write and read round trips checked by an
// independent reader in Python, files that cannot be read as laid out, and
// packing of every stored value.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_convert.h"
#include "zarn/test/support.hpp"
#include "zarnproduct.hpp"

namespace {

using boost::property_tree::ptree;
using tzk::zarn::Product;
using tzk::zarn::ProductFileError;

int num(const ptree& t, const std::string& key) {
    return std::stoi(t.get<std::string>(key));
}

std::string bytes_of(Product& p) {
    std::stringstream s;
    p.write(s);
    return s.str();
}

std::string data_of(const Product& p, std::size_t i) {
    return std::string(reinterpret_cast<const char*>(p.getData(i)), p.getDataSize(i));
}

void fill(Product& p, std::size_t i, const std::string& bytes) {
    p.resizeSection(i, bytes.size());
    if (!bytes.empty()) std::memcpy(p.getData(i), bytes.data(), bytes.size());
}

template <class T>
void put_at(std::string& s, std::size_t offset, T v) {
    std::memcpy(&s[offset], &v, sizeof v);
}

// Parses a product file as its layout says, with nothing of this library:
// i32 total size at 4, u32 extension offset at 632, then INI text (read with
// configparser), NUL, zero padding, 0xFF and data.size bytes per section.
const char* const kPythonReader = R"(
import configparser, struct, sys
b = open(sys.argv[1], 'rb').read()
total, = struct.unpack_from('<i', b, 4)
ext, = struct.unpack_from('<I', b, 632)
print('total', total, len(b), 'ext', ext)
pos = ext if ext else total
while pos < total:
    nul = b.index(b'\0', pos)
    cp = configparser.ConfigParser(interpolation=None)
    cp.optionxform = str
    cp.read_string(b[pos:nul].decode())
    p = nul + 1
    while b[p] == 0:
        p += 1
    assert b[p] == 0xFF
    start = p + 1
    size = cp.getint('data', 'size')
    keys = ' '.join(s + '.' + k + '=' + v for s in cp.sections() for k, v in cp.items(s))
    print('section pad', start - nul - 2, 'start', start, 'data', b[start:start + size].hex(), keys)
    pos = start + size
print('end', pos)
)";

class ProductFile : public zarn::test::SandboxTest {
protected:
    std::vector<std::string> python_read(const std::string& path) {
        const std::string script = box_.path("reader.py");
        zarn::test::write_file(script, kPythonReader);
        const auto r = zarn::test::run_program({PRODDATA_PYTHON, script, path});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    std::string write_file(Product& p, const std::string& name) {
        const std::string path = box_.path(name);
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        p.write(out);
        EXPECT_TRUE(out.good());
        return path;
    }
};

TEST_F(ProductFile, NewProductIsTheHeaderAlone) {
    Product p;
    const std::string path = write_file(p, "empty.prd");
    const std::string file = zarn::test::read_file(path);
    ASSERT_EQ(file.size(), 640u);
    EXPECT_EQ(python_read(path), (std::vector<std::string>{"total 640 640 ext 0", "end 640"}));
}

TEST_F(ProductFile, SectionsRoundTripWithPaddingToTheDataWidth) {
    Product p;
    fill(p, 0, std::string(1000, '\x07'));
    std::size_t s1 = p.addSection(10);
    EXPECT_EQ(data_of(p, s1), std::string(10, '\0')); // never heap bytes
    fill(p, s1, "0123456789");
    p.getProperties(s1)->put("data.bits", 16);
    p.getProperties(s1)->put("info.name", "first");
    const std::size_t s2 = p.addSection(0); // empty, 64-bit elements
    p.getProperties(s2)->put("data.bits", 64);
    const std::size_t s3 = p.addSection(3); // no data.bits: no padding
    fill(p, s3, std::string("\xff\x00\x01", 3));
    p.getProperties(s3)->put("info.note", "a;b=c");

    const std::string path = write_file(p, "sections.prd");
    const auto lines = python_read(path);
    const std::string file = zarn::test::read_file(path);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "total " + std::to_string(file.size()) + " " + std::to_string(file.size()) + " ext 1640");
    // 41 bytes of INI text from 1640: NUL at 1681, one byte of padding.
    EXPECT_EQ(lines[1],
              "section pad 1 start 1684 data 30313233343536373839 data.bits=16 data.size=10 info.name=first");
    EXPECT_NE(lines[2].find("data  data.bits=64 data.size=0"), std::string::npos) << lines[2];
    const std::size_t start2 = std::stoul(lines[2].substr(lines[2].find("start ") + 6));
    EXPECT_EQ(start2 % 8, 0u);
    EXPECT_NE(lines[3].find("section pad 0 "), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("data ff0001 info.note=a;b=c data.size=3"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "end " + std::to_string(file.size()));

    std::ifstream in(path, std::ios::binary);
    Product back(in);
    ASSERT_EQ(back.getSectionCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data_of(back, i), data_of(p, i));
        if (i > 0) {
            EXPECT_EQ(*back.getProperties(i), *p.getProperties(i));
        }
    }
    EXPECT_FALSE(back.getProperties(4));
    EXPECT_EQ(back.getData(4), nullptr);
    EXPECT_EQ(back.getDataSize(4), 0u);
}

TEST_F(ProductFile, ScalarProductKeepsItsKeysThroughAFile) {
    Product p;
    auto& props = *p.getProperties(0);
    props.put("product_type", "CAPPI");
    props.put("category", "Scalar");
    props.put("data.type", "Z");
    props.put("data.pack_bits", 8);
    props.put("data.x_size", 4);
    props.put("data.y_size", 3);
    props.put("radar.site_name", "ANJ");
    fill(p, 0, "abcdefghijkl");
    const std::string path = write_file(p, "cappi.prd");
    std::ifstream in(path, std::ios::binary);
    Product back(in);
    const ptree& b = *back.getProperties(0);
    EXPECT_EQ(b.get<std::string>("product_type"), "CAPPI");
    EXPECT_EQ(b.get<std::string>("data.zarn_code"), "2");
    EXPECT_EQ(b.get<std::string>("data.bits"), "8");
    EXPECT_EQ(b.get<std::string>("data.size"), "12");
    EXPECT_EQ(b.get<std::string>("radar.site_name"), "ANJ");
    EXPECT_EQ(data_of(back, 0), "abcdefghijkl");
}

// A file of a header, 20 bytes of section 0 and one extension section.
std::string sample_file() {
    Product p;
    fill(p, 0, std::string(20, 'z'));
    const auto s = p.addSection(0);
    fill(p, s, "payload!");
    p.getProperties(s)->put("data.bits", 32);
    return bytes_of(p);
}

TEST(ProductRead, InconsistentFilesAreRefusedWholly) {
    const std::string good = sample_file();
    ASSERT_GT(good.size(), 680u);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"inside the header", good.substr(0, 300)},
        {"inside section 0", good.substr(0, 650)},
        {"inside the extension data", good.substr(0, good.size() - 3)},
        {"extension offset below the header",
         [&] {
             std::string b = good;
             put_at<std::uint32_t>(b, 632, 100);
             return b;
         }()},
        {"total size beyond the file",
         [&] {
             std::string b = good;
             put_at<std::int32_t>(b, 4, static_cast<std::int32_t>(good.size() + 1));
             return b;
         }()},
        {"negative total size",
         [&] {
             std::string b = good;
             put_at<std::int32_t>(b, 4, -5);
             return b;
         }()},
        {"data.size beyond the product",
         [&] {
             std::string b = good;
             const auto at = b.find("size=8");
             b.replace(at, 6, "size=9");
             return b;
         }()},
        {"data.size of 2^64 - 1",
         [&] {
             std::string b = good;
             const auto at = b.find("size=8");
             b.replace(at, 6, "size=18446744073709551615");
             put_at<std::int32_t>(b, 4, static_cast<std::int32_t>(b.size()));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        Product p;
        p.addSection(4);
        EXPECT_THROW(p.read(in), ProductFileError);
        // Nothing half read stays: the product is a new one.
        EXPECT_EQ(p.getSectionCount(), 1u);
        EXPECT_EQ(p.getDataSize(0), 0u);
        EXPECT_EQ(p.getProperties(0)->get<std::string>("product_type"), "NONE");
        std::istringstream again(c.bytes);
        EXPECT_THROW(Product{again}, ProductFileError);
    }
    std::istringstream in(good);
    Product p(in);
    EXPECT_EQ(p.getSectionCount(), 2u);
    EXPECT_EQ(data_of(p, 1), "payload!");
}

TEST(ProductRead, OffsetBeyondTotalSizeReadsNoExtensionsAndOddEndsDropTheSection) {
    const std::string good = sample_file();
    std::string beyond = good;
    put_at<std::uint32_t>(beyond, 632, static_cast<std::uint32_t>(good.size() + 100));
    std::istringstream in(beyond);
    Product p(in);
    EXPECT_EQ(p.getSectionCount(), 1u);
    EXPECT_EQ(p.getDataSize(0), good.size() - 640);

    // No 0xFF marker where it is due: the section is dropped.
    std::string unmarked = good;
    unmarked[unmarked.find('\xff', 661)] = 'x';
    std::istringstream in2(unmarked);
    Product q(in2);
    EXPECT_EQ(q.getSectionCount(), 1u);
    EXPECT_EQ(q.getDataSize(0), 20u);

    // A product that does not begin at position 0.
    std::istringstream shifted("x" + good);
    shifted.get();
    EXPECT_THROW(Product{shifted}, ProductFileError);
}

// A PPI of one row of values whose section 0 holds `values`.
template <class F>
void make_ppi(Product& p, const char* type, int bits, const std::vector<F>& values) {
    auto& props = *p.getProperties(0);
    props.put("product_type", "PPI");
    props.put("category", "Scalar");
    props.put("data.type", type);
    props.put("data.pack_bits", bits);
    props.put("data.x_size", values.size());
    std::string bytes(values.size() * sizeof(F), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    fill(p, 0, bytes);
    props.put("data.bits", sizeof(F) * 8);
    props.put("data.unpack_bits", sizeof(F) * 8);
}

TEST(Packing, EveryStoredValueRoundTripsWithTheMarkers) {
    const struct {
        const char* type;
        int bits;
        int code;
    } cases[] = {{"Z", 8, 2}, {"V", 8, 3}, {"Z", 16, 9}, {"KDP", 16, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Product p;
        data_convert rec;
        FillDataConvert(&rec, 500, 0, 500, 0, 0);
        const unsigned top = c.bits == 8 ? 255 : 65535;
        std::vector<double> values = {p.data_threshold(), p.data_noscan()};
        for (unsigned v = 1; v < top; ++v)
            values.push_back(fdata_to_user(static_cast<std::uint16_t>(v), c.code, &rec));
        make_ppi(p, c.type, c.bits, values);
        p.packData(0);
        ASSERT_EQ(p.getDataSize(0), values.size() * c.bits / 8);
        EXPECT_EQ(num(*p.getProperties(0), "data.bits"), c.bits);
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint16_t stored = 0;
            std::memcpy(&stored, p.getData(0) + i * c.bits / 8, c.bits / 8);
            const unsigned want = i == 0 ? 0 : i == 1 ? top : static_cast<unsigned>(i - 1);
            ASSERT_EQ(stored, want) << i;
        }
        p.unpackData(0);
        ASSERT_EQ(p.getDataSize(0), values.size() * 8);
        EXPECT_EQ(num(*p.getProperties(0), "data.bits"), 64);
        for (std::size_t i = 0; i < values.size(); ++i) {
            double v;
            std::memcpy(&v, p.getData(0) + i * 8, 8);
            ASSERT_EQ(v, values[i]) << i;
        }
    }
}

TEST(Packing, FloatsNanMarkersAndSectionsLeftAlone) {
    Product p;
    p.data_threshold(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(p.is_data_threshold(std::nan("")));
    EXPECT_FALSE(p.is_data_threshold(-1000000.0));
    EXPECT_TRUE(p.is_data_noscan(-1001000.0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    make_ppi<float>(p, "Z", 8, {nan, -1001000.0f, 10.0f, 1000.0f});
    p.packData(0);
    ASSERT_EQ(p.getDataSize(0), 4u);
    EXPECT_EQ(data_of(p, 0)[0], '\0');
    EXPECT_EQ(data_of(p, 0)[1], '\xff');
    EXPECT_EQ(static_cast<unsigned char>(data_of(p, 0)[3]), 254); // held to the ordinary range
    p.getProperties(0)->put("data.unpack_bits", 32);
    p.unpackData(0);
    ASSERT_EQ(p.getDataSize(0), 16u);
    float back[4];
    std::memcpy(back, p.getData(0), 16);
    EXPECT_TRUE(std::isnan(back[0]));
    EXPECT_EQ(back[1], -1001000.0f);
    EXPECT_NEAR(back[2], 10.0f, 0.5f);

    // Bits not of the accepted pair: nothing changes.
    const std::string before = data_of(p, 0);
    p.getProperties(0)->put("data.bits", 16);
    p.packData(0);
    EXPECT_EQ(data_of(p, 0), before);
    p.getProperties(0)->put("data.bits", 32);
    p.unpackData(0);
    EXPECT_EQ(data_of(p, 0), before);
    p.packData(7);
    p.unpackData(7);
    EXPECT_EQ(p.getSectionCount(), 1u);
}

} // namespace
