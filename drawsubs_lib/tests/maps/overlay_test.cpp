// Overlays drawn from an inventory that the map library builds from .ovr
// files written here: lines, layers and clipping, fills with their range
// and rings, texts, the option bits, and the underlay pictures with the
// cache that keeps them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gif_lib.h>

#include "../support/draw_test_env.hpp"
#include "color_scales.h"
#include "drawsubs_maps.h"

namespace {

const double kOrigin[2] = {20, 20}, kSize[2] = {160, 160};

special_colors colours() {
    special_colors c{};
    c.overlay1 = {200, 0, 0, 0};
    c.overlay2 = {0, 200, 0, 0};
    c.overlay3 = {0, 0, 200, 0};
    c.underlay1 = {90, 90, 90, 0}; // kind 14: the text background, the fill region
    c.underlay2 = {200, 200, 0, 0};
    c.underlay3 = {0, 200, 200, 0};
    return c;
}

// A picture of w x h: the top half palette colour `top`, the rest `bottom`.
void write_gif(const std::string& path, int w, int h, GifColorType top, GifColorType bottom) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    const GifColorType map[2] = {top, bottom};
    ColorMapObject* cmap = GifMakeMapObject(2, map);
    ASSERT_EQ(EGifPutScreenDesc(gif, w, h, 1, 0, cmap), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr), GIF_OK);
    std::vector<GifPixelType> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), y < h / 2 ? 0 : 1);
        ASSERT_EQ(EGifPutLine(gif, row.data(), w), GIF_OK);
    }
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(cmap);
}

// A display of 201 x 201 with a drawing area of 160 x 160 at (20, 20) on an
// azimuthal map about 47 N 8 E, km_per_pixel, and the overlays of a fresh
// ZARN_OVERLAY directory loaded into an inventory.
struct Scene {
    dstest::Screen screen{201, 201};
    dstest::Map map;
    special_colors c = colours();
    std::string dir;
    zarn::test::EnvScope env;
    overlay_inventory* inv = static_cast<overlay_inventory*>(std::aligned_alloc(8, OVERLAY_IMAGE_BYTES));
    void* heap = nullptr;

    explicit Scene(double km_per_pixel = 0.5)
        : map(dstest::aed_map(47, 8, 80 * km_per_pixel, 80 * km_per_pixel, 160)) {
        static int n = 0;
        dir = dstest::sandbox_dir() + "overlays" + std::to_string(++n) + "/";
        std::filesystem::create_directories(dir);
        env.set("ZARN_OVERLAY", dir);
    }
    ~Scene() {
        std::free(inv);
        std::free(heap);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::uint32_t pix(unsigned kind) const {
        color_def rgb{};
        SpecialColorFromIndex(&rgb, kind, &c);
        return VscreenPixelFromColor(static_cast<int>(screen.unit()), &rgb.ired, kind);
    }
    std::uint32_t at(int x, int y) const { return screen.at(x, y); }
    // "lon lat" of a pixel of the region's frame.
    std::string ll(double x, double y) const {
        const XYPoint8 p{x, y};
        latlon8 e{};
        EXPECT_EQ(mpj_pixel_to_earth(&map.projection, &map.region, &p, &e), MESSAGE_SUCCESS);
        char text[80];
        std::snprintf(text, sizeof text, "%.10f %.10f", e.lon / dstest::kDeg, e.lat / dstest::kDeg);
        return text;
    }
    void load(const std::string& ovr) {
        zarn::test::write_file(dir + "a.ovr", ovr);
        std::memset(inv, 0, OVERLAY_IMAGE_BYTES);
        std::free(heap);
        heap = nullptr;
        ASSERT_GT(LoadOverlayInventory(inv, &heap, 0), OVERLAY_HEAP_START);
        ASSERT_EQ(inv->file_count, 1);
    }
    overlay_file_header8& header() { return inv->headers[0]; }
    overlay_point8* points() {
        return reinterpret_cast<overlay_point8*>(static_cast<unsigned char*>(heap) + header().point_offset);
    }
    overlay_point8* fills() {
        return reinterpret_cast<overlay_point8*>(static_cast<unsigned char*>(heap) + header().fill_offset);
    }
    int layer(const char* name) const {
        for (int i = 0; i < OVERLAY_LAYERS; ++i) {
            if (std::strcmp(inv->layers.entries[i].name, name) == 0) return i;
        }
        ADD_FAILURE() << name;
        return 0;
    }
    // What the drawing wrote on the standard error stream.
    std::string draw(std::uint32_t mask, unsigned flags) {
        testing::internal::CaptureStderr();
        DrawOverlay(screen.unit(), &inv->layers, &header(), static_cast<const unsigned char*>(heap), kOrigin,
                    kSize, &map.projection, &map.region, mask, flags, &c);
        return testing::internal::GetCapturedStderr();
    }
    void paint(std::uint32_t pixel) {
        VscreenSetForeground(static_cast<int>(screen.unit()), pixel);
        vscreen_fill_rectangle(static_cast<int>(screen.unit()), 0, 0, 201, 201);
    }
    bool any(std::uint32_t pixel, int x0, int x1, int y0, int y1) const {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (at(x, y) == pixel) return true;
            }
        }
        return false;
    }
};

