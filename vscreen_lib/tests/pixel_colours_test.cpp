// Channel shifts of visuals, pixels from colours and back, darkening, and
// class codes kept in the top byte.
#include <array>
#include <cstdint>

#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;

XVisualInfo visual(int depth, unsigned long r, unsigned long g, unsigned long b) {
    XVisualInfo v{};
    v.depth = depth;
    v.c_class = TrueColor;
    v.red_mask = r;
    v.green_mask = g;
    v.blue_mask = b;
    return v;
}

struct ShiftCase {
    int depth;
    unsigned long r, g, b;
    int rs, gs, bs;
};

TEST(PixelColours, ShiftOfEachMaskWithinTheDepth) {
    const ShiftCase cases[] = {
        {24, 0xFF0000, 0xFF00, 0xFF, 16, 8, 0},
        {16, 0xF800, 0x07E0, 0x001F, 8, 3, -3},
        {15, 0x7C00, 0x03E0, 0x001F, 7, 2, -3},
        {24, 0xFF, 0xFF00, 0xFF0000, 0, 8, 16}, // BGR order
        {32, 0xFF000000, 0xFF0000, 0xFF00, 24, 16, 8},
        // A mask without a bit inside the depth gets depth - 8.
        {8, 0xFF0000, 0xE0, 0x1F00, 0, 0, 0},
        {16, 0, 0xF0000, 0x3, 8, 8, -6},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << " masks " << std::hex << c.r << " " << c.g << " " << c.b);
        const XVisualInfo v = visual(c.depth, c.r, c.g, c.b);
        int rs = 99, gs = 99, bs = 99;
        VscreenPrivateComputePixelShifts(&v, &rs, &gs, &bs);
        EXPECT_EQ(rs, c.rs);
        EXPECT_EQ(gs, c.gs);
        EXPECT_EQ(bs, c.bs);
    }
}

TEST(PixelColours, DefaultVisualRoundTrip) {
    Screen s(1, 1);
    const unsigned char rgb[3] = {1, 2, 3};
    const std::uint32_t p = VscreenPixelFromColor(s.unit(), rgb, 7);
    EXPECT_EQ(p, 0x07010203u);
    unsigned char back[4] = {};
    EXPECT_EQ(VscreenColorFromPixel(s.unit(), back, p), 7u);
    EXPECT_EQ(std::to_array(back), (std::array<unsigned char, 4>{1, 2, 3, 7}));
    // Only the low 8 bits of the class code count.
    EXPECT_EQ(VscreenPixelFromColor(s.unit(), rgb, 0x107) >> 24, 7u);
}

TEST(PixelColours, SixteenBitVisual) {
    Screen s(1, 1);
    const XVisualInfo v = visual(16, 0xF800, 0x07E0, 0x001F);
    VscreenSetVisualInfo(s.unit(), &v);
    const unsigned char white[3] = {255, 255, 255};
    EXPECT_EQ(VscreenPixelFromColor(s.unit(), white, 0), 0xFFFFu);
    EXPECT_EQ(VscreenPixelFromColorInfo(white, 0, &v), 0xFFFFu);
    unsigned char back[4] = {};
    EXPECT_EQ(VscreenColorFromPixel(s.unit(), back, 0xFFFF), 0u);
    EXPECT_EQ(std::to_array(back), (std::array<unsigned char, 4>{0xF8, 0xFC, 0xF8, 0}));
    // The array form: 4 bytes a colour, one class code for all.
    const unsigned char colours[8] = {255, 0, 0, 99, 0, 0, 255, 99};
    std::uint32_t pixels[2] = {};
    VscreenPixelsFromColorInfo(pixels, colours, 20, &v, 2);
    EXPECT_EQ(pixels[0], 0x1400F800u);
    EXPECT_EQ(pixels[1], 0x1400001Fu);
}

TEST(PixelColours, Darkening) {
    const XVisualInfo rgb888 = visual(24, 0xFF0000, 0xFF00, 0xFF);
    EXPECT_EQ(VscreenPrivateDarkenPixel(0x07FF8040u, &rgb888), 0x07B35A2Du); // 179, 90, 45
    const unsigned char in[4] = {255, 128, 64, 77};
    unsigned char out[4] = {1, 1, 1, 1};
    VscreenDarkenColor(out, in);
    EXPECT_EQ(std::to_array(out), (std::array<unsigned char, 4>{179, 90, 45, 0}));
    // Each channel is scaled under its own mask: 5-bit red 31 becomes 21,
    // not what the bits below the mask would give.
    const XVisualInfo rgb565 = visual(16, 0xF800, 0x07E0, 0x001F);
    EXPECT_EQ(VscreenPrivateDarkenPixel(0xFF00FFFFu, &rgb565), 0xFF00A800u | (44u << 5) | 21u);
}

TEST(PixelColours, InvalidUnitGivesZeroAndStoresNothing) {
    Messages messages;
    const unsigned char rgb[3] = {9, 9, 9};
    EXPECT_EQ(VscreenPixelFromColor(1, rgb, 3), 0u);
    unsigned char out[4] = {5, 5, 5, 5};
    EXPECT_EQ(VscreenColorFromPixel(11, out, 0xFFFFFFFF), 0u);
    EXPECT_EQ(std::to_array(out), (std::array<unsigned char, 4>{5, 5, 5, 5}));
    EXPECT_EQ(messages.codes(), (std::vector<std::uint32_t>{vstest::kNoUnit, vstest::kNoUnit}));
}

} // namespace
