// The overlay reader: keywords, positions, layers, comment blocks and the
// heap layout of what it hands out.
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "maps_test_env.hpp"

namespace {

using mapstest::load_path;
using mapstest::load_text;

// Radians per degree. The reader stores geographic positions in radians, while the overlay texts
// give degrees.
constexpr double kDeg = 0.017453292519943278;

TEST(OverlayReader, EmptyFileGivesNothingButTheDefaults) {
    // The name is longer than its field of 12 bytes, and is cut to "coast_line_a" with no NUL
    // after it; this is why it is compared by length.
    const auto r = load_text("", nullptr, "coast_line_and_more_xyz");
    EXPECT_EQ(r.code, 1u);
    // Without a PROJECTION line a file counts as AED; "projection latlon" sets this to 0.
    EXPECT_EQ(r.header.aed, 1);
    EXPECT_EQ(r.header.text_count + r.header.fill_count + r.header.point_count + r.header.underlay_count, 0);
    EXPECT_TRUE(r.heap.empty());
    EXPECT_EQ(std::string(r.header.name, 12), "coast_line_a");
}

TEST(OverlayReader, FixtureReadsEveryKindOfEntry) {
    // Layer names and colours are kept in the image and not in the file's own header, so the test
    // needs an image to look into.
    mapstest::Image image;
    const auto r = load_path(MAPS_TEST_DATA "/coast.ovr", image.inv);
    ASSERT_EQ(r.code, 1u);
    EXPECT_EQ(r.line, 42); // END stops reading
    const auto& h = r.header;
    // Shorter names are filled up with blanks to 12 bytes, not with NULs.
    EXPECT_EQ(std::string(h.name, 12), "coast       ");
    EXPECT_EQ(h.aed, 0);
    EXPECT_DOUBLE_EQ(h.reference.lon, 10.5 * kDeg);
    EXPECT_DOUBLE_EQ(h.draw_center.lat, 52 * kDeg);
    EXPECT_DOUBLE_EQ(h.fill_center.lon, 10 * kDeg);
    EXPECT_FLOAT_EQ(h.fill_range, 150.5f);
    ASSERT_EQ(h.point_count, 4);
    ASSERT_EQ(h.text_count, 2);
    ASSERT_EQ(h.fill_count, 1);
    ASSERT_EQ(h.underlay_count, 1);

    const layer_dir& layers = image.inv->layers;
    EXPECT_STREQ(layers.entries[0].name, "coast");
    EXPECT_EQ(layers.entries[0].color, 1);
    EXPECT_STREQ(layers.entries[1].name, "towns");
    EXPECT_EQ(layers.entries[1].color, 2);
    EXPECT_STREQ(layers.entries[2].name, "rivers");
    EXPECT_EQ(layers.entries[2].color, 0);

    // pen up at the first point and after GAP; a bare line is a point
    const int flags[] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.point(i).flags, flags[i]) << i;
        EXPECT_EQ(r.point(i).layer, 0);
    }
    EXPECT_DOUBLE_EQ(r.point(1).lon, 10.1 * kDeg);
    EXPECT_DOUBLE_EQ(r.point(1).lat, 52.1 * kDeg);

    const overlay_text8& town = r.text(0);
    EXPECT_STREQ(town.line1, "Old Town");
    EXPECT_STREQ(town.line2, "pop\t12");
    EXPECT_EQ(town.size, 9);
    EXPECT_EQ(town.flags, 0x82);
    EXPECT_EQ(town.layer, 1);
    const overlay_text8& legend = r.text(1);
    EXPECT_EQ(legend.flags, 0x43);
    // Screen positions are fractions and not radians, so no kDeg appears here.
    EXPECT_DOUBLE_EQ(legend.lon, 0.9);
    EXPECT_DOUBLE_EQ(legend.lat, 0.05);

    EXPECT_EQ(r.fill(0).fill_color, 16);
    EXPECT_EQ(r.fill(0).flags, 0x08);
    EXPECT_EQ(r.fill(0).layer, 1);

    const overlay_underlay8& u = r.underlay(0);
    EXPECT_EQ(u.projection.type, 8);
    EXPECT_DOUBLE_EQ(u.projection.ref.lat, 50 * kDeg);
    EXPECT_DOUBLE_EQ(u.projection.std_par2, 56 * kDeg);
    EXPECT_DOUBLE_EQ(u.projection.earth_radius, 6378.137);
    EXPECT_DOUBLE_EQ(u.projection.inv_flattening, 298.257);
    EXPECT_DOUBLE_EQ(u.x_scale, 2);
    EXPECT_DOUBLE_EQ(u.y_scale, 3);
    EXPECT_STREQ(u.file, "background_image_of_the");
    EXPECT_EQ(u.layer, 2);

    EXPECT_EQ(r.comment(0), " Coast and towns around the radar\n");
    EXPECT_EQ(r.comment(1), " colours of the layers\n");
    EXPECT_EQ(r.comment(4), " the coast line\n");
    // Heap: the parts in order, each block on an 8-byte boundary.
    EXPECT_EQ(h.text_offset, 0);
    // Two texts take 256 bytes, so 128 each. One fill adds 32, four points add 4 * 32 = 128, and
    // one underlay adds 136, which puts the first comment at 552.
    EXPECT_EQ(h.fill_offset, 256);
    EXPECT_EQ(h.point_offset, 288);
    EXPECT_EQ(h.underlay_offset, 416);
    EXPECT_EQ(h.comments[0].offset, 552);
    // The count includes the closing NUL: 34 characters and one more. The next block starts 40
    // bytes on, because 35 is rounded up to a multiple of 8.
    EXPECT_EQ(h.comments[0].bytes, 35);
    EXPECT_EQ(h.comments[1].offset, 552 + 40);
    // The three comments have 35, 24 and 17 bytes and take 40, 24 and 24, so the heap ends at 640.
    EXPECT_EQ(r.heap.size(), 552u + 40 + 24 + 24);
}