TEST(Overlay, LinesFollowTheirLayersAndTheArea) {
    Scene s;
    s.load("PROJECTION LATLON\nSECTION LAYER_COLORS\nLAYER_COLOR base overlay1\nLAYER_COLOR coast overlay2\n"
           "LAYER_COLOR hidden overlay3\nSECTION POINTS\n"
           "LAYER coast\nPOINT " +
           s.ll(-30, 80) + "\n" + s.ll(80, 80) + "\n" + "LAYER hidden\nPOINT " + s.ll(110, 140) + "\n" +
           "LAYER coast\nPOINT " + s.ll(140, 20) + "\n" + "LAYER base\nPOINT " + s.ll(10, 10) + "\n" +
           s.ll(150, 10) + "\n");
    ASSERT_EQ(s.header().point_count, 6);
    // The coast goes on after the hidden point; the last line's layer byte
    // is past the directory.
    s.points()[3].flags = 0;
    s.points()[4].layer = s.points()[5].layer = 40;
    const std::uint32_t coast = s.pix(1), base = s.pix(s.inv->layers.entries[0].color);
    ASSERT_EQ(s.layer("base"), 0);
    s.draw(1u | 1u << s.layer("coast"), 0);
    EXPECT_EQ(s.at(20, 60), s.pix(0)); // the frame
    EXPECT_EQ(s.at(21, 100), coast);   // entered at the border
    EXPECT_EQ(s.at(60, 100), coast);
    EXPECT_FALSE(s.any(coast, 0, 19, 0, 200)); // nothing outside
    EXPECT_EQ(s.at(130, 70), coast);           // joined past the hidden point
    EXPECT_FALSE(s.any(s.pix(2), 0, 200, 0, 200));
    EXPECT_FALSE(s.any(coast, 128, 132, 155, 165));
    EXPECT_EQ(s.at(100, 30), base); // layer byte 40 counts as layer 0

    dstest::Screen other(201, 201);
    DrawOverlay(other.unit(), &s.inv->layers, &s.header(), static_cast<const unsigned char*>(s.heap), kOrigin,
                kSize, &s.map.projection, &s.map.region, 1u << s.layer("coast"), 0, &s.c);
    EXPECT_NE(other.at(100, 30), base); // bit 0 off

    // A first point without the line-start flag starts the line all the same.
    s.points()[0].flags = 0;
    dstest::Screen third(201, 201);
    DrawOverlay(third.unit(), &s.inv->layers, &s.header(), static_cast<const unsigned char*>(s.heap), kOrigin,
                kSize, &s.map.projection, &s.map.region, ~0u, 0, &s.c);
    EXPECT_EQ(third.at(60, 100), coast);
    // Counts beyond the map library's limits are no arrays it checked.
    overlay_file_header8 bad = s.header();
    bad.point_count = OVERLAY_MAX_POINTS + 1;
    dstest::Screen fourth(201, 201);
    DrawOverlay(fourth.unit(), &s.inv->layers, &bad, static_cast<const unsigned char*>(s.heap), kOrigin,
                kSize, &s.map.projection, &s.map.region, ~0u, 0, &s.c);
    EXPECT_EQ(fourth.at(60, 100), 0u);
    EXPECT_EQ(fourth.at(20, 60), s.pix(0));
}

