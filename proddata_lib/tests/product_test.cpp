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

// Checks products along three routes. Files written by a product are read back by a Python script
// and by the library itself; damaged copies of one good file must be refused or lose a section;
// and packed sections are compared with stored values worked out in the test. Small helpers fill
// sections and turn them into strings, and make_ppi prepares section 0 for the packing tests.
// Tests that need a real file use the ProductFile fixture, while the others work on streams in
// memory.
int num(const ptree& t, const std::string& key) {
    return std::stoi(t.get<std::string>(key));
}

std::string bytes_of(Product& p) {
    std::stringstream s;
    p.write(s);
    return s.str();
}

// The length is passed explicitly, so zero bytes inside the data are kept and compared too.
std::string data_of(const Product& p, std::size_t i) {
    return std::string(reinterpret_cast<const char*>(p.getData(i)), p.getDataSize(i));
}

// Resizes before asking for the pointer, so the copy goes into storage of the new size. Empty
// input skips the copy and leaves a section of size 0.
void fill(Product& p, std::size_t i, const std::string& bytes) {
    p.resizeSection(i, bytes.size());
    if (!bytes.empty()) std::memcpy(p.getData(i), bytes.data(), bytes.size());
}

// Overwrites sizeof(T) bytes in place, in the byte order of the host. The string is not grown, so
// it must already reach offset + sizeof v.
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
    // Returns the script's output by line: the totals first, then one line per section, then the
    // end position. A failed assert in the script shows up as a non-zero status with its error
    // text, but the test goes on, so callers must check the number of lines before indexing.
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

    // The stream closes on return, which flushes the bytes before a reader opens the path.
    std::string write_file(Product& p, const std::string& name) {
        const std::string path = box_.path(name);
        // With in and out together, trunc is what lets a file that does not exist yet be created.
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        p.write(out);
        EXPECT_TRUE(out.good());
        return path;
    }
};

// Extension offset 0 means no extensions: the script then starts at the total size, its loop never
// runs, and only the total and end lines appear.
TEST_F(ProductFile, NewProductIsTheHeaderAlone) {
    Product p;
    const std::string path = write_file(p, "empty.prd");
    const std::string file = zarn::test::read_file(path);
    ASSERT_EQ(file.size(), 640u);
    EXPECT_EQ(python_read(path), (std::vector<std::string>{"total 640 640 ext 0", "end 640"}));
}

TEST_F(ProductFile, SectionsRoundTripWithPaddingToTheDataWidth) {
    Product p;
    // 640 header bytes and these 1000 put the first extension at 1640, the offset expected below.
    fill(p, 0, std::string(1000, '\x07'));
    std::size_t s1 = p.addSection(10);
    EXPECT_EQ(data_of(p, s1), std::string(10, '\0')); // never heap bytes
    fill(p, s1, "0123456789");
    // Sixteen-bit elements need an even start. With the NUL at 1681 and the marker right behind
    // it, the data would begin at 1683, so one zero byte moves it to 1684.
    p.getProperties(s1)->put("data.bits", 16);
    p.getProperties(s1)->put("info.name", "first");
    const std::size_t s2 = p.addSection(0); // empty, 64-bit elements
    p.getProperties(s2)->put("data.bits", 64);
    const std::size_t s3 = p.addSection(3); // no data.bits: no padding
    // The length 3 is needed because the literal holds a NUL. The first data byte equals the 0xFF
    // marker, so a reader must stop at the first marker and take the next 0xFF as data.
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
    // The two blanks after "data" enclose the empty hex text of a section without bytes.
    EXPECT_NE(lines[2].find("data  data.bits=64 data.size=0"), std::string::npos) << lines[2];
    // Skips the six characters of "start "; stoul then stops at the blank behind the number.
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
        // Section 0 has no INI text in the file, so only the trees of the extension sections are
        // compared. The test never puts data.size, yet the trees must be equal, so p's own tree
        // has to hold it after the write as well.
        if (i > 0) {
            EXPECT_EQ(*back.getProperties(i), *p.getProperties(i));
        }
    }
    // Index 4 is one past the last section: the getters answer with an empty result, a null
    // pointer and 0 instead of throwing.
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
    // One byte for each of the 4 x 3 values at 8 bits, which gives the 12 expected as data.size.
    fill(p, 0, "abcdefghijkl");
    const std::string path = write_file(p, "cappi.prd");
    std::ifstream in(path, std::ios::binary);
    Product back(in);
    const ptree& b = *back.getProperties(0);
    EXPECT_EQ(b.get<std::string>("product_type"), "CAPPI");
    // Never put above: the code 2 has to follow from type Z at 8 pack bits, the same pair as in
    // the table of the packing test.
    EXPECT_EQ(b.get<std::string>("data.zarn_code"), "2");
    EXPECT_EQ(b.get<std::string>("data.bits"), "8");
    EXPECT_EQ(b.get<std::string>("data.size"), "12");
    EXPECT_EQ(b.get<std::string>("radar.site_name"), "ANJ");
    EXPECT_EQ(data_of(back, 0), "abcdefghijkl");
}

