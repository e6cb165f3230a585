// Catchments drawn from a file header and heap built here: the flags, the
// far draw centre, the label pixel and untrusted counts and offsets.
#include <cmath>
#include <cstring>
#include <memory>

#include "../support/draw_test_env.hpp"

namespace {

// Draws one hand-built catchment record over a small radar map and checks single pixels of the
// result. CatchFile supplies the header, heap and icon inventory that both tests pass to
// draw_catch. The first test runs the flag values through identical scenes. The second varies the
// draw centre, calls DrawOneCatch directly on the record and then spoils the header's count and
// offset. Each drawing gets its own Screen, so no pixel carries over from one case to the next.
constexpr std::uint32_t kFill = 0x05FF0000, kLine = 0x0700FF00;

// One square catchment 40 km wide about the radar, closed, and the icon
// "catch.xbm" (a 3 x 3 block) in the inventory's icon directory.
struct CatchFile {
    std::unique_ptr<overlay_inventory> inventory = std::make_unique<overlay_inventory>();
    catch_file_header8 header{};
    std::vector<unsigned char> heap;

    // The argument moves only the file's draw centre; the outline and label stay about 47 N 8 E,
    // so a distant centre leaves the expected picture unchanged.
    explicit CatchFile(double centre_lat = 47) {
        std::memset(inventory.get(), 0, sizeof *inventory);
        icon_def& icon = inventory->icons.entries[0];
        std::strcpy(icon.name, "catch.xbm");
        icon.width = icon.height = 3;
        icon.bytes_per_row = 1;
        icon.x_hot = icon.y_hot = 1;
        icon.mask_offset = -1;
        // Three rows of one byte each, with the low three bits set, make the full 3 x 3 block.
        std::memset(inventory->icons.storage, 0x07, 3);
        header.draw_center = {centre_lat * dstest::kDeg, 8 * dstest::kDeg, 0};
        header.catch_count = 1;
        // Offsets count from 1, so 17 names heap byte 16, and 0 can never name a record.
        header.catch_offset[0] = 1 + 16; // after 16 bytes of another record's tail
        // The heap ends exactly after the fifth point. Its zero fill also ends the name, which is
        // copied below without a terminator.
        heap.assign(16 + sizeof(one_catch_header8) + 5 * sizeof(overlay_point8), 0);
        auto* c = reinterpret_cast<one_catch_header8*>(heap.data() + 16);
        std::memcpy(c->name, "Basin", 5);
        c->point_count = 5;
        c->label.lat = 47 * dstest::kDeg;
        c->label.lon = 8 * dstest::kDeg;
        c->size = 9;
        auto* p = reinterpret_cast<overlay_point8*>(c + 1);
        const double d = 20.0 / 6371 / dstest::kDeg; // about 20 km in degrees of latitude
        // Degrees of longitude shrink with the cosine of the latitude: d is about 0.180, so e is
        // about 0.264 for the same 20 km.
        const double e = d / std::cos(47 * dstest::kDeg);
        // The first corner is repeated as the fifth point to close the outline.
        const double corners[5][2] = {{-d, -e}, {-d, e}, {d, e}, {d, -e}, {-d, -e}};
        for (int i = 0; i < 5; ++i) {
            p[i].lat = (47 + corners[i][0]) * dstest::kDeg;
            p[i].lon = (8 + corners[i][1]) * dstest::kDeg;
        }
    }
};

const double kOrigin[2] = {0, 0}, kSize[2] = {200, 200};

// Both bounds are inclusive. Searching a box spares the tests from knowing the exact pixels of a
// glyph or line.
bool any_in(const dstest::Screen& s, std::uint32_t colour, int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (s.at(x, y) == colour) return true;
        }
    }
    return false;
}

