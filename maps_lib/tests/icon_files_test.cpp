// The icon directory from the X bitmaps of the xbitmaps package, checked
// against PIL's own decoding and the hot spots of their #define lines.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "maps_test_env.hpp"

namespace {

namespace fs = std::filesystem;

const icon_def* find(const icon_inventory& icons, const std::string& name) {
    for (const icon_def& e : icons.entries) {
        if (e.name[0] != '\0' && name == e.name) return &e;
    }
    return nullptr;
}

// The hot spot of the #define lines, or (-1, -1).
std::pair<int, int> hot_spot(const std::string& path) {
    const std::string text = zarn::test::read_file(path);
    const auto x = text.find("_x_hot ");
    const auto y = text.find("_y_hot ");
    if (x == std::string::npos || y == std::string::npos) return {-1, -1};
    return {std::stoi(text.substr(x + 7)), std::stoi(text.substr(y + 7))};
}

TEST(IconFiles, BitmapsHotSpotsAndMasksAsTheFilesHoldThem) {
    mapstest::OverlayDir dir("icons");
    const std::string src = MAPS_XBITMAPS;
    // name in the directory <- xbitmaps file
    const std::pair<const char*, const char*> files[] = {
        {"cntr_ptr.xbm", "cntr_ptr"},    {"cntr_ptr_m.xbm", "cntr_ptrmsk"}, {"star.xbm", "star"},
        {"xlogo64.xbm", "xlogo64"},      {"star_m.xbm", "xlogo32"},         {"abcdefghijklmno.xbm", "black"},
        {"abcdefghijklmnop.xbm", "gray"}};
    for (const auto& [name, from] : files) fs::copy_file(src + "/" + from, dir.dir() + name);
    dir.put("broken.xbm", "not a bitmap\n");
    mapstest::Image image;
    zarn::test::Messages messages;
    IconFiles(&image.inv->layers);
    const icon_inventory& icons = image.inv->icons;
    // a 19-character name is read, a 20-character one refused; the broken
    // file is reported
    EXPECT_NE(find(icons, "abcdefghijklmno.xbm"), nullptr);
    EXPECT_EQ(find(icons, "abcdefghijklmnop.xbm"), nullptr);
    int refused = 0;
    for (const auto& e : messages.entries()) refused += mapstest::bare(e.code) == mapstest::kIconFileError;
    EXPECT_EQ(refused, 2);

    // The mask of the same size is paired and loses its entry; the one of
    // another size stays an icon of its own.
    const icon_def* ptr = find(icons, "cntr_ptr.xbm");
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(find(icons, "cntr_ptr_m.xbm"), nullptr);
    EXPECT_GE(ptr->mask_offset, 0);
    ASSERT_NE(find(icons, "star_m.xbm"), nullptr);
    EXPECT_EQ(find(icons, "star.xbm")->mask_offset, -1);
    int used = 0;
    while (used < OVERLAY_ICONS && icons.entries[used].name[0] != '\0') ++used;
    EXPECT_EQ(used, 5);

    // Every bitmap against PIL (bit x of a row is bit x % 8 of byte x / 8).
    std::ostringstream script;
    script << "from PIL import Image\n";
    std::ostringstream expected;
    for (int i = 0; i < used; ++i) {
        const icon_def& e = icons.entries[i];
        std::string from;
        for (const auto& [name, f] : files) {
            if (name == std::string(e.name)) from = f;
        }
        script << "im = Image.open('" << src << "/" << from << "').convert('1')\n"
               << "print(im.size[0], im.size[1], ''.join('1' if im.getpixel((x, y)) else '0' "
               << "for y in range(im.size[1]) for x in range(im.size[0])))\n";
        std::string bits;
        for (int y = 0; y < e.height; ++y) {
            for (int x = 0; x < e.width; ++x) {
                const unsigned char b = icons.storage[e.bitmap_offset + y * e.bytes_per_row + x / 8];
                bits += (b >> (x % 8)) & 1 ? '1' : '0';
            }
        }
        expected << e.width << ' ' << e.height << ' ' << bits;
        const auto [x_hot, y_hot] = hot_spot(src + "/" + from);
        if (x_hot > 0 || y_hot > 0) {
            EXPECT_EQ(e.x_hot, x_hot) << e.name;
            EXPECT_EQ(e.y_hot, y_hot) << e.name;
        } else {
            EXPECT_EQ(e.x_hot, (e.width - 1) / 2) << e.name;
            EXPECT_EQ(e.y_hot, (e.height - 1) / 2) << e.name;
        }
        EXPECT_EQ(e.bytes_per_row, (e.width + 7) / 8);
        expected << '\n';
    }
    const auto lines = zarn::test::python_lines(script.str());
    std::ostringstream got;
    for (const auto& l : lines) got << l << '\n';
    EXPECT_EQ(got.str(), expected.str());
}

TEST(IconFiles, StorageLimitSkipsWhatDoesNotFitAndKeepsLaterSmallerOnes) {
    mapstest::OverlayDir dir("icons");
    // 800 x 180 bits: 18000 bytes; then another of the same size; then a small one.
    auto xbm = [](const std::string& name, int w, int h) {
        std::ostringstream s;
        s << "#define " << name << "_width " << w << "\n#define " << name << "_height " << h << "\n"
          << "#define " << name << "_x_hot 0\n#define " << name << "_y_hot 3\n"
          << "static unsigned char " << name << "_bits[] = {\n";
        const int n = (w + 7) / 8 * h;
        for (int i = 0; i < n; ++i)
            s << "0x" << std::hex << (i * 7 & 0xFF) << std::dec << (i + 1 < n ? "," : "");
        s << "};\n";
        return s.str();
    };
    dir.put("big.xbm", xbm("big", 800, 180));
    mapstest::Image image;
    IconFiles(&image.inv->layers);
    ASSERT_EQ(image.inv->icons.storage_used, 18000);
    dir.put("big2.xbm", xbm("big2", 800, 180));
    dir.put("small.xbm", xbm("small", 8, 5));
    mapstest::Image second;
    zarn::test::Messages messages;
    IconFiles(&second.inv->layers);
    const icon_inventory& icons = second.inv->icons;
    EXPECT_EQ(icons.storage_used, 18005);
    EXPECT_EQ(messages.bare_codes(), std::vector<std::uint32_t>{mapstest::kIconStorageFull});
    const icon_def* small = find(icons, "small.xbm");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->x_hot, 0); // (0, 3) is kept
    EXPECT_EQ(small->y_hot, 3);
}

} // namespace
