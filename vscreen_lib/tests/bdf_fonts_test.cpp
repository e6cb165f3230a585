// The BDF loader. The fonts of the test process are compared with PIL's
// independent BDF parser; the loading rules run in fresh processes (the
// probe program), since fonts are read once per process.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace {

// One line a glyph: encoding, advance, width, height, x and y offset, and
// the rows as '#' and '.' joined by '|'.
std::vector<std::string> ours(int slot) {
    std::vector<std::string> lines;
    for (int e = 0; e < 256; ++e) {
        const vscreen_glyph& g = Fonts_c[slot].glyphs[e];
        if (g.bitmap == nullptr) continue;
        std::ostringstream s;
        s << e << ' ' << g.advance << ' ' << g.width << ' ' << g.height << ' ' << g.x_offset << ' '
          << g.y_offset << ' ';
        for (int r = 0; r < g.height; ++r) {
            std::uint32_t v = 0;
            for (int b = g.row_bytes - 1; b >= 0; --b) v = (v << 8) | g.bitmap[r * g.row_bytes + b];
            if (r > 0) s << '|';
            for (int j = 0; j < g.width; ++j) s << (((v >> (8 * g.row_bytes - 1 - j)) & 1u) ? '#' : '.');
        }
        lines.push_back(s.str());
    }
    return lines;
}

std::vector<std::string> pil(const std::string& path) {
    return zarn::test::python_lines(
        "from PIL import BdfFontFile\n"
        "f = BdfFontFile.BdfFontFile(open('" +
        path +
        "', 'rb'))\n"
        "for e, g in enumerate(f.glyph):\n"
        "    if g is None: continue\n"
        "    (dx, dy), (l, t, r, b), src, im = g\n"
        "    w, h = im.size\n"
        "    rows = '|'.join(''.join('#' if im.getpixel((x, y)) else '.' for x in "
        "range(w)) for y in range(h))\n"
        "    print(e, dx, w, h, l, -b, rows)\n");
}

TEST(BdfFonts, ConvertedFontMatchesPil) {
    const auto mine = ours(0);
    EXPECT_EQ(mine, pil(vstest::font_dir() + "font0.bdf"));
    EXPECT_EQ(mine.size(), 223u);
    EXPECT_NE(Fonts_c[0].glyphs[176].bitmap, nullptr); // the degree sign
    const vscreen_font_info& f = Fonts_c[0].info;
    EXPECT_EQ(f.box_width, 6);
    EXPECT_EQ(f.box_height, 13);
    EXPECT_EQ(f.box_x_offset, 0);
    EXPECT_EQ(f.box_y_offset, -2);
    EXPECT_EQ(f.point_size, 120);
    EXPECT_EQ(f.heap_size, 256 * 13);
    // The digit height counts the rows of '0' that have a pixel.
    const vscreen_glyph& zero = Fonts_c[0].glyphs[static_cast<unsigned char>('0')];
    int rows = 0;
    for (int r = 0; r < zero.height; ++r) rows += zero.bitmap[r] != 0;
    EXPECT_EQ(f.digit_height, rows);
    EXPECT_EQ(f.digit_height, 9);
}

TEST(BdfFonts, OwnFontsMatchPil) {
    for (const int slot : {1, 3}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(ours(slot), pil(vstest::font_dir() + "font" + std::to_string(slot) + ".bdf"));
    }
    EXPECT_EQ(Fonts_c[1].info.digit_height, 8);
    EXPECT_EQ(Fonts_c[3].info.digit_height, 12);
    // Rows of two bytes are little-endian: "3C00" is stored 0x00, 0x3C.
    const vscreen_glyph& w = Fonts_c[3].glyphs[static_cast<unsigned char>('W')];
    EXPECT_EQ(w.row_bytes, 2);
    EXPECT_EQ(w.bitmap[2 * 11], 0x00);
    EXPECT_EQ(w.bitmap[2 * 11 + 1], 0x3C);
    EXPECT_EQ(Fonts_c[2].info.box_width, 0);
}

