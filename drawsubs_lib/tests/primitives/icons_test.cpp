// Icons and overlay texts: real X bitmaps decoded by PIL, masks in two
// passes, rotation against a numpy sampling of the same rule, text boxes at
// the area's edges, and the name lookups.
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "../support/draw_test_env.hpp"

namespace {

// Three different colours, so that pixels_of can tell which part of a label painted a pixel.
constexpr std::uint32_t kText = 0x0A0000FF, kIcon = 0x0B00FF00, kBack = 0x0C808080;

// The same picture in two forms: the packed bytes go into the icon directory, the list of set
// pixels gives the expected result.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;     // X bitmap order
    std::vector<std::pair<int, int>> set; // (column, row from the top)
};

// PIL's decoding of an X bitmap of Debian's xbitmaps.
Bitmap pil_bitmap(const std::string& name) {
    // Prints three lines: the size, the bytes and the set pixels. Each row starts on a new byte,
    // and the lowest bit is the leftmost pixel; bits beyond the width stay 0, so a row 11 wide
    // takes two bytes.
    const auto lines = zarn::test::python_lines(
        "from PIL import Image\n"
        "im = Image.open('/usr/include/X11/bitmaps/" +
        name +
        "').convert('1')\n"
        "w, h = im.size\npx = im.load()\nprint(w, h)\n"
        "print(' '.join(str(sum(1 << k for k in range(8) if 8 * b + k < w and px[8 * b + k, r])) "
        "for r in range(h) for b in range((w + 7) // 8)))\n"
        "print(' '.join('%d,%d' % (c, r) for r in range(h) for c in range(w) if px[c, r]))\n");
    Bitmap b;
    // The ASSERT macros need a function returning void, so the count is checked with EXPECT and an
    // empty bitmap is returned on failure.
    EXPECT_EQ(lines.size(), 3u);
    if (lines.size() != 3) return b;
    std::istringstream(lines[0]) >> b.width >> b.height;
    std::istringstream bytes(lines[1]);
    int v;
    while (bytes >> v) b.bytes.push_back(static_cast<unsigned char>(v));
    std::istringstream set(lines[2]);
    std::string pair;
    while (set >> pair) {
        const auto comma = pair.find(',');
        b.set.emplace_back(std::stoi(pair.substr(0, comma)), std::stoi(pair.substr(comma + 1)));
    }
    return b;
}

// Builds an icon directory in memory. The entries share one block of storage and find their bits
// by offset, and an icon's index is its place in the order of the add calls.
struct Directory {
    std::unique_ptr<icon_inventory> icons = std::make_unique<icon_inventory>();
    int used = 0;

    // Zeroing leaves unused entries with an empty name, which is what ends the list for the name
    // lookups.
    Directory() { std::memset(icons.get(), 0, sizeof *icons); }
    // Bits and mask are stored one after the other. The entry has a single width, height and row
    // length, so a mask must have the same size as its bitmap.
    int add(const char* name, const Bitmap& bits, int hx, int hy, const Bitmap* mask = nullptr) {
        const int i = used++;
        icon_def& e = icons->entries[i];
        std::strncpy(e.name, name, sizeof e.name);
        e.width = bits.width;
        e.height = bits.height;
        e.bytes_per_row = (bits.width + 7) / 8;
        e.x_hot = hx;
        e.y_hot = hy;
        // The offset has to be taken before storage_used moves on. A 5 by 3 bitmap takes 3 bytes,
        // so after it the next icon starts at offset 3.
        e.bitmap_offset = icons->storage_used;
        std::memcpy(icons->storage + icons->storage_used, bits.bytes.data(), bits.bytes.size());
        icons->storage_used += static_cast<int>(bits.bytes.size());
        // 0 is a valid offset, so a missing mask is marked by -1.
        e.mask_offset = -1;
        if (mask != nullptr) {
            e.mask_offset = icons->storage_used;
            std::memcpy(icons->storage + icons->storage_used, mask->bytes.data(), mask->bytes.size());
            icons->storage_used += static_cast<int>(mask->bytes.size());
        }
        return i;
    }
};

// In the flags the low bits place the text (1 right of the anchor, 2 centred, 3 left of it), 0x10
// keeps the icon from being painted, 0x20 asks for an icon and 0x80 fills the box behind the text.
overlay_text8 label(const char* text, unsigned flags, unsigned icon = 0, float angle = 0) {
    overlay_text8 t{};
    std::strncpy(t.line1, text, sizeof t.line1 - 1);
    t.size = 9;
    t.flags = static_cast<std::uint8_t>(flags);
    t.icon = static_cast<std::uint8_t>(icon);
    t.rotation = angle;
    return t;
}

