// Text upright and turned, checked against PIL's rendering of the same BDF
// files, and the font queries. The test fonts: slot 0 the converted 6x13,
// slot 1 our small font (digit height 8), slot 3 our 16-pixel font (digit
// height 12), slot 2 empty.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;

constexpr std::uint32_t kInk = 0x05ABCDEF;

using Pixels = std::vector<std::pair<int, int>>;

Pixels drawn(int slot, int x, int y, const std::string& text, bool turned = false, int w = 200, int h = 100) {
    Screen s(w, h);
    VscreenSetForeground(s.unit(), kInk);
    vscreen_set_font(s.unit(), slot);
    if (turned) {
        vscreen_draw_string_vert(s.unit(), x, y, text.data(), static_cast<int>(text.size()));
    } else {
        vscreen_draw_string(s.unit(), x, y, text.data(), static_cast<int>(text.size()));
    }
    return s.painted(kInk);
}

// The painted pixels as text rows from the top (the largest y) down, cut
// to their bounding box.
std::vector<std::string> picture(const Pixels& p) {
    if (p.empty()) return {};
    int x0 = p[0].first, x1 = x0, y0 = p[0].second, y1 = y0;
    for (const auto& [x, y] : p) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    std::vector<std::string> rows(y1 - y0 + 1, std::string(x1 - x0 + 1, '.'));
    for (const auto& [x, y] : p) rows[y1 - y][x - x0] = '#';
    return rows;
}

// PIL's rendering of the text in a BDF file, cut to its bounding box.
std::vector<std::string> pil_picture(const std::string& bdf, const std::string& text) {
    std::string escaped;
    for (const unsigned char c : text)
        escaped += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    const std::string base = vstest::fresh_dir("pil") + "font";
    const std::string script =
        "from PIL import BdfFontFile, ImageFont\n"
        "BdfFontFile.BdfFontFile(open('" +
        bdf + "', 'rb')).save('" + base +
        "')\n"
        "m = ImageFont.load('" +
        base + ".pil').getmask('" + escaped +
        "')\n"
        "w, h = m.size\n"
        "rows = [''.join('#' if m.getpixel((x, y)) else '.' for x in range(w)) for y in range(h)]\n"
        "rows = [r for r in rows]\n"
        "ys = [y for y, r in enumerate(rows) if '#' in r]\n"
        "xs = [x for x in range(w) if any(r[x] == '#' for r in rows)]\n"
        "for r in rows[ys[0]:ys[-1] + 1]: print(r[xs[0]:xs[-1] + 1])\n";
    return zarn::test::python_lines(script);
}

TEST(Text, GlyphPixelsSitAboveTheBaseline) {
    // Small font 'A': BBX 5 7 1 0, rows 20 50 88 F8 88 88 88.
    const Pixels p = drawn(1, 20, 30, "A");
    EXPECT_EQ(p.size(), 16u);
    const std::set<std::pair<int, int>> got(p.begin(), p.end());
    for (const auto& px : {std::pair{23, 36}, std::pair{21, 30}, std::pair{25, 30}, std::pair{21, 33}}) {
        EXPECT_TRUE(got.count(px)) << px.first << "," << px.second;
    }
    // 'g' (BBX 5 8 0 -2) hangs two rows below the baseline.
    const Pixels g = drawn(1, 20, 30, "g");
    EXPECT_EQ(
        std::min_element(g.begin(), g.end(), [](auto a, auto b) { return a.second < b.second; })->second, 28);
}

