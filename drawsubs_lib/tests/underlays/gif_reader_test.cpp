// The GIF reader against PIL's decoding of the same files: made by
// ImageMagick (plain and interlaced) and by giflib's writer (a local colour
// map over a different global one); truncated, corrupt and missing files.
#include <cstring>
#include <gif_lib.h>
#include <sstream>

#include "../support/draw_test_env.hpp"
#include "gif_reader.h"

namespace {

// The reference decoding of one picture: indexes runs row by row, and palette is a flat red,
// green, blue list of 256 entries, so both compare directly with vectors built from a PICINFO.
struct Decoded {
    int width = 0, height = 0;
    std::vector<int> indexes;
    std::vector<int> palette; // 768 values
};

// Runs a Python script that prints three lines: size, colour indexes and palette. The palette is
// padded with zeros to 768 values, so a map of 4 colours gives 12 values and 756 zeros. The path
// is pasted between single quotes, so it must hold no quote or backslash.
Decoded pil(const std::string& path) {
    const auto lines = zarn::test::python_lines("from PIL import Image\n"
                                                "im = Image.open('" +
                                                path +
                                                "')\n"
                                                "assert im.mode == 'P'\n"
                                                "print(*im.size)\n"
                                                "print(*im.getdata())\n"
                                                "p = (im.getpalette() or [])[:768]\n"
                                                "print(*(p + [0] * (768 - len(p))))\n");
    Decoded d;
    // An ASSERT macro needs a void function, so the count is expected here and then tested again.
    // On a wrong count the caller gets an empty Decoded, whose zero width fails its size check.
    EXPECT_EQ(lines.size(), 3u);
    if (lines.size() != 3) return d;
    std::istringstream(lines[0]) >> d.width >> d.height;
    std::istringstream a(lines[1]), b(lines[2]);
    int v;
    while (a >> v) d.indexes.push_back(v);
    while (b >> v) d.palette.push_back(v);
    return d;
}

void write_local_map_gif(const std::string& path) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    // The two maps differ at every index, so the palette read back shows which one was used.
    const GifColorType grey[4] = {{10, 10, 10}, {20, 20, 20}, {30, 30, 30}, {40, 40, 40}};
    const GifColorType local[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}};
    // giflib makes a map only for a colour count that is a power of two.
    ColorMapObject* global_map = GifMakeMapObject(4, grey);
    ColorMapObject* local_map = GifMakeMapObject(4, local);
    ASSERT_EQ(EGifPutScreenDesc(gif, 5, 3, 8, 0, global_map), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 5, 3, false, local_map), GIF_OK);
    GifPixelType rows[3][5] = {{0, 1, 2, 3, 0}, {3, 3, 1, 1, 2}, {2, 0, 0, 1, 3}};
    for (auto& row : rows) ASSERT_EQ(EGifPutLine(gif, row, 5), GIF_OK);
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    // giflib copied both maps in the Put calls, so these objects are still the caller's to free.
    GifFreeMapObject(global_map);
    GifFreeMapObject(local_map);
}

TEST(GifReader, PicturesAsPilDecodesThem) {
    const std::string dir = dstest::sandbox_dir();
    const std::string plain = dir + "plain.gif", interlaced = dir + "interlaced.gif",
                      local = dir + "local.gif";
    ASSERT_EQ(zarn::test::run_program(
                  {DRAWSUBS_CONVERT, "-size", "37x23", "gradient:red-blue", "-colors", "40", plain})
                  .status,
              0);
    ASSERT_EQ(zarn::test::run_program({DRAWSUBS_CONVERT, "-size", "31x45", "plasma:fractal", "-seed", "3",
                                       "-colors", "200", "-interlace", "GIF", interlaced})
                  .status,
              0);
    write_local_map_gif(local);
    for (const std::string& path : {plain, interlaced, local}) {
        PICINFO p{};
        ASSERT_EQ(ReadGIFFilename(path.c_str(), &p), 1) << path;
        const Decoded want = pil(path);
        // The sizes are asserted before the pixels are copied, since width times height bounds
        // that read.
        ASSERT_EQ(p.width, want.width);
        ASSERT_EQ(p.height, want.height);
        const std::vector<int> got(p.pixels, p.pixels + p.width * p.height);
        EXPECT_EQ(got, want.indexes) << path;
        std::vector<int> palette;
        for (const auto& e : p.palette) palette.insert(palette.end(), {e[0], e[1], e[2]});
        EXPECT_EQ(palette, want.palette) << path;
    }
    // The local map wins over the grey global one.
    PICINFO p{};
    ASSERT_EQ(ReadGIFFilename(local.c_str(), &p), 1);
    // Index 3 is 200, 100, 50 in the local map but 40 in the grey one. Index 4 lies past the four
    // colours and must be zero.
    EXPECT_EQ(p.palette[3][0], 200);
    EXPECT_EQ(p.palette[4][0], 0);
    // The interlaced file really is interlaced.
    const std::string head = zarn::test::read_file(interlaced);
    // The search starts past the 13 bytes of header and screen descriptor and a 256-entry colour
    // table, because a colour byte could equal the comma that opens an image descriptor.
    const auto descriptor = head.find(',', 13 + 3 * 256);
    ASSERT_NE(descriptor, std::string::npos);
    // The flags follow the comma and four 16-bit fields, hence offset 9; bit 0x40 marks
    // interlacing.
    EXPECT_NE(static_cast<unsigned char>(head[descriptor + 9]) & 0x40, 0);
}

TEST(GifReader, UnreadableFilesGiveZeroAndLeaveTheRecord) {
    const std::string dir = dstest::sandbox_dir();
    const std::string good = dir + "good.gif";
    ASSERT_EQ(
        zarn::test::run_program({DRAWSUBS_CONVERT, "-size", "20x10", "gradient:white-black", good}).status,
        0);
    const std::string bytes = zarn::test::read_file(good);
    zarn::test::write_file(dir + "truncated.gif", bytes.substr(0, bytes.size() / 2));
    std::string corrupt = bytes;
    corrupt[0] = 'X';
    zarn::test::write_file(dir + "corrupt.gif", corrupt);
    zarn::test::write_file(dir + "empty.gif", "");
    for (const std::string name : {"truncated.gif", "corrupt.gif", "empty.gif", "missing.gif", ""}) {
        PICINFO p{};
        // A marker width that differs from the picture's 20, so any write to the record by a
        // failed read shows.
        p.width = 77;
        EXPECT_EQ(ReadGIFFilename((dir + name).c_str(), &p), 0) << name;
        EXPECT_EQ(p.width, 77);
        EXPECT_EQ(p.pixels, nullptr);
    }
    EXPECT_EQ(ReadGIFFilename(nullptr, nullptr), 0);
    // The undamaged file must still be read, which ties the refusals above to the damage.
    PICINFO p{};
    EXPECT_EQ(ReadGIFFilename(good.c_str(), &p), 1);
    EXPECT_EQ(p.width, 20);
    EXPECT_EQ(p.height, 10);
}

} // namespace