// Sorts by row and then by column, the order in which pixels_of lists its pixels, so that the two
// lists can be compared directly.
std::vector<std::pair<int, int>> sorted_screen(std::vector<std::pair<int, int>> p) {
    std::sort(p.begin(), p.end(), [](auto& a, auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    return p;
}

// The screen pixels of a bitmap with its hot spot at (x, y).
std::vector<std::pair<int, int>> placed(const Bitmap& b, int x, int y, int hx, int hy) {
    std::vector<std::pair<int, int>> out;
    // Bitmap rows count down from the top while screen rows count up, hence the minus sign for r.
    // With the hot spot (5, 5) at (60, 71), the top left bit lands on (55, 75) and bit (5, 5) on
    // (60, 70), one row below the anchor.
    for (const auto& [c, r] : b.set) out.emplace_back(x - hx + c, y + hy - 1 - r);
    return sorted_screen(out);
}

// The far edges are inclusive: 199 and 149 are the last column and row of a 200 by 150 screen.
const double kOrigin[2] = {0, 0}, kSize[2] = {199, 149};

TEST(Icons, RealBitmapsAsPilDecodesThem) {
    const Bitmap logo = pil_bitmap("xlogo11");
    ASSERT_EQ(logo.width, 11);
    Directory dir;
    dir.add("xlogo11.xbm", logo, 5, 5);
    dstest::Screen s(200, 150);
    // Rounds to pixel (60, 71), the position used for the expected pixels.
    const XYPoint8 anchor{60.4, 70.5};
    const overlay_text8 t = label("", 0x22);
    overlaytext(s.unit(), &anchor, &t, kOrigin, kSize, kIcon, kText, kBack, dir.icons.get());
    // Without a mask the bits are in the text colour.
    EXPECT_EQ(s.pixels_of(kText), placed(logo, 60, 71, 5, 5));
    EXPECT_TRUE(s.pixels_of(kIcon).empty());
    vscreen_test::save_png(static_cast<int>(s.unit()), dstest::sandbox_dir() + "xlogo.png");
    // The low three bytes of the colour reach the file as red, green and blue, so 0x0A0000FF reads
    // back as pure blue.
    EXPECT_EQ(vscreen_test::load_png(dstest::sandbox_dir() + "xlogo.png")
                  .at(placed(logo, 60, 71, 5, 5)[0].first, placed(logo, 60, 71, 5, 5)[0].second),
              (std::array<unsigned char, 3>{0, 0, 255}));
}

TEST(Icons, MaskedIconInTwoPassesAndClipped) {
    const Bitmap ptr = pil_bitmap("cntr_ptr"), mask = pil_bitmap("cntr_ptrmsk");
    ASSERT_EQ(ptr.width, mask.width);
    Directory dir;
    dir.add("cntr_ptr.xbm", ptr, 7, 1, &mask);
    dstest::Screen s(200, 150);
    const XYPoint8 anchor{100, 100};
    const overlay_text8 t = label("", 0x22);
    overlaytext(s.unit(), &anchor, &t, kOrigin, kSize, kIcon, kText, kBack, dir.icons.get());
    const auto bits = placed(ptr, 100, 100, 7, 1);
    EXPECT_EQ(s.pixels_of(kIcon), bits);
    // The rim is what the mask covers beyond the bits themselves. It must show the text colour,
    // while pixels set in both must end up in the icon colour.
    std::vector<std::pair<int, int>> rim;
    for (const auto& p : placed(mask, 100, 100, 7, 1)) {
        // The search needs the same ordering that placed used for sorting, or it would miss
        // pixels.
        if (!std::binary_search(bits.begin(), bits.end(), p, [](auto& a, auto& b) {
                return a.second != b.second ? a.second < b.second : a.first < b.first;
            })) {
            rim.push_back(p);
        }
    }
    EXPECT_FALSE(rim.empty());
    EXPECT_EQ(s.pixels_of(kText), rim);

    // Straddling the area's left edge: painted in part, box filled only
    // inside with the highlight.
    dstest::Screen c(200, 150);
    // The left edge now runs through the anchor. The hot spot is 7 columns into the icon, which
    // therefore starts at column 93 and loses its columns 93 to 99.
    const double origin[2] = {100, 0};
    const overlay_text8 h = label("", 0x82 | 0x20);
    overlaytext(c.unit(), &anchor, &h, origin, kSize, kIcon, kText, kBack, dir.icons.get());
    for (const auto& [x, y] : c.pixels_of(kIcon)) EXPECT_GE(x, 100);
    EXPECT_FALSE(c.pixels_of(kBack).empty());
    EXPECT_EQ(c.at(99, 95), 0u);
}

// numpy's sampling of the bitmap turned by the angle: the screen pixels
// with the hot spot at (x, y).
std::vector<std::pair<int, int>> numpy_rotated(const Bitmap& b, int hx, int hy, double angle, int x, int y) {
    // For each screen pixel around the icon's centre the script looks up where it came from in the
    // unturned bitmap, weights the four bits around that place by distance and sets the pixel if
    // the sum exceeds one half. A positive angle turns the icon clockwise.
    std::ostringstream script;
    script.precision(17);
    script << "import numpy as np, math\n"
           << "w, h, hx, hy = " << b.width << "," << b.height << "," << hx << "," << hy << "\n"
           << "bits = np.zeros((h, w), dtype=bool)\n";
    for (const auto& [c, r] : b.set) script << "bits[" << r << "," << c << "] = True\n";
    // Sines, cosines and centres are kept in single precision, because a sum close to one half
    // could otherwise fall on the other side. The radius r is half the diagonal: for the 5 by 3
    // bar it is 2.24, rounded to 2, so 5 by 5 pixels are sampled. The hot spot is turned along and
    // rounded, so that it stays at the anchor.
    script << "f = np.float32\n"
           << "def bit(c, r):\n    return 0 <= c < w and 0 <= r < h and bits[r, c]\n"
           << "r = int(math.floor(math.sqrt((w // 2) ** 2 + (h // 2) ** 2) + 0.5))\n"
           << "s, c = f(math.sin(" << angle << ")), f(math.cos(" << angle << "))\n"
           << "cx, cy = f(w // 2), f(h // 2)\n"
           << "dx0, dy0 = f(hx) - cx, f(hy) - cy\n"
           << "hx1 = int(math.floor((c * dx0 + f(r) - s * dy0) + f(0.5)))\n"
           << "hy1 = int(math.floor((c * dy0 + f(r) + s * dx0) + f(0.5)))\n"
           << "out = []\n"
           << "for j in range(-r, r + 1):\n"
           << "    for i in range(-r, r + 1):\n"
           << "        x = c * f(i) + cx + s * f(j)\n"
           << "        y = cy - s * f(i) + c * f(j)\n"
           << "        fx, fy = math.floor(x), math.floor(y)\n"
           << "        ddx, ddy = float(x) - fx, float(y) - fy\n"
           << "        t = bit(fx, fy) * (1 - ddx) * (1 - ddy) + bit(fx, fy + 1) * (1 - ddx) * ddy "
           << "+ bit(fx + 1, fy + 1) * ddx * ddy + bit(fx + 1, fy) * ddx * (1 - ddy)\n"
           << "        if t > 0.5:\n"
           << "            out.append((" << x << " - hx1 + i + r, " << y << " + hy1 - 1 - (j + r)))\n"
           << "out.sort(key=lambda p: (p[1], p[0]))\n"
           << "print(' '.join('%d,%d' % p for p in out))\n";
    const auto lines = zarn::test::python_lines(script.str());
    std::vector<std::pair<int, int>> out;
    // An empty result makes the caller's check that want is not empty fail, so a script that
    // printed nothing cannot pass.
    if (lines.empty()) return out;
    std::istringstream in(lines[0]);
    std::string pair;
    while (in >> pair) {
        const auto comma = pair.find(',');
        out.emplace_back(std::stoi(pair.substr(0, comma)), std::stoi(pair.substr(comma + 1)));
    }
    return out;
}

TEST(Icons, RotationAgainstNumpy) {
    Bitmap bar;
    bar.width = 5;
    bar.height = 3;
    // A full row, one pixel at the left, and a full row: a bracket open to the right. A quarter
    // turn clockwise opens it downwards, so a turn the wrong way shows at once.
    bar.bytes = {0x1F, 0x01, 0x1F};
    bar.set = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}};
    const Bitmap logo = pil_bitmap("xlogo11");
    Directory dir;
    dir.add("bar.xbm", bar, 2, 1);
    dir.add("xlogo11.xbm", logo, 3, 8);
    struct Case {
        int icon;
        const Bitmap* bits;
        int hx, hy;
        float angle;
    };
    // The hot spots repeat those given to add above and must be changed together with them. One
    // degree is 0.01745 radians, so 0.0175 is just enough to take the rotating path.
    const Case cases[] = {
        {0, &bar, 2, 1, 1.5707964f},
        {1, &logo, 3, 8, 0.0175f},
        {1, &logo, 3, 8, 0.6f},
        {1, &logo, 3, 8, -2.2f},
    };
    for (const Case& c : cases) {
        dstest::Screen s(200, 150);
        const XYPoint8 anchor{80, 60};
        const overlay_text8 t = label("", 0x22, static_cast<unsigned>(c.icon), c.angle);
        overlaytext(s.unit(), &anchor, &t, kOrigin, kSize, kIcon, kText, kBack, dir.icons.get());
        const auto want = numpy_rotated(*c.bits, c.hx, c.hy, static_cast<double>(c.angle), 80, 60);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(s.pixels_of(kText), want) << c.angle;
    }
    // Below one degree the directory's bitmap is drawn as it is.
    dstest::Screen s(200, 150);
    const XYPoint8 anchor{80, 60};
    const overlay_text8 t = label("", 0x22, 1, 0.0174f);
    overlaytext(s.unit(), &anchor, &t, kOrigin, kSize, kIcon, kText, kBack, dir.icons.get());
    EXPECT_EQ(s.pixels_of(kText), placed(logo, 80, 60, 3, 8));
}

