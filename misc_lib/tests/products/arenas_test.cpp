// Runway arenas: the groups of every runway name against a rule written
// in Python, the lists at their limits and the runway swaps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arenas.h"
#include "zarn/test/support.hpp"

namespace {

// The tests rely on this layout, so a member added, removed or widened stops the build here.
static_assert(sizeof(arena_entry) == 40 && sizeof(corridor_list) == 516 && sizeof(runway_swap) == 20);
static_assert(offsetof(arena_list, entries) == 4 && offsetof(arena_entry, region_mask) == 4 &&
              offsetof(arena_entry, runway) == 8 && offsetof(arena_entry, arena_name) == 24);

// Slots with valid at zero are skipped silently, so the text keeps the order of the filled entries
// but not their slot numbers; four invalid slots give an empty string.
std::string describe(const arena_entry group[4]) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (!group[i].valid) continue;
        out += std::to_string(group[i].arena_index) + "," + group[i].runway + "," + group[i].arena_name +
               "," + std::to_string(group[i].region_mask) + ";";
    }
    return out;
}

void name_region(protect_setup& setup, int r, const std::string& name) {
    // Blanks go in first: a shorter name keeps them as padding up to 12 characters, a longer one
    // is cut there, and no terminator is written.
    std::memset(setup.protected_regions[r].sname, ' ', 12);
    std::memcpy(setup.protected_regions[r].sname, name.data(), std::min<std::size_t>(name.size(), 12));
}

TEST(Arenas, GroupsOfEveryRunwayNameFollowTheReciprocalRule) {
    const char* arenas[] = {"3MF", "2MF", "1MF", "RWY", "1MD", "2MD", "3MD", "FOO"};
    std::vector<std::string> names;
    // Numbers 0 and 37, side X and arena FOO are invalid, so the 38 * 5 * 8 = 1520 names cover
    // refusals too. The nesting order must match the Python enumeration, as results are compared
    // by position.
    for (int n = 0; n <= 37; ++n)
        for (char side : std::string("-CLRX"))
            for (const char* a : arenas) {
                char text[16];
                std::snprintf(text, sizeof text, "%02d%c_%s", n, side, a);
                names.emplace_back(text);
            }
    std::string ours;
    for (std::size_t i = 0; i < names.size(); ++i) {
        arena_entry group[4];
        // The fill makes valid nonzero in all four slots beforehand, so a slot that GetArenaGroup
        // leaves unwritten shows up in the text.
        std::memset(group, 0x5A, sizeof group);
        GetArenaGroup(names[i].c_str(), group, static_cast<int>(i % 32));
        ours += describe(group) + "\n";
    }
    // The arena index k counts from 1, and the same arena seen from the other runway end has index
    // 8 - k. For 09L_2MF, k is 2, the other end is 27 with L turned to R, and the entries are 2
    // with 09LA and 6 with 27RD. RWY has k = 4, meets both conditions and gives four entries.
    // Runway 18 yields 36, because a remainder of 0 is replaced.
    const auto want = zarn::test::python_lines(
        "A = ['3MF', '2MF', '1MF', 'RWY', '1MD', '2MD', '3MD']\n"
        "for i, (n, side, a) in enumerate((n, s, a) for n in range(38) for s in '-CLRX' for a in A + "
        "['FOO']):\n"
        "    m = 1 << (i % 32); name = '%02d%s' % (n, side)\n"
        "    if not (1 <= n <= 36 and side in '-CLR' and a in A):\n"
        "        print('0,%s,,%d;' % (name, m)); continue\n"
        "    k = A.index(a) + 1; q = (n + 18) % 36 or 36; o = {'L': 'R', 'R': 'L'}.get(side, side)\n"
        "    e = []\n"
        "    if k <= 4: e.append((k, '%02d%sA' % (n, side)))\n"
        "    if k >= 4: e += [(k, '%02d%sD' % (n, side)), (8 - k, '%02d%sA' % (q, o))]\n"
        "    if k <= 4: e.append((8 - k, '%02d%sD' % (q, o)))\n"
        "    print(''.join('%d,%s,%s,%d;' % (j, c, A[j - 1], m) for j, c in e))\n");
    std::string expected;
    for (const auto& line : want) expected += line + "\n";
    EXPECT_EQ(ours, expected);
}

TEST(Arenas, ExamplesAndMalformedNames) {
    struct Case {
        const char* name;
        int region;
        const char* want;
    };
    // Region r becomes the mask 1 << r, so region 3 gives 8. A name that fails the rule still
    // yields one entry with index 0 and the text before the underscore, unless that text is empty.
    const Case cases[] = {{"09L_2MF", 3, "2,09LA,2MF,8;6,27RD,2MD,8;"},
                          {"36C_RWY", 0, "4,36CA,RWY,1;4,36CD,RWY,1;4,18CA,RWY,1;4,18CD,RWY,1;"},
                          {"18-_1MD", 1, "5,18-D,1MD,2;3,36-A,1MF,2;"},
                          {"Downtown", 2, "0,Downtown,,4;"},
                          {"37L_2MF", 4, "0,37L,,16;"},
                          {"09X_2MF", 4, "0,09X,,16;"},
                          {"", 4, ""},
                          {"___", 4, ""}};
    for (const auto& c : cases) {
        arena_entry group[4];
        GetArenaGroup(c.name, group, c.region);
        EXPECT_EQ(describe(group), c.want) << c.name;
    }
    EXPECT_EQ(iGetArenaIndex("RWY"), 4);
    // The match is exact, trailing blank included, and 0 stands for not found because valid
    // indexes start at 1.
    EXPECT_EQ(iGetArenaIndex("RWY "), 0);
    EXPECT_EQ(iGetArenaIndex(nullptr), 0);
}