TEST(Overlay, FillsInsideTheirRangeWithRingsAndDots) {
    // 2 km a pixel; the fill centre under the area's centre (100, 100).
    const std::string ovr_head = "PROJECTION LATLON\nFILL_CENTER 8 47\n";
    struct Case {
        const char* what;
        double range;
        unsigned flags;
        std::uint8_t first_kind; // of the point 60 km east
        double first_x;
        bool centre_filled, far_filled, ring, dots;
    };
    const Case cases[] = {
        {"range 0 fills all", 0, 0, 15, 110, true, true, false, false},
        {"range 100 km", 100, 0, 15, 110, true, false, true, false},
        {"dots", 100, OVERLAY_DRAW_FILL_DOTS, 15, 110, false, false, true, true},
        {"kind 14 fills nothing", 0, 0, 14, 110, false, false, false, false},
        {"no fills with bit 1", 100, OVERLAY_DRAW_NO_UNDERLAY, 15, 110, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(2);
        char range[40];
        std::snprintf(range, sizeof range, "FILL_RANGE %g\n", c.range);
        // The point 120 km west fills only without a range; the one less
        // than a pixel inside the left edge never.
        s.load(ovr_head + range + "SECTION FILL_POINTS\nFILL_COLOR underlay2\nFILL " + s.ll(c.first_x, 80) +
               "\nFILL " + s.ll(20, 120) + "\nFILL " + s.ll(0.6, 30) + "\n");
        s.fills()[0].fill_color = s.fills()[1].fill_color = c.first_kind;
        const std::uint32_t ground = s.pix(14), fill = s.pix(15);
        s.paint(ground);
        s.draw(~0u, c.flags);
        EXPECT_EQ(s.at(100, 100) == fill, c.centre_filled);
        EXPECT_EQ(s.at(40, 140) == fill, c.far_filled);
        EXPECT_EQ(s.at(150, 100) == 14u, c.ring); // the second ring's raw value
        EXPECT_EQ(s.at(129, 99) == fill && s.at(131, 101) == fill && s.at(130, 100) == ground, c.dots);
        EXPECT_EQ(s.at(5, 5), ground); // the frame bounds the fill
        EXPECT_EQ(s.at(21, 50) == fill, c.far_filled && !c.ring);
    }
}

TEST(Overlay, TextsInTheirLayerColourAndTheOptionBits) {
    Scene s;
    s.load("PROJECTION LATLON\nSECTION LAYER_COLORS\nLAYER_COLOR towns overlay3\nLAYER_COLOR roads overlay2\n"
           "SECTION TEXT\nLAYER towns\nLEFT\nTEXT " +
           s.ll(40, 120) +
           " Town\nSCN_LEFT\nTEXT 5000 2500 Legend\n"
           "SECTION POINTS\nLAYER roads\nPOINT " +
           s.ll(10, 10) + "\n" + s.ll(150, 10) + "\n");
    const std::uint32_t town = s.pix(2), road = s.pix(1);
    s.draw(~0u, 0);
    EXPECT_TRUE(s.any(town, 60, 95, 135, 155)); // beside (60, 140)
    EXPECT_TRUE(s.any(town, 100, 150, 55, 75)); // at half the width, a quarter of the height
    EXPECT_FALSE(s.any(town, 0, 55, 0, 200));
    EXPECT_EQ(s.at(100, 30), road);

    Scene t;
    t.load("PROJECTION LATLON\nSECTION LAYER_COLORS\nLAYER_COLOR towns overlay3\nLAYER_COLOR roads overlay2\n"
           "SECTION TEXT\nLAYER towns\nTEXT " +
           t.ll(40, 120) + " Town\nSECTION POINTS\nLAYER roads\nPOINT " + t.ll(10, 10) + "\n" +
           t.ll(150, 10) + "\n");
    t.draw(~0u, OVERLAY_DRAW_NO_UNDERLAY | OVERLAY_DRAW_NO_TEXTS);
    EXPECT_FALSE(t.any(t.pix(2), 0, 200, 0, 200));
    EXPECT_EQ(t.at(100, 30), t.pix(1));
    EXPECT_EQ(t.at(180, 100), t.pix(0));
    t.draw(~0u & ~(1u << t.layer("towns")), 0);
    EXPECT_FALSE(t.any(t.pix(2), 0, 200, 0, 200));
}

// Pictures of 40 x 20 at 2 km a pixel, centred under the display's centre:
// its top half lands on the display's rows 101 to 110, the bottom half on
// rows 91 to 100.
class UnderlayCache : public testing::Test {
protected:
    void TearDown() override { clear(); }
    static void clear() {
        for (vscreen_cache_entry& e : vscreenCache) {
            if (e.use_count > 0) vscreen_destroy_image(e.unit);
        }
        std::memset(vscreenCache, 0, sizeof vscreenCache);
    }

    static std::string underlay(const std::string& file, const char* layer = "maps") {
        return std::string("UNDERLAY_CENTER 8 47\nUNDERLAY_PROJECTION AED\nUNDERLAY_REFERENCE 8 47\n"
                           "UNDERLAY_SCALE 2 2\nLAYER ") +
               layer + "\nUNDERLAY_FILE " + file + "\n";
    }
    static void picture(const std::string& path, GifColorType top) {
        write_gif(path, 40, 20, top, {9, 9, 9});
    }
    static std::uint32_t pixel(const Scene& s, GifColorType rgb) {
        const unsigned char c[3] = {rgb.Red, rgb.Green, rgb.Blue};
        return VscreenPixelFromColor(static_cast<int>(s.screen.unit()), c, 251);
    }
};

constexpr GifColorType kRed{250, 0, 0}, kBlue{0, 0, 250};

TEST_F(UnderlayCache, FirstUseClearsThenEntryZeroIsReused) {
    // Left in the exported array before the first overlay of the process.
    for (vscreen_cache_entry& e : vscreenCache) {
        std::strcpy(e.name, "p0.gif");
        e.use_count = 9;
        e.unit = 77;
    }
    Scene s(2);
    for (int i = 0; i < 7; ++i) {
        const std::string name = "p" + std::to_string(i) + ".gif";
        picture(s.dir + name, {static_cast<GifByteType>(100 + i), 0, 0});
        s.load("SECTION UNDERLAY\n" + underlay(name));
        zarn::test::Messages messages;
        EXPECT_EQ(s.draw(~0u, 0), "");
        EXPECT_EQ(s.at(100, 105), pixel(s, {static_cast<GifByteType>(100 + i), 0, 0})) << name;
        if (i == 0) {
            EXPECT_EQ(vscreenCache[0].use_count, 1);
            EXPECT_STREQ(vscreenCache[1].name, "");
            EXPECT_EQ(vscreenCache[1].use_count, 0);
        }
        EXPECT_TRUE(messages.codes().empty());
    }
    // The sixth and the seventh picture took entry 0 in turn.
    EXPECT_STREQ(vscreenCache[0].name, "p6.gif");
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(vscreenCache[i].name, "p" + std::to_string(i) + ".gif");
        EXPECT_EQ(vscreenCache[i].use_count, 1);
    }
    int w = -1, h = -1;
    {
        zarn::test::Messages messages;
        vscreen_get_size(vscreenCache[0].unit, &w, &h);
        EXPECT_EQ(w, 40);
    }
    const int units[5] = {vscreenCache[0].unit, vscreenCache[1].unit, vscreenCache[2].unit,
                          vscreenCache[3].unit, vscreenCache[4].unit};
    s.load("SECTION UNDERLAY\n" + underlay("p3.gif"));
    s.draw(~0u, 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(vscreenCache[i].use_count, i == 3 ? 2 : 1);
        EXPECT_EQ(vscreenCache[i].unit, units[i]);
    }
}

