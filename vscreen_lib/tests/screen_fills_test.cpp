// Fills of a whole screen from data, their resampled forms, and taking a
// screen out as RGB, RGBA and class-code pictures.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;

using Block = std::unique_ptr<unsigned char, decltype(&std::free)>;

// The pixels of row y.
std::vector<std::uint32_t> row(const Screen& s, int y) {
    // Row 0 is the start of the buffer and rows follow without a gap, so row y spans [y * width,
    // (y + 1) * width). The values are copied, so a later fill does not change a row already
    // taken. y is not checked.
    const vscreen_info& i = s.info();
    return {i.pixels + y * i.width, i.pixels + (y + 1) * i.width};
}

// Each palette entry takes four bytes, so index 5 starts at byte 20. Its 10, 20, 30 become
// 0x0A141E under class 251 (0xFB), and the fourth byte, 40, must not show up in the pixel. Index 0
// has an all-zero entry and still gets the class.
TEST(ScreenFills, PseudoColourThroughThePaletteWithClass251) {
    Screen s(3, 2);
    std::array<unsigned char, 1024> palette{};
    palette[4 * 5] = 10, palette[4 * 5 + 1] = 20, palette[4 * 5 + 2] = 30, palette[4 * 5 + 3] = 40;
    palette[4 * 255] = 255, palette[4 * 255 + 1] = 255, palette[4 * 255 + 2] = 255;
    const unsigned char indexes[6] = {5, 0, 255, 255, 5, 0};
    VscreenFillImageWithPseudoColor8(s.unit(), indexes, palette.data());
    EXPECT_EQ(row(s, 0), (std::vector<std::uint32_t>{0xFB0A141Eu, 0xFB000000u, 0xFBFFFFFFu}));
    EXPECT_EQ(row(s, 1), (std::vector<std::uint32_t>{0xFBFFFFFFu, 0xFB0A141Eu, 0xFB000000u}));
    // Through the screen's visual.
    XVisualInfo v = s.info().visual;
    // White now fills the three masks: 0xF800 + 0x07E0 + 0x001F = 0xFFFF. The class stays in the
    // top byte, outside the masks.
    v.depth = 16, v.red_mask = 0xF800, v.green_mask = 0x07E0, v.blue_mask = 0x001F;
    VscreenSetVisualInfo(s.unit(), &v);
    VscreenFillImageWithPseudoColor8(s.unit(), indexes, palette.data());
    EXPECT_EQ(s.at(2, 0), 0xFB00FFFFu);
}

// Values go into the pixel as they are, with no palette and no class. 0x80, 0xFF and 0x8000 have
// their highest bit set, so a sign extension on the way to 32 bits would show as ones in the upper
// bytes.
TEST(ScreenFills, DataValuesWithClassZero) {
    Screen s(2, 2);
    const unsigned char bytes[4] = {0, 1, 0x80, 0xFF};
    VscreenFillImageWithData8(s.unit(), bytes);
    EXPECT_EQ(row(s, 1), (std::vector<std::uint32_t>{0x80, 0xFF}));
    const std::uint16_t words[4] = {0xFFFF, 2, 3, 0x8000};
    VscreenFillImageWithData16(s.unit(), words);
    EXPECT_EQ(row(s, 0), (std::vector<std::uint32_t>{0xFFFF, 2}));
    EXPECT_EQ(s.at(1, 1), 0x8000u);
}

// A source whose value is its column + 100 * its row.
std::vector<std::uint16_t> numbered(int w, int h) {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // The value names its source pixel only while the width is at most 100; beyond that,
        // column 100 of row 0 would equal column 0 of row 1.
        for (int x = 0; x < w; ++x) v[y * w + x] = static_cast<std::uint16_t>(x + 100 * y);
    }
    return v;
}

// columns needs dst_w entries and rows dst_h, because the test indexes them by destination pixel
// without a bounds check.
struct RatioCase {
    int src_w, src_h, dst_w, dst_h;
    std::vector<std::uint32_t> columns; // sampled source columns of row 0
    std::vector<std::uint32_t> rows;    // sampled source rows of column 0
};