// One overlay text and what it must give.
struct Case {
    std::string text;
    std::uint32_t code;
    // The line on which reading stopped: the one at fault after an error, otherwise the last line
    // of the text.
    int line;
    // May be null where the code and the line number say enough; the loop tests it before the
    // call.
    std::function<void(const mapstest::Loaded&)> check;
};

TEST(OverlayReader, KeywordsAndTheirEdges) {
    // Numbers too large for their field wrap: SIZE 70000 is kept in 16 bits as 70000 - 65536 =
    // 4464. Keywords are read in either case, but a comment sign counts only in the first column.
    const Case cases[] = {
        {"SCN_LEFT\nTEXT 2500 5000 a\n", 1, 2,
         [](const auto& r) {
             // Screen coordinates are given in ten-thousandths, so 2500 becomes 0.25 and 5000
             // becomes 0.5.
             EXPECT_DOUBLE_EQ(r.text(0).lon, 0.25);
             EXPECT_DOUBLE_EQ(r.text(0).lat, 0.5);
             EXPECT_EQ(r.text(0).flags, 0x41);
         }},
        {"SIZE 70000\nTEXT 0 0 a\n", 1, 2, [](const auto& r) { EXPECT_EQ(r.text(0).size, 4464); }},
        {"FILL_COLOR 259\nFILL 0 0\nCOLOR 2\nFILL 0 0\nFILL_COLOR blue\nFILL 0 0\nCOLOR underlay3\nFILL 0 "
         "0\n",
         1, 8,
         [](const auto& r) {
             EXPECT_EQ(r.fill(0).fill_color, 16);
             // COLOR changes the fill colour as well: this FILL follows COLOR 2 with no FILL_COLOR
             // in between.
             EXPECT_EQ(r.fill(1).fill_color, 15);
             EXPECT_EQ(r.fill(2).fill_color, 15);
             EXPECT_EQ(r.fill(3).fill_color, 16);
             EXPECT_EQ(r.fill(0).layer, 255); // before any layer
         }},
        {"POINT 12.5km 60\n", 1, 1, [](const auto& r) { EXPECT_EQ(r.header.point_count, 1); }},
        {"POINT 12.5\n", mapstest::kReadProblem, 1, nullptr},
        {"projection latlon\n", 1, 1, [](const auto& r) { EXPECT_EQ(r.header.aed, 0); }},
        {"FILL_FLAGS small\n", mapstest::kReadProblem, 1, nullptr},
        {"  ; not a comment\n", mapstest::kReadProblem, 1, nullptr},
        {";a\n;b\n", 1, 2,
         [](const auto& r) {
             // Two lines of two bytes each and one NUL for the whole block, so 2 + 2 + 1 = 5.
             EXPECT_EQ(r.header.comments[0].bytes, 5);
             EXPECT_EQ(r.comment(0), "a\nb\n");
         }},
        {"SECTION underlay\n;u\nSECTION other\n;dropped\nFILL_CENTER 1 2\n;still dropped\nFILL 1 "
         "1\n;f\n;last",
         1, 9,
         [](const auto& r) {
             // SECTION picks the block that later comments go to, and a name it does not know
             // drops them. FILL_CENTER does not end the dropping, but the FILL entry does, by
             // selecting the block of the fills.
             EXPECT_EQ(r.comment(5), "u\n");
             // The last line has no line end in the text and still gets one in the block.
             EXPECT_EQ(r.comment(3), "f\nlast\n");
             EXPECT_EQ(r.header.comments[2].bytes, 0);
         }},
        {"POINT 1 2 " + std::string(200, 'x') + "\nPOINT 3 4\n", 1, 2,
         [](const auto& r) { EXPECT_EQ(r.header.point_count, 2); }},
        {"LAYER a\nLAYER A\nPOINT 0 0\nLAYER a\nPOINT 0 0\n", 1, 5,
         [](const auto& r) {
             // Layer names differ by case, so "A" becomes a second entry, and the later "LAYER a"
             // goes back to entry 0 instead of adding a third.
             EXPECT_EQ(r.point(0).layer, 1);
             EXPECT_EQ(r.point(1).layer, 0);
         }},
        {"FILL_RANGE x\n", mapstest::kReadProblem, 1,
         [](const auto& r) { EXPECT_EQ(r.header.fill_range, 0); }},
        {"1 2\n\n3 4\n", 1, 3,
         [](const auto& r) {
             EXPECT_EQ(r.point(0).flags, 1);
             EXPECT_EQ(r.point(1).flags, 1); // a blank line lifts the pen
         }},
        {"UNDERLAY_PROJECTION edc\nUNDERLAY_REFERENCE 5 40\nUNDERLAY_FILE a.gif\n", 1, 3,
         [](const auto& r) {
             EXPECT_EQ(r.underlay(0).projection.type, 5);
             // With this projection only the longitude of the reference is stored; the 40 given
             // for the latitude leaves it at 0.
             EXPECT_EQ(r.underlay(0).projection.ref.lat, 0);
             EXPECT_DOUBLE_EQ(r.underlay(0).projection.ref.lon, 5 * kDeg);
         }},
        {"UNDERLAY_PROJECTION bonne\n", mapstest::kReadProblem, 1, nullptr},
        {"ICON_TEXT a\n", mapstest::kReadProblem, 1, nullptr},
        {"TEXT 1 2 \"a\\101\\tb\" 0123456789012345678901234567890123456789xyz\n", 1, 1,
         [](const auto& r) {
             // Escapes inside a word are decoded: octal 101 is the letter A, and \t is a tab.
             EXPECT_STREQ(r.text(0).line1, "aA\tb");
             // The second word has 43 characters, of which 39 are kept, leaving room for the NUL.
             EXPECT_EQ(std::strlen(r.text(0).line2), 39u);
         }},
    };
    for (const Case& c : cases) {
        // A text's own content labels its failures, as the cases carry no names.
        SCOPED_TRACE(c.text);
        const auto r = load_text(c.text);
        EXPECT_EQ(mapstest::bare(r.code), c.code);
        EXPECT_EQ(r.line, c.line);
        if (c.check) c.check(r);
    }
}

