// Clearing, filling rectangles and the window, and flipping rows.
#include <climits>
#include <cstdint>
#include <numeric>
#include <vector>

#include "qor_files.h"
#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;

// Colour the fill tests paint with. It is not 0, the value a cleared pixel is checked against
// below, so painted and cleared pixels cannot be confused.
constexpr std::uint32_t kInk = 0x11223344;

// One case: the rectangle passed in and the part expected after clipping. In the second case x -5
// with width 10 covers columns -5 to 4, so 0 to 4 remain. The last two cases use extreme
// coordinates, where x + w computed in int can overflow or stay negative.
struct Rect {
    int x, y, w, h;
    int left, right, bottom, top; // painted columns and rows, inclusive; left > right: none
};

TEST(WindowFills, RectanglesAreClippedToTheWindow) {
    Screen s(20, 10);
    VscreenSetForeground(s.unit(), kInk);
    const Rect cases[] = {
        {2, 3, 4, 2, 2, 5, 3, 4},
        {-5, 0, 10, 1, 0, 4, 0, 0},
        {-20, 0, 10, 1, 1, 0, 0, 0},
        {15, 8, 100, 100, 15, 19, 8, 9},
        {0, -3, 1, 5, 0, 0, 0, 1},
        {3, 3, 0, 4, 1, 0, 0, 0},
        {3, 3, 4, -1, 1, 0, 0, 0},
        {20, 0, 5, 5, 1, 0, 0, 0},
        {-30, -30, 100, 100, 0, 19, 0, 9},
        {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, 1, 0, 0, 0},
        {INT_MIN, 0, INT_MAX, 1, 1, 0, 0, 0},
    };
    for (const Rect& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h);
        // Wipes the previous case's pixels, which would otherwise be counted in this one.
        vscreen_clear_window(s.unit());
        vscreen_fill_rectangle(s.unit(), c.x, c.y, c.w, c.h);
        std::vector<std::pair<int, int>> want;
        for (int y = c.bottom; y <= c.top && c.left <= c.right; ++y) {
            for (int x = c.left; x <= c.right; ++x) want.emplace_back(x, y);
        }
        // The comparison depends on order: positions run from the bottom row up, left to right
        // within a row.
        EXPECT_EQ(s.painted(kInk), want);
    }
}

TEST(WindowFills, WholeWindowAndClear) {
    Screen s(7, 5);
    VscreenSetForeground(s.unit(), kInk);
    EXPECT_EQ(VscreenGetForeground(s.unit()), kInk);
    vscreen_fill_window(s.unit());
    EXPECT_EQ(s.painted(kInk).size(), 35u);
    vscreen_clear_window(s.unit());
    EXPECT_EQ(s.painted(0).size(), 35u);
}

TEST(WindowFills, FlipExchangesRows) {
    for (const int height : {1, 2, 5, 6}) {
        SCOPED_TRACE(height);
        Screen s(3, height);
        // Numbers the pixels from 1 so that each is distinct and a misplaced one shows. With
        // height 5 the middle row must stay where it is.
        std::iota(s.info().pixels, s.info().pixels + 3 * height, 1u);
        const std::vector<std::uint32_t> before(s.info().pixels, s.info().pixels + 3 * height);
        vscreen_flip_window(s.unit());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < 3; ++x)
                ASSERT_EQ(s.at(x, y), before[(height - 1 - y) * 3 + x]) << x << "," << y;
        }
        // A second flip must restore the original picture.
        vscreen_flip_window(s.unit());
        EXPECT_EQ(std::vector<std::uint32_t>(s.info().pixels, s.info().pixels + 3 * height), before);
    }
}

TEST(WindowFills, FlipWithoutARowBufferChangesNothing) {
    Screen s(2, 2);
    std::iota(s.info().pixels, s.info().pixels + 4, 1u);
    std::vector<void*> taken;
    // Takes one-byte blocks until the allocator refuses, leaving the flip no room for its row
    // buffer.
    for (void* b = nullptr; qor_malloc(1, &b) == MESSAGE_SUCCESS;) taken.push_back(b);
    Messages messages;
    vscreen_flip_window(s.unit());
    // Released before the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the allocator exhausted for later tests.
    for (void* b : taken) qor_free(b);
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].code & ~MESSAGE_SLOT_MASK, 0x6b005fu);
    EXPECT_EQ(messages.entries()[0].text, "Could not qor_malloc() private memory <vscreen_flip_window()>");
    EXPECT_EQ(std::vector<std::uint32_t>(s.info().pixels, s.info().pixels + 4),
              (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

// No Screen is created here, and each of the four calls must report exactly one kNoUnit message.
TEST(WindowFills, InvalidUnitChangesNothing) {
    Messages messages;
    vscreen_clear_window(1);
    vscreen_fill_rectangle(1, 0, 0, 1, 1);
    vscreen_fill_window(11);
    vscreen_flip_window(0);
    EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>(4, vstest::kNoUnit));
}

} // namespace