// A file of a header, 20 bytes of section 0 and one extension section.
std::string sample_file() {
    // Section 0 fills 640 to 659, so the INI text starts at 660. Its 22 bytes, the NUL and the
    // marker bring the data to 684, already a multiple of 4, and the file ends at 692. The cut
    // points and patches in the tests below rely on this layout.
    Product p;
    fill(p, 0, std::string(20, 'z'));
    const auto s = p.addSection(0);
    fill(p, s, "payload!");
    p.getProperties(s)->put("data.bits", 32);
    return bytes_of(p);
}

TEST(ProductRead, InconsistentFilesAreRefusedWholly) {
    const std::string good = sample_file();
    // Makes sure that the cuts at 300 and 650 bytes, and the one 3 bytes before the end, really
    // fall in the parts they are named after.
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
             // 100 lies inside the 640 header bytes, where no section can begin.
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
             // The replacement is as long as the original, so the total size stays right and only
             // the section claims one byte more than is left.
             b.replace(at, 6, "size=9");
             return b;
         }()},
        {"data.size of 2^64 - 1",
         [&] {
             std::string b = good;
             const auto at = b.find("size=8");
             b.replace(at, 6, "size=18446744073709551615");
             // The longer number makes the file 19 bytes longer, so the total is brought up to
             // date and the case does not turn on a stale total. Added to a 64-bit start position,
             // the size itself would wrap round to start - 1.
             put_at<std::int32_t>(b, 4, static_cast<std::int32_t>(b.size()));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        Product p;
        // Gives the product something to lose: after the failed read this section must be gone as
        // well.
        p.addSection(4);
        EXPECT_THROW(p.read(in), ProductFileError);
        // Nothing half read stays: the product is a new one.
        EXPECT_EQ(p.getSectionCount(), 1u);
        EXPECT_EQ(p.getDataSize(0), 0u);
        EXPECT_EQ(p.getProperties(0)->get<std::string>("product_type"), "NONE");
        // A fresh stream, since the first one has already been read from. The braces in the next
        // line matter: Product(again) as a statement would declare a variable named again.
        std::istringstream again(c.bytes);
        EXPECT_THROW(Product{again}, ProductFileError);
    }
    // The unchanged bytes load, so the refusals above come from the changes made to them.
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
    // With no extension in reach, everything behind the header up to the total size counts as
    // section 0: 692 - 640 = 52 bytes, INI text and payload included.
    EXPECT_EQ(p.getDataSize(0), good.size() - 640);

    // No 0xFF marker where it is due: the section is dropped.
    std::string unmarked = good;
    // The search starts just inside the INI text, which holds no 0xFF, so it finds the marker at
    // 683. Unlike the inconsistent files above, this one still loads, with section 0 intact.
    unmarked[unmarked.find('\xff', 661)] = 'x';
    std::istringstream in2(unmarked);
    Product q(in2);
    EXPECT_EQ(q.getSectionCount(), 1u);
    EXPECT_EQ(q.getDataSize(0), 20u);

    // A product that does not begin at position 0.
    std::istringstream shifted("x" + good);
    // The stream now stands at 1 with a whole good file ahead, so the starting position alone
    // causes the refusal.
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
    // Both widths describe the input type, 32 for float and 64 for double. packData leaves a
    // section alone when data.bits does not fit, so these must agree with the bytes just stored.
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
        // The expected values come from rec, so it must describe the same conversion that the
        // product uses when packing and unpacking.
        FillDataConvert(&rec, 500, 0, 500, 0, 0);
        // 0 stands for the threshold and top for no-scan, which leaves 1 to 254, or 1 to 65534,
        // for ordinary values. With the two markers in front that makes 256 or 65536 inputs, one
        // for each possible stored value.
        const unsigned top = c.bits == 8 ? 255 : 65535;
        std::vector<double> values = {p.data_threshold(), p.data_noscan()};
        for (unsigned v = 1; v < top; ++v)
            values.push_back(fdata_to_user(static_cast<std::uint16_t>(v), c.code, &rec));
        make_ppi(p, c.type, c.bits, values);
        p.packData(0);
        ASSERT_EQ(p.getDataSize(0), values.size() * c.bits / 8);
        EXPECT_EQ(num(*p.getProperties(0), "data.bits"), c.bits);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Cleared first because an 8-bit value fills only one of the two bytes.
            std::uint16_t stored = 0;
            std::memcpy(&stored, p.getData(0) + i * c.bits / 8, c.bits / 8);
            // The markers take indexes 0 and 1, so the value made from code 1 sits at index 2 and
            // the expected code is i - 1.
            const unsigned want = i == 0 ? 0 : i == 1 ? top : static_cast<unsigned>(i - 1);
            ASSERT_EQ(stored, want) << i;
        }
        p.unpackData(0);
        ASSERT_EQ(p.getDataSize(0), values.size() * 8);
        EXPECT_EQ(num(*p.getProperties(0), "data.bits"), 64);
        for (std::size_t i = 0; i < values.size(); ++i) {
            double v;
            std::memcpy(&v, p.getData(0) + i * 8, 8);
            // Compared exactly, without a tolerance: unpacking has to give the very double that
            // fdata_to_user gave.
            ASSERT_EQ(v, values[i]) << i;
        }
    }
}

