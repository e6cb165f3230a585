// Whole products: round trips through the other byte order with every body
// checked against the independent Python converter, the growth of
// generation-1 WARN products, the Z-size repair, the refusals and count
// checks, and RAW products decoded by an independent run-length decoder.
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../algorithm_support.hpp"
#include "convert_support.hpp"
#include "detail/raw_walk.hpp"
#include "data_types.h"
#include "dsp_lib.h"
#include "misc_lib.h"
#include "misc_structs.h"
#include "ray_compression.h"
#include "raw_writer.h"
#include "structure_convert.h"
#include "zarn/test/support.hpp"

namespace {

using namespace convert_test;

// The two orders are written as '<' and '>' and handed in that form to get, put, reference and the
// Python checker. kOther is worked out from kHost, so kHost has to stay defined above it.
const char kHost = host_order();
const char kOther = kHost == '<' ? '>' : '<';

// One stretch of a product's body. offset counts bytes from the start of the product, header
// included, so the first body starts at 640. A named piece holds count records laid end to end;
// for an unnamed one count is 0 and goes unused.
struct Piece {
    std::string name; // empty: image values or bytes, compared here
    int count;
    std::size_t offset;
};

struct Product {
    Bytes bytes;
    std::vector<Piece> pieces;
    // The reference points into bytes, so a resize or insert on bytes leaves it dangling. Callers
    // ask for header() afresh after growing a product.
    product_hdr& header() { return *reinterpret_cast<product_hdr*>(bytes.data()); }
};

// T sets how many bytes are written, so callers name it explicitly: the VVP count is an int16 at
// 16, the wind and TDWR counts are int32. Nothing checks that offset plus the size of T stays
// inside product_specific.
template <typename T>
void member(product_hdr& h, int offset, T v) {
    std::memcpy(h.product_configuration.product_specific.bytes + offset, &v, sizeof v);
}

// Records of name with random values in their covered fields only.
Bytes covered(const std::string& name, int count, int generation, std::mt19937& rng) {
    // Random bytes go through two conversions at the same generation and the second result is
    // kept. Both targets start zeroed, so bytes that the converter does not write end up as zero
    // instead of random, and a later round trip can be compared byte for byte.
    std::int32_t size = 0;
    vcv_struct_size(name.c_str(), generation, &size);
    const std::size_t n = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
    Bytes raw = random_bytes(n, rng), there(n), back(n);
    // The generation goes into two neighbouring hex digits of the form: generation 2 gives 0x220
    // and so the forms 0x1222 and 0x222, generation 1 gives 0x1112 and 0x112.
    const std::uint32_t gg = static_cast<std::uint32_t>(generation * 0x110);
    EXPECT_EQ(vcv_struct(name.c_str(), raw.data(), there.data(), gg | 0x1002, count), 1u);
    EXPECT_EQ(vcv_struct(name.c_str(), there.data(), back.data(), gg | 0x2, count), 1u);
    return back;
}

// A host-order generation-2 product of type with the bodies given; setup
// fills the header's counts.
Product make(int type, const std::vector<std::pair<std::string, int>>& bodies, std::mt19937& rng,
             const std::function<void(product_hdr&)>& setup = {}, std::size_t image_bytes = 0) {
    // Bodies are appended before the header is filled, because inserting may move the buffer and
    // because byte_count must be the final length. setup runs last, so it can override whatever
    // was set before it.
    Product p;
    p.bytes.resize(640);
    for (const auto& [name, count] : bodies) {
        const Bytes b = covered(name, count, 2, rng);
        p.pieces.push_back({name, count, p.bytes.size()});
        p.bytes.insert(p.bytes.end(), b.begin(), b.end());
    }
    // The image piece is recorded at offset 640, which holds only while no named bodies are given
    // along with it. The callers here pass one or the other.
    if (image_bytes) {
        p.pieces.push_back({"", 0, 640});
        const Bytes b = random_bytes(image_bytes, rng);
        p.bytes.insert(p.bytes.end(), b.begin(), b.end());
    }
    product_hdr& h = p.header();
    // byte_count covers header and bodies together. Whoever appends to the product afterwards must
    // set it again, as StatusBodiesByCount does.
    h.structure_header = {27, 8, static_cast<std::uint32_t>(p.bytes.size()), 0, 1};
    product_configuration& c = h.product_configuration;
    c.structure_header = {26, 6, 320, 0, 1};
    c.product_type = static_cast<std::uint16_t>(type);
    std::memcpy(c.config_name, "CONVERT     ", 12);
    c.x_scale = 50000;
    c.generation_time.isec = 3600;
    // The four bytes of this latitude differ, so a swap that is missed or done in the wrong width
    // shows in the comparison.
    h.product_end.latitude = 0x12345678;
    h.product_end.minutes_west = -60;
    if (setup) setup(h);
    return p;
}

int eight_bit() {
    return 2;
}
// The type number is asked from the library. RoundTripThroughTheOtherByteOrder asserts that it
// really has 16 bits per value before relying on it.
int sixteen_bit() {
    return idata_alt_type(2);
}

void image(product_hdr& h, int x, int y, int z, int data_type) {
    h.product_configuration.x_size = static_cast<std::uint32_t>(x);
    h.product_configuration.y_size = static_cast<std::uint32_t>(y);
    h.product_configuration.z_size = static_cast<std::uint32_t>(z);
    h.product_configuration.data_type = static_cast<std::uint16_t>(data_type);
}

// The counts in the header must agree with the bodies. Images take x * y * z values: 16 x 8 in one
// byte is 128, 5 x 4 x 3 in two bytes is 120. The second product has a z size of 0 and still
// carries one plane, 16 x 8 x 2 = 256 bytes.
std::vector<Product> products(std::mt19937& rng) {
    auto n = [](int count) {
        return [count](product_hdr& h) { h.product_end.result_count = static_cast<std::uint16_t>(count); };
    };
    std::vector<Product> out;
    out.push_back(make(
        1, {}, rng, [](product_hdr& h) { image(h, 16, 8, 1, eight_bit()); }, 128));
    out.push_back(make(
        1, {}, rng, [](product_hdr& h) { image(h, 16, 8, 0, sixteen_bit()); }, 256));
    out.push_back(make(
        3, {}, rng, [](product_hdr& h) { image(h, 5, 4, 3, sixteen_bit()); }, 120));
    out.push_back(make(6, {{"protect_setup", 1}, {"track_results", 3}}, rng, n(3)));
    out.push_back(make(9, {{"vvp_results", 5}}, rng, [](product_hdr& h) { member<std::int16_t>(h, 16, 5); }));
    out.push_back(make(12, {{"protect_setup", 1}, {"warning_results", 2}}, rng, n(2)));
    out.push_back(make(13, {{"catch_results", 2}}, rng, n(2)));
    // The count of a status product includes the status_results record itself, so 3 stands for one
    // status_results and two messages.
    out.push_back(make(20, {{"status_results", 1}, {"status_one_message", 2}}, rng, n(3)));
    out.push_back(make(21, {{"protect_setup", 1}, {"sline_results", 1}}, rng, n(1)));
    // The number of wind_results is the product of the two members, 3 * 4 = 12, and one
    // vvp_results stands ahead of them.
    out.push_back(make(22, {{"vvp_results", 1}, {"wind_results", 12}}, rng, [](product_hdr& h) {
        member<std::int32_t>(h, 16, 3);
        member<std::int32_t>(h, 20, 4);
    }));
    // The number of records comes from the image sizes, 2 * 3 = 6.
    out.push_back(make(26, {{"ndop_results", 6}}, rng, [](product_hdr& h) { image(h, 2, 3, 1, 0); }));
    out.push_back(make(27, {}, rng, {}, 100));
    // Three counts steer the bodies behind protect_setup: result_count for tdwr_results, the
    // member at 24 for warning_results and the one at 28 for sline_results. They follow each other
    // without gaps, so one wrong count would shift whatever comes behind it.
    out.push_back(
        make(29, {{"protect_setup", 1}, {"tdwr_results", 2}, {"warning_results", 2}, {"sline_results", 1}},
             rng, [](product_hdr& h) {
                 h.product_end.result_count = 2;
                 member<std::int32_t>(h, 24, 2);
                 member<std::int32_t>(h, 28, 1);
             }));
    out.push_back(make(30, {{"gage_results", 4}}, rng, n(4)));
    return out;
}

// at + n must not pass the end of b; there is no check here, and the iterators would run beyond
// the buffer.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Size in bytes of one record of name in the given generation, used as the stride between records
// of a piece.
std::size_t size2(const std::string& name, int generation = 2) {
    std::int32_t n = 0;
    vcv_struct_size(name.c_str(), generation, &n);
    return static_cast<std::size_t>(n);
}

class ProductConvert : public zarn::test::SandboxTest {};

// Each product is converted to the other order, back again, and once more in place. Requests for
// the Python converter and the matching results are collected side by side in requests and got, so
// that one run of the script at the end covers the whole lot; the two vectors must be pushed to in
// step.
TEST_F(ProductConvert, RoundTripThroughTheOtherByteOrder) {
    ASSERT_EQ(idata_resolution(eight_bit()), 8);
    ASSERT_EQ(idata_resolution(sixteen_bit()), 16);
    std::mt19937 rng(27);
    std::vector<Request> requests;
    std::vector<std::string> got;
    for (Product& p : products(rng)) {
        const int type = p.header().product_configuration.product_type;
        // Different fill bytes in the two targets make a byte that the conversion left unwritten
        // show up in the comparisons.
        Bytes other(p.bytes.size(), 0x77), back(p.bytes.size(), 0x66), in = p.bytes;
        // Form 0x222 takes a host-order product to the other order in generation 2. The length
        // given here is the true one; a length of 0, as in the call back, leaves it to the
        // product's own header.
        ASSERT_EQ(vcv_product(in.data(), other.data(), static_cast<std::uint32_t>(in.size()), 0x222), 1u)
            << type;
        EXPECT_EQ(in, p.bytes);
        EXPECT_EQ(get<std::uint16_t>(other, 0, kOther), 27u);
        // Form 0 gives the host's order in generation 2, with the source's own form found from its
        // header. GenerationOneWarnGrows uses the same form on a generation-1 source.
        ASSERT_EQ(vcv_product(other.data(), back.data(), 0, 0), 1u) << type;
        EXPECT_EQ(back, p.bytes) << type;
        // A null destination converts the source buffer itself. The result must be the same bytes
        // as with a separate destination.
        Bytes in_place = p.bytes;
        ASSERT_EQ(vcv_product(in_place.data(), nullptr, 0, 0x222), 1u);
        EXPECT_EQ(in_place, other) << type;
        requests.push_back({"product_hdr", 2, 2, kHost, kOther, slice(p.bytes, 0, 640)});
        got.push_back("ok " + hex(slice(other, 0, 640)));
        for (const Piece& piece : p.pieces) {
            // Image bodies are not structures the Python converter is asked about, so the expected
            // bytes are made here: 16-bit values with each pair of bytes exchanged, 8-bit values
            // as they were. The body of type 27 is carried unchanged whatever its data_type.
            if (piece.name.empty()) {
                const int bits = idata_resolution(p.header().product_configuration.data_type);
                Bytes want = slice(p.bytes, 640, p.bytes.size() - 640);
                if (type != 27 && bits == 16)
                    for (std::size_t i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
                EXPECT_EQ(slice(other, 640, want.size()), want) << type;
                continue;
            }
            const std::size_t one = size2(piece.name);
            // Records are sent one by one, so a failure names the structure concerned instead of
            // the whole body.
            for (int i = 0; i < piece.count; ++i) {
                const std::size_t at = piece.offset + one * static_cast<std::size_t>(i);
                requests.push_back({piece.name, 2, 2, kHost, kOther, slice(p.bytes, at, one)});
                got.push_back("ok " + hex(slice(other, at, one)));
            }
        }
    }
    const auto want = reference(requests, box_.path("requests.txt"));
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << requests[i].name;
}

// A generation-1 WARN product of n warnings, in host order.
Bytes warn_generation1(int n, std::mt19937& rng) {
    // The generation-1 layout is written by offset, since its structure headers differ from those
    // in product_hdr: the byte count sits at 2, not at 4. The configuration starts at 12 and is
    // 320 bytes long, so the end part starts at 332.
    Bytes b(640);
    // With n = 3 this is 640 + 1024 + 600 = 2264 bytes: header, one protect_setup, and warnings of
    // 200 bytes each.
    const std::uint32_t bytes = 640 + 1024 + 200 * static_cast<std::uint32_t>(n);
    put<std::uint16_t>(b, 0, 7, kHost);
    put<std::uint32_t>(b, 2, bytes, kHost);
    put<std::uint16_t>(b, 6, 8, kHost);
    put<std::uint16_t>(b, 10, 1, kHost);
    put<std::uint16_t>(b, 12, 6, kHost);
    put<std::uint32_t>(b, 14, 320, kHost);
    put<std::uint16_t>(b, 18, 6, kHost);
    put<std::uint16_t>(b, 24, 12, kHost);
    std::memcpy(b.data() + 12 + 62, "WARNINGS    ", 12);
    put<std::uint32_t>(b, 12 + 180, 0xABCDEF01, kHost); // the member's first word
    put<std::uint16_t>(b, 332 + 290, static_cast<std::uint16_t>(n), kHost);
    const Bytes regions = covered("protect_setup", 1, 1, rng);
    const Bytes warnings = covered("warning_results", n, 1, rng);
    b.insert(b.end(), regions.begin(), regions.end());
    b.insert(b.end(), warnings.begin(), warnings.end());
    return b;
}

// Warnings take 200 bytes in generation 1 and 300 in generation 2, so three of them make the
// product grow from 2264 to 2564 bytes. The result has to be larger than the source in the buffer
// and in the header's byte count.
TEST_F(ProductConvert, GenerationOneWarnGrows) {
    std::mt19937 rng(12);
    const Bytes source = warn_generation1(3, rng);
    const std::size_t grown = 640 + 1024 + 3 * 300;
    Bytes out(grown, 0x55), in = source;
    ASSERT_EQ(vcv_product(in.data(), out.data(), static_cast<std::uint32_t>(in.size()), 0), 1u);
    EXPECT_EQ(get<std::uint32_t>(out, 4, kHost), grown);
    std::vector<Request> requests{{"product_hdr", 1, 2, kHost, kHost, slice(source, 0, 640)},
                                  {"protect_setup", 1, 2, kHost, kHost, slice(source, 640, 1024)}};
    // Both generations have the first warning at 1664, behind the header and the 1024 bytes of
    // protect_setup. From there the source advances by 200 and the output by 300.
    for (int i = 0; i < 3; ++i)
        requests.push_back({"warning_results", 1, 2, kHost, kHost,
                            slice(source, 1664 + 200 * static_cast<std::size_t>(i), 200)});
    const auto want = reference(requests, box_.path("requests.txt"));
    ASSERT_EQ(want.size(), 5u);
    // substr(3) drops the leading "ok ". The reference converts the header by itself and knows
    // nothing of the longer bodies, so the grown length is put in by hand before comparing.
    Bytes header = from_hex(want[0].substr(3));
    put<std::uint32_t>(header, 4, static_cast<std::uint32_t>(grown), kHost);
    EXPECT_EQ(slice(out, 0, 640), header);
    EXPECT_EQ("ok " + hex(slice(out, 640, 1024)), want[1]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("ok " + hex(slice(out, 1664 + 300 * static_cast<std::size_t>(i), 300)),
                  want[2 + static_cast<std::size_t>(i)]);

    // In place it needs the room to grow, shown by length.
    Bytes tight = source;
    // In place, length tells how much room the buffer has. 2264 is too little for the 2564 needed,
    // and 0 says nothing about the room, so both are refused and the source must stay as it was.
    EXPECT_EQ(vcv_product(tight.data(), nullptr, static_cast<std::uint32_t>(tight.size()), 0), 0xCC0014u);
    EXPECT_EQ(vcv_product(tight.data(), nullptr, 0, 0), 0xCC0014u);
    EXPECT_EQ(tight, source);
    Bytes roomy = source;
    roomy.resize(grown);
    // The length passed is that of the enlarged buffer, not the product's byte count, which still
    // says 2264 at this point.
    ASSERT_EQ(vcv_product(roomy.data(), nullptr, static_cast<std::uint32_t>(grown), 0), 1u);
    EXPECT_EQ(roomy, out);
}

TEST_F(ProductConvert, ZSizeRepair) {
    misc_test::Reports reports;
    std::mt19937 rng(3);
    // A CAPPI that announces 10 planes and holds one.
    Product p = make(
        3, {}, rng,
        [](product_hdr& h) {
            // 4 * 3 * 10 announces 120 bytes where 12 are held. The scale and radar values are set
            // to non-zero so that it shows when the repair resets them.
            image(h, 4, 3, 10, eight_bit());
            h.product_configuration.z_scale = 100000;
            h.product_configuration.z_radar = 5;
        },
        12);
    std::int16_t native = 0, invalid = 0;
    // native tells that the header is already in the host's form, invalid that its sizes do not
    // agree with the data held.
    ASSERT_EQ(vcv_nativeform_phdr(p.bytes.data(), &native, &invalid), 1u);
    EXPECT_EQ(native, 1);
    EXPECT_EQ(invalid, 1);
    Bytes other(p.bytes.size()), back(p.bytes.size()), same(p.bytes.size());
    // The repair is made in the output and reported once. p itself keeps its 10 planes, since it
    // is repaired and reported again further down.
    ASSERT_EQ(vcv_product(p.bytes.data(), other.data(), 0, 0x222), 1u);
    EXPECT_EQ(reports.codes, std::vector<std::uint32_t>{0xCC0010u});
    // This source already carries the repaired header, so it adds no report: the count stands at 1
    // before and after, and reaches 2 with the next conversion of p.
    ASSERT_EQ(vcv_product(other.data(), back.data(), 0, 0), 1u);
    const product_hdr& h = *reinterpret_cast<const product_hdr*>(back.data());
    EXPECT_EQ(h.product_configuration.z_size, 1u);
    EXPECT_EQ(h.product_configuration.z_scale, 0u);
    EXPECT_EQ(h.product_configuration.z_radar, 0);
    EXPECT_EQ(h.product_configuration.x_size, 4u);
    EXPECT_EQ(slice(back, 640, 12), slice(p.bytes, 640, 12));
    // Nothing to convert, but the header is repaired on the way.
    ASSERT_EQ(vcv_product(p.bytes.data(), same.data(), 0, 0x221), 1u);
    EXPECT_EQ(same, back);
    // One report from the conversion to the other order and one from this copy.
    EXPECT_EQ(reports.codes.size(), 2u);
    // Ten planes held: consistent, no warning.
    Product whole = make(
        3, {}, rng, [](product_hdr& hh) { image(hh, 4, 3, 10, eight_bit()); }, 120);
    ASSERT_EQ(vcv_nativeform_phdr(whole.bytes.data(), &native, &invalid), 1u);
    EXPECT_EQ(invalid, 0);
    Bytes out(whole.bytes.size());
    ASSERT_EQ(vcv_product(whole.bytes.data(), out.data(), 0, 0x222), 1u);
    EXPECT_EQ(reports.codes.size(), 2u);
}

// The result count decides how many messages are converted, not the number of bytes present.
// Offsets: status_results at 640 with 1700 bytes, messages at 2340 and 2660 with 320 each, the
// tail at 2980. With a count of 1 the two messages lie behind the counted bodies and are copied as
// they are, like the tail.
TEST_F(ProductConvert, StatusBodiesByCount) {
    std::mt19937 rng(20);
    for (int n : {1, 3}) {
        Product p = make(20, {{"status_results", 1}}, rng,
                         [n](product_hdr& h) { h.product_end.result_count = static_cast<std::uint16_t>(n); });
        const Bytes messages = covered("status_one_message", 2, 2, rng);
        p.bytes.insert(p.bytes.end(), messages.begin(), messages.end());
        const Bytes tail = random_bytes(40, rng);
        p.bytes.insert(p.bytes.end(), tail.begin(), tail.end());
        // make() stored the length before the messages and the tail were added, so it is set again
        // through a fresh header().
        p.header().structure_header.byte_count = static_cast<std::uint32_t>(p.bytes.size());
        Bytes out(p.bytes.size());
        ASSERT_EQ(vcv_product(p.bytes.data(), out.data(), 0, 0x222), 1u);
        // The answers come in the order of the requests, so want[0] and want[1] are the messages
        // and want[2] is status_results.
        const auto want = reference({{"status_one_message", 2, 2, kHost, kOther, slice(p.bytes, 2340, 320)},
                                     {"status_one_message", 2, 2, kHost, kOther, slice(p.bytes, 2660, 320)},
                                     {"status_results", 2, 2, kHost, kOther, slice(p.bytes, 640, 1700)}},
                                    box_.path("requests.txt"));
        ASSERT_EQ(want.size(), 3u);
        EXPECT_EQ("ok " + hex(slice(out, 640, 1700)), want[2]);
        if (n == 1) {
            EXPECT_EQ(slice(out, 2340, 640), slice(p.bytes, 2340, 640)); // carried, not converted
        } else {
            EXPECT_EQ("ok " + hex(slice(out, 2340, 320)), want[0]);
            EXPECT_EQ("ok " + hex(slice(out, 2660, 320)), want[1]);
        }
        EXPECT_EQ(slice(out, 2980, 40), tail);
    }
}

TEST_F(ProductConvert, RefusalsAndCountChecks) {
    std::mt19937 rng(41);
    // A product that must be refused: change damages a consistent one, length is handed to
    // vcv_product (0 for none), and code is the status expected both with a separate destination
    // and in place.
    struct Case {
        const char* what;
        int type;
        std::function<void(Product&)> change;
        std::uint32_t length;
        std::uint32_t code;
    };
    // A consistent type 6 product of 1664 bytes with no results, so that setting its count to 1 or
    // 0xFFFF is the single thing wrong with it.
    auto track = [&] {
        return make(6, {{"protect_setup", 1}}, rng, [](product_hdr& h) { h.product_end.result_count = 0; });
    };
    auto plain = [&](int type) { return make(type, {}, rng, {}, 64); };
    // Types that are not converted give 0xCC0015 or 0xCC001A whatever their content. Headers or
    // counts that do not fit the bytes held give 0xCC0018: "image size" announces 16 * 8 = 128
    // bytes over a body of 64. A length below the product's own gives 0xCC0014, here 1000 against
    // 1664.
    const std::vector<Case> cases = {
        {"OTHER", 19, {}, 0, 0xCC0015u},
        {"TEXT", 24, {}, 0, 0xCC0015u},
        {"COMP", 28, {}, 0, 0xCC0015u},
        {"DWELL", 31, {}, 0, 0xCC0015u},
        {"MLHGT", 40, {}, 0, 0xCC0015u},
        {"type 41", 41, {}, 0, 0xCC0015u},
        {"type 0", 0, {}, 0, 0xCC0015u},
        {"OBZ", 39, {}, 0, 0xCC001Au},
        {"VAD", 35, {}, 0, 0xCC001Au},
        {"header id 26", 27, [](Product& p) { p.header().structure_header.structure_id = 26; }, 0, 0xCC0018u},
        {"configuration id", 27,
         [](Product& p) { p.header().product_configuration.structure_header.structure_id = 25; }, 0,
         0xCC0018u},
        {"configuration size", 27,
         [](Product& p) { p.header().product_configuration.structure_header.byte_count = 300; }, 0,
         0xCC0018u},
        {"short header", 27, [](Product& p) { p.header().structure_header.byte_count = 600; }, 0, 0xCC0018u},
        {"image size", 1, [](Product& p) { image(p.header(), 16, 8, 1, eight_bit()); }, 0, 0xCC0018u},
        {"NDOP size", 26, [](Product& p) { image(p.header(), 4, 4, 1, 0); }, 0, 0xCC0018u},
        {"RAW of two records", 15,
         [](Product& p) {
             // Two records are room for the two header records alone, with no data record behind
             // them.
             p.bytes.resize(2 * 6144);
             p.header().structure_header.byte_count = 2 * 6144;
         },
         0, 0x6B0067u},
        {"length", 6, [](Product&) {}, 1000, 0xCC0014u},
        {"results beyond the file", 6, [](Product& p) { p.header().product_end.result_count = 1; }, 0,
         0xCC0018u},
        {"negative results", 6, [](Product& p) { p.header().product_end.result_count = 0xFFFF; }, 0,
         0xCC0018u},
        {"wind rings x sectors", 22,
         [](Product& p) {
             // Both factors are positive, but their product does not fit 32 bits: cut to 32 bits
             // it would be 1, a count that looks harmless. The refusal shows that the
             // multiplication is checked.
             member<std::int32_t>(p.header(), 16, 0x7FFFFFFF);
             member<std::int32_t>(p.header(), 20, 0x7FFFFFFF);
         },
         0, 0xCC0018u},
        {"negative sectors", 22,
         [](Product& p) {
             member<std::int32_t>(p.header(), 16, 1);
             member<std::int32_t>(p.header(), 20, -1);
         },
         0, 0xCC0018u},
        {"TDWR warnings", 29, [](Product& p) { member<std::int32_t>(p.header(), 24, -1); }, 0, 0xCC0018u},
        {"VVP count", 9, [](Product& p) { member<std::int16_t>(p.header(), 16, 100); }, 0, 0xCC0018u},
        {"negative status count", 20, [](Product& p) { p.header().product_end.result_count = 0xFFFE; }, 0,
         0xCC0018u},
    };
    for (const Case& c : cases) {
        Product p = c.type == 6 ? track() : plain(c.type);
        // These types have their counts altered, or read, against a real body, so the 64 random
        // bytes of plain() are replaced by a product holding 1024 bytes of protect_setup.
        if (c.type == 22 || c.type == 29 || c.type == 9 || c.type == 20) {
            p = make(c.type, {{"protect_setup", 1}}, rng);
        }
        if (c.change) c.change(p);
        Bytes out(p.bytes.size(), 0x77), in = p.bytes;
        EXPECT_EQ(vcv_product(in.data(), out.data(), c.length, 0x222), c.code) << c.what;
        EXPECT_EQ(in, p.bytes) << c.what;
        // A refusal for headers, counts or length has to come before the first byte is written to
        // the destination. For the two codes about the type the destination's content is not
        // checked.
        if (c.code != 0xCC0015u && c.code != 0xCC001Au) {
            EXPECT_EQ(out, Bytes(p.bytes.size(), 0x77)) << c.what;
        }
        // In place a refusal must leave the product as it was, since the caller has no other copy.
        EXPECT_EQ(vcv_product(in.data(), nullptr, c.length, 0x222), c.code) << c.what;
        EXPECT_EQ(in, p.bytes) << c.what;
    }
    // Forms that are refused for themselves, with a product that is fine: 0x231 has a 3 in one of
    // the two generation digits, 0x202 has a 0 in one of them beside a 2, and 0x10222 has a bit
    // above the digits in use.
    for (std::uint32_t form : {0x231u, 0x10222u, 0x202u})
        EXPECT_EQ(vcv_product(track().bytes.data(), nullptr, 0, form), 0xCC0019u);
}

TEST_F(ProductConvert, CarriesTheUpperBytesOfTheExtensionOffset) {
    std::mt19937 rng(8);
    Product p = make(6, {{"protect_setup", 1}}, rng);
    // Four different bytes in a row at 632, so that an exchange would be noticed. The last 8 bytes
    // of the header must come out in the same order although the rest of the product is swapped.
    for (int i = 0; i < 4; ++i)
        p.bytes[332 + 300 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(0x10 + i);
    Bytes out(p.bytes.size());
    ASSERT_EQ(vcv_product(p.bytes.data(), out.data(), 0, 0x222), 1u);
    EXPECT_EQ(slice(out, 632, 8), slice(p.bytes, 632, 8));
}

TEST_F(ProductConvert, InPlaceWithoutWorkingBufferFails) {
    std::mt19937 rng(9);
    Product p = make(6, {{"protect_setup", 1}}, rng);
    Bytes in = p.bytes;
    std::vector<void*> held;
    // Takes one-byte blocks until qor_malloc refuses, so that the in-place conversion finds none
    // for its working copy. It must then fail with the product untouched, not half converted.
    for (;;) {
        void* block = nullptr;
        if (qor_malloc(1, &block) != 1) break;
        held.push_back(block);
    }
    EXPECT_NE(vcv_product(in.data(), nullptr, 0, 0x222), 1u);
    EXPECT_EQ(in, p.bytes);
    // The blocks go back so that later tests in the same process can allocate again.
    for (void* block : held) qor_free(block);
}

// RAW products ---------------------------------------------------------------

// An ingest data file of type with slots rays of up to max_bins bins.
Bytes ingest_file(int type, int bits, int slots, std::mt19937& rng, int max_bins) {
    // Rays are gathered in area while table keeps where each begins; the file is the 76-byte
    // header, the table, then the area. Table entries count from 1 because 0 stands for a missing
    // ray, which about one slot in six gets. An 8-bit ray of 5 bins takes 12 + 5 bytes, padded to
    // 18, so the next entry is 19.
    Bytes area;
    std::vector<std::int32_t> table;
    for (int r = 0; r < slots; ++r) {
        if (rng() % 6 == 0) {
            table.push_back(0);
            continue;
        }
        table.push_back(static_cast<std::int32_t>(area.size() + 1));
        Bytes head = random_bytes(12, rng);
        // Between 0 and max_bins - 1, so max_bins must be at least 1. A ray with 0 bins is
        // different from a missing one: it has its 12-byte head.
        const int bins = static_cast<int>(rng() % static_cast<unsigned>(max_bins));
        put<std::uint16_t>(head, 8, static_cast<std::uint16_t>(bins), kHost);
        area.insert(area.end(), head.begin(), head.end());
        // Type 0 holds one item of bits / 8 bytes per ray, 54 here, whatever the bin count; the
        // other types hold bins values of 8 or 16 bits.
        const int n = type == 0 ? bits / 8 : bins * bits / 8;
        // About a third of the bytes are forced to zero so that the ray coder meets zero runs as
        // well as literal stretches.
        for (int i = 0; i < n; ++i) area.push_back(rng() % 3 == 0 ? 0 : static_cast<unsigned char>(rng()));
        if (area.size() % 2) area.push_back(0);
    }
    Bytes file(76 + 4 * table.size());
    put<std::uint16_t>(file, 0, 24, kHost);
    put<std::uint32_t>(file, 4, static_cast<std::uint32_t>(file.size() + area.size()), kHost);
    put<std::uint16_t>(file, 24, 1, kHost);
    put<std::uint16_t>(file, 30, static_cast<std::uint16_t>(slots), kHost);
    put<std::uint16_t>(file, 36, static_cast<std::uint16_t>(bits), kHost);
    put<std::uint16_t>(file, 38, static_cast<std::uint16_t>(type), kHost);
    std::memcpy(file.data() + 76, table.data(), 4 * table.size());
    file.insert(file.end(), area.begin(), area.end());
    return file;
}

class RawConvert : public zarn::test::SandboxTest {
protected:
    // Builds ingest files for three data types per sweep, lets the library's writer make a RAW
    // product of them on disk, and returns the bytes of that file. slots is the number of rays per
    // sweep and of table entries in each file.
    Bytes write_raw(int sweep_count, int slots, std::mt19937& rng, int max_bins, bool one_missing = false) {
        const int types[] = {0, eight_bit(), sixteen_bit()};
        const int bits[] = {54 * 8, 8, 16};
        std::vector<std::vector<Bytes>> data(static_cast<std::size_t>(sweep_count));
        std::vector<ingest_sweep_files> files(static_cast<std::size_t>(sweep_count));
        for (int s = 0; s < sweep_count; ++s) {
            std::memset(&files[static_cast<std::size_t>(s)], 0, sizeof(ingest_sweep_files));
            for (int i = 0; i < 3; ++i) {
                // files keeps bare pointers into these buffers, so data must live until the writer
                // returns. Growth of the inner vector moves the buffers without copying them, so
                // pointers taken earlier stay good.
                data[static_cast<std::size_t>(s)].push_back(
                    ingest_file(types[i], bits[i], slots, rng, max_bins));
                const Bytes& f = data[static_cast<std::size_t>(s)].back();
                // The type stays in the data mask but gets no file, which gives a product
                // announcing a type that has no header.
                if (one_missing && s == 0 && i == 1) continue;
                files[static_cast<std::size_t>(s)].data[types[i]] = f.data();
                files[static_cast<std::size_t>(s)].size[types[i]] = static_cast<std::int32_t>(f.size());
            }
        }
        ingest_header ingest{};
        ingest.structure_header = {23, 4, 4884, 0, 1};
        ingest.task_configuration.structure_header = {22, 5, 2612, 0, 1};
        ingest.task_configuration.task_scan_info.scan_mode = 1;
        ingest.task_configuration.task_scan_info.sweep_count = static_cast<std::uint16_t>(sweep_count);
        ingest.ingest_configuration.rays_per_sweep = static_cast<std::uint16_t>(slots);
        // A recognisable time: the conversion test expects to find 1234 in the product's input
        // times afterwards.
        ingest.ingest_configuration.volume_time.isec = 1234;
        dsp_data_mask mask{};
        for (int t : types) DspMaskSet(&mask, t);
        mask.word[1] = 1; // extended headers of version 1
        ingest.task_configuration.task_dsp_info.data_mask = mask;
        product_hdr product{};
        product.product_configuration.structure_header = {26, 6, 320, 0, 1};
        product.product_configuration.product_type = 15;
        const std::vector<std::uint8_t> sweeps(static_cast<std::size_t>(sweep_count), 1);
        const std::string path = box_.path("product.raw");
        EXPECT_EQ(RawFromIngestPtrs(path.c_str(), files.data(), sweeps.data(), "site", 0, &product, &ingest),
                  1u);
        const std::string text = zarn::test::read_file(path);
        return Bytes(text.begin(), text.end());
    }

    // The independent decoder's verdict on a conversion of src into dst.
    std::string check(const Bytes& src, const Bytes& dst, char from, char to, int g, int h,
                      const char* kinds) {
        // Both products go to the script as files, with the byte order and the generation of each.
        // kinds names the data types in their order within a slot. The lines come back joined, so
        // a good conversion reads "ok" followed by the number of rays emptied.
        const std::string a = box_.path("a.raw"), b = box_.path("b.raw");
        zarn::test::write_file(a, std::string(src.begin(), src.end()));
        zarn::test::write_file(b, std::string(dst.begin(), dst.end()));
        const auto lines = zarn::test::python_lines(
            "import sys\nsys.path.insert(0, '" MISC_TEST_SCRIPTS "/structures')\nsys.argv = ['', '" + a +
            "', '" + b + "', '" + from + "', '" + to + "', '" + std::to_string(g) + "', '" +
            std::to_string(h) + "', '" + kinds + "']\nimport raw_convert_check as c\nc.main()\n");
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
};

TEST_F(RawConvert, OtherByteOrderAndBackDecodedIndependently) {
    std::mt19937 rng(15);
    const Bytes raw = write_raw(3, 25, rng, 700);
    // More than five records means at least four data records behind the two header records, so
    // rays and sweeps do cross record ends.
    ASSERT_GT(raw.size(), 5u * 6144);
    Bytes other(raw.size(), 0x44), back(raw.size(), 0x33), in = raw;
    ASSERT_EQ(vcv_product(in.data(), other.data(), static_cast<std::uint32_t>(in.size()), 0x222), 1u);
    EXPECT_EQ(check(raw, other, kHost, kOther, 2, 2, "e1,8,16"), "ok\nemptied 0\n");
    ASSERT_EQ(vcv_product(other.data(), back.data(), 0, 0), 1u);
    // The first 640 bytes are left out because the conversion changes the input times there, as
    // checked below.
    EXPECT_EQ(slice(back, 640, raw.size() - 640), slice(raw, 640, raw.size() - 640));
    // The input times become the ingest volume time (single-sweep flag clear).
    const product_hdr& h = *reinterpret_cast<const product_hdr*>(back.data());
    EXPECT_EQ(h.product_configuration.ingest_time.isec, 1234u);
    EXPECT_EQ(h.product_configuration.f44.isec, 1234u);
    EXPECT_EQ(h.structure_header.byte_count, raw.size());

    // Rays longer than a record go on across records, as the writer puts them.
    const Bytes long_rays = write_raw(1, 8, rng, 4000);
    bool spanned = false; // a record in which no ray begins
    // Counting starts at record 2, behind the product header and ingest header records. The 16-bit
    // word at 4 in a data record's own header is 0 when no ray begins in that record.
    for (std::size_t r = 2; r < long_rays.size() / 6144; ++r)
        spanned = spanned || get<std::uint16_t>(long_rays, r * 6144 + 4, kHost) == 0;
    ASSERT_TRUE(spanned);
    Bytes long_other(long_rays.size());
    in = long_rays;
    ASSERT_EQ(vcv_product(in.data(), long_other.data(), 0, 0x222), 1u);
    EXPECT_EQ(check(long_rays, long_other, kHost, kOther, 2, 2, "e1,8,16"), "ok\nemptied 0\n");

    // Truncated: fewer records than the sweeps occupy.
    Bytes cut = raw;
    cut.resize(raw.size() - 6144);
    // The header is made to agree with the shorter buffer, so that the refusal comes from walking
    // the sweeps and not from the length check.
    reinterpret_cast<product_hdr*>(cut.data())->structure_header.byte_count =
        static_cast<std::uint32_t>(cut.size());
    Bytes out(cut.size());
    EXPECT_EQ(vcv_product(cut.data(), out.data(), 0, 0x222), 0x6B0067u);
    // A type without data has no header: refused, never garbled.
    const Bytes missing = write_raw(1, 5, rng, 50, true);
    Bytes missing_out(missing.size());
    in = missing;
    EXPECT_EQ(vcv_product(in.data(), missing_out.data(), 0, 0x222), 0xCC0018u);

    // A block header of another sweep where the sweep should begin.
    Bytes wrong = raw;
    // The second word of the first data record's header is the sweep number, 1 in raw. Changing
    // its first byte makes it differ from 1 in either byte order.
    wrong[2 * 6144 + 2] = 9;
    EXPECT_EQ(vcv_product(wrong.data(), other.data(), 0, 0x222), 0xCC0018u);
}

// Rays are coded straight into the destination's records where they fit:
// a buffer at an odd address gets them by the same bytes.
TEST_F(RawConvert, SourceAndDestinationAtAnyAddress) {
    std::mt19937 rng(16);
    const Bytes raw = write_raw(2, 30, rng, 900);
    Bytes expected(raw.size()), in = raw;
    ASSERT_EQ(vcv_product(in.data(), expected.data(), 0, 0x222), 1u);
    struct Case {
        std::size_t source;
        std::size_t destination;
    } cases[] = {{0, 1}, {1, 0}, {1, 1}, {2, 3}};
    for (const Case& c : cases) {
        // Four spare bytes leave room for shifts of up to 3. The expected bytes come from buffers
        // that were not shifted.
        Bytes source(raw.size() + 4), destination(raw.size() + 4, 0x55);
        std::memcpy(source.data() + c.source, raw.data(), raw.size());
        ASSERT_EQ(vcv_product(source.data() + c.source, destination.data() + c.destination, 0, 0x222), 1u)
            << c.source << " " << c.destination;
        EXPECT_EQ(slice(destination, c.destination, raw.size()), expected)
            << c.source << " " << c.destination;
    }
}

// A generation-1 RAW of one sweep of rays extended headers only, each of
// which codes one word longer in generation 2, in one data record.
Bytes raw_generation1(int rays) {
    // Three records: product header, ingest header, one data record. In the last, 12 bytes of
    // block header and 76 of data header leave 6144 - 88 = 6056 bytes for rays.
    Bytes b(3 * 6144);
    put<std::uint16_t>(b, 0, 7, kHost);
    put<std::uint32_t>(b, 2, static_cast<std::uint32_t>(b.size()), kHost);
    put<std::uint16_t>(b, 6, 8, kHost);
    put<std::uint16_t>(b, 12, 6, kHost);
    put<std::uint32_t>(b, 14, 320, kHost);
    put<std::uint16_t>(b, 18, 6, kHost);
    put<std::uint16_t>(b, 24, 15, kHost);
    const std::size_t i = 6144;
    put<std::uint16_t>(b, i, 3, kHost);
    put<std::uint32_t>(b, i + 2, 4884, kHost);
    put<std::uint16_t>(b, i + 6, 4, kHost);
    put<std::uint16_t>(b, i + 196, static_cast<std::uint16_t>(rays), kHost);
    put<std::uint16_t>(b, i + 492, 2, kHost);
    put<std::uint32_t>(b, i + 494, 2612, kHost);
    put<std::uint32_t>(b, i + 628, 1, kHost); // type 0 only
    put<std::uint32_t>(b, i + 632, 1, kHost); // version 1 headers
    put<std::uint16_t>(b, i + 1424, 1, kHost);
    put<std::uint16_t>(b, i + 1430, 1, kHost);
    std::size_t at = 2 * 6144;
    for (std::uint16_t w : {2, 1, 12, 0, 0}) {
        put<std::uint16_t>(b, at, w, kHost);
        at += 2;
    }
    at = 2 * 6144 + 12;
    put<std::uint16_t>(b, at, 4, kHost);
    put<std::uint16_t>(b, at + 36, 54 * 8, kHost);
    at += 76;
    for (int r = 0; r < rays; ++r) {
        // 6 header words and 27 words of extended header. The two values set among zeros split it
        // into runs, giving 15 coded words: 7 for the header group, a run, 2, a run, 2, a run, and
        // the end code.
        std::uint16_t words[33] = {};
        for (int k = 0; k < 6; ++k) words[k] = static_cast<std::uint16_t>(100 + r + k);
        words[6 + 14] = 0x0A0B; // generation-1 offset 28 of the extended header
        words[6 + 22] = 0x0C0D; // generation-1 offset 44
        std::uint16_t coded[40];
        int n = 0;
        compress_words(words, 33, coded, &n);
        std::memcpy(b.data() + at, coded, 2 * static_cast<std::size_t>(n));
        at += 2 * static_cast<std::size_t>(n);
    }
    EXPECT_LE(at, 3u * 6144);
    return b;
}

// In generation 2 a ray takes 16 words, 32 bytes, and 6056 bytes are available. 150 rays need
// 4800. 190 need 6080, 24 too many, and emptying one ray to a single word frees 30. 192 need 6144,
// 88 too many, so three are emptied. 195 would be 184 over, and that sweep is refused.
TEST_F(RawConvert, SweepThatFitsOnlyWithRaysEmptied) {
    misc_lib_nls_init();
    struct Case {
        int rays;
        int emptied; // -1: does not fit
    } cases[] = {{150, 0}, {190, 1}, {192, 3}, {195, -1}};
    for (const Case& c : cases) {
        misc_test::Reports reports;
        const Bytes source = raw_generation1(c.rays);
        Bytes out(source.size(), 0x21), in = source;
        const std::uint32_t code = vcv_product(in.data(), out.data(), 0, 0);
        if (c.emptied < 0) {
            EXPECT_EQ(code, 0xCC0018u);
            continue;
        }
        ASSERT_EQ(code, 1u) << c.rays;
        EXPECT_EQ(check(source, out, kHost, kHost, 1, 2, "e1"),
                  "ok\nemptied " + std::to_string(c.emptied) + "\n");
        if (c.emptied == 0) {
            // Losing rays must not go unnoticed: one warning with their number, and no report at
            // all when everything fits.
            EXPECT_TRUE(reports.codes.empty());
        } else {
            ASSERT_EQ(reports.codes, std::vector<std::uint32_t>{0xCC0020u});
            EXPECT_EQ(reports.texts[0], "Warning: sweep 1 of a RAW product fits only with " +
                                            std::to_string(c.emptied) + " rays emptied");
        }
    }
}

// The words of a one-sweep RAW's rays laid into its data records from
// after the first record's headers (taken from raw, as the rest of the
// first three records' first bytes), in order order; the block headers
// of the later records zero, the file records long, zeros after the words.
Bytes with_rays(const Bytes& raw, const std::vector<std::uint16_t>& words, char order, std::size_t records) {
    constexpr std::size_t kRec = 6144, kFirst = 12 + 3 * 76;
    Bytes b(records * kRec, 0);
    // Copies both header records and the first 240 bytes of the data record, its block header and
    // the three data headers. raw must therefore already be in the byte order given by order.
    std::memcpy(b.data(), raw.data(), 2 * kRec + kFirst);
    const product_hdr& h = *reinterpret_cast<const product_hdr*>(b.data());
    // The place of the byte count is taken from the structure, then written with put, because the
    // file's order may not be the host's.
    const auto size_at = static_cast<std::size_t>(
        reinterpret_cast<const unsigned char*>(&h.structure_header.byte_count) - b.data());
    put<std::uint32_t>(b, size_at, static_cast<std::uint32_t>(b.size()), order);
    std::size_t at = 2 * kRec + kFirst;
    for (std::uint16_t w : words) {
        // Words go in two bytes at a time from an even offset, so a record's end is met exactly.
        // The 12 bytes skipped are the block header, left zero. Words that do not fit in records
        // are dropped, which the case "group past the last record" relies on.
        if (at % kRec == 0) at += 12;
        if (at >= b.size()) break;
        put<std::uint16_t>(b, at, w, order);
        at += 2;
    }
    return b;
}

// The rays of a sweep of slots rays of each of three types: empty ones
// before the ray of the type at position kind so that its first `before`
// words end the first data record, empty ones after it (none when rest is
// false).
std::vector<std::uint16_t> sweep_words(int slots, int kind, const std::vector<std::uint16_t>& ray, int before,
                                       bool rest = true) {
    constexpr int kFirstWords = (6144 - 12 - 3 * 76) / 2;
    // The first record has room for 2952 words. With before = 0 and kind = 1, filler is 2952 and
    // rays becomes 2950, the largest number up to it with remainder 1 by 3; two zero words make up
    // the difference. Rays 0 to 2949 are empty, one word each, so ray 2950 is of the wanted type
    // and starts at the record's end.
    const int filler = kFirstWords - before;
    int rays = filler - ((filler - kind) % 3 + 3) % 3;                        // a ray of that type
    std::vector<std::uint16_t> w(static_cast<std::size_t>(filler - rays), 0); // skipped control words
    w.insert(w.end(), static_cast<std::size_t>(rays), 1);
    w.insert(w.end(), ray.begin(), ray.end());
    // 3 * slots must be greater than rays, or the count turns negative and the cast makes it huge.
    // With 1000 slots and rays = 2950, 49 empty rays follow.
    if (rest) w.insert(w.end(), static_cast<std::size_t>(3 * slots - rays - 1), 1);
    return w;
}

// FNV-1a over n bytes, continuing from h, so several buffers can be folded into one digest. The
// caller supplies the starting value, and the order of the calls matters.
std::uint64_t fnv(std::uint64_t h, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Rays whose groups end the first data record at every word, rays with
// damaged codes, in either byte order into the other, the 8-bit and the
// 16-bit type: status and every output byte as the walk gave them before
// it read with the base library's decoder (digests of its results).
TEST_F(RawConvert, RaysAcrossTheRecordEndAndDamagedCodesAsBefore) {
    ASSERT_LT(eight_bit(), sixteen_bit()); // kinds 1 and 2 of a slot
    constexpr int kSlots = 1000;
    std::mt19937 rng(21);
    // Only the headers of this product are used by with_rays, so short rays will do. other gives
    // the same headers in the other byte order.
    const Bytes host = write_raw(1, kSlots, rng, 2);
    Bytes other(host.size()), in = host;
    ASSERT_EQ(vcv_product(in.data(), other.data(), 0, 0x222), 1u);
    // A literal group: a control word with the top bit set and the count below it, then that many
    // words. literal(2, 0x4321) is 0x8002, 0x4322, 0x4423.
    const auto literal = [](int n, std::uint16_t seed) {
        std::vector<std::uint16_t> g{static_cast<std::uint16_t>(0x8000 | n)};
        for (int i = 0; i < n; ++i) g.push_back(static_cast<std::uint16_t>(seed + 0x0101 * i + 1));
        return g;
    };
    const auto join = [](std::initializer_list<std::vector<std::uint16_t>> parts) {
        std::vector<std::uint16_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<std::uint16_t> end{1};
    // A ray laid across the end of the first data record at each offset from `from` to `to`. The
    // digests take in the copied headers too, so a change to what write_raw puts there alters them
    // even when the ray walk is the same.
    struct Case {
        const char* what;
        std::vector<std::uint16_t> ray;
        int from, to; // the words that end the first record, every one of them
        bool rest;
        std::size_t records;
        std::uint32_t status;       // at every offset
        std::uint64_t digest[2][2]; // [host, other source][8-bit, 16-bit], on a little-endian host
    };
    // The work area takes 8174 words: runs of 4000 + 4000 + 174 fill it and are accepted, while
    // 4000 + 4000 + 175 give 0x6B0068. Codes that run out of records give 0x6B0067. Where `to`
    // exceeds the ray's length, as with 13 for the 11 words of "short groups", the ray also lies
    // wholly inside the first record.
    const std::vector<Case> cases = {
        {"short groups",
         join({literal(5, 0x1234), {5}, literal(2, 0x4321), end}),
         0,
         13,
         true,
         5,
         1,
         {{0x8cdd23a50e0e328dull, 0xde2c24f323d2eab3ull}, {0x784df24f73db0405ull, 0xfdc05ca6595f85f7ull}}},
        {"long literal",
         join({literal(40, 0x2345), {7}, literal(20, 0x0F0F), end}),
         0,
         72,
         true,
         5,
         1,
         {{0xa75c7838ef38065dull, 0x273b4ee36954029full}, {0xac9b804f7089f809ull, 0x4fea0d91b78af63full}}},
        {"words 0, 0x8000 and 2",
         join({{0, 0x8000, 2, 0x7777, 0x0102}, literal(3, 9), {0}, end}),
         0,
         11,
         true,
         5,
         1,
         {{0x5983bc6621005e56ull, 0xf6b12806734ad976ull}, {0x59291d7ab349b44ull, 0xc96844e574f647dcull}}},
        {"group past the last record",
         join({literal(40, 0x2345), end}),
         1,
         41,
         true,
         3,
         0x6B0067,
         {{0xc49ac014439c05c8ull, 0x32bbec296313a973ull}, {0x15be4cb5499d2942ull, 0x6e581ad8657f799bull}}},
        {"no end code",
         literal(40, 0x5555),
         0,
         42,
         false,
         5,
         0x6B0067,
         {{0xa7f594ea93ed3e0ull, 0xb59f7d7ef241323bull}, {0x2e04a32cd71f71caull, 0x5ad1075d1c91a903ull}}},
        {"runs past the work area",
         {4000, 4000, 175, 1},
         0,
         5,
         true,
         5,
         0x6B0068,
         {{0xc1804d4032197286ull, 0x67be4e9006c60ceull}, {0xabd3731f46516728ull, 0xf124a0699c37cc00ull}}},
        {"runs that fill the work area",
         {4000, 4000, 174, 1},
         0,
         5,
         true,
         5,
         1,
         {{0x1f470bb90484116dull, 0x5942a480901e49b5ull}, {0x1f86490e06ae26f5ull, 0x553615289e4be18dull}}},
        {"one run past the work area",
         {0x7FFF, 1},
         0,
         3,
         true,
         5,
         0x6B0068,
         {{0xc2ac0c539a34c2a6ull, 0x768a0ce9ba752d51ull}, {0xb0efb1730acf3118ull, 0x96299c93d3b94501ull}}},
        {"literal past the work area",
         join({{4000, 4000}, literal(200, 0x3333), end}),
         0,
         204,
         true,
         5,
         0x6B0068,
         {{0xdd31cc457660d308ull, 0xed4cb45ac0415b23ull}, {0x992ac15bb2b87ac0ull, 0x9a99adc6c19d1541ull}}},
        {"long literals past the work area",
         join({literal(8000, 0x0203), literal(175, 0x0405), end}),
         0,
         3,
         true,
         9,
         0x6B0068,
         {{0x952f298d552f02a6ull, 0x2657423bc0db6d51ull}, {0xddb3b99146e6f118ull, 0xdbd3d6bebb5c8501ull}}},
    };
    for (const Case& c : cases) {
        for (int o = 0; o < 2; ++o) {
            const char order = o == 0 ? kHost : kOther;
            for (int k = 0; k < 2; ++k) {
                std::uint64_t h = 0xCBF29CE484222325ull;
                for (int before = c.from; before <= c.to; ++before) {
                    // k + 1 picks the type within a slot: 1 is the 8-bit one, 2 the 16-bit one.
                    // The headers copied must be in the same order as the words written.
                    Bytes src =
                        with_rays(o == 0 ? host : other, sweep_words(kSlots, k + 1, c.ray, before, c.rest),
                                  order, c.records);
                    // A fixed fill keeps the digest repeatable when the conversion stops early,
                    // since the bytes it did not reach are hashed as well.
                    Bytes out(src.size(), 0x5A);
                    const std::uint32_t code = vcv_product(src.data(), out.data(), 0, o == 0 ? 0x222 : 0);
                    EXPECT_EQ(code, c.status) << c.what << " " << o << " " << k << " " << before;
                    h = fnv(h, reinterpret_cast<const unsigned char*>(&code), sizeof code);
                    h = fnv(h, out.data(), out.size());
                }
                EXPECT_EQ(h, c.digest[o][k]) << c.what << ", " << (o == 0 ? "host" : "other") << " order, "
                                             << (k == 0 ? 8 : 16) << "-bit: 0x" << std::hex << h;
            }
        }
    }
}

// Rays whose code stands are carried over without being decoded and coded
// again: random sweeps of rays with every density of zeros, one-word
// groups and two-zero gaps (the coder's edge cases), codes a coder would
// not give (groups split, runs of two, empty groups, zero runs inside
// literal groups), in either byte order
// into the other: status and every byte as the plain walk gives them.
TEST_F(RawConvert, CarriedRaysAsThePlainWalk) {
    ASSERT_LT(eight_bit(), sixteen_bit());
    constexpr int kSlots = 300;
    std::mt19937 rng(33);
    const Bytes host = write_raw(1, kSlots, rng, 2);
    Bytes other(host.size()), in = host;
    ASSERT_EQ(vcv_product(in.data(), other.data(), 0, 0x222), 1u);
    // A ray's words: its header, then bins of which one in `zeros` is zero
    // (runs of up to `run` zeros), random or from a few values.
    const auto ray_words = [&](int words, unsigned zeros, unsigned run, bool few) {
        std::vector<std::uint16_t> w(static_cast<std::size_t>(words));
        for (std::size_t i = 0; i < w.size();) {
            // zeros == 0 switches zero runs off and keeps the remainder from dividing by zero;
            // zeros == 1 makes each draw a run, so the ray is zero throughout. Runs drawn one
            // after another join, so a stretch can be longer than run.
            if (zeros != 0 && rng() % zeros == 0) {
                for (unsigned k = 1 + rng() % run; k > 0 && i < w.size(); --k) w[i++] = 0;
                continue;
            }
            // Neither form can give 0: the first is 0x0100 or 0x0200 with the low bit set or not,
            // the second is odd. Zeros thus come from the runs above and nowhere else.
            w[i++] = few ? static_cast<std::uint16_t>(0x0100u << (rng() % 2) | (rng() % 2))
                         : static_cast<std::uint16_t>(rng() | 1u);
        }
        return w;
    };
    // The code of words: the coder's, or damaged by kind.
    const auto code_of = [&](const std::vector<std::uint16_t>& w, int damage) {
        std::vector<std::uint16_t> c(w.size() + 2);
        int n = 0;
        compress_words(w.data(), static_cast<int>(w.size()), c.data(), &n);
        c.resize(static_cast<std::size_t>(n));
        switch (damage) {
        case 1: // a literal group cut in two
            // Needs a group of at least three words. 0x8006 a b c d e f becomes 0x8001 a 0x8005 b
            // c d e f, which decodes to the same words.
            if (c.size() > 4 && c[0] > 0x8002) {
                const int k = c[0] & 0x7FFF;
                c[0] = 0x8001;
                c.insert(c.begin() + 2, static_cast<std::uint16_t>(0x8000 | (k - 1)));
            }
            break;
        case 2: // a run of two zeros as a run
            // Goes in before the end code, so the ray itself becomes two zero words longer.
            c.insert(c.end() - 1, {2});
            break;
        case 3: // a run split in two
            for (std::size_t i = 0; i < c.size(); ++i)
                if (c[i] >= 6 && c[i] <= 0x7FFF) {
                    c[i] = static_cast<std::uint16_t>(c[i] - 3);
                    c.insert(c.begin() + static_cast<std::ptrdiff_t>(i) + 1, 3);
                    break;
                }
            break;
        case 4: // an empty literal group
            c.insert(c.begin(), 0x8000);
            break;
        case 5: // a run's zeros inside the literal group around it
            // h steps from control word to control word, jumping over the words of a literal
            // group, so data is not taken for a control word. It stops at the end code or at the
            // first literal group, run of 3 to 40 and literal group in a row.
            for (std::size_t h = 0; h < c.size() && c[h] != 1;) {
                const std::size_t a = c[h] & 0x7FFFu, i = h + 1 + a;
                if ((c[h] & 0x8000) == 0) {
                    ++h;
                    continue;
                }
                if (i + 1 < c.size() && c[i] >= 3 && c[i] <= 40 && (c[i + 1] & 0x8000) != 0) {
                    // The run and the count behind it are read before the erase removes both.
                    // 0x8002 x y, 3, 0x8001 z becomes 0x8006 x y 0 0 0 z, which decodes to the
                    // same words.
                    const std::uint16_t zeros = c[i];
                    const std::size_t b = c[i + 1] & 0x7FFFu;
                    c[h] = static_cast<std::uint16_t>(0x8000u | (a + zeros + b));
                    c.erase(c.begin() + static_cast<std::ptrdiff_t>(i),
                            c.begin() + static_cast<std::ptrdiff_t>(i) + 2);
                    c.insert(c.begin() + static_cast<std::ptrdiff_t>(i), zeros, 0);
                    break;
                }
                h = i;
            }
            break;
        }
        return c;
    };
    struct Case {
        const char* what;
        // Limits for the length in words of the 8-bit and 16-bit rays; extended headers are 33
        // words throughout. 8174 is the most the work area takes, so the case from 8100 to 8300
        // falls on both sides of it.
        int min_words, max_words;
        unsigned zeros, run;
        bool few;
        int damage;
    } cases[] = {
        {"dense", 6, 1500, 0, 1, false, 0},
        {"zeros alone and in pairs", 6, 1500, 3, 2, false, 0},
        {"runs of every length", 6, 1500, 4, 9, false, 0},
        {"mostly zeros", 1, 3000, 1, 40, false, 0},
        {"short rays", 1, 12, 2, 4, false, 0},
        {"one-byte words", 6, 900, 5, 3, true, 0},
        {"long rays", 2000, 8174, 6, 5, false, 0},
        {"past the work area", 8100, 8300, 20, 3, false, 0},
        {"literal cut in two", 6, 600, 5, 4, false, 1},
        {"run of two", 6, 600, 5, 4, false, 2},
        {"run split in two", 6, 600, 3, 12, false, 3},
        {"empty group", 6, 600, 5, 4, false, 4},
        {"three zeros in a literal group", 6, 600, 4, 3, false, 5},
        {"zeros of a run in a literal group", 6, 600, 5, 30, false, 5},
    };
    for (const Case& c : cases) {
        for (int o = 0; o < 2; ++o) {
            const char order = o == 0 ? kHost : kOther;
            std::vector<std::uint16_t> words;
            for (int r = 0; r < 3 * kSlots; ++r) {
                const int kind = r % 3; // extended, 8-bit, 16-bit
                const int length =
                    c.min_words +
                    static_cast<int>(rng() % static_cast<unsigned>(c.max_words - c.min_words + 1));
                const bool empty = rng() % 7 == 0;
                std::vector<std::uint16_t> w = ray_words(empty       ? 0
                                                         : kind == 0 ? 33
                                                                     : length,
                                                         c.zeros, c.run, c.few);
                // Extended headers keep the coder's own code, and of the other rays about one in
                // three gets the damage, so carried and recoded rays stand side by side in a
                // sweep.
                const auto code = code_of(w, kind == 0 || rng() % 3 != 0 ? 0 : c.damage);
                words.insert(words.end(), code.begin(), code.end());
            }
            // A data record holds at least 2952 words, the later ones 3066. With N words, N / 3000
            // + 2 data records are therefore enough, so no words are dropped by with_rays.
            const Bytes src = with_rays(o == 0 ? host : other, words, order, 2 + words.size() / 3000 + 2);
            Bytes plain(src.size(), 0x5A), carried(src.size(), 0x5A);
            // The switch is a global of the library: off for the reference run, then on again, and
            // on is how it is left for the tests that follow. Both runs get their own copy of src,
            // so the first cannot influence the second.
            zarn::misc::vcv::g_raw_carry = false;
            const std::uint32_t expected =
                vcv_product(Bytes(src).data(), plain.data(), 0, o == 0 ? 0x222 : 0);
            zarn::misc::vcv::g_raw_carry = true;
            const std::uint32_t got = vcv_product(Bytes(src).data(), carried.data(), 0, o == 0 ? 0x222 : 0);
            EXPECT_EQ(got, expected) << c.what << " " << o;
            // Looks for the first byte that differs and stops at src.size() when there is none. A
            // failure then reports one position instead of printing two whole products.
            std::size_t first = 0;
            while (first < src.size() && plain[first] == carried[first]) ++first;
            EXPECT_EQ(first, src.size())
                << c.what << ", " << (o == 0 ? "host" : "other") << " order: first byte apart " << first;
        }
    }
}

} // namespace