// The image has 32 layer entries. A name beyond them raises a message but does not fail the file,
// so its points must still get a valid index.
TEST(OverlayReader, LayersAreSharedAndTheThirtyThirdMapsToEntryZero) {
    mapstest::Image image;
    std::ostringstream text;
    for (int i = 0; i < 33; ++i) text << "LAYER L" << i << "\nPOINT 0 0\n";
    text << "LAYER_COLOR L32 overlay3\n";
    const auto r = load_text(text.str(), image.inv);
    EXPECT_EQ(r.code, 1u);
    // LAYER and LAYER_COLOR of the 33rd name each report it.
    EXPECT_EQ(r.raised, (std::vector<std::uint32_t>{mapstest::kTooManyLayers, mapstest::kTooManyLayers}));
    EXPECT_EQ(r.point(32).layer, 0);
    // The colour given for L32 lands on entry zero too, the same place its points were sent to.
    EXPECT_EQ(image.inv->layers.entries[0].color, 2);
    // A second file of the same image finds the layers again.
    const auto again = load_text("LAYER L5\nPOINT 1 1\n", image.inv);
    EXPECT_EQ(again.point(0).layer, 5);
}

// ICON_TEXT labels the latest ICON and is an error without one. A second label in the same layer
// and position replaces the first; after LAYER b and SCN_TOP the label goes to a new text that
// repeats the icon.
TEST(OverlayReader, IconsAndTheirLabels) {
    mapstest::Image image;
    // The reader only looks icon names up, so the directory is filled in by hand here; the index
    // found is what a text stores.
    std::strcpy(image.inv->icons.entries[0].name, "dot.xbm");
    std::strcpy(image.inv->icons.entries[1].name, "arrow.xbm");
    const auto r = load_text("LAYER a\nICON 1 1 arrow.xbm\nICON_TEXT first\nICON_TEXT \"second one\"\nLAYER "
                             "b\nSCN_TOP\nICON_TEXT copy\n",
                             image.inv);
    ASSERT_EQ(r.code, 1u);
    // Three ICON_TEXT lines give two texts, because "second one" overwrites "first".
    ASSERT_EQ(r.header.text_count, 2);
    EXPECT_EQ(r.text(0).icon, 1);
    EXPECT_EQ(r.text(0).flags, 0x21);
    EXPECT_STREQ(r.text(0).line1, "second one");
    EXPECT_EQ(r.text(1).flags, 0x10 | 0x20 | 0x40 | 4);
    EXPECT_EQ(r.text(1).layer, 1);
    EXPECT_STREQ(r.text(1).line1, "copy");
    EXPECT_EQ(r.text(1).icon, 1);

    // The code returned and the message raised differ: the caller learns of a read problem, while
    // the message names the icon as its cause.
    const auto missing = load_text("ICON 1 1 none.xbm\n", image.inv);
    EXPECT_EQ(missing.code, mapstest::kReadProblem);
    EXPECT_EQ(missing.raised, std::vector<std::uint32_t>{mapstest::kIconFileError});
}

