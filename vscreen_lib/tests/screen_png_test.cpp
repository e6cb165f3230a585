// The PNG support: what a test draws is saved upright and read back.
#include <cstdint>
#include <stdexcept>

#include "screen_png.hpp"
#include "test_env.hpp"

namespace {

using vstest::Screen;

// Screen rows count from the bottom and the file's rows from the top, so saving flips the picture.
// p.at takes screen coordinates, while p.rgb is in file order: p.rgb[1] is the green of the top
// left pixel.
TEST(ScreenPng, SavesUprightAndReadsBack) {
    Screen s(40, 30);
    VscreenSetForeground(s.unit(), 0x00FF0000);
    // This covers rows 0 to 4, so (39, 4) is red and (39, 5) is still black.
    vscreen_fill_rectangle(s.unit(), 0, 0, 40, 5); // the bottom rows: red
    VscreenSetForeground(s.unit(), 0x070000FF);
    vscreen_set_font(s.unit(), 0);
    VscreenDrawString(s.unit(), 2, 10, "Hi");
    VscreenSetForeground(s.unit(), 0x0900FF00);
    vscreen_draw_line(s.unit(), 0, 29, 39, 29); // the top row: green
    const std::string path = vstest::sandbox_dir() + "screen.png";
    vscreen_test::save_png(s.unit(), path);

    const vscreen_test::Picture p = vscreen_test::load_png(path);
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 30);
    // The file's first row is the screen's top row.
    EXPECT_EQ(p.rgb[0], 0);
    EXPECT_EQ(p.rgb[1], 255);
    EXPECT_EQ(p.at(5, 29), (std::array<unsigned char, 3>{0, 255, 0}));
    EXPECT_EQ(p.at(5, 0), (std::array<unsigned char, 3>{255, 0, 0}));
    EXPECT_EQ(p.at(39, 4), (std::array<unsigned char, 3>{255, 0, 0}));
    EXPECT_EQ(p.at(39, 5), (std::array<unsigned char, 3>{0, 0, 0}));
    int blue = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) blue += p.at(x, y) == std::array<unsigned char, 3>{0, 0, 255};
    }
    // The class byte 7 is part of the screen's pixel but not of the picture's colour, so the two
    // counts use different keys for the same text.
    EXPECT_EQ(static_cast<std::size_t>(blue), s.painted(0x070000FF).size());
    // Without this, the equality above would also hold if no text had been drawn at all.
    EXPECT_GT(blue, 10);
}

// Saving fails for a unit without a screen and for a missing directory, loading for a missing file
// and for one that is not a PNG.
TEST(ScreenPng, Failures) {
    zarn::test::Messages messages;
    EXPECT_THROW(vscreen_test::save_png(1, vstest::sandbox_dir() + "none.png"), std::runtime_error);
    Screen s(2, 2);
    EXPECT_THROW(vscreen_test::save_png(s.unit(), vstest::sandbox_dir() + "no/such/dir.png"),
                 std::runtime_error);
    EXPECT_THROW(vscreen_test::load_png(vstest::sandbox_dir() + "missing.png"), std::runtime_error);
    zarn::test::write_file(vstest::sandbox_dir() + "bad.png", "not a picture");
    EXPECT_THROW(vscreen_test::load_png(vstest::sandbox_dir() + "bad.png"), std::runtime_error);
}

} // namespace