// The expected pixel is columns[x] + 100 * rows[y]: for 4 x 3 into 6 x 2, pixel (5, 1) takes
// column 3 of row 2, which is 203. The lists are the reference, not a formula: truncated pixel
// centres would give rows {0, 2} in that case, where {1, 2} is expected.
TEST(ScreenFills, ResamplingPicksTheListedColumnsAndRows) {
    const RatioCase cases[] = {
        {10, 1, 5, 1, {1, 3, 5, 7, 9}, {0}}, {5, 1, 10, 1, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, {0}},
        {10, 1, 4, 1, {1, 3, 6, 8}, {0}},    {4, 3, 6, 2, {0, 1, 1, 2, 3, 3}, {1, 2}},
        {1, 1, 3, 3, {0, 0, 0}, {0, 0, 0}},  {3, 7, 3, 7, {0, 1, 2}, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const RatioCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.src_w << "x" << c.src_h << " into " << c.dst_w << "x" << c.dst_h);
        Screen s(c.dst_w, c.dst_h);
        const auto src16 = numbered(c.src_w, c.src_h);
        std::vector<unsigned char> src8(src16.size());
        // The 8-bit source keeps the low byte, hence the & 0xFF in the check below. In the 3 x 7
        // case the last pixel is 602, stored as 90.
        for (std::size_t i = 0; i < src8.size(); ++i) src8[i] = static_cast<unsigned char>(src16[i]);
        for (const bool wide : {false, true}) {
            // Both widths share one screen, so without this the 16-bit pass could succeed on
            // pixels left by the 8-bit pass.
            vscreen_clear_window(s.unit());
            if (wide) {
                VscreenFillImageWithDataRatio16(s.unit(), src16.data(), c.src_w, c.src_h, c.dst_w, c.dst_h);
            } else {
                VscreenFillImageWithDataRatio8(s.unit(), src8.data(), c.src_w, c.src_h, c.dst_w, c.dst_h);
            }
            for (int y = 0; y < c.dst_h; ++y) {
                for (int x = 0; x < c.dst_w; ++x) {
                    const std::uint32_t want = c.columns[x] + 100 * c.rows[y];
                    ASSERT_EQ(s.at(x, y), wide ? want : want & 0xFF) << "at " << x << "," << y;
                }
            }
        }
    }
}

// There are two kinds of refusal: a target side above 5000 raises kBadRepeat, while a zero or
// negative side returns silently. A new screen is all zero, so 16 zero pixels mean that nothing
// was written.
TEST(ScreenFills, ResamplingRefusesWithoutWriting) {
    Screen s(4, 4);
    const auto src = numbered(2, 2);
    struct Bad {
        int sw, sh, dw, dh;
        bool raised;
    };
    // Only one side is wrong in each case, so every check has to work without help from another.
    for (const Bad b : {Bad{2, 2, 5001, 2, true}, Bad{2, 2, 2, 5001, true}, Bad{0, 2, 2, 2, false},
                        Bad{2, -1, 2, 2, false}, Bad{2, 2, 0, 2, false}, Bad{2, 2, 2, -3, false}}) {
        SCOPED_TRACE(testing::Message() << b.sw << " " << b.sh << " " << b.dw << " " << b.dh);
        Messages messages;
        VscreenFillImageWithDataRatio16(s.unit(), src.data(), b.sw, b.sh, b.dw, b.dh);
        EXPECT_EQ(s.painted(0).size(), 16u);
        EXPECT_EQ(messages.codes(),
                  b.raised ? std::vector<std::uint32_t>{vstest::kBadRepeat} : std::vector<std::uint32_t>{});
    }
}