TEST(OverlayReader, AedPositionsAgreeWithProj) {
    // The points are plane distances that the reader must turn into longitude and latitude around
    // REFERENCE, after it has applied RADAR and SCALE.
    const auto r = load_text("REFERENCE 13.4 52.5\nRADAR 10 -20\nSCALE 0.5\nPOINT 110 180\nPOINT 10 -20\n"
                             "POINT -400 30\nPOINT 0 -900\n");
    ASSERT_EQ(r.code, 1u);
    // The same points worked out by hand as (value - RADAR) * SCALE: 110 180 gives (110 - 10) *
    // 0.5 = 50 and (180 + 20) * 0.5 = 100.
    const double xy[][2] = {{50, 100}, {0, 0}, {-205, 25}, {-5, -440}};
    std::ostringstream in;
    // 17 digits carry a double through text unchanged, so the input adds no error of its own.
    in.precision(17);
    // The distances are in kilometres and the program is given metres.
    for (const auto& p : xy) in << p[0] * 1000 << ' ' << p[1] * 1000 << '\n';
    const std::string input = mapstest::fresh_dir("proj") + "xy.txt";
    zarn::test::write_file(input, in.str());
    zarn::test::RunOptions options;
    options.stdin_path = input;
    const auto out = zarn::test::run_program(
        {MAPS_PROJ, "-I", "-f", "%.12f", "+proj=aeqd", "+R=6371000", "+lat_0=52.5", "+lon_0=13.4"}, options);
    ASSERT_EQ(out.status, 0) << out.err;
    std::istringstream lines(out.out);
    for (int i = 0; i < 4; ++i) {
        double lon = 0, lat = 0;
        lines >> lon >> lat;
        const double pi = 3.14159265358979323846;
        // Both angles are multiplied by the sphere's radius, so the tolerance of 1e-3 is one
        // millimetre on the ground.
        EXPECT_NEAR(r.point(i).lat * 6371000, lat * pi / 180 * 6371000, 1e-3) << i;
        // A degree of longitude shrinks with the cosine of the latitude, so both sides carry that
        // factor to stay in metres.
        EXPECT_NEAR(r.point(i).lon * 6371000 * std::cos(lat * pi / 180),
                    lon * pi / 180 * 6371000 * std::cos(lat * pi / 180), 1e-3)
            << i;
    }
}