TEST(Icons, TextBoxesAtTheAreaEdges) {
    dstest::Screen s(200, 150);
    const int u = static_cast<int>(s.unit());
    // The box depends on the unit's current font, so the height has to be set before anything is
    // measured.
    vscreen_set_font_by_height(u, 9);
    int l, b, r, t, ox, oy;
    text_corners(s.unit(), 50, 40, "AB", 1, &l, &b, &r, &t, &ox, &oy);
    vscreen_font_info font{};
    vscreen_get_fontinfo(u, &font);
    const int w = vscreen_text_width(u, "AB");
    EXPECT_EQ(ox, 50);
    EXPECT_EQ(oy, 40 - font.digit_height / 2);
    // The box begins one column left of the text and ends at 49 + w, so it is w + 1 columns wide.
    EXPECT_EQ(l, 49);
    EXPECT_EQ(r, 49 + w);
    EXPECT_EQ(b, oy + font.box_y_offset);
    EXPECT_EQ(t, b + font.box_height - 1);
    // Placement codes 0 and 6 to 15 behave as 2.
    for (unsigned code : {0u, 2u, 6u, 15u}) {
        int l2, b2, r2, t2, ox2, oy2;
        text_corners(s.unit(), 50, 40, "AB", code, &l2, &b2, &r2, &t2, &ox2, &oy2);
        // The text is centred on the anchor, moved one column to the right.
        EXPECT_EQ(ox2, 50 - w / 2 + 1);
        EXPECT_EQ(oy2, 40 - font.digit_height / 2);
    }
    // Placed left of the anchor (code 3) so that its right edge is X1 =
    // 199: drawn; one pixel further: nothing.
    for (int shift : {0, 1}) {
        dstest::Screen e(200, 150);
        // With the anchor at 198 the box ends on column 199 and is drawn. At 199 it would reach
        // column 200, and then both the text and its box are left out instead of being cut.
        const XYPoint8 anchor{199.0 - 1 + shift, 60};
        const overlay_text8 lab = label("AB", 0x83);
        // These flags ask for no icon, so the label can be drawn with a null directory.
        overlaytext(e.unit(), &anchor, &lab, kOrigin, kSize, kIcon, kText, kBack, nullptr);
        EXPECT_EQ(e.pixels_of(kBack).empty(), shift == 1) << shift;
        EXPECT_EQ(e.pixels_of(kText).empty(), shift == 1) << shift;
    }
    // An empty text with the highlight fills a box one column wide.
    dstest::Screen e(200, 150);
    const XYPoint8 anchor{100, 60};
    const overlay_text8 lab = label("", 0x82);
    overlaytext(e.unit(), &anchor, &lab, kOrigin, kSize, kIcon, kText, kBack, nullptr);
    const auto box = e.pixels_of(kBack);
    ASSERT_FALSE(box.empty());
    for (const auto& p : box) EXPECT_EQ(p.first, box[0].first);
}