TEST_F(UnderlayCache, TheFirstPictureThatCanBeHadIsDrawn) {
    Scene s(2);
    picture(s.dir + "red.gif", kRed);
    picture(s.dir + "blue.gif", kBlue);
    s.load("SECTION UNDERLAY\n" + underlay("missing.gif") + underlay("off.gif", "other") +
           underlay("red.gif") + underlay("blue.gif"));
    EXPECT_EQ(s.draw(~0u & ~(1u << s.layer("other")), 0), "Error in GIF file missing.gif\n");
    EXPECT_EQ(s.at(100, 105), pixel(s, kRed));
    EXPECT_EQ(s.at(100, 95), pixel(s, {9, 9, 9})); // rows from the top of the picture
    EXPECT_EQ(s.at(100, 130), 0u);
    EXPECT_EQ(s.at(130, 100), 0u);
    EXPECT_EQ(vscreenCache[0].use_count, 1);
    EXPECT_STREQ(vscreenCache[1].name, "");

    // Cached: not read again although the file changed.
    picture(s.dir + "red.gif", kBlue);
    s.paint(0);
    EXPECT_EQ(s.draw(1u << s.layer("maps"), 0), "Error in GIF file missing.gif\n");
    EXPECT_EQ(s.at(100, 105), pixel(s, kRed));
    EXPECT_EQ(vscreenCache[0].use_count, 2);
}