// packData as the plain per-value form: each input widened to double, the
// threshold tested first, then the no-scan marker (a NaN marker matching
// every NaN), else the base library's conversion.
template <class In>
std::string packed_plainly(const std::vector<In>& in, int code, int bits, double threshold, double noscan) {
    data_convert rec;
    FillDataConvert(&rec, 500, 0, 500, 0, 0);
    // NaN is unequal even to itself, hence the separate test. Plain equality also makes a marker
    // of -0.0 match both zeros.
    const auto is = [](double marker, double x) { return std::isnan(marker) ? std::isnan(x) : x == marker; };
    std::string out;
    for (const In v : in) {
        // Markers are compared as doubles, so a float input of 0.1 does not match a marker of 0.1:
        // widening keeps the rounding of the float.
        const double x = v;
        const unsigned stored = is(threshold, x) ? 0u
                                : is(noscan, x)  ? (bits == 8 ? 0xFFu : 0xFFFFu)
                                                 : iuser_to_data(code, &rec, x);
        // Low byte first, so 0x1234 is stored as 34 12.
        out.push_back(static_cast<char>(stored & 0xFF));
        if (bits == 16) out.push_back(static_cast<char>(stored >> 8));
    }
    return out;
}

// Inputs of many blocks of 256: ordinary values, with near and exact
// markers, zeros, infinities and NaNs of either sign and other payloads in
// a run across blocks, each alone, in a block of near misses only, and last.
template <class In>
std::vector<In> awkward_inputs(double threshold, double noscan) {
    using L = std::numeric_limits<In>;
    // Elements 4 and 5, the quiet NaNs of either sign, are picked by index further down, so new
    // entries belong at the end.
    std::vector<In> specials = {In(0),
                                -In(0),
                                L::infinity(),
                                -L::infinity(),
                                L::quiet_NaN(),
                                -L::quiet_NaN(),
                                L::signaling_NaN(),
                                L::denorm_min(),
                                -L::denorm_min(),
                                L::max(),
                                L::lowest(),
                                In(1e30),
                                In(-1e30),
                                In(0.1),
                                In(2.5),
                                In(5)};
    std::vector<In> near;
    for (const double m : {threshold, noscan}) {
        // Skips markers that In cannot hold, since casting such a double to float is undefined.
        // 1e300 is therefore left out for float but kept for double; infinities are in the list
        // already.
        if (std::isnan(m) || std::fabs(m) > L::max()) continue;
        const In v = static_cast<In>(m);
        specials.push_back(v);
        // The neighbours on either side of a marker must be converted as ordinary values, not
        // taken for the marker.
        near.push_back(std::nextafter(v, L::infinity()));
        near.push_back(std::nextafter(v, -L::infinity()));
    }
    // NaNs of other payloads: the one next to infinity and a quiet one.
    for (const In base : {L::infinity(), L::quiet_NaN()}) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &base, sizeof(In));
        // Adding 1 to the bits of infinity gives the first NaN pattern, 0x7F800001 for float;
        // adding 5 to the quiet NaN changes only its payload.
        bits += base == L::infinity() ? 1 : 5;
        In other;
        std::memcpy(&other, &bits, sizeof(In));
        specials.push_back(other);
    }

    constexpr std::size_t kBlock = 256;
    // Twelve blocks hold the run and the near misses, then each special gets two blocks, so that
    // one without specials comes before it. The 7 extra elements form a last, partial block. With
    // 20 specials this is 256 * 52 + 7 = 13319 values.
    std::vector<In> v(kBlock * (12 + 2 * specials.size()) + 7);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<In>(-40.0 + 0.037 * static_cast<double>(i % 3000));
    v[5] = specials[5];
    // 200 positions starting in the third block and ending in the fifth, with two ordinary values
    // between hits.
    for (std::size_t i = 600; i < 1200; i += 3) v[i] = specials[(i / 3) % specials.size()];
    // At most four near misses, at 1800 to 1920, all inside the block from 1792 to 2047, which
    // holds no exact marker.
    for (std::size_t i = 0; i < near.size(); ++i) v[1800 + 40 * i] = near[i];
    // Each alone, a block without any before it.
    for (std::size_t j = 0; j < specials.size(); ++j)
        v[kBlock * (12 + 2 * j) + (37 * j) % kBlock] = specials[j];
    // Lands in the partial block, so the leftover elements must be tested for NaN too.
    v.back() = specials[4];
    return v;
}

