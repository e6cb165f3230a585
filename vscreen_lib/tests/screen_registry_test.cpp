// The screen table: units, the order of the creation checks, owned and lent
// buffers, unit checks and pixel addresses.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "qor_files.h"
#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;

// Creates screens until the table is full; destroys them at the end.
class FullTable {
public:
    // Any status other than success ends the loop, so units_ holds what was issued, in order of
    // issue. Starting from an empty table that is nine units.
    FullTable() {
        for (;;) {
            int unit = 0;
            if (vscreen_create_image(0, nullptr, 2, 2, &unit) != MESSAGE_SUCCESS) break;
            units_.push_back(unit);
        }
    }
    // Later tests expect unit 2 to be free, so the places must be given back here.
    ~FullTable() {
        for (int u : units_) vscreen_destroy_image(u);
    }
    // A copy would destroy the same units a second time.
    FullTable(const FullTable&) = delete;
    FullTable& operator=(const FullTable&) = delete;
    const std::vector<int>& units() const { return units_; }

private:
    std::vector<int> units_;
};

// The expected numbers hold only while no other screen exists. A refused creation sets the unit to
// 0, which the starting value of -1 makes visible.
TEST(ScreenRegistry, IssuesUnitsTwoToTenLowestFirst) {
    FullTable full;
    EXPECT_EQ(full.units(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    int unit = -1;
    EXPECT_EQ(vscreen_create_image(0, nullptr, 2, 2, &unit), vstest::kTooMany);
    EXPECT_EQ(unit, 0);
    // Unit 5 is released before 3, yet 3 must come back first: the lowest free unit wins, not the
    // one free for longest.
    ASSERT_EQ(vscreen_destroy_image(5), MESSAGE_SUCCESS);
    ASSERT_EQ(vscreen_destroy_image(3), MESSAGE_SUCCESS);
    // The two new screens reuse numbers still listed in full, so its destructor releases them too.
    EXPECT_EQ(vscreen_create_image(0, nullptr, 2, 2, &unit), MESSAGE_SUCCESS);
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(vscreen_create_image(0, nullptr, 2, 2, &unit), MESSAGE_SUCCESS);
    EXPECT_EQ(unit, 5);
}

struct CreateCase {
    const char* what;
    std::uint32_t flag;
    int width, height;
    bool table_full;
    std::uint32_t status;
    bool no_buffer = false; // lends NULL instead of a buffer
};

// Cases with two faults fix the order of the checks: a bad size wins over a full table, and a full
// table wins over a bad flag. Changing that order changes which status callers see.
TEST(ScreenRegistry, ChecksSizeThenRoomThenFlag) {
    // Four pixels are enough because no case that succeeds lends this buffer to a screen. A new
    // case that does so needs width * height pixels.
    static std::uint32_t lent[4];
    const CreateCase cases[] = {
        {"largest", 0, 5000, 5000, false, MESSAGE_SUCCESS},
        {"width 0", 0, 0, 10, false, vstest::kBadSize},
        {"height 5001", 0, 10, 5001, false, vstest::kBadSize},
        {"negative width", 1, -1, 10, false, vstest::kBadSize},
        {"flag 2", 2, 10, 10, false, vstest::kBadFlag},
        {"flag 2 on a full table", 2, 10, 10, true, vstest::kTooMany},
        {"flag 2 with a bad size", 2, 5001, 10, false, vstest::kBadSize},
        {"bad size on a full table", 0, 0, 10, true, vstest::kBadSize},
        {"all bits of the flag", 0xFFFFFFFF, 10, 10, false, vstest::kBadFlag},
        {"lending no buffer", 1, 10, 10, false, MESSAGE_SUCCESS, true},
        {"lending no buffer with a bad size", 1, 10, 0, false, vstest::kBadSize, true},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Created for each case, so the table is emptied again before the next one runs.
        std::unique_ptr<FullTable> full;
        if (c.table_full) full = std::make_unique<FullTable>();
        Messages messages;
        int unit = -1;
        const std::uint32_t status =
            vscreen_create_image(c.flag, c.no_buffer ? nullptr : lent, c.width, c.height, &unit);
        EXPECT_EQ(status, c.status);
        // This has to come before the calls below, which raise a message of their own for the unit
        // created without a buffer.
        EXPECT_TRUE(messages.entries().empty()) << "returned codes are not raised";
        if (status == MESSAGE_SUCCESS) {
            EXPECT_EQ(unit, 2);
            // Without a buffer the unit names no screen.
            EXPECT_EQ(lvscreen_valid_unit(unit), c.no_buffer ? 0 : 1);
            EXPECT_EQ(vscreen_destroy_image(unit), MESSAGE_SUCCESS);
        } else {
            EXPECT_EQ(unit, 0);
        }
    }
}

TEST(ScreenRegistry, LendingNoBufferLeavesTheSlotFree) {
    int unit = -1;
    EXPECT_EQ(vscreen_create_image(1, nullptr, 4, 4, &unit), MESSAGE_SUCCESS);
    EXPECT_EQ(unit, 2);
    // Unit n lives at index n - 1, and a slot with NULL pixels counts as free.
    EXPECT_EQ(vsi_c[1].pixels, nullptr);
    // The slot stayed free: the next creation takes it.
    Screen next(4, 4);
    EXPECT_EQ(next.unit(), 2);
}

// Takes every free place of the base library's private-block registry.
class NoPrivateBlocks {
public:
    NoPrivateBlocks() {
        // One byte per block is enough, since it is the number of blocks that runs out, not the
        // memory.
        for (void* b = nullptr; qor_malloc(1, &b) == MESSAGE_SUCCESS;) blocks_.push_back(b);
    }
    ~NoPrivateBlocks() {
        for (void* b : blocks_) qor_free(b);
    }
    NoPrivateBlocks(const NoPrivateBlocks&) = delete;
    NoPrivateBlocks& operator=(const NoPrivateBlocks&) = delete;

private:
    std::vector<void*> blocks_;
};

TEST(ScreenRegistry, FailedAllocationLeavesTheSlotFree) {
    int unit = -1;
    {
        // The inner scope gives the blocks back before the next screen needs one for its own
        // pixels.
        NoPrivateBlocks none;
        EXPECT_EQ(vscreen_create_image(0, nullptr, 4, 4, &unit), 0x6b005fu); // the registry is full
    }
    // The unit names the slot it tried, which stayed free.
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(vsi_c[1].pixels, nullptr);
    EXPECT_EQ(vsi_c[1].byte_size, 0u);
    EXPECT_EQ(vsi_c[1].owned_blocks, 0);
    Screen next(4, 4);
    EXPECT_EQ(next.unit(), 2);
}

// Unequal sides make a swap of width and height visible. The size is in bytes: 7 * 3 pixels of 4
// bytes make 84.
TEST(ScreenRegistry, NewScreenState) {
    Screen s(7, 3);
    const vscreen_info& i = s.info();
    EXPECT_EQ(i.width, 7u);
    EXPECT_EQ(i.height, 3u);
    EXPECT_EQ(i.byte_size, 7u * 3u * 4u);
    EXPECT_NE(i.owned_blocks, 0);
    EXPECT_EQ(i.foreground, 0u);
    EXPECT_EQ(i.font, 0u);
    EXPECT_EQ(i.dashes, 0xFFFu);
    EXPECT_EQ(i.line_width, 1000);
    EXPECT_EQ(s.painted(0).size(), 21u);
    EXPECT_EQ(i.visual.visual, nullptr);
    EXPECT_EQ(i.visual.depth, 24);
    EXPECT_EQ(i.visual.c_class, TrueColor);
    EXPECT_EQ(i.visual.red_mask, 0xFF0000u);
    EXPECT_EQ(i.visual.green_mask, 0xFF00u);
    EXPECT_EQ(i.visual.blue_mask, 0xFFu);
    EXPECT_EQ(i.visual.bits_per_rgb, 8);
    EXPECT_EQ(i.visual.colormap_size, 0);
    // A shift moves an 8-bit colour to the top of its mask: the red mask ends at bit 23, and 23 -
    // 7 = 16.
    EXPECT_EQ(i.red_shift, 16);
    EXPECT_EQ(i.green_shift, 8);
    EXPECT_EQ(i.blue_shift, 0);
    int w = 0, h = 0;
    vscreen_get_size(s.unit(), &w, &h);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
}

// Creation must not clear a lent buffer. Every pixel starts with its own index in the low bits, so
// pixel (1, 2) of a screen 4 wide reads 2 * 4 + 1 = 9.
TEST(ScreenRegistry, LentBufferIsKeptAndLeftToTheCaller) {
    std::vector<std::uint32_t> buffer(12);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0xAB000000u + static_cast<std::uint32_t>(i);
    {
        Screen s(buffer.data(), 4, 3);
        EXPECT_EQ(s.info().pixels, buffer.data());
        // Zero marks the pixels as not owned by the screen; a screen that allocates its own has a
        // value other than 0 here.
        EXPECT_EQ(s.info().owned_blocks, 0);
        EXPECT_EQ(s.info().byte_size, 48u);
        EXPECT_EQ(s.at(1, 2), 0xAB000009u);
        s.at(0, 0) = 7;
    }
    // Destroyed: the buffer is still the caller's, contents as left.
    EXPECT_EQ(buffer[0], 7u);
    EXPECT_EQ(buffer[11], 0xAB00000Bu);
}

// A unit is invalid when it is out of range, when its screen was destroyed, or when it was created
// on a NULL buffer. Each call then raises kNoUnit and returns without effect.
TEST(ScreenRegistry, InvalidUnitsRaiseAndDoNothing) {
    int destroyed = 0;
    ASSERT_EQ(vscreen_create_image(0, nullptr, 2, 2, &destroyed), MESSAGE_SUCCESS);
    ASSERT_EQ(vscreen_destroy_image(destroyed), MESSAGE_SUCCESS);
    int unlent = 0; // created on a NULL lent buffer
    ASSERT_EQ(vscreen_create_image(1, nullptr, 2, 2, &unlent), MESSAGE_SUCCESS);
    for (const int unit : {0, 1, 11, -1, destroyed, unlent}) {
        SCOPED_TRACE(unit);
        Messages messages;
        EXPECT_EQ(lvscreen_valid_unit(unit), 0);
        EXPECT_EQ(vscreen_valid_unit(unit), nullptr);
        EXPECT_EQ(VscreenGetDataPointer(unit, 0, 0), nullptr);
        EXPECT_EQ(vscreen_get_pointer(unit, 0, 0), nullptr);
        // Odd starting values show that the outputs are left untouched, so callers must set them
        // beforehand.
        int w = -5, h = -6;
        vscreen_get_size(unit, &w, &h);
        EXPECT_EQ(w, -5);
        EXPECT_EQ(h, -6);
        // The status is success even here; the raised message is the only sign of the bad unit.
        EXPECT_EQ(vscreen_destroy_image(unit), MESSAGE_SUCCESS);
        // One message for each of the six calls above, so a call added there changes this count.
        EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>(6, vstest::kNoUnit));
        EXPECT_EQ(messages.entries().front().text,
                  "Attempt to use a unit number for a screen that has not been created");
    }
}

// The address is base + y * width + x, so (4, 3) is the last pixel, at offset 19. Outside the
// screen the two functions differ: VscreenGetDataPointer raises kOutside and returns the first
// pixel, while vscreen_get_pointer returns NULL silently.
TEST(ScreenRegistry, PixelAddresses) {
    Screen s(5, 4);
    Messages messages;
    std::uint32_t* base = s.info().pixels;
    EXPECT_EQ(VscreenGetDataPointer(s.unit(), 3, 2), base + 2 * 5 + 3);
    EXPECT_EQ(vscreen_get_pointer(s.unit(), 4, 3), base + 3 * 5 + 4);
    EXPECT_TRUE(messages.entries().empty());
    // Each point is one step beyond a different edge.
    const std::array<std::pair<int, int>, 4> outside = {{{5, 0}, {0, 4}, {-1, 0}, {0, -1}}};
    for (const auto& [x, y] : outside) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        messages.clear();
        EXPECT_EQ(VscreenGetDataPointer(s.unit(), x, y), base);
        EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>{vstest::kOutside});
        messages.clear();
        EXPECT_EQ(vscreen_get_pointer(s.unit(), x, y), nullptr);
        EXPECT_TRUE(messages.entries().empty());
    }
}

