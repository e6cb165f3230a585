// The terrain height file: blocks, rows, bins, limits and messages.
#include <cstring>
#include <functional>
#include <string>

#include "maps_test_env.hpp"

namespace {

// Holds the outcome of one load. The destructor gives table to std::free, so a Terrain must not be
// copied: both copies would free the same block.
struct Terrain {
    std::uint32_t code = 0;
    std::string text; // the code's text with its modifier
    surface_height_block* table = nullptr;
    ~Terrain() { std::free(table); }
    // Reaches block n by following next_offset n times. Each offset counts from the start of the
    // table, not from the block that holds it. The last block's offset is 0, so asking for one
    // block too many leads back to block 0 rather than to null.
    const surface_height_block* block(int n) const {
        const auto* b = table;
        for (int i = 0; i < n; ++i) {
            b = reinterpret_cast<const surface_height_block*>(reinterpret_cast<const char*>(table) +
                                                              b->next_offset);
        }
        return b;
    }
};

// Writes content as surface_height.conf in a fresh directory, points ZARN_CONFIG at it and loads
// it into t. The code is kept whole, with its modifier, because the message text made from it must
// still show the line number.
void load(const std::string& content, Terrain& t) {
    const std::string dir = mapstest::fresh_dir("config");
    zarn::test::write_file(dir + "surface_height.conf", content);
    zarn::test::EnvScope env;
    env.set("ZARN_CONFIG", dir);
    t.code = LoadTerrainFile(&t.table);
    char buf[160];
    message_to_text_r(t.code, buf, sizeof buf, 0, nullptr);
    t.text = buf;
}

const std::string kHead = "SITE here\nAZ_RESOLUTION 1\nRANGE_RESOLUTION 0.5 100\n";

TEST(Terrain, Cases) {
    constexpr std::uint32_t kEmpty = 0x72001e, kNoAz = 0x72001f, kNoRange = 0x720020, kNoSite = 0x720021,
                            kBins = 0x720022, kSite = 0x720023, kSyntax = 0x720024;
    struct Case {
        std::string text;
        std::uint32_t code;
        int line; // of the "Line=" modifier, 0 for none
        // Null where the code and the line say enough; otherwise run on the loaded table.
        std::function<void(const Terrain&)> check;
    };
    const Case cases[] = {
        {kHead + "AZ 0\n10\n12.5\n-12.5\n", 1, 0,
         [](const Terrain& t) {
             const auto* b = t.block(0);
             EXPECT_STREQ(b->site, "here");
             EXPECT_EQ(b->azimuth_count, 360);
             EXPECT_EQ(b->bin_count, 100);
             EXPECT_FLOAT_EQ(b->range_resolution, 0.5f);
             EXPECT_EQ(b->next_offset, 0);
             // Halves round upwards, not away from zero: 12.5 becomes 13 but -12.5 becomes -12.
             // The fourth bin has no line in the file and stays 0.
             EXPECT_EQ((std::vector<int>{b->heights[0], b->heights[1], b->heights[2], b->heights[3]}),
                       (std::vector<int>{10, 13, -12, 0}));
         }},
        {kHead + "AZ 90\n1\nAZ 0.4\n2\nAZ 0.5\n3\nAZ 359.6\n4\nAZ 360\n5\n70000\n", 1, 0,
         [](const Terrain& t) {
             const auto* b = t.block(0);
             // Rows lie one after another, so row r, bin b is at r * bin_count + b. The azimuth is
             // rounded to the nearest row: 0.4 goes to row 0, while 0.5 already goes to row 1.
             EXPECT_EQ(b->heights[90 * 100], 1);
             EXPECT_EQ(b->heights[1 * 100], 3);
             // 359.6 and 360 wrap to row 0, never one past the last row
             EXPECT_EQ(b->heights[0], 5);
             // A height is kept in 16 bits, so 70000 wraps to 4464 instead of being refused.
             EXPECT_EQ(b->heights[1], 70000 - 65536);
         }},
        {"SITE a\nAZ_RESOLUTION 0.3515625\nRANGE_RESOLUTION 20 2048\nAZ 0\n", 1, 0,
         [](const Terrain& t) {
             // 360 / 0.3515625 is exactly 1024 rows. The 2048 bins are the most accepted; a case
             // below shows 2049 refused.
             EXPECT_EQ(t.block(0)->azimuth_count, 1024);
             EXPECT_EQ(t.block(0)->bin_count, 2048);
         }},
        {"SITE a\nAZ_RESOLUTION 2\nRANGE_RESOLUTION 1 99.5\nAZ 0\nSITE b\nAZ 10\n7\n", 1, 0,
         [](const Terrain& t) {
             // The bin count is rounded too: 99.5 gives 100.
             EXPECT_EQ(t.block(0)->bin_count, 100);
             // 180 rows of 100 two-byte heights take 36000 bytes; (36000 + 39) & ~3 is 36036, so
             // the second block starts on a multiple of four.
             EXPECT_EQ(t.block(0)->next_offset, (2 * 180 * 100 + 39) & ~3);
             EXPECT_STREQ(t.block(1)->site, "b");
             // Site b states no resolutions of its own and takes over those of site a: at 2
             // degrees a row, azimuth 10 is row 5.
             EXPECT_EQ(t.block(1)->heights[5 * 100], 7);
             EXPECT_EQ(t.block(1)->next_offset, 0);
         }},
        {"# only comments\n\n", kEmpty, 0, nullptr},
        {"SITE a\nAZ_RESOLUTION 0.35\n", kSyntax, 2, nullptr},
        {"SITE a\nAZ_RESOLUTION 1\nRANGE_RESOLUTION 1 2049\n", kSyntax, 3, nullptr},
        {"SITE a\nAZ_RESOLUTION 1\nRANGE_RESOLUTION 0.001 20\n", kSyntax, 3, nullptr},
        {"SITE a\nAZ_RESOLUTION 1\nRANGE_RESOLUTION 1 2\nAZ 0\n1\n2\n3\n", kBins, 7, nullptr},
        {"5\n", kSyntax, 1, nullptr},
        {"AZ 0\n", kNoSite, 1, nullptr},
        {"SITE a\nAZ 0\n", kNoAz, 2, nullptr},
        {"SITE a\nAZ_RESOLUTION 1\n\nAZ 0\n", kNoRange, 4, nullptr},
        {"SITE\n", kSite, 1, nullptr},
        {kHead + "az 10\n", kSyntax, 4, nullptr},
        {kHead + "AZ 361\n", kSyntax, 4, nullptr},
        {kHead + "AZ 1\n" + std::string(100, '9') + "\n", 1, 0, nullptr}, // 79 digits: a huge number, wrapped
        {kHead + "AZ 0\nEND\nnonsense\n", 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew in each pass, so the table of one case is freed before the next and a null
        // table can be told from a leftover one.
        Terrain t;
        load(c.text, t);
        EXPECT_EQ(mapstest::bare(t.code), c.code);
        if (c.line > 0) {
            EXPECT_NE(t.text.find("<Line=" + std::to_string(c.line) + ">"), std::string::npos) << t.text;
        }
        EXPECT_EQ(t.table != nullptr, c.code == 1);
        // EXPECT does not stop the test, so the null test keeps a failed load from being
        // dereferenced here.
        if (c.check && t.table != nullptr) c.check(t);
    }
}

// The two failures are reported differently: a missing file comes back as the code itself, while
// an unset variable comes back as kDetailsSignalled with the real reason sent as a message.
TEST(Terrain, MissingFileAndVariable) {
    Terrain t;
    const std::string dir = mapstest::fresh_dir("noconfig");
    zarn::test::EnvScope env;
    env.set("ZARN_CONFIG", dir);
    EXPECT_EQ(mapstest::bare(LoadTerrainFile(&t.table)), mapstest::kFileNotFound);
    env.unset("ZARN_CONFIG");
    // Collects from here on, so the list compared below holds just the message of the second call.
    zarn::test::Messages messages;
    EXPECT_EQ(LoadTerrainFile(&t.table), mapstest::kDetailsSignalled);
    EXPECT_EQ(messages.bare_codes(), std::vector<std::uint32_t>{mapstest::kVariableNotDefined});
    // Checked after both calls: neither failure may set the pointer.
    EXPECT_EQ(t.table, nullptr);
}

} // namespace