TEST(TextPil, MatchesPilRendering) {
    struct Case {
        int slot;
        std::string text;
    };
    const Case cases[] = {
        {0, "Radar 12.5 dBZ \xb0 +-*/"},
        {0, "0123456789 ABCDEFGHIJKLM"},
        {1, "ABCgi A iBg"},
        {3, "WL0WL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "font " << c.slot << " '" << c.text << "'");
        const auto ours = picture(drawn(c.slot, 5, 40, c.text, false, 400, 80));
        const auto pil = pil_picture(vstest::font_dir() + "font" + std::to_string(c.slot) + ".bdf", c.text);
        EXPECT_EQ(ours, pil);
    }
}

TEST(Text, NewlineStartsALineBelow) {
    Screen both(100, 80), apart(100, 80);
    for (Screen* s : {&both, &apart}) VscreenSetForeground(s->unit(), kInk);
    vscreen_draw_string(both.unit(), 10, 50, "AB\nC", 4);
    VscreenDrawString(apart.unit(), 10, 50, "AB");
    VscreenDrawString(apart.unit(), 10, 37, "C"); // 6x13: box height 13
    EXPECT_EQ(both.painted(kInk), apart.painted(kInk));
    EXPECT_FALSE(both.painted(kInk).empty());
}

TEST(Text, TurnedTextIsTheUprightTextRotatedCounterClockwise) {
    for (const int slot : {1, 3}) {
        SCOPED_TRACE(slot);
        const std::string text = slot == 1 ? "ABgi C" : "WL0";
        // Upright at pen (p, b), turned at (x, q): upright pixel (c, r)
        // becomes (x + b - r, q + c - p).
        const int p = 30, b = 40, x = 60, q = 10;
        Pixels want;
        for (const auto& [c, r] : drawn(slot, p, b, text)) want.emplace_back(x + b - r, q + c - p);
        std::sort(want.begin(), want.end(),
                  [](auto a, auto z) { return std::pair(a.second, a.first) < std::pair(z.second, z.first); });
        EXPECT_EQ(drawn(slot, x, q, text, true), want);
    }
    // A newline is a glyph like any other when turned (here one without
    // advance), but starts a new line upright.
    EXPECT_EQ((drawn(1, 50, 10, "A\nB", true)), (drawn(1, 50, 10, "AB", true)));
    EXPECT_NE(drawn(1, 20, 50, "A\nB"), drawn(1, 20, 50, "AB"));
    Screen s(50, 50);
    VscreenSetForeground(s.unit(), kInk);
    vscreen_set_font(s.unit(), 1);
    VscreenDrawStringVert(s.unit(), 30, 5, "AB");
    EXPECT_EQ(s.painted(kInk), (drawn(1, 30, 5, "AB", true, 50, 50)));
}

TEST(Text, PixelsOutsideLandOnColumnOrRowZero) {
    // 'A' at pen 20, moved 23 columns left: its columns 21 to 25 become -2 to 2.
    std::set<std::pair<int, int>> want;
    for (const auto& [c, r] : drawn(1, 20, 30, "A")) want.emplace(std::max(c - 23, 0), r);
    const Pixels got = drawn(1, -3, 30, "A");
    EXPECT_EQ((std::set<std::pair<int, int>>(got.begin(), got.end())), want);
    // Below the window: rows become row 0.
    std::set<std::pair<int, int>> low;
    for (const auto& [c, r] : drawn(1, 20, 30, "A")) low.emplace(c, std::max(r - 33, 0));
    const Pixels down = drawn(1, 20, -3, "A");
    EXPECT_EQ((std::set<std::pair<int, int>>(down.begin(), down.end())), low);
}

TEST(Text, NothingWithoutAFontOrText) {
    Screen s(50, 50);
    VscreenSetForeground(s.unit(), kInk);
    Messages messages;
    vscreen_draw_string(s.unit(), 10, 10, "AB", 0);
    vscreen_draw_string(s.unit(), 10, 10, "AB", -1);
    s.info().font = 2; // an empty slot
    vscreen_draw_string(s.unit(), 10, 10, "AB", 2);
    vscreen_draw_string_vert(s.unit(), 10, 10, "AB", 2);
    EXPECT_EQ(vscreen_text_width(s.unit(), "AB"), 0);
    s.info().font = 12;
    VscreenDrawString(s.unit(), 10, 10, "AB");
    EXPECT_EQ(vscreen_text_width(s.unit(), "AB"), 0);
    EXPECT_TRUE(s.painted(kInk).empty());
    EXPECT_TRUE(messages.entries().empty());
}

TEST(Text, FontSelection) {
    Screen s(10, 10);
    Messages messages;
    vscreen_set_font(s.unit(), 3);
    EXPECT_EQ(vscreen_get_font(s.unit()), 3);
    for (const int bad : {2, 10, -1, 9}) {
        SCOPED_TRACE(bad);
        messages.clear();
        vscreen_set_font(s.unit(), bad);
        EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>{vstest::kNoFont});
        EXPECT_EQ(messages.entries()[0].text, "Attempt to use an undefined font");
        EXPECT_EQ(vscreen_get_font(s.unit()), 3);
    }
    // Digit heights: slot 0 9, slot 1 8, slot 3 12.
    struct ByHeight {
        int height, slot;
    };
    for (const ByHeight c :
         {ByHeight{9, 0}, ByHeight{8, 1}, ByHeight{12, 3}, ByHeight{10, 0}, ByHeight{11, 3},
          ByHeight{-4000, 1}, ByHeight{10009, 3}, ByHeight{10012, 0}, ByHeight{20000, 0}}) {
        SCOPED_TRACE(c.height);
        vscreen_set_font(s.unit(), 1);
        EXPECT_EQ(vscreen_set_font_by_height(s.unit(), c.height), c.slot);
        EXPECT_EQ(vscreen_get_font(s.unit()), c.slot);
    }
}

TEST(Text, FontInformation) {
    Screen s(10, 10);
    vscreen_set_font(s.unit(), 1);
    vscreen_font_info info;
    std::memset(&info, 0xFF, sizeof info);
    vscreen_get_fontinfo(s.unit(), &info);
    const vscreen_font_info want = {8, 10, -2, 0, 80, 1, 10, 8, 2560, {0, 0, 0, 0}};
    EXPECT_EQ(std::memcmp(&info, &want, sizeof info), 0);

    EXPECT_EQ(vscreen_text_width(s.unit(), "AB"), 14);
    EXPECT_EQ(vscreen_text_width(s.unit(), "A\x01\nB"), 14); // no glyph, newline: 0
    EXPECT_EQ(vscreen_text_width(s.unit(), "i i"), 10);
    EXPECT_EQ(vscreen_text_width(s.unit(), ""), 0);

    // The list stops at the first empty slot: slots 0 and 1, not 3.
    vscreen_font_list list;
    std::memset(&list, 0xFF, sizeof list);
    vscreen_get_fontlist(s.unit(), &list);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(std::memcmp(&list.fonts[0], &Fonts_c[0].info, sizeof(vscreen_font_info)), 0);
    EXPECT_EQ(std::memcmp(&list.fonts[1], &Fonts_c[1].info, sizeof(vscreen_font_info)), 0);
    EXPECT_EQ(list.fonts[2].box_width, 0);
    Messages messages;
    std::memset(&list, 0xFF, sizeof list);
    vscreen_get_fontlist(1, &list);
    const vscreen_font_list zero{};
    EXPECT_EQ(std::memcmp(&list, &zero, sizeof list), 0);
    EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>{vstest::kNoUnit});
}

} // namespace
