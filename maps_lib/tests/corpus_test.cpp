// The malformed-file corpus: every file of tests/corpus with the code and
// line of expected.txt, the limits generated here, and seeded truncations
// and byte flips of the valid fixture, each ending with a defined code.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "detail/inventory_check.hpp"
#include "maps_test_env.hpp"

namespace {

// Keeps bits 16 to 23, so 0x720017 gives 0x720000 and passes. Zero fails, as does a facility
// outside the three listed; 1 is success.
bool defined_code(std::uint32_t code) {
    const std::uint32_t facility = code & 0xFF0000u;
    return code == 1 || facility == 0x720000u || facility == 0x6a0000u || facility == 0x6b0000u;
}

TEST(Overlay, FilesOfTheCorpusEndWithTheirCodes) {
    std::ifstream table(MAPS_CORPUS "/expected.txt");
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string file;
        std::string code;
        int at = 0;
        row >> file >> code >> at;
        SCOPED_TRACE(file);
        const std::string path = MAPS_CORPUS "/" + file;
        // The extension picks the loader: .ovr, .cat, and the terrain loader for the rest. A name
        // without a dot would make substr throw, since rfind then gives npos.
        const std::string kind = file.substr(file.rfind('.'));
        std::uint32_t got = 0;
        // Starts at the expected line because the terrain loader reports none; the comparison
        // below then holds for those rows.
        int lines = at;
        if (kind == ".ovr") {
            const auto r = mapstest::load_path(path);
            got = r.code;
            lines = r.line;
        } else if (kind == ".cat") {
            catch_file_header8 header;
            void* heap = nullptr;
            std::int32_t size = 0;
            zarn::test::Messages quiet;
            got = LoadCatchFile(path.c_str(), &header, &heap, &size, &lines);
            // The heap pointer must be set exactly when the load succeeds, so a refused file
            // leaves nothing for the caller to own.
            EXPECT_EQ(heap != nullptr, got == 1);
            std::free(heap);
        } else {
            // LoadTerrainFile takes no path, so the corpus file is copied under the fixed name
            // into a fresh directory named by ZARN_CONFIG.
            const std::string dir = mapstest::fresh_dir("terrain");
            std::filesystem::copy_file(path, dir + "surface_height.conf");
            zarn::test::EnvScope env;
            env.set("ZARN_CONFIG", dir);
            surface_height_block* table = nullptr;
            got = LoadTerrainFile(&table);
            EXPECT_EQ(table != nullptr, got == 1);
            std::free(table);
        }
        EXPECT_EQ(mapstest::bare(got), std::stoul(code, nullptr, 16));
        EXPECT_EQ(lines, at);
        ++rows;
    }
    // If the table cannot be opened the loop never runs and no row fails; this count catches that.
    // It must change with each row added to or taken from expected.txt.
    EXPECT_EQ(rows, 33);
}

TEST(Overlay, LimitsGeneratedHere) {
    struct Limit {
        const char* line;
        int allowed;
        std::uint32_t code;
    };
    const Limit limits[] = {
        {"TEXT 1 1 a\n", OVERLAY_MAX_TEXTS, mapstest::kTooManyTexts},
        {"FILL 1 1\n", OVERLAY_MAX_FILLS, mapstest::kTooManyFills},
        {"UNDERLAY_FILE a.gif\n", OVERLAY_MAX_UNDERLAYS, mapstest::kTooManyGifs},
        {"1 1\n", OVERLAY_MAX_POINTS, mapstest::kTooManyPoints},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.line);
        std::string text;
        // The <= writes one line more than allowed, so the refused line is the last one, number
        // allowed + 1.
        for (int i = 0; i <= l.allowed; ++i) text += l.line;
        const auto r = mapstest::load_text(text);
        EXPECT_EQ(r.code, l.code);
        EXPECT_EQ(r.line, l.allowed + 1);
        // The heap holds what was read before the line.
        EXPECT_GE(r.heap.size(), static_cast<std::size_t>(l.allowed) * 32);
    }
}