TEST_F(UnderlayCache, RefusedNamesPathsAndPictures) {
    Scene s(2);
    picture(s.dir + "red.gif", kRed);
    std::filesystem::create_directories(s.dir + "sub");
    picture(s.dir + "sub/blue.gif", kBlue);
    // Wider than any screen: read, but no screen can hold it.
    write_gif(s.dir + "wide.gif", 6000, 2, kBlue, kBlue);
    s.load("SECTION UNDERLAY\n" + underlay("sub/blue.gif") + underlay("..red.gif") + underlay("wide.gif") +
           underlay("red.gif"));
    {
        zarn::test::Messages messages;
        EXPECT_EQ(
            s.draw(~0u, 0),
            "Error in GIF file sub/blue.gif\nError in GIF file ..red.gif\nError in GIF file wide.gif\n");
        ASSERT_EQ(messages.codes().size(), 1u);
        EXPECT_EQ(messages.codes()[0] & 0xFF07FFu, 0x690001u);
    }
    EXPECT_EQ(s.at(100, 105), pixel(s, kRed));

    // A name filling its 24 bytes has no end.
    auto* entries = reinterpret_cast<overlay_underlay8*>(static_cast<unsigned char*>(s.heap) +
                                                         s.header().underlay_offset);
    std::memset(entries[0].file, 'a', sizeof entries[0].file);
    EXPECT_EQ(s.draw(~0u, 0).substr(0, 43), "Error in GIF file aaaaaaaaaaaaaaaaaaaaaaaa\n");

    // A directory of 160 characters cannot take a name.
    std::string deep = s.dir;
    while (deep.size() < 159) deep += "d/";
    deep.resize(159);
    deep += "/";
    std::filesystem::create_directories(deep);
    picture(deep + "blue.gif", kBlue);
    s.load("SECTION UNDERLAY\n" + underlay("blue.gif"));
    s.env.set("ZARN_OVERLAY", deep);
    clear();
    EXPECT_EQ(s.draw(~0u, 0), "Error in GIF file blue.gif\n");
    EXPECT_STREQ(vscreenCache[0].name, "");
}

} // namespace
