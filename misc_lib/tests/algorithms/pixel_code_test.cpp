// The bit-plane code of 4-bit rows: the worked examples, and random rows
// decoded by a Python reader written from the byte format alone.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../algorithm_support.hpp"
#include "data_maps.h"
#include "zarn/test/support.hpp"

namespace {

using misc_test::numbers;
using misc_test::py_list;

// Checks the bit-plane code of 4-bit rows in two ways: against bytes worked out by hand, and by
// decoding random rows. The helper packs one-byte pixels into nibbles, even pixels low and odd
// pixels high, so pixels {3, 9} become 0x93, and then trims the output to the length reported by
// compress_pixels. Pixel values must stay below 16, or a low nibble would spill into its
// neighbour. The random test collects rows and codes first, then decodes them in a single Python
// run and compares line by line.
std::vector<std::uint8_t> code_of(const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> row((pixels.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        row[i / 2] |= static_cast<std::uint8_t>(pixels[i] << (i % 2 * 4));
    const auto npix = static_cast<std::int16_t>(pixels.size());
    // Room for four planes and a spare tail: 16 pixels give 4 * (2 + 2) + 8 = 24 bytes.
    std::vector<std::uint8_t> out(4 * (2 + (pixels.size() + 7) / 8) + 8, 0xEE);
    std::int16_t len = -1;
    compress_pixels(row.data(), npix, out.data(), &len);
    EXPECT_GE(len, 1);
    out.resize(static_cast<std::size_t>(len));
    return out;
}

using Bytes = std::vector<std::uint8_t>;

TEST(PixelCode, WorkedExamples) {
    EXPECT_EQ(code_of(Bytes(16, 5)), Bytes{0x75});
    EXPECT_EQ(code_of(Bytes(16, 0)), Bytes{0x70});
    EXPECT_EQ(code_of(Bytes{7}), Bytes{0x70}) << "below two pixels the row is empty";
    EXPECT_EQ(code_of(Bytes{3, 3, 3, 3, 9}), Bytes{0x73}) << "an odd last pixel is left out";
    Bytes alternate;
    for (int i = 0; i < 16; ++i) alternate.push_back(static_cast<std::uint8_t>(i % 2 + 1));
    // Even pixels hold 1, so plane 1 is 0x55; odd pixels hold 2, so plane 2 is 0xAA. The first
    // header is 0x40 + 0x20 + 1, the second 0x80 + 0x20 + 2.
    EXPECT_EQ(code_of(alternate), (Bytes{0x61, 0x55, 0x55, 0xA2, 0xAA, 0xAA}));
    Bytes threes(16, 3);
    threes[0] = 0;
    EXPECT_EQ(code_of(threes), (Bytes{0x63, 0xFE, 0xFF})) << "one 0xFF byte is not more than one flag byte";
    // 1 and 2 more frequent than 3: the basis is 1 and 2, and 3 sets both planes.
    Bytes mixed = {1, 1, 1, 2, 2, 2, 3, 0};
    // Plane 1 has pixels 0, 1, 2 and 6 (0x47), plane 2 has pixels 3 to 6 (0x78). Pixel 6 is in
    // both, and 1 ^ 2 gives 3.
    EXPECT_EQ(code_of(mixed), (Bytes{0x61, 0x47, 0xA2, 0x78}));
}

TEST(PixelCode, CodingsOfEachPlane) {
    // 64 pixels of 4 over 0: full bytes of 0 and one odd one, sparse on 0x00.
    Bytes sparse(64, 0);
    sparse[20] = 4;
    // Pixel 20 is bit 4 of bitmap byte 2, hence flag bit 2 (0x04) followed by the byte 0x10.
    EXPECT_EQ(code_of(sparse), (Bytes{0x44, 0x04, 0x10}));
    // The opposite: sparse on 0xFF.
    Bytes holes(64, 4);
    holes[20] = 0;
    EXPECT_EQ(code_of(holes), (Bytes{0x54, 0x04, 0xEF}));
    // A short last byte counts as 0xFF with its valid bits set (44 pixels:
    // 4 of them in the last byte).
    Bytes partial(44, 4);
    partial[0] = 0;
    EXPECT_EQ(code_of(partial), (Bytes{0x54, 0x01, 0xFE}));
}

TEST(PixelCode, RandomRowsThroughAnIndependentReader) {
    std::mt19937 gen(31);
    std::vector<Bytes> rows;
    std::vector<Bytes> codes;
    for (int round = 0; round < 60; ++round) {
        // The count is even, 2 to 400, because an odd last pixel is left out of the code and would
        // not decode back.
        const int npix = 2 * std::uniform_int_distribution<int>(1, 200)(gen);
        const int distinct = std::uniform_int_distribution<int>(1, 16)(gen);
        std::vector<std::uint8_t> palette;
        for (int i = 0; i < distinct; ++i) palette.push_back(static_cast<std::uint8_t>(gen() % 16));
        // The falling weights let a few palette entries dominate; the palette can repeat a value,
        // so distinct is only an upper limit.
        std::discrete_distribution<int> pick({30, 10, 5, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
        Bytes pixels;
        for (int i = 0; i < npix; ++i)
            pixels.push_back(palette[static_cast<std::size_t>(pick(gen) % distinct)]);
        if (round % 7 == 0) {
            for (int i = 0; i < npix / 2; ++i)
                pixels[static_cast<std::size_t>(i)] = 0; // long background runs
        }
        rows.push_back(pixels);
        codes.push_back(code_of(pixels));
    }
    // The reader XORs the value of each plane into the pixels its bitmap selects. Flagged bytes
    // are stored, the others take the fill byte of the coding.
    std::string script = R"(
def decode(code, npix):
    if len(code) == 1 and code[0] & 0xF0 == 0x70:
        return [code[0] & 0x0F] * npix
    pix = [0] * npix
    bm = (npix - 1) // 8 + 1
    fm = (bm - 1) // 8 + 1
    i = 0
    first = True
    while i < len(code):
        h = code[i]; i += 1
        assert (h & 0xC0) == (0x40 if first else 0x80), 'header bits'
        first = False
        value, coding = h & 0x0F, h & 0x30
        if coding == 0x30:
            bitmap = [0xFF] * bm
        elif coding == 0x20:
            bitmap = code[i:i + bm]; i += bm
        else:
            flags = code[i:i + fm]; i += fm
            bitmap = []
            for j in range(bm):
                if flags[j // 8] >> (j % 8) & 1:
                    bitmap.append(code[i]); i += 1
                else:
                    bitmap.append(0xFF if coding == 0x10 else 0)
        for k in range(npix):
            if bitmap[k // 8] >> (k % 8) & 1: pix[k] ^= value
    return pix
)";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        script += "print(' '.join(map(str, decode(" + py_list(codes[i]) + ", " +
                  std::to_string(rows[i].size()) + "))))\n";
    }
    const auto lines = zarn::test::python_lines(script);
    ASSERT_EQ(lines.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(numbers(lines[i]), std::vector<long long>(rows[i].begin(), rows[i].end())) << "row " << i;
        // Limit of four planes, each a header and a raw bitmap: 400 pixels allow 4 * (1 + 50) =
        // 204 bytes.
        EXPECT_LE(codes[i].size(), 4 * (1 + (rows[i].size() - 1) / 8 + 1)) << "row " << i;
    }
}

} // namespace