TEST(Overlay, TruncationsAndByteFlipsOfTheFixture) {
    const std::string good = zarn::test::read_file(MAPS_TEST_DATA "/coast.ovr");
    // The fixed seed gives the same draws in each run, so a failing case number can be repeated.
    // Cases share one generator: adding a draw to one changes all later ones.
    std::mt19937 random(47);
    const std::string dir = mapstest::fresh_dir("flips");
    for (int i = 0; i < 120; ++i) {
        std::string text = good;
        if (i % 2 == 0) {
            // The remainder is at most size - 1, so the text is cut by at least one byte and may
            // be empty.
            text.resize(random() % good.size());
        } else {
            // The four positions may coincide and a drawn byte may equal the old one, so up to
            // four bytes change, not always four.
            for (int k = 0; k < 4; ++k) text[random() % text.size()] = static_cast<char>(random() & 0xFF);
        }
        zarn::test::write_file(dir + "x.ovr", text);
        mapstest::Image image;
        // The cleared image has no icons; this puts one name in the first entry without running
        // IconFiles.
        std::strcpy(image.inv->icons.entries[0].name, "dot.xbm");
        const auto r = mapstest::load_path(dir + "x.ovr", image.inv);
        EXPECT_TRUE(defined_code(r.code)) << std::hex << r.code << " from case " << i;
    }
}

TEST(Overlay, CutAndFlippedInventoryImagesAreRefused) {
    mapstest::Image image;
    ASSERT_EQ(zarn::maps::detail::inventory_fault(image.inv, OVERLAY_IMAGE_BYTES),
              std::string("size is not total_bytes"));
    // With the size set, the otherwise cleared image is sound, so each refusal below comes from
    // the one thing changed for it.
    image.inv->total_bytes = OVERLAY_IMAGE_BYTES;
    EXPECT_EQ(zarn::maps::detail::inventory_fault(image.inv, OVERLAY_IMAGE_BYTES), nullptr);
    EXPECT_NE(zarn::maps::detail::inventory_fault(image.inv, OVERLAY_IMAGE_BYTES - 8), nullptr);
    image.inv->headers[0].point_count = 1;
    image.inv->file_count = 1;
    EXPECT_NE(zarn::maps::detail::inventory_fault(image.inv, OVERLAY_IMAGE_BYTES), nullptr);
}

TEST(Overlay, PlantedCatchmentImagesAreRefused) {
    // A sound image: one file of one catchment with two points.
    std::string image(CATCH_FIXED + 128, '\0');
    auto i32 = [&](std::size_t at, std::int32_t v) { std::memcpy(&image[at], &v, 4); };
    i32(83040, static_cast<std::int32_t>(image.size()));
    i32(83044, 1);
    i32(83048, 128);
    i32(48, 1);
    i32(56, 1);
    i32(CATCH_FIXED + 20, 2);
    EXPECT_EQ(zarn::maps::detail::catch_inventory_fault(image.data(), image.size()), nullptr);
    const std::pair<std::size_t, std::int32_t> spoils[] = {
        {83040, 83064}, {83044, 21}, {83048, 64},           {48, 1025}, {48, -1}, {56, 0},
        {56, 129},      {56, 5},     {CATCH_FIXED + 20, 3},
    };
    // Each value goes into a new copy of the sound image, so a refusal is due to that value alone.
    for (const auto& [at, value] : spoils) {
        std::string bad = image;
        std::memcpy(&bad[at], &value, 4);
        EXPECT_NE(zarn::maps::detail::catch_inventory_fault(bad.data(), bad.size()), nullptr)
            << at << " " << value;
    }
    // A length of 1000 ends before the size field at 83040, so this must be refused on the length
    // passed in.
    EXPECT_NE(zarn::maps::detail::catch_inventory_fault(image.data(), 1000), nullptr);
}

} // namespace