// Runs the probe on font files written to a fresh directory.
std::vector<std::string> probe(const std::map<int, std::string>& files,
                               const std::vector<std::string>& args = {},
                               std::map<std::string, std::string> env = {}) {
    const std::string dir = vstest::fresh_dir("init");
    for (const auto& [slot, text] : files)
        zarn::test::write_file(dir + "font" + std::to_string(slot) + ".bdf", text);
    if (!env.count("ZARN_INIT")) env["ZARN_INIT"] = dir;
    std::vector<std::string> argv = {VSCREEN_FONT_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = vstest::run(argv, env);
    EXPECT_TRUE(r.status == 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string text(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
}

const std::string kCreated = "create 0x1 unit 2";
const std::string kNoFontZero = "message 0x690007 Require Font file #0 missing from config directory";
// The probe's screen holds one private block of the 230.
const std::string kNoBlockLost = "blocks 229";

std::string repeat(const std::string& part, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += part;
    return r;
}

// A comment of n characters that makes a file long enough for its box.
std::string filler(int n) {
    return "COMMENT " + std::string(static_cast<std::size_t>(n), 'f');
}

std::string syntax_error(int line) {
    return "message 0x690006 Font file syntax error on line " + std::to_string(line);
}

struct LoadCase {
    const char* what;
    std::vector<std::string> font0;
    std::vector<std::string> output; // after the probe's first line (or with it for messages)
};

std::vector<LoadCase> load_cases() {
    const std::string long_comment = "COMMENT " + std::string(92, 'x');         // 100 characters
    const std::string cut_number = "POINT_SIZE" + std::string(67, ' ') + "123"; // the 3 is character 80
    const std::string lost_number = "POINT_SIZE" + std::string(69, ' ') + "7";  // the 7 is character 80
    const std::string full_line = "COMMENT " + std::string(71, 'y');            // 79 characters
    return {
        {"bounding box",
         {"FONTBOUNDINGBOX 8 13 0 -2"},
         {kCreated, "font 0 box 8 13 0 -2 point 0 row_bytes 1 glyph_bytes 13 digit 11 heap 3328"}},
        {"digit height from glyph 48",
         {"FONTBOUNDINGBOX 8 13 0 -2",
          "STARTCHAR zero",
          "ENCODING 48",
          "DWIDTH 8 0",
          "BBX 8 13 0 -2",
          "BITMAP",
          "00",
          "00",
          "3C",
          "42",
          "42",
          "42",
          "42",
          "42",
          "42",
          "42",
          "3C",
          "00",
          "00",
          "ENDCHAR"},
         {kCreated, "font 0 box 8 13 0 -2 point 0 row_bytes 1 glyph_bytes 13 digit 9 heap 3328",
          "glyph 0 48 advance 8 bbx 8 13 0 -2 row_bytes 1 offset 0 rows 00 00 3c 42 42 42 42 42 42 42 3c 00 "
          "00"}},
        {"limits, long rows and blank rows for missing ones",
         {"FONTBOUNDINGBOX 40 16 0 0", "STARTCHAR A", "ENCODING 65", "DWIDTH 100 0", "BBX 40 16 0 0",
          "BITMAP", "1FFFFFFFF", "ENDCHAR", "STARTCHAR B", "ENCODING 66", "DWIDTH -3 0", "BBX 8 1 0 0",
          "BITMAP", "80", "ENDCHAR"},
         {kCreated, "font 0 box 40 16 0 0 point 0 row_bytes 5 glyph_bytes 80 digit 16 heap 20480",
          "glyph 0 65 advance 64 bbx 32 16 0 0 row_bytes 4 offset 0 rows ffffff1f" +
              [] {
                  std::string z;
                  for (int i = 0; i < 15; ++i) z += " 00000000";
                  return z;
              }(),
          "glyph 0 66 advance 0 bbx 8 1 0 0 row_bytes 1 offset 64 rows 80"}},
        {"encodings out of range and repeated are skipped",
         {"FONTBOUNDINGBOX 8 4 0 0",
          "STARTCHAR big",
          "ENCODING 300",
          "BBX 8 1 0 0",
          "BITMAP",
          "FF",
          "ENDCHAR",
          "STARTCHAR neg",
          "ENCODING -1",
          "BBX 8 1 0 0",
          "BITMAP",
          "FF",
          "ENDCHAR",
          "STARTCHAR A",
          "ENCODING 65",
          "DWIDTH 5 0",
          "BBX 8 1 0 0",
          "BITMAP",
          "F0",
          "ENDCHAR",
          "STARTCHAR A2",
          "ENCODING 65",
          "DWIDTH 9 0",
          "BBX 8 1 0 0",
          "BITMAP",
          "0F",
          "ENDCHAR",
          "STARTCHAR B",
          "ENCODING 66",
          "DWIDTH 5 0",
          "BBX 8 1 0 0",
          "BITMAP",
          "3C",
          "ENDCHAR"},
         {kCreated, "font 0 box 8 4 0 0 point 0 row_bytes 1 glyph_bytes 4 digit 4 heap 1024",
          "glyph 0 65 advance 5 bbx 8 1 0 0 row_bytes 1 offset 0 rows f0",
          "glyph 0 66 advance 5 bbx 8 1 0 0 row_bytes 1 offset 1 rows 3c"}},
        {"properties, case-sensitive keywords and what only the top state sees",
         {"fontboundingbox 1 1 0 0", "FONTBOUNDINGBOX 8 4 0 0", "STARTPROPERTIES 2", "FONT_ASCENT x",
          "POINT_SIZE 95pt", "ENDPROPERTIES", "STARTCHAR A", "ENCODING 65", "DWIDTH 5 0", "BBX 8 1 0 0",
          "BITMAP", "F0", "ENDCHAR", "STARTCHAR B", "FONTBOUNDINGBOX 2 2 0 0", "STARTPROPERTIES 1",
          "POINT_SIZE 1", "DWIDTH x", "ENDFONT"},
         {kCreated, "font 0 box 8 4 0 0 point 95 row_bytes 1 glyph_bytes 4 digit 4 heap 1024",
          "glyph 0 65 advance 5 bbx 8 1 0 0 row_bytes 1 offset 0 rows f0"}},
        {"a line of 100 characters is one line; only 79 characters are seen",
         {long_comment, full_line, "FONTBOUNDINGBOX 8 4 0 0", "STARTPROPERTIES 1", cut_number,
          "ENDPROPERTIES"},
         {kCreated, "font 0 box 8 4 0 0 point 12 row_bytes 1 glyph_bytes 4 digit 4 heap 1024"}},
        {"a number past character 79 is missing",
         {long_comment, full_line, "FONTBOUNDINGBOX 8 4 0 0", "STARTPROPERTIES 1", lost_number,
          "ENDPROPERTIES"},
         {syntax_error(5), kNoFontZero, kCreated, kNoBlockLost}},
        {"bad hex row",
         {"FONTBOUNDINGBOX 8 4 0 0", "STARTCHAR A", "ENCODING 65", "BBX 8 2 0 0", "BITMAP", "F0", "ZZ",
          "ENDCHAR"},
         {syntax_error(7), kNoFontZero, kCreated, kNoBlockLost}},
        {"point size without a number",
         {"FONTBOUNDINGBOX 8 4 0 0", "STARTPROPERTIES 1", "POINT_SIZE", "ENDPROPERTIES"},
         {syntax_error(3), kNoFontZero, kCreated, kNoBlockLost}},
        {"encoding without a number",
         {"FONTBOUNDINGBOX 8 4 0 0", "STARTCHAR A", "ENCODING x"},
         {syntax_error(3), kNoFontZero, kCreated, kNoBlockLost}},
        {"glyph box with three numbers",
         {"FONTBOUNDINGBOX 8 4 0 0", "STARTCHAR A", "ENCODING 65", "BBX 8 1 0"},
         {syntax_error(4), kNoFontZero, kCreated, kNoBlockLost}},
        {"bounding box with three numbers",
         {"FONTBOUNDINGBOX 8 4 0"},
         {syntax_error(1), kNoFontZero, kCreated}},
        {"glyph wider than the box",
         {"FONTBOUNDINGBOX 8 4 0 0", "STARTCHAR A", "ENCODING 65", "BBX 9 1 0 0"},
         {syntax_error(4), kNoFontZero, kCreated, kNoBlockLost}},
        {"glyph taller than the box",
         {"FONTBOUNDINGBOX 8 4 0 0", "STARTCHAR A", "ENCODING 65", "BBX 8 5 0 0"},
         {syntax_error(4), kNoFontZero, kCreated, kNoBlockLost}},
        {"more rows than the glyph's height",
         {"FONTBOUNDINGBOX 8 4 0 0", "STARTCHAR A", "ENCODING 65", "BBX 8 2 0 0", "BITMAP", "01", "02", "03"},
         {syntax_error(8), kNoFontZero, kCreated, kNoBlockLost}},
        {"rows before the glyph box",
         {"FONTBOUNDINGBOX 8 4 0 0", "STARTCHAR A", "ENCODING 65", "BITMAP", "01"},
         {syntax_error(5), kNoFontZero, kCreated, kNoBlockLost}},
        {"glyph before the bounding box",
         {"STARTCHAR A", "ENCODING 65", "FONTBOUNDINGBOX 8 4 0 0"},
         {syntax_error(1), kNoFontZero, kCreated, kNoBlockLost}},
        {"second bounding box",
         {"FONTBOUNDINGBOX 8 4 0 0", "FONTBOUNDINGBOX 8 8 0 0"},
         {syntax_error(2), kNoFontZero, kCreated, kNoBlockLost}},
        {"empty box", {"FONTBOUNDINGBOX 0 4 0 0"}, {syntax_error(1), kNoFontZero, kCreated, kNoBlockLost}},
        {"negative box", {"FONTBOUNDINGBOX 8 -4 0 0"}, {syntax_error(1), kNoFontZero, kCreated}},
        {"box too large for the heap",
         {"FONTBOUNDINGBOX 2147483647 8 0 0"},
         {syntax_error(1), kNoFontZero, kCreated}},
        // The 26 bytes of "bounding box" above hold 13 rows of a hex digit
        // and a line end at most.
        {"box taller than the file has lines",
         {"FONTBOUNDINGBOX 8 14 0 -2"},
         {syntax_error(1), kNoFontZero, kCreated, kNoBlockLost}},
        // Blank rows for a short glyph are given as far as the lines read
        // so far could have held them: 79 bytes up to ENDCHAR hold 40 rows,
        // 78 bytes 39.
        {"blank rows the lines read could hold",
         {"FONTBOUNDINGBOX 8 40 0 0", "STARTCHAR ABC", "ENCODING 65", "BBX 8 40 0 0", "BITMAP", "ENDCHAR",
          filler(40)},
         {kCreated, "font 0 box 8 40 0 0 point 0 row_bytes 1 glyph_bytes 40 digit 40 heap 10240",
          "glyph 0 65 advance 0 bbx 8 40 0 0 row_bytes 1 offset 0 rows" + repeat(" 00", 40)}},
        {"more blank rows than the lines read could hold",
         {"FONTBOUNDINGBOX 8 40 0 0", "STARTCHAR AB", "ENCODING 65", "BBX 8 40 0 0", "BITMAP", "ENDCHAR",
          filler(40)},
         {syntax_error(6), kNoFontZero, kCreated, kNoBlockLost}},
        {"lines without a box",
         {"COMMENT nothing", "STARTPROPERTIES 1", "POINT_SIZE 10", "ENDPROPERTIES"},
         {kNoFontZero, kCreated}},
    };
}

bool has_syntax_error(const LoadCase& c) {
    return text(c.output).find("message 0x690006 ") != std::string::npos;
}

TEST(BdfLoading, KeepsWhatTheRulesRead) {
    for (const LoadCase& c : load_cases()) {
        if (has_syntax_error(c)) continue;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(probe({{0, text(c.font0)}}, {"fonts"})), text(c.output));
    }
}

// Ten broken files a process, one a slot: each reports its line in slot
// order, every slot stays empty and no private block stays taken.
TEST(BdfSyntaxErrors, EmptyTheSlotAndKeepNoBlock) {
    std::vector<LoadCase> broken;
    for (const LoadCase& c : load_cases()) {
        if (has_syntax_error(c)) broken.push_back(c);
    }
    ASSERT_GT(broken.size(), 10u);
    for (std::size_t first = 0; first < broken.size(); first += VSCREEN_FONTS) {
        std::map<int, std::string> files;
        std::vector<std::string> want;
        std::string names;
        for (std::size_t i = first; i < broken.size() && i < first + VSCREEN_FONTS; ++i) {
            files[static_cast<int>(i - first)] = text(broken[i].font0);
            want.push_back(broken[i].output.front());
            names += std::string(broken[i].what) + "; ";
        }
        SCOPED_TRACE(names);
        want.insert(want.end(), {kNoFontZero, kCreated, "list 0", kNoBlockLost});
        EXPECT_EQ(text(probe(files, {"fonts", "list", "blocks"})), text(want));
    }
}

TEST(BdfProcess, OnlyFontZeroIsRequired) {
    const std::string small = vstest::small_font_text();
    // Font 0 missing, font 3 empty, font 1 loaded.
    EXPECT_EQ(text(probe({{1, small}, {3, ""}}, {"list", "height", "8"})),
              text({kNoFontZero, kCreated, "list 0", "height 8 slot 1"}));
    // A bad font 1 leaves its slot empty; loading goes on with font 2.
    EXPECT_EQ(text(probe({{0, small}, {1, "FONTBOUNDINGBOX 1 1 0 0\nSTARTCHAR\nENCODING\n"}, {2, small}},
                         {"list"})),
              text({syntax_error(3), kCreated, "list 1"}));
}

TEST(BdfProcess, HeapThatCannotBeHadIsASyntaxError) {
    // One private block left: font 0 takes it for its glyph, font 1 finds
    // none and reports its bounding box line, and the screen finds none for
    // its pixels. A font without glyphs takes no block.
    const std::string font = "COMMENT first\nFONTBOUNDINGBOX 8 4 0 0\nSTARTCHAR A\nENCODING 65\nBBX 8 1 0 "
                             "0\nBITMAP\n80\nENDCHAR\n";
    EXPECT_EQ(text(probe({{0, font}, {1, font}}, {"leave", "1", "fonts"})),
              text({syntax_error(2), "create 0x6b005f unit 2",
                    "font 0 box 8 4 0 0 point 0 row_bytes 1 glyph_bytes 4 digit 4 heap 1024",
                    "glyph 0 65 advance 0 bbx 8 1 0 0 row_bytes 1 offset 0 rows 80"}));
    EXPECT_EQ(text(probe({{0, "FONTBOUNDINGBOX 8 4 0 0\n"}}, {"leave", "1", "list"})),
              text({kCreated, "list 1"}));
}

// A box claims 256 glyphs of its size, close to 2 GiB here, but the heap
// takes only what the file fills: under an address space of 64 MiB more
// than the probe has mapped, the tall box of a 123-byte font is refused and
// the wide one loads its glyph.
TEST(BdfProcess, HugeBoxesTakeOnlyWhatTheFileFills) {
    const std::string tall = "STARTFONT 2.1\nFONTBOUNDINGBOX 8 8388607 0 0\nCHARS 1\nSTARTCHAR huge\n"
                             "ENCODING 65\nBBX 8 8388607 0 0\nBITMAP\nFF\nENDCHAR\nENDFONT\n";
    ASSERT_EQ(tall.size(), 123u);
    EXPECT_EQ(text(probe({{0, tall}}, {"limit", "64", "fonts"})),
              text({syntax_error(2), kNoFontZero, kCreated}));
    const std::string wide = "FONTBOUNDINGBOX 8388600 8 0 0\nSTARTCHAR A\nENCODING 65\nDWIDTH 8 0\n"
                             "BBX 8 8 0 0\nBITMAP\n18\n24\n42\n42\n7E\n42\n42\n00\nENDCHAR\n";
    EXPECT_EQ(
        text(probe({{0, wide}}, {"limit", "64", "fonts"})),
        text(
            {kCreated,
             "font 0 box 8388600 8 0 0 point 0 row_bytes 1048575 glyph_bytes 8388600 digit 8 heap 2147481600",
             "glyph 0 65 advance 8 bbx 8 8 0 0 row_bytes 1 offset 0 rows 18 24 42 42 7e 42 42 00"}));
}

TEST(BdfProcess, ReadOncePerProcess) {
    // The font file is gone before the second creation.
    const std::string dir = vstest::fresh_dir("once");
    zarn::test::write_file(dir + "font0.bdf", "FONTBOUNDINGBOX 8 4 0 0\n");
    const auto r = vstest::run({VSCREEN_FONT_PROBE, "remove", dir + "font0.bdf", "create", "fonts"},
                               {{"ZARN_INIT", dir}});
    EXPECT_EQ(r.out, text({kCreated, "create 0x1 unit 3",
                           "font 0 box 8 4 0 0 point 0 row_bytes 1 glyph_bytes 4 digit 4 heap 1024"}));
}

TEST(BdfProcess, FontDirectoryVariable) {
    // Unset: the first creation fails, later ones succeed without fonts.
    EXPECT_EQ(text(probe({}, {"create", "height", "5", "list"}, {{"ZARN_INIT", "\x01"}})),
              text({"message 0x6b004a Environment variable 'ZARN_INIT' not defined", "create 0x6b004a unit 0",
                    "create 0x1 unit 2", "height 5 slot 0", "list 0"}));
    // 159 characters are the most the path takes; one more is refused, not cut.
    std::string dir = vstest::fresh_dir("long");
    dir += std::string(159 - 1 - dir.size(), 'd') + "/";
    ASSERT_EQ(dir.size(), 159u);
    std::filesystem::create_directories(dir);
    zarn::test::write_file(dir + "font0.bdf", "FONTBOUNDINGBOX 8 4 0 0\n");
    EXPECT_EQ(text(probe({}, {"list"}, {{"ZARN_INIT", dir}})), text({kCreated, "list 1"}));
    const std::string longer = dir + "/";
    const auto refused = probe({}, {"list"}, {{"ZARN_INIT", longer}});
    ASSERT_EQ(refused.size(), 4u);
    // ENAMETOOLONG with the variable's name as modifier.
    const std::uint32_t code = std::stoul(refused[0].substr(std::string("message ").size(), 8), nullptr, 16);
    EXPECT_EQ(code & ~MESSAGE_SLOT_MASK, ERRNO_FACILITY | ENAMETOOLONG) << refused[0];
    EXPECT_NE(refused[0].find("<ZARN_INIT>"), std::string::npos) << refused[0];
    EXPECT_EQ(text({refused[1], refused[2], refused[3]}), text({kNoFontZero, kCreated, "list 0"}));
}

TEST(BdfProcess, NearestDigitHeightLowestSlotOnATie) {
    // Digit heights 30, 12 and 8: a request of 10 is 2 from both 12 and 8.
    // Each box filled by a glyph of its height, as a file of that box holds.
    const auto box = [](int h) {
        const std::string head = "FONTBOUNDINGBOX 8 " + std::to_string(h) +
                                 " 0 0\nSTARTCHAR A\nENCODING 65\nBBX 8 " + std::to_string(h) +
                                 " 0 0\nBITMAP\n";
        return head + repeat("80\n", h) + "ENDCHAR\n";
    };
    EXPECT_EQ(text(probe({{0, box(30)}, {1, box(12)}, {2, box(8)}}, {"height", "10", "height", "9", "list"})),
              text({kCreated, "height 10 slot 1", "height 9 slot 2", "list 3"}));
}

} // namespace