TEST(Icons, IconTextFlagIndexLimitAndLookups) {
    const Bitmap logo = pil_bitmap("xlogo11");
    Directory dir;
    dir.add("first.xbm", logo, 5, 5);
    dir.add("second.xbm", logo, 5, 5);
    // Skips entry 2, which keeps its zeroed name. The lookups stop there, so fourth.xbm at index 3
    // is not found although it is stored.
    dir.used++; // an empty third name ends the list
    dir.add("fourth.xbm", logo, 5, 5);
    EXPECT_EQ(GetNamedIconIndex(dir.icons.get(), "second.xbm"), 1);
    EXPECT_EQ(GetNamedIconPtr(dir.icons.get(), "first.xbm"), &dir.icons->entries[0]);
    EXPECT_EQ(GetNamedIconIndex(dir.icons.get(), "fourth.xbm"), -1);
    // Names must match in full and in case; leaving off the extension fails too.
    EXPECT_EQ(GetNamedIconIndex(dir.icons.get(), "Second.xbm"), -1);
    EXPECT_EQ(GetNamedIconPtr(dir.icons.get(), "second"), nullptr);

    // Flag 0x10: the icon places the text but is not painted.
    dstest::Screen painted(200, 150), placed_only(200, 150);
    const XYPoint8 anchor{100, 60};
    const overlay_text8 a = label("AB", 0x21), b = label("AB", 0x31);
    overlaytext(painted.unit(), &anchor, &a, kOrigin, kSize, kIcon, kText, kBack, dir.icons.get());
    overlaytext(placed_only.unit(), &anchor, &b, kOrigin, kSize, kIcon, kText, kBack, dir.icons.get());
    auto text_only = painted.pixels_of(kText);
    const auto icon_pixels = placed(logo, 100, 60, 5, 5);
    // The icon has no mask and so shares the text's colour; its pixels can only be taken out by
    // position. This loses no text because the text starts to the right of the icon.
    text_only.erase(std::remove_if(text_only.begin(), text_only.end(),
                                   [&](auto& p) {
                                       return std::find(icon_pixels.begin(), icon_pixels.end(), p) !=
                                              icon_pixels.end();
                                   }),
                    text_only.end());
    EXPECT_EQ(placed_only.pixels_of(kText), text_only);
    EXPECT_FALSE(text_only.empty());
    // The icon covers columns 95 to 105, and the text keeps clear of column 106 as well, even when
    // the icon itself is not painted.
    for (const auto& [x, y] : text_only) EXPECT_GT(x, 100 + 11 - 5);

    // An index of 200 or more names no icon: the text sits at the anchor.
    dstest::Screen none(200, 150), plain(200, 150);
    // Index 230 with the icon flag must give the same screen as a label without that flag.
    const overlay_text8 c = label("AB", 0x21, 230), d = label("AB", 0x01);
    overlaytext(none.unit(), &anchor, &c, kOrigin, kSize, kIcon, kText, kBack, dir.icons.get());
    overlaytext(plain.unit(), &anchor, &d, kOrigin, kSize, kIcon, kText, kBack, dir.icons.get());
    EXPECT_TRUE(none.same_pixels(plain));
}