TEST(Arenas, ListsAreSortedWithoutDuplicatesAndStopAtTheirLimits) {
    protect_setup setup;
    std::memset(&setup, 0, sizeof setup);
    // 32 runway regions of distinct, not reciprocal runway ends: 128 arenas.
    const char sides[] = "-CLR";
    for (int r = 0; r < 32; ++r) {
        char name[16];
        // The numbers run from 1 to 8 and their opposite ends from 19 to 26, so no two regions
        // share an arena.
        std::snprintf(name, sizeof name, "%02d%c_RWY", 1 + r / 4, sides[r % 4]);
        name_region(setup, r, name);
    }
    arena_list arenas;
    GetArenaList(&arenas, &setup, 0xFFFFFFFFu);
    ASSERT_EQ(arenas.count, 128);
    for (int i = 1; i < arenas.count; ++i)
        EXPECT_LT(ArenaCompare(&arenas.entries[i - 1], &arenas.entries[i]), 0);
    corridor_list corridors;
    GetCorridorList(&corridors, &setup, 0xFFFFFFFFu);
    ASSERT_EQ(corridors.count, 32); // the first 32 texts met, in region order
    std::vector<std::string> want;
    // Four texts per region fill the 32 places after eight regions. Sorting must come after the
    // cut: the 32 smallest texts overall would be those of runways 01 to 04, not 01, 02, 19 and
    // 20.
    for (int r = 0; r < 8; ++r) {
        const int n = 1 + r / 4, q = n + 18;
        const char s = sides[r % 4], o = s == 'L' ? 'R' : s == 'R' ? 'L' : s;
        for (auto [number, side, way] : {std::tuple{n, s, 'A'}, {n, s, 'D'}, {q, o, 'A'}, {q, o, 'D'}}) {
            char text[8];
            std::snprintf(text, sizeof text, "%02d%c%c", number, side, way);
            want.emplace_back(text);
        }
    }
    std::sort(want.begin(), want.end());
    for (int i = 0; i < 32; ++i) EXPECT_EQ(corridors.runway[i], want[static_cast<std::size_t>(i)]) << i;

    // Duplicates across regions, a blank region, a region outside the mask.
    std::memset(&setup, 0, sizeof setup);
    name_region(setup, 0, "09L_2MF");
    name_region(setup, 1, "27R_2MD"); // the same two arenas seen from the other end
    name_region(setup, 2, " 09L_1MF");
    name_region(setup, 3, "05-_3MF");
    name_region(setup, 4, "Downtown");
    // Mask 0x17 selects regions 0, 1, 2 and 4. Region 2 adds nothing because its name starts with
    // a blank, and region 1 repeats the arenas of region 0, whose mask of 1 stays without the bit
    // of region 1.
    GetArenaList(&arenas, &setup, 0x17u);
    ASSERT_EQ(arenas.count, 3);
    EXPECT_STREQ(arenas.entries[0].runway, "09LA");
    EXPECT_EQ(arenas.entries[0].region_mask, 1u);
    EXPECT_STREQ(arenas.entries[1].runway, "27RD");
    EXPECT_STREQ(arenas.entries[2].runway, "Downtown");
    // Mask 0x1F lets region 3 in, which adds 05-A and 23-D to the three earlier texts.
    GetCorridorList(&corridors, &setup, 0x1Fu);
    ASSERT_EQ(corridors.count, 5);
    EXPECT_STREQ(corridors.runway[0], "05-A");
    EXPECT_STREQ(corridors.runway[4], "Downtown");
}

TEST(Arenas, RunwaySwapsRenameRegionsOfTheSwappedEnd) {
    protect_setup src;
    std::memset(&src, 0, sizeof src);
    name_region(src, 0, "09L_2MF");
    name_region(src, 1, "09L_FOO");
    name_region(src, 2, "27R_RWY");
    name_region(src, 3, "18C_3MD");
    name_region(src, 4, " 09L_2MF");
    name_region(src, 5, "Downtown");
    runway_swap swaps[RUNWAY_SWAP_COUNT] = {};
    std::memcpy(swaps[0].end_a, "27R", 3);
    std::memcpy(swaps[0].end_b, "09L", 3);
    // Direction 1 moves regions from end_b to end_a, here 09L to 27R, and direction 2 from end_a
    // to end_b, here 18C to 36C. The arena is mirrored with the end, so 2MF turns into 2MD.
    swaps[0].direction = 1;
    std::memcpy(swaps[1].end_a, "18C", 3);
    std::memcpy(swaps[1].end_b, "36C", 3);
    swaps[1].direction = 2;
    std::memcpy(swaps[2].end_a, "27R", 3);
    std::memcpy(swaps[2].end_b, "09L", 3);
    swaps[2].direction = 3; // ignored
    protect_setup dst;
    ProtectSetupCopy(&dst, &src, swaps);
    const auto name = [&](int r) { return std::string(dst.protected_regions[r].sname, 12); };
    EXPECT_EQ(name(0), "27R_2MD     ");
    // A name stays as it is when its arena is unknown, as here, or when it starts with a blank, as
    // in region 4.
    EXPECT_EQ(name(1), "09L_FOO     ");
    EXPECT_EQ(name(2), "27R_RWY     ");
    EXPECT_EQ(name(3), "36C_3MF     ");
    EXPECT_EQ(name(4), " 09L_2MF    ");
    EXPECT_EQ(name(5), "Downtown    ");
    // Renaming must leave the leading 20 bytes of the region as they were in the source.
    EXPECT_EQ(std::memcmp(&dst.protected_regions[0], &src.protected_regions[0], 20), 0);
}

} // namespace