TEST(Catchments, FlagsChooseOutlineFillAndLabel) {
    // 50 km to each side over 200 pixels gives 0.5 km a pixel.
    const auto m = dstest::aed_map(47, 8, 50, 50, 200);
    struct Case {
        unsigned flags;
        bool outline, fill, name, icon;
    };
    const Case cases[] = {
        {0x00, true, true, true, false},  {0x02, true, false, true, false}, {0x04, true, true, false, false},
        {0x08, true, true, true, true},   {0x0C, true, true, false, true},  {0x10, false, false, true, false},
        {0x18, false, false, true, true}, {0x20, true, true, true, false},
    };
    for (const Case& c : cases) {
        CatchFile file;
        dstest::Screen s(201, 201);
        zarn::test::Messages messages;
        // Set before the drawing because the 0x20 case below expects a line three pixels wide:
        // column 61 as well as column 60.
        vscreen_set_line_width(static_cast<int>(s.unit()), 3000);
        draw_catch(s.unit(), &file.header, file.heap.data(), &file.inventory->layers, kOrigin, kSize,
                   &m.projection, &m.region, c.flags, kFill, kLine);
        EXPECT_TRUE(messages.codes().empty());
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(s.at(0, 100), kLine); // the frame
        // The outline runs 20 km (40 pixels) about the radar at (100, 100).
        EXPECT_EQ(any_in(s, kLine, 58, 62, 80, 90), c.outline);
        EXPECT_EQ(s.at(70, 70) == kFill, c.fill);
        EXPECT_EQ(s.at(30, 30), 0u); // outside the outline
        // The box starts at column 104, right of the icon's columns 99 to 101, so icon pixels
        // cannot pass for the name.
        EXPECT_EQ(any_in(s, kLine, 104, 135, 90, 110), c.name);
        // The icon's bits (no mask) are painted in the line colour.
        EXPECT_EQ(s.at(99, 98) == kLine && s.at(100, 99) == kLine && s.at(101, 100) == kLine, c.icon);
        if (c.flags == 0x20) {
            EXPECT_EQ(s.at(61, 85), kLine); // three pixels wide
        }
    }
}

TEST(Catchments, FarCentreLabelPixelAndUntrustedTable) {
    const auto m = dstest::aed_map(47, 8, 50, 50, 200);
    {
        // Ten degrees north of the map centre is about 1110 km, enough to bring the message; the
        // 890 km of the next block is not.
        CatchFile file(57);
        dstest::Screen s(201, 201);
        zarn::test::Messages messages;
        draw_catch(s.unit(), &file.header, file.heap.data(), &file.inventory->layers, kOrigin, kSize,
                   &m.projection, &m.region, 0, kFill, kLine);
        EXPECT_EQ(messages.codes(), (std::vector<std::uint32_t>{0x680001}));
        EXPECT_EQ(s.at(70, 70), kFill); // drawn anyway
    }
    {
        CatchFile file(55); // about 890 km
        dstest::Screen s(201, 201);
        zarn::test::Messages messages;
        draw_catch(s.unit(), &file.header, file.heap.data(), &file.inventory->layers, kOrigin, kSize,
                   &m.projection, &m.region, 0, kFill, kLine);
        EXPECT_TRUE(messages.codes().empty());
    }
    CatchFile file;
    // Starts off the screen, so the checks pass only if the call writes the label pixel. Flag 0x04
    // leaves the name out, yet the position is still returned.
    XYPoint8 label{-1, -1};
    dstest::Screen s(201, 201);
    DrawOneCatch(s.unit(), reinterpret_cast<const one_catch_header8*>(file.heap.data() + 16),
                 &file.inventory->icons, kOrigin, kSize, &m.projection, &m.region, 0x04, kFill, kLine,
                 &label);
    EXPECT_NEAR(label.x, 100, 1e-6);
    EXPECT_NEAR(label.y, 100, 1e-6);
    // The first pair spoils only the count and the second only the offset. The heap stays valid,
    // so the refusal has to come from the header's numbers, and the frame is still drawn.
    for (const auto& [count, offset] : {std::pair<int, int>{1025, 17}, {1, 0}}) {
        CatchFile bad;
        bad.header.catch_count = count;
        bad.header.catch_offset[0] = offset;
        dstest::Screen t(201, 201);
        draw_catch(t.unit(), &bad.header, bad.heap.data(), &bad.inventory->layers, kOrigin, kSize,
                   &m.projection, &m.region, 0, kFill, kLine);
        EXPECT_TRUE(t.pixels_of(kFill).empty()) << count << " " << offset;
        EXPECT_EQ(t.at(0, 100), kLine);
    }
}

} // namespace