TEST(ScreenRegistry, VisualDescriptionAndShifts) {
    Screen a(2, 2), b(2, 2);
    XVisualInfo v{};
    v.depth = 16;
    v.c_class = TrueColor;
    v.red_mask = 0xF800;
    v.green_mask = 0x07E0;
    v.blue_mask = 0x001F;
    v.visualid = 33;
    v.bits_per_rgb = 6;
    VscreenSetVisualInfo(a.unit(), &v);
    // The shift is the mask's highest bit minus 7: 15 - 7 = 8 for red, 10 - 7 = 3 for green and 4
    // - 7 = -3 for blue. A negative value stands for a shift to the right, dropping the low three
    // bits.
    EXPECT_EQ(a.info().red_shift, 8);
    EXPECT_EQ(a.info().green_shift, 3);
    EXPECT_EQ(a.info().blue_shift, -3);
    // The target comes first and the source second. The shifts must travel with the masks, or
    // colours on b would land in the wrong bits.
    VscreenCopyVisualInfo(b.unit(), a.unit());
    XVisualInfo got{};
    VscreenGetVisualInfo(b.unit(), &got);
    EXPECT_EQ(got.visualid, 33u);
    EXPECT_EQ(got.depth, 16);
    EXPECT_EQ(got.bits_per_rgb, 6);
    EXPECT_EQ(b.info().blue_shift, -3);
    Messages messages;
    // With an invalid source the target keeps the description it had.
    VscreenCopyVisualInfo(b.unit(), 1);
    EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>{vstest::kNoUnit});
    EXPECT_EQ(b.info().visual.visualid, 33u);
}

} // namespace