TEST(Packing, InBlocksAsThePlainPerValueForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double threshold, noscan;
    } markers[] = {{-1000000.0, -1001000.0},
                   {nan, -1001000.0},
                   {-1000000.0, nan},
                   {nan, nan},
                   {0.0, 1.5},
                   {-0.0, inf},
                   {-inf, 0.1}, // a float holds neither 0.1 nor the next two
                   {1e300, std::numeric_limits<double>::denorm_min()},
                   {5.0, 5.0}}; // both: the threshold
    const struct { int bits, code; } packs[] = {{8, 2}, {16, 9}};
    for (const auto& m : markers) {
        for (const auto& k : packs) {
            SCOPED_TRACE(testing::Message() << m.threshold << " " << m.noscan << " " << k.bits);
            // Generic, so the same check serves float and double input. The markers are set before
            // packing because packData compares against the ones the product holds.
            const auto check = [&](const auto& in) {
                Product p;
                p.data_threshold(m.threshold);
                p.data_noscan(m.noscan);
                make_ppi(p, "Z", k.bits, in);
                p.packData(0);
                EXPECT_EQ(num(*p.getProperties(0), "data.bits"), k.bits);
                const std::string want = packed_plainly(in, k.code, k.bits, m.threshold, m.noscan);
                const std::string got = data_of(p, 0);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
            };
            check(awkward_inputs<float>(m.threshold, m.noscan));
            check(awkward_inputs<double>(m.threshold, m.noscan));
            // Fewer inputs than a block.
            const auto held = [](double v) { return !(std::fabs(v) > 3e38) ? static_cast<float>(v) : 1.0f; };
            check(std::vector<float>{held(m.noscan), 3.0f, held(m.threshold)});
            check(std::vector<double>{m.noscan, -7.25, m.threshold});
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
    // One value of each kind: the NaN threshold, the no-scan marker left at its default, an
    // ordinary value and one far above the range. The last must stop at 254, because 255 would
    // read back as no-scan.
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
    // Stored 0 unpacks to the product's current threshold marker, which is NaN here.
    EXPECT_TRUE(std::isnan(back[0]));
    EXPECT_EQ(back[1], -1001000.0f);
    // Eight bits hold only steps, so an ordinary value comes back rounded.
    EXPECT_NEAR(back[2], 10.0f, 0.5f);

    // Bits not of the accepted pair: nothing changes.
    const std::string before = data_of(p, 0);
    // The section now holds 32-bit floats, and both calls go by what data.bits claims: 16 does not
    // suit packData, and 32 does not suit unpackData while pack_bits is 8.
    p.getProperties(0)->put("data.bits", 16);
    p.packData(0);
    EXPECT_EQ(data_of(p, 0), before);
    p.getProperties(0)->put("data.bits", 32);
    p.unpackData(0);
    EXPECT_EQ(data_of(p, 0), before);
    // There is no section 7: both calls return without throwing and add no section.
    p.packData(7);
    p.unpackData(7);
    EXPECT_EQ(p.getSectionCount(), 1u);
}

} // namespace