TEST(Icons, DrawOneIconAtAnEarthPoint) {
    const Bitmap logo = pil_bitmap("xlogo11");
    Directory dir;
    dir.add("xlogo11.xbm", logo, 5, 5);
    // One pixel is one kilometre, and the map's centre lies at pixel (100, 75), where the icon is
    // expected.
    const auto m = dstest::aed_map(47, 8, 100, 75, 200);
    const latlon8 radar{47 * dstest::kDeg, 8 * dstest::kDeg, 0};
    dstest::Screen s(200, 150);
    // Index 255 is beyond the directory's limit, yet here it yields icon 0, unlike overlaytext
    // above, which then draws no icon.
    DrawOneIcon(255, "Radar site with a long name", &radar, dir.icons.get(), kOrigin, kSize, &m.projection,
                &m.region, kIcon, kText, 0, s.unit());
    // Icon 0 in the icon colour (no mask: the text colour paints bits),
    // the text right of it cut to 16 characters.
    const auto bits = placed(logo, 100, 75, 5, 5);
    for (const auto& p : bits) EXPECT_EQ(s.at(p.first, p.second), kText);
    EXPECT_FALSE(s.pixels_of(kText).empty());
    // 13 degrees north of the centre is more than 1400 km away, while the map reaches only 75 km
    // north, so neither icon nor text may appear.
    const latlon8 far{60 * dstest::kDeg, 8 * dstest::kDeg, 0};
    dstest::Screen e(200, 150);
    DrawOneIcon(0, "x", &far, dir.icons.get(), kOrigin, kSize, &m.projection, &m.region, kIcon, kText, 0,
                e.unit());
    EXPECT_TRUE(e.pixels_of(kText).empty());
}

} // namespace
