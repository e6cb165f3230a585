// Editing overlays in memory and saving them as text: the offset arithmetic
// of adding and deleting, packing the selected entries away, the exact
// saved text and round trips through the reader.
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "maps_test_env.hpp"

namespace {

// A heap loaded from text, kept editable.
struct Overlay {
    // Holds the layer directory that the loaded entries index into; saved() needs the same one to
    // write the layer names.
    mapstest::Image image;
    overlay_file_header8 header{};
    // Owned here and freed by the destructor. The edit calls take its address and may replace it,
    // so pointers from text(), fill(), point() and underlay() must be fetched again after an edit.
    void* heap = nullptr;
    std::int32_t bytes = 0;

    explicit Overlay(const std::string& text) {
        const std::string dir = mapstest::fresh_dir("edit");
        zarn::test::write_file(dir + "e.ovr", text);
        std::int32_t line = 0;
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor. A failed load is recorded and the test goes on.
        EXPECT_EQ(LoadOverlayFile((dir + "e.ovr").c_str(), &image.inv->layers, &header, &heap, &bytes, &line),
                  1u);
    }
    ~Overlay() { std::free(heap); }
    // Offsets count bytes from the start of the heap and are not checked here. The accessors below
    // step by the entry sizes: 128 for a text, 32 for a fill or line point, 136 for an underlay.
    unsigned char* at(std::int32_t offset) const { return static_cast<unsigned char*>(heap) + offset; }
    overlay_text8* text(int i) const {
        return reinterpret_cast<overlay_text8*>(at(header.text_offset + 128 * i));
    }
    overlay_point8* fill(int i) const {
        return reinterpret_cast<overlay_point8*>(at(header.fill_offset + 32 * i));
    }
    overlay_point8* point(int i) const {
        return reinterpret_cast<overlay_point8*>(at(header.point_offset + 32 * i));
    }
    overlay_underlay8* underlay(int i) const {
        return reinterpret_cast<overlay_underlay8*>(at(header.underlay_offset + 136 * i));
    }
    std::string comment(int s) const {
        const overlay_comment& c = header.comments[s];
        // The byte count includes the closing null, so "head\n" counts 6 bytes and gives 5
        // characters. Zero bytes means the section has no comment.
        return c.bytes == 0 ? "" : std::string(reinterpret_cast<const char*>(at(c.offset)), c.bytes - 1);
    }
    std::string saved() const {
        const std::string path = mapstest::fresh_dir("saved") + "s.ovr";
        EXPECT_EQ(SaveOverlay(path.c_str(), &image.inv->layers, &header, heap), 1u);
        return zarn::test::read_file(path);
    }
};

// 2 texts, 3 fill points, 2 line points, 1 underlay, comments in the header
// and underlay sections.
const char* const kMixed =
    ";head\nPROJECTION LATLON\nTEXT 1 1 t0\nTEXT 2 2 t1\nFILL 1 1\nFILL 2 2\nFILL 3 3\n"
    "POINT 1 1\nPOINT 2 2\nUNDERLAY_FILE u0.gif\n;under\n";

// The arrays lie back to back in this order, with the comments last. For kMixed that is 2 * 128 =
// 256, + 3 * 32 = 352, + 2 * 32 = 416, + 136 = 552, and 16 bytes of comments end the heap at 568.
// An empty array has the same offset as what follows it.
struct Offsets {
    std::int32_t counts[4];  // texts, fills, points, underlays
    std::int32_t offsets[5]; // text, fill, point, underlay, first comment block
    std::int32_t bytes;
};

void expect_offsets(const Overlay& o, const Offsets& e) {
    const overlay_file_header8& h = o.header;
    EXPECT_EQ((std::vector<int>{h.text_count, h.fill_count, h.point_count, h.underlay_count}),
              (std::vector<int>(e.counts, e.counts + 4)));
    EXPECT_EQ((std::vector<int>{h.text_offset, h.fill_offset, h.point_offset, h.underlay_offset,
                                h.comments[0].offset}),
              (std::vector<int>(e.offsets, e.offsets + 5)));
    EXPECT_EQ(o.bytes, e.bytes);
    // No edit touches the comments, but their blocks move with the arrays before them, so reading
    // them back shows that their offsets were moved too.
    EXPECT_EQ(o.comment(0), "head\n");
    EXPECT_EQ(o.comment(5), "under\n");
}

TEST(OverlayEditing, OffsetArithmeticOfEveryEdit) {
    overlay_text8 t{};
    std::strcpy(t.line1, "new");
    overlay_point8 f{};
    f.fill_color = 16;
    overlay_underlay8 u{};
    std::strcpy(u.file, "new.gif");
    struct Edit {
        const char* what;
        std::function<std::uint32_t(Overlay&)> edit;
        Offsets expected;
        std::function<void(const Overlay&)> check;
    };
    // The expected numbers follow from the entry sizes. Adding a text moves everything behind the
    // texts by 128, from 568 to 696 bytes; adding all three kinds adds 128 + 32 + 136 = 296 and
    // gives 864.
    const Edit edits[] = {
        {"add a text",
         [&](Overlay& o) { return AddToOverlay(&o.header, &o.heap, &o.bytes, &t, nullptr, nullptr); },
         {{3, 3, 2, 1}, {0, 384, 480, 544, 680}, 696},
         [](const Overlay& o) { EXPECT_STREQ(o.text(2)->line1, "new"); }},
        {"add all three",
         [&](Overlay& o) { return AddToOverlay(&o.header, &o.heap, &o.bytes, &t, &f, &u); },
         {{3, 4, 2, 2}, {0, 384, 512, 576, 848}, 864},
         [](const Overlay& o) {
             // New entries go to the end of their own array, so the fourth fill point is the new
             // one and u0.gif stays first.
             EXPECT_EQ(o.fill(3)->fill_color, 16);
             EXPECT_STREQ(o.underlay(1)->file, "new.gif");
             EXPECT_STREQ(o.underlay(0)->file, "u0.gif");
         }},
        {"delete the first text, the last fill point and the underlay",
         [](Overlay& o) {
             // Entries are named by their address in the current heap, not by index. The three
             // removed take 128 + 32 + 136 bytes, leaving 272.
             return DeleteFromOverlay(&o.header, &o.heap, &o.bytes, o.text(0), o.fill(2), o.underlay(0));
         },
         {{1, 2, 2, 0}, {0, 128, 192, 256, 256}, 272},
         [](const Overlay& o) {
             EXPECT_STREQ(o.text(0)->line1, "t1");
             // Positions are held in radians, so the factor turns 2 degrees into the stored value.
             // The second fill point keeps index 1 because only the last one went.
             EXPECT_DOUBLE_EQ(o.fill(1)->lon, 2 * 0.017453292519943278);
             EXPECT_DOUBLE_EQ(o.point(1)->lat, 2 * 0.017453292519943278);
         }},
        {"delete selected: G1 to G4",
         [](Overlay& o) {
             // Texts and underlays carry the selection bit in mark, fill and line points in flags.
             // What stays is 128 + 64 + 32 bytes of entries and 16 of comments, 240 in all.
             o.text(1)->mark |= OVERLAY_SELECTED;
             o.fill(0)->flags |= OVERLAY_SELECTED;
             o.point(0)->flags |= OVERLAY_SELECTED;
             o.underlay(0)->mark |= OVERLAY_SELECTED;
             return DeleteSelectedFromOverlay(&o.header, &o.heap, &o.bytes);
         },
         {{1, 2, 1, 0}, {0, 128, 192, 224, 224}, 240},
         [](const Overlay& o) {
             EXPECT_STREQ(o.text(0)->line1, "t0");
             EXPECT_DOUBLE_EQ(o.fill(0)->lon, 2 * 0.017453292519943278);
             EXPECT_DOUBLE_EQ(o.point(0)->lon, 2 * 0.017453292519943278);
         }},
        {"delete selected: every entry",
         [](Overlay& o) {
             // With every entry gone all offsets fall to 0, and the heap still exists for the 16
             // bytes of comments.
             for (int i = 0; i < 2; ++i) o.text(i)->mark |= OVERLAY_SELECTED;
             for (int i = 0; i < 3; ++i) o.fill(i)->flags |= OVERLAY_SELECTED;
             for (int i = 0; i < 2; ++i) o.point(i)->flags |= OVERLAY_SELECTED;
             o.underlay(0)->mark |= OVERLAY_SELECTED;
             return DeleteSelectedFromOverlay(&o.header, &o.heap, &o.bytes);
         },
         {{0, 0, 0, 0}, {0, 0, 0, 0, 0}, 16},
         nullptr},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        Overlay o(kMixed);
        // The expected offsets are worked out from this starting size, so a different one ends the
        // test instead of failing every row.
        ASSERT_EQ(o.bytes, 568);
        EXPECT_EQ(e.edit(o), 1u);
        expect_offsets(o, e.expected);
        if (e.check) e.check(o);
    }
}

TEST(OverlayEditing, NothingSelectedKeepsTheHeapAndBadAddressesAreRefused) {
    Overlay o(kMixed);
    void* const heap = o.heap;
    EXPECT_EQ(DeleteSelectedFromOverlay(&o.header, &o.heap, &o.bytes), 1u);
    EXPECT_EQ(o.heap, heap);
    EXPECT_EQ(o.bytes, 568);
    const overlay_file_header8 before = o.header;
    // not an entry of its array: nothing is removed
    const auto* inside = reinterpret_cast<const overlay_text8*>(o.at(8));
    // Offset 8 lies within the first text but is not a multiple of 128 from the start of the
    // array, so it names no entry.
    EXPECT_EQ(mapstest::bare(DeleteFromOverlay(&o.header, &o.heap, &o.bytes, inside, nullptr, nullptr)),
              mapstest::kEinval);
    // The first text is at offset 0 while the fill points start at 256, so a valid entry of one
    // array is refused as an entry of another.
    EXPECT_EQ(mapstest::bare(DeleteFromOverlay(&o.header, &o.heap, &o.bytes, nullptr,
                                               reinterpret_cast<overlay_point8*>(o.text(0)), nullptr)),
              mapstest::kEinval);
    EXPECT_EQ(std::memcmp(&before, &o.header, sizeof before), 0);
    // a header that does not describe the heap
    o.header.fill_offset += 8;
    // The fill points now claim to start at 264 although the texts end at 256. Nothing is passed
    // to add, so the refusal can only come from the check of the header against the heap.
    EXPECT_EQ(mapstest::bare(AddToOverlay(&o.header, &o.heap, &o.bytes, nullptr, nullptr, nullptr)),
              mapstest::kEinval);
}

TEST(OverlayEditing, HeapReadBackIndependently) {
    Overlay o(kMixed);
    overlay_text8 t{};
    std::strcpy(t.line1, "added");
    ASSERT_EQ(AddToOverlay(&o.header, &o.heap, &o.bytes, &t, nullptr, nullptr), 1u);
    // The addresses are taken after the add, as it may have moved the heap. Left are the texts t1
    // and added, and fill points 1 and 3: 256 + 64 + 64 + 136 + 16 = 536 bytes.
    ASSERT_EQ(DeleteFromOverlay(&o.header, &o.heap, &o.bytes, o.text(0), o.fill(1), nullptr), 1u);
    const std::string dir = mapstest::fresh_dir("readback");
    zarn::test::write_file(dir + "header",
                           std::string(reinterpret_cast<const char*>(&o.header), sizeof o.header));
    zarn::test::write_file(dir + "heap", std::string(static_cast<const char*>(o.heap), o.bytes));
    // The script unpacks the raw bytes with its own offsets, sharing no struct or accessor with
    // the library. Four pairs of count and offset start at byte 88 of the header, six pairs of
    // comment size and offset at 120; a change of the layout must be made here as well.
    const auto lines = zarn::test::python_lines(R"(
import struct
h = open(')" + dir + R"(header', 'rb').read()
d = open(')" + dir + R"(heap', 'rb').read()
tc, to, fc, fo, pc, po, uc, uo = struct.unpack_from('<8i', h, 88)
com = struct.unpack_from('<12i', h, 120)
print(tc, fc, pc, uc, len(d))
print(*[d[to + 128 * i + 32:to + 128 * i + 72].split(b'\0')[0].decode() for i in range(tc)])
print(*[round(struct.unpack_from('<d', d, fo + 32 * i + 8)[0] / 0.017453292519943278) for i in range(fc)])
print(d[uo + 104:uo + 128].split(b'\0')[0].decode(), d[com[1]:com[1] + com[0] - 1].decode().strip())
)");
    EXPECT_EQ(lines, (std::vector<std::string>{"2 2 2 1 536", "t1 added", "1 3", "u0.gif head"}));
}

TEST(OverlayEditing, SavedTextOfAnEmptyOverlayAndOfAFixture) {
    Overlay empty("");
    // Even with no entries all six sections are written, in fixed order, with the header values at
    // their defaults.
    EXPECT_EQ(empty.saved(),
              "SECTION HEADER\nPROJECTION LATLON\nDRAW_CENTER   0.000000   0.000000\n"
              "FILL_CENTER   0.000000   0.000000\nFILL_RANGE     0.0000\n\nSECTION UNDERLAY\n\n"
              "SECTION LAYER_COLORS\n\nSECTION TEXT\n\nSECTION FILL_POINTS\n\nSECTION POINTS\n");

    // The input mixes the sections and uses other spellings to show what saving makes uniform:
    // MIDDLE sets both centers, RANGE becomes FILL_RANGE, COLOR becomes FILL_COLOR, and the
    // unquoted words a b become two quoted lines.
    Overlay o(";note\nPROJECTION LATLON\nMIDDLE 24.5 -60.25\nRANGE 12.5\nLAYER_COLOR \"two words\" overlay3\n"
              "LAYER_COLOR roads overlay2\nSIZE 9\nTEXT 24.5 60 a b\nTEXT 1 2 \"say "
              "\\\"hi\\\"\"\nSCN_BOTTOM\nHIGHLIGHT\n"
              "TEXT 25 50 s\nLAYER roads\nFILL 1 2\nFILL 3 4\nCOLOR underlay3\nFILL 5 6\nPOINT 1 "
              "2\nGAP\nPOINT 3 4\n"
              "LAYER \"two words\"\nPOINT 5 6\nUNDERLAY_PROJECTION lambert\nUNDERLAY_STDPAR 45 "
              "55\nUNDERLAY_FILE x.gif\n");
    // Settings are written only where they change: the second text repeats none, the third writes
    // just HIGHLIGHT and SCN_BOTTOM. The last point gets a GAP the input did not have, because its
    // layer differs from that of the point before.
    EXPECT_EQ(o.saved(),
              "SECTION HEADER\n;note\nPROJECTION LATLON\nDRAW_CENTER  24.500000 -60.250000\n"
              "FILL_CENTER  24.500000 -60.250000\nFILL_RANGE    12.5000\n"
              "\nSECTION UNDERLAY\nLAYER \"two words\"\nUNDERLAY_CENTER   0.000000   0.000000\n"
              "UNDERLAY_PROJECTION LAMBERT\nUNDERLAY_REFERENCE   0.000000   0.000000\n"
              "UNDERLAY_STDPAR  45.000000  55.000000\nUNDERLAY_ELLIPSOID 6371.000000 0.00000000\n"
              "UNDERLAY_SCALE   1.000000   1.000000\nUNDERLAY_FILE x.gif\n"
              "\nSECTION LAYER_COLORS\nLAYER_COLOR \"two words\" overlay3\nLAYER_COLOR roads overlay2\n"
              "LAYER_COLOR Default overlay1\n"
              "\nSECTION TEXT\nSIZE 9\nLAYER Default\nNORMAL\nLEFT\nTEXT  24.500000  60.000000 \"a\" \"b\"\n"
              "TEXT   1.000000   2.000000 \"say \\\"hi\\\"\"\nHIGHLIGHT\nSCN_BOTTOM\nTEXT  25.000000  "
              "50.000000 \"s\"\n"
              "\nSECTION FILL_POINTS\nFILL_COLOR underlay2\nFILL   1.000000   2.000000\nFILL   3.000000   "
              "4.000000\n"
              "FILL_COLOR underlay3\nFILL   5.000000   6.000000\n"
              "\nSECTION POINTS\nLAYER roads\nPOINT   1.000000   2.000000\nGAP\nPOINT   3.000000   4.000000\n"
              "LAYER \"two words\"\nGAP\nPOINT   5.000000   6.000000\n");
}

TEST(OverlayEditing, RoundTripGivesTheOverlayBackButTheDocumentedLosses) {
    Overlay o(zarn::test::read_file(MAPS_TEST_DATA "/coast.ovr"));
    const std::string path = mapstest::fresh_dir("round") + "again.ovr";
    ASSERT_EQ(SaveOverlay(path.c_str(), &o.image.inv->layers, &o.header, o.heap), 1u);
    // The saved file is read into a second image, so no layer entry left by the first load can
    // help the reader.
    mapstest::Image image;
    const auto r = mapstest::load_path(path, image.inv);
    ASSERT_EQ(r.code, 1u);
    EXPECT_EQ(r.header.text_count, o.header.text_count);
    EXPECT_EQ(r.header.point_count, o.header.point_count);
    EXPECT_EQ(r.header.underlay_count, o.header.underlay_count);
    for (int s = 0; s < OVERLAY_SECTIONS; ++s) EXPECT_EQ(r.comment(s), o.comment(s)) << s;
    for (int i = 0; i < o.header.point_count; ++i) {
        // Saved degrees have six decimals, so rounding is off by up to 5e-7 degrees, about 8.7e-9
        // radians, which just fits the tolerance.
        EXPECT_NEAR(r.point(i).lat, o.point(i)->lat, 1e-8);
        EXPECT_EQ(r.point(i).flags, o.point(i)->flags);
        // Compared by name, since the two images may number the same layer differently.
        EXPECT_STREQ(image.inv->layers.entries[r.point(i).layer].name,
                     o.image.inv->layers.entries[o.point(i)->layer].name);
    }
    for (int i = 0; i < o.header.text_count; ++i) {
        EXPECT_STREQ(r.text(i).line1, o.text(i)->line1);
        EXPECT_STREQ(r.text(i).line2, o.text(i)->line2);
        EXPECT_EQ(r.text(i).flags, o.text(i)->flags);
        EXPECT_EQ(r.text(i).size, o.text(i)->size);
        EXPECT_NEAR(r.text(i).lon, o.text(i)->lon, 1e-8);
    }
    // the documented loss: fill points lose small
    EXPECT_EQ(o.fill(0)->flags, OVERLAY_SMALL);
    EXPECT_EQ(r.fill(0).flags, 0);
    EXPECT_EQ(r.fill(0).fill_color, 16);
    EXPECT_STREQ(r.underlay(0).file, o.underlay(0)->file);
    EXPECT_EQ(r.underlay(0).projection.type, 8);
    EXPECT_NEAR(r.underlay(0).projection.std_par1, o.underlay(0)->projection.std_par1, 1e-8);
    EXPECT_FLOAT_EQ(r.header.fill_range, o.header.fill_range);
    // a layer entry out of range is refused before anything is written
    o.point(0)->layer = 40;
    // Comes last because it spoils a point of o, which the comparisons above still need.
    EXPECT_EQ(mapstest::bare(SaveOverlay(path.c_str(), &o.image.inv->layers, &o.header, o.heap)),
              mapstest::kEinval);
}

} // namespace