// The picture has 48 pixels and the screen 6. Source and target sizes are equal, so pixels map one
// to one, and row 1 must start at 100: stepping through the source by the screen's width would
// give 3 instead.
TEST(ScreenFills, ResamplingIsCutToTheScreen) {
    // A lent buffer with guard pixels after the screen's 3 x 2.
    std::vector<std::uint32_t> buffer(6 + 20, 0xDEADBEEF);
    // The screen draws straight into the buffer, which is why the guards can reveal an overrun.
    // The buffer is declared first so that it outlives the screen.
    Screen s(buffer.data(), 3, 2);
    const auto src = numbered(8, 6);
    VscreenFillImageWithDataRatio16(s.unit(), src.data(), 8, 6, 8, 6);
    EXPECT_EQ(row(s, 0), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(row(s, 1), (std::vector<std::uint32_t>{100, 101, 102}));
    for (std::size_t i = 6; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xDEADBEEFu) << i;
}

// Bytes come out as red, green, blue whatever the machine's byte order: 0x0E112233 gives 0x11,
// 0x22, 0x33, and its top byte, 14, goes to the class picture.
TEST(ScreenFills, ExtractionInMemoryOrder) {
    Screen s(3, 1);
    s.at(0, 0) = 0x0E112233; // class 14
    s.at(1, 0) = 0x13445566; // class 19
    s.at(2, 0) = 0x14778899; // class 20
    // The caller owns the extracted block and releases it with free, so Block carries that
    // deleter.
    const Block rgb(VscreenExtractPic24Image(s.unit()), &std::free);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(std::vector<unsigned char>(rgb.get(), rgb.get() + 9),
              (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}));
    const Block aux(VscreenExtractAux8Image(s.unit()), &std::free);
    ASSERT_TRUE(aux);
    EXPECT_EQ(std::vector<unsigned char>(aux.get(), aux.get() + 3), (std::vector<unsigned char>{14, 19, 20}));

    struct Pic32Case {
        int replace;
        std::vector<unsigned char> want;
    };
    // The replacement 0xA1B2C3D4 is laid down from its low byte up, so red is 0xD4 and the fourth
    // byte 0xA1. Classes 14 and 19 take it and class 20 keeps its colour with 255. Only the low
    // byte of replace counts, so 0x100 acts like 0.
    const Pic32Case cases[] = {
        {0, {0x11, 0x22, 0x33, 255, 0x44, 0x55, 0x66, 255, 0x77, 0x88, 0x99, 255}},
        {1, {0xD4, 0xC3, 0xB2, 0xA1, 0xD4, 0xC3, 0xB2, 0xA1, 0x77, 0x88, 0x99, 255}},
        {0x100, {0x11, 0x22, 0x33, 255, 0x44, 0x55, 0x66, 255, 0x77, 0x88, 0x99, 255}}, // low byte 0
    };
    for (const Pic32Case& c : cases) {
        SCOPED_TRACE(c.replace);
        const Block rgba(VscreenExtractPic32Image(s.unit(), c.replace, 0xA1B2C3D4u), &std::free);
        ASSERT_TRUE(rgba);
        EXPECT_EQ(std::vector<unsigned char>(rgba.get(), rgba.get() + 12), c.want);
    }
}

// The list holds both neighbours of each end of the replaced range, 13 and 14, 19 and 20, so a
// range that is off by one fails. Codes above 127 check that the class is handled as unsigned.
TEST(ScreenFills, ClassCodesTravelInTheTopByte) {
    Screen s(10, 1);
    const std::uint32_t classes[10] = {0, 11, 12, 13, 14, 19, 20, 251, 254, 255};
    const unsigned char rgb[3] = {1, 2, 3};
    for (int x = 0; x < 10; ++x) s.at(x, 0) = VscreenPixelFromColor(s.unit(), rgb, classes[x]);
    const Block aux(VscreenExtractAux8Image(s.unit()), &std::free);
    const Block rgba(VscreenExtractPic32Image(s.unit(), 1, 0x04090807u), &std::free);
    ASSERT_TRUE(aux && rgba);
    for (int x = 0; x < 10; ++x) {
        SCOPED_TRACE(classes[x]);
        EXPECT_EQ(aux.get()[x], classes[x]);
        const bool replaced = classes[x] >= 14 && classes[x] <= 19;
        const std::vector<unsigned char> want =
            replaced ? std::vector<unsigned char>{7, 8, 9, 4} : std::vector<unsigned char>{1, 2, 3, 255};
        EXPECT_EQ(std::vector<unsigned char>(rgba.get() + 4 * x, rgba.get() + 4 * x + 4), want);
    }
}

// Valid units run from 2 to 10, so 0, 1 and 11 lie just outside. Each call returns NULL and raises
// one message, which makes three.
TEST(ScreenFills, InvalidUnitExtractsNothing) {
    Messages messages;
    EXPECT_EQ(VscreenExtractPic24Image(1), nullptr);
    EXPECT_EQ(VscreenExtractPic32Image(0, 1, 0), nullptr);
    EXPECT_EQ(VscreenExtractAux8Image(11), nullptr);
    EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>(3, vstest::kNoUnit));
}

} // namespace