TEST(OverlayReader, FileNames) {
    struct Name {
        const char* file;
        const char* path; // after the directory of ZARN_OVERLAY
        const char* name;
    };
    // The suffix is added unless it is there already; a file called just ".ovr" is taken as a name
    // and still gets one. The short name stops at 15 characters, while the path keeps the full 20.
    const Name names[] = {
        {"coast", "coast.ovr", "coast"},
        {"coast.ovr", "coast.ovr", "coast"},
        {".ovr", ".ovr.ovr", ".ovr"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst.ovr", "abcdefghijklmno"},
    };
    // The directory is put before the file name as it stands, so the variable's value must end in
    // a slash.
    const std::string dir = std::getenv("ZARN_OVERLAY");
    for (const Name& n : names) {
        char path[OVERLAY_PATH_BYTES];
        char name[16];
        ASSERT_EQ(ProcessOverlayFilename(n.file, path, name, ".ovr"), name);
        EXPECT_EQ(path, dir + n.path);
        // Compares the whole field, so the bytes after the short name must be NULs and not remains
        // of an earlier round.
        EXPECT_EQ(std::string(name, 16), std::string(n.name) + std::string(16 - std::strlen(n.name), '\0'));
    }
    char path[OVERLAY_PATH_BYTES];
    char name[16];
    // A name that begins with a slash is used as it is, without ZARN_OVERLAY, and the suffix
    // passed in decides what is taken off the short name.
    EXPECT_NE(ProcessOverlayFilename("/a/b/c.cat", path, name, ".cat"), nullptr);
    EXPECT_STREQ(path, "/a/b/c.cat");
    // Names that do not fit are refused, never cut.
    EXPECT_NE(ProcessOverlayFilename(std::string(87, 'n').c_str(), path, name, ".ovr"), nullptr);
    EXPECT_EQ(ProcessOverlayFilename(std::string(88, 'n').c_str(), path, name, ".ovr"), nullptr);
    // A refusal empties the path, so the absolute path from the earlier call is gone.
    EXPECT_STREQ(path, "");
    // The file name here is a single letter; the directory part alone is enough for a refusal.
    const std::string deep = "/" + std::string(OVERLAY_PATH_BYTES, 'd') + "/x";
    EXPECT_EQ(ProcessOverlayFilename(deep.c_str(), path, name, ".ovr"), nullptr);
    const auto r = load_path(std::string(100, 'n'));
    EXPECT_EQ(mapstest::bare(r.code), mapstest::kNameTooLong);

    const auto missing = load_path(mapstest::sandbox_dir() + "none");
    EXPECT_EQ(mapstest::bare(missing.code), mapstest::kFileNotFound);
    zarn::test::EnvScope env;
    env.unset("ZARN_OVERLAY");
    const auto unset = load_path("coast");
    EXPECT_EQ(unset.code, mapstest::kVariableNotDefined);
    // Exactly one message is expected, so the reader must not add a second one to that of the
    // missing variable.
    EXPECT_EQ(unset.raised, std::vector<std::uint32_t>{mapstest::kVariableNotDefined});
}

} // namespace
