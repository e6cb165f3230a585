// Data maps (against a numpy rendering of their rules over random scales),
// level numbers (the 32-bit search against Python's bisect) and the
// smooth boundaries of sub-levels.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../algorithm_support.hpp"
#include "color_scales.h"
#include "data_maps.h"
#include "data_types.h"
#include "misc_lib.h"
#include "zarn/test/support.hpp"

namespace {

using misc_test::numbers;
using misc_test::py_list;
using misc_test::Reports;

// Three markers that differ from each other and from the test colours, which start at 100, so one
// look at a map entry tells whether it was left alone, filled, or given the top code.
constexpr std::int32_t kUntouched = -7;
constexpr std::int32_t kFill = -1;
constexpr std::int32_t kTop = -2;

// Value initialisation zeroes the other fields, so the flags are the only part of the definition a
// map call can react to.
color_scale_def flags_def(std::uint32_t flags) {
    color_scale_def d{};
    d.iflags = flags;
    return d;
}

// Holds the arguments of one call as data, so the same case can be run here and also be written
// into the Python script.
struct MapCall {
    std::uint32_t type;
    std::uint32_t flags;
    std::vector<std::uint16_t> seams; // 257 values
    std::vector<std::int32_t> colors; // 256 values
    int n;

    // The buffer is 65536 entries long even for 8-bit types and starts as kUntouched; that is how
    // the tests see a refused call or a write beyond entry 255.
    std::vector<std::int32_t> run() const {
        std::vector<std::int32_t> map(65536, kUntouched);
        const color_scale_def def = flags_def(flags);
        ComputeDataMap(type, &def, colors.data(), seams.data(), n, kFill, kTop, map.data());
        return map;
    }
};

// Pads the seams with zeros to 257 and gives colour k the value 100 + k, so a map value of 102
// names the third colour. The full sizes matter because n is passed on unclipped, and an n out of
// range can count as 256 levels, which need 257 seams.
MapCall call(std::uint32_t type, std::uint32_t flags, std::vector<std::uint16_t> seams, int n) {
    MapCall c{type, flags, std::move(seams), {}, n};
    c.seams.resize(257, 0);
    for (int k = 0; k < 256; ++k) c.colors.push_back(100 + k);
    return c;
}

TEST(DataMap, EightBitLevelsAndOpenEnds) {
    const auto closed = call(2, 0, {10, 20, 30}, 2).run();
    const auto open = call(2, COLOR_SCALE_OPEN_BOTTOM | COLOR_SCALE_OPEN_TOP, {10, 20, 30}, 2).run();
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        // A level includes its lower seam and excludes its upper one: 19 gets 100, 20 gets 101,
        // and 30 is already outside.
        const int level = v >= 10 && v < 20 ? 100 : v >= 20 && v < 30 ? 101 : kFill;
        EXPECT_EQ(closed[static_cast<std::size_t>(v)], v == 255 ? kTop : level);
        // Open ends stretch the outer colours, so 5 gets 100 and 200 gets 101, but the codes 0 and
        // 255 keep their reserved values.
        const int wide = v == 0 ? kFill : v == 255 ? kTop : v < 10 ? 100 : v >= 30 ? 101 : level;
        EXPECT_EQ(open[static_cast<std::size_t>(v)], wide);
    }
    EXPECT_EQ(closed[256], kUntouched) << "an 8-bit map has 256 entries";
}

TEST(DataMap, CountsAndSeamsOutOfRange) {
    {
        Reports r;
        // A seam of 256 cannot be an 8-bit value. The call is refused as a whole, so even the
        // valid level from 10 to 19 is not written.
        const auto map = call(2, 0, {10, 20, 256}, 2).run();
        EXPECT_EQ(r.codes, std::vector<std::uint32_t>{0xCC0003});
        EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](std::int32_t v) { return v == kUntouched; }));
    }
    {
        Reports r;
        // Unlike a bad seam, a bad count is reported and then replaced: 1 becomes 2, and the map
        // comes out complete.
        const auto one = call(2, 0, {10, 20, 30}, 1).run();
        EXPECT_EQ(r.codes, std::vector<std::uint32_t>{0xCC0001});
        EXPECT_EQ(one, call(2, 0, {10, 20, 30}, 2).run()) << "n = 1 works with two colours";
    }
    {
        Reports r;
        // Entry 1 comes before the bad seam 300 in the list and still stays untouched, so the
        // seams have to be checked before the first write.
        const auto pelv = call(55, 0, {1, 300, 3}, 3).run();
        EXPECT_EQ(r.codes, std::vector<std::uint32_t>{0xCC0003});
        EXPECT_EQ(pelv[1], kUntouched);
    }
}

TEST(DataMap, HeightClassesAndSignedTypes) {
    // Height: three colours over two levels, the last colour at 254 only.
    const auto height = call(32, COLOR_SCALE_OPEN_TOP, {10, 20, 30}, 3).run();
    // With n = 3 the seams 10, 20 and 30 bound only two levels, 100 and 101; the third colour is
    // held back for entry 254.
    EXPECT_EQ(height[29], 101);
    EXPECT_EQ(height[30], 101) << "open top: the level below the reserved one";
    EXPECT_EQ(height[253], 101);
    EXPECT_EQ(height[254], 102);
    EXPECT_EQ(height[255], kTop);
    // Classes: single entries.
    const auto pelv = call(55, 0, {1, 2, 7}, 3).run();
    for (int v = 0; v < 256; ++v) {
        // Each seam is a value of its own here, so 3 to 6 get the fill and not the colour of 2, as
        // they would with ranges.
        const int want = v == 1 ? 100 : v == 2 ? 101 : v == 7 ? 102 : v == 255 ? kTop : kFill;
        EXPECT_EQ(pelv[static_cast<std::size_t>(v)], want) << v;
    }
    // Signed: -100 .. 99 in two levels; 0 is a value; -32768 left alone
    // when closed; no top code.
    const auto s16 = [](int v) { return static_cast<std::uint16_t>(v); };
    // Seams and map index are the 16-bit patterns of the signed values: -100 is 65436. The first
    // level therefore fills entries 65436 to 65535, and the second fills 0 to 99.
    const auto diverg = call(36, 0, {s16(-100), s16(0), s16(100)}, 2).run();
    EXPECT_EQ(diverg[s16(-32768)], kUntouched);
    EXPECT_EQ(diverg[s16(-32767)], kFill);
    EXPECT_EQ(diverg[s16(-1)], 100);
    EXPECT_EQ(diverg[0], 101);
    EXPECT_EQ(diverg[32766], kFill);
    EXPECT_EQ(diverg[32767], kFill);
    EXPECT_EQ(diverg[65535], 100) << "-1 is an ordinary value";
}

TEST(DataMap, RandomScalesAgainstNumpy) {
    // A fixed seed gives the same scales on every run with one standard library; the distributions
    // may draw other numbers under another.
    std::mt19937 gen(99);
    std::vector<MapCall> calls;
    const std::uint32_t types[] = {2, 9, 32, 55, 36, 40, 41, 2, 9, 55};
    for (std::uint32_t type : types) {
        const int n = std::uniform_int_distribution<int>(2, 24)(gen);
        // The library's own answer on the width is used both for drawing seams and, further down,
        // for choosing the branch in the Python reference.
        const bool wide = idata_resolution(static_cast<int>(type)) == 16;
        const bool is_signed = type == 36 || type == 40 || type == 41;
        // Unsigned seams start at 1 because 0 is a reserved code there, while signed types draw
        // from the whole 16-bit range.
        std::uniform_int_distribution<int> value(is_signed ? -32768 : 1, is_signed ? 32767
                                                                         : wide    ? 65535
                                                                                   : 255);
        std::vector<int> picks;
        // One more seam than levels, since n levels need a lower seam each and a final upper one.
        for (int k = 0; k <= n; ++k) picks.push_back(value(gen));
        // Type 55 stays unsorted because its seams are separate codes. If a code is drawn twice,
        // the later colour wins in the reference loop.
        if (type != 55) std::sort(picks.begin(), picks.end());
        // With 10, 20, 30, 40, 50 the swap gives 10, 20, 40, 30, 50. The level from 40 to 30 is
        // skipped, its predecessor reaches up to 39, and the next one then overwrites 30 to 39, so
        // the result depends on levels being written in ascending order.
        if (wide && picks.size() > 4) std::swap(picks[2], picks[3]); // a level that runs backwards
        std::vector<std::uint16_t> seams;
        for (int p : picks) seams.push_back(static_cast<std::uint16_t>(p));
        // Shifting 0 to 3 by ten bits yields every combination of 0x400 (open top) and 0x800 (open
        // bottom).
        const std::uint32_t flags = std::uniform_int_distribution<std::uint32_t>(0, 3)(gen) << 10;
        calls.push_back(call(type, flags, seams, n));
    }
    // A count of 0 is taken as 2, so all three seams are used: 1 to 5 become 100, and 6 to 254
    // become 101.
    calls.push_back(call(2, 0xC00, {5, 6, 7}, 0));
    // The padding makes the last of the 257 seams 0. In the wide branch the open top then runs
    // from 0 upwards with the last colour, so entries 1 to 65534 all end as 355, over the levels
    // written before.
    calls.push_back(call(9, 0x400, {5, 600, 7000}, -4)); // counts as 256
    // The reference applies its writes in a fixed order: lower end, levels, upper end, and the
    // reserved codes last, so that no seam can override them. A refused call returns the map still
    // full of the init value, which is why kUntouched is passed in too.
    std::string script = R"(
import numpy as np
def data_map(t, flags, wide, colors, seams, n, fill, top, init):
    m = np.full(65536, init, dtype=np.int64)
    ob, ot = flags & 0x800, flags & 0x400
    if n < 2 or n > 256: n = 2 if n in (0, 1) else 256
    if t in (36, 40, 41):
        s = [v - 65536 if v >= 32768 else v for v in seams]
        run = lambda a, b, c: m.__setitem__(np.arange(a, b + 1) & 0xFFFF, c) if b >= a else None
        if ob: run(-32768, s[0] - 1, colors[0])
        else: run(-32767, s[0] - 1, fill)
        for k in range(1, n + 1):
            if s[k] > s[k - 1]: run(s[k - 1], s[k] - 1, colors[k - 1])
        run(s[n], 32766, colors[n - 1] if ot else fill)
        m[32767] = fill
    elif wide:
        m[1:seams[0]] = colors[0] if ob else fill
        for k in range(1, n + 1):
            if seams[k] > seams[k - 1]: m[seams[k - 1]:seams[k]] = colors[k - 1]
        m[seams[n]:65535] = colors[n - 1] if ot else fill
        m[0], m[65535] = fill, top
    elif t == 55:
        if max(seams[:n]) > 255: return m
        m[:256] = fill
        for k in range(n): m[seams[k]] = colors[k]
        m[0], m[255] = fill, top
    else:
        d = n - 1 if t == 32 else n
        if max(seams[:d + 1]) > 255: return m
        m[1:seams[0]] = colors[0] if ob else fill
        for k in range(d): m[seams[k]:seams[k + 1]] = colors[k]
        m[seams[d]:255] = colors[d - 1] if ot else fill
        if t == 32: m[254] = colors[d]
        m[0], m[255] = fill, top
    return m
)";
    // One print per call, in the order of the vector, so output line i belongs to call i.
    for (const MapCall& c : calls) {
        script += "print(' '.join(map(str, data_map(" + std::to_string(c.type) + ", " +
                  std::to_string(c.flags) + ", " +
                  (idata_resolution(static_cast<int>(c.type)) == 16 ? "True" : "False") + ", " +
                  py_list(c.colors) + ", " + py_list(c.seams) + ", " + std::to_string(c.n) + ", " +
                  std::to_string(kFill) + ", " + std::to_string(kTop) + ", " + std::to_string(kUntouched) +
                  ").tolist())))\n";
    }
    const auto lines = zarn::test::python_lines(script);
    ASSERT_EQ(lines.size(), calls.size());
    // The codes gathered here are not read; this test compares only the maps.
    Reports quiet;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("type " + std::to_string(calls[i].type) + " n " + std::to_string(calls[i].n));
        const auto ours = calls[i].run();
        const auto want = numbers(lines[i]);
        ASSERT_EQ(want.size(), ours.size());
        std::size_t diffs = 0;
        for (std::size_t v = 0; v < ours.size(); ++v) {
            // The count goes up only on a mismatch, and just the first five are printed, so one
            // wrong rule does not flood the log with 65536 lines.
            if (ours[v] != want[v] && diffs++ < 5)
                ADD_FAILURE() << "value " << v << ": " << ours[v] << " vs " << want[v];
        }
        EXPECT_EQ(diffs, 0u);
    }
}

// Level numbers -------------------------------------------------------------

TEST(Levelize, EightAndSixteenBitThroughTheMap) {
    std::vector<std::int32_t> map(65536);
    // Each entry differs from the others, so a wrong index shows, and most exceed a byte, so
    // narrowing is tested as well.
    for (int v = 0; v < 65536; ++v) map[static_cast<std::size_t>(v)] = v * 7 + 3;
    const std::uint8_t bytes[] = {1, 2, 0, 255, 9};
    std::uint8_t out8[5];
    levelize_8bit(bytes, 5, map.data(), 8, out8);
    // Only the low eight bits of a level are kept: 255 maps to 1788, which is stored as 252.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out8[i], static_cast<std::uint8_t>(bytes[i] * 7 + 3));
    const std::uint16_t words[] = {1000, 65535, 2};
    std::int32_t out32[3];
    levelize_32bit(words, 3, map.data(), 16, out32);
    EXPECT_EQ(out32[0], 7003);
    // 458748 needs more than 16 bits, so this shows that levels keep their full width.
    EXPECT_EQ(out32[1], 65535 * 7 + 3);

    std::vector<std::int32_t> small(256, 0);
    small[1] = 3;
    small[2] = 4;
    small[9] = 0x1F; // only the low nibble is kept
    const std::uint8_t pairs[] = {1, 2, 9, 1, 2};
    std::uint8_t packed[3] = {0xAA, 0xAA, 0xAA};
    levelize_4bit(pairs, 5, small.data(), 8, packed);
    // The first value of a pair goes to the low nibble and the second to the high one: 1 gives 3,
    // 2 gives 4, together 0x43.
    EXPECT_EQ(packed[0], 0x43);
    EXPECT_EQ(packed[1], 0x3F);
    EXPECT_EQ(packed[2], 0xAA) << "an odd last value writes nothing";
}

TEST(Levelize, OtherWidthsAreReported) {
    misc_lib_nls_init();
    std::vector<std::int32_t> map(256, 1);
    const std::uint8_t data[] = {1, 2};
    std::uint8_t out[2] = {9, 9};
    std::int32_t words[2] = {9, 9};
    Reports r;
    // One bad size for each output width. Every call must report once and leave its output at 9;
    // the 8-bit and 4-bit calls share the same buffer.
    levelize_8bit(data, 2, map.data(), 12, out);
    levelize_4bit(data, 2, map.data(), 0, out);
    levelize_32bit(data, 2, map.data(), 64, words);
    ASSERT_EQ(r.codes, (std::vector<std::uint32_t>{0xCC0004, 0xCC0004, 0xCC0004}));
    EXPECT_EQ(r.texts[0], "LEVELIZE called with size (12) other than 8, 16, or 32");
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(words[0], 9);
}

// Level k is 1000 + k, so a result minus 1000 is the number of thresholds at or below the value.
// The thresholds are stored as signed integers with their bits unchanged. The caller must not pass
// more than the table holds.
level_threshold_table table_of(const std::vector<std::uint32_t>& thresholds) {
    level_threshold_table t{};
    t.count = static_cast<std::int32_t>(thresholds.size());
    for (std::size_t i = 0; i < thresholds.size(); ++i)
        t.thresholds[i] = static_cast<std::int32_t>(thresholds[i]);
    for (int k = 0; k <= LEVEL_THRESHOLD_MAX; ++k) t.levels[k] = 1000 + k;
    return t;
}

TEST(Levelize, ThresholdTableExamples) {
    // One count, 512 thresholds and 513 levels make 1026 four-byte values. The table is handed
    // over through a pointer to its first member, so there must be no padding in between.
    static_assert(sizeof(level_threshold_table) == 1026 * 4);
    const level_threshold_table t = table_of({100, 200, 300});
    const std::uint32_t values[] = {50, 100, 250, 300, 4000000000u};
    std::int32_t out[5];
    levelize_32bit(values, 5, &t.count, 32, out);
    // A value equal to a threshold counts as having reached it, so 100 gives 1001 and 300 gives
    // 1003. The last value shows that the comparison is unsigned: as a signed number it would be
    // negative and give 1000.
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 5),
              (std::vector<std::int32_t>{1000, 1001, 1002, 1003, 1003}));
    const level_threshold_table none = table_of({});
    levelize_32bit(values, 1, &none.count, 32, out);
    EXPECT_EQ(out[0], 1000) << "no thresholds: none at or below";
}

TEST(Levelize, ThresholdSearchAgainstBisect) {
    std::mt19937 gen(5);
    std::string script = "import bisect\n";
    std::vector<std::vector<std::int32_t>> ours;
    // The sizes include a single threshold, odd and even counts, and 512, which fills the table.
    const int sizes[] = {1, 2, 3, 7, 64, 100, 511, 512};
    for (int n : sizes) {
        std::vector<std::uint32_t> thr(static_cast<std::size_t>(n));
        // A shift by 20 leaves numbers from 0 to 4095. Thresholds and values use the same shift,
        // so the values still fall among the thresholds.
        for (auto& v : thr) v = gen() >> (n % 3 == 0 ? 20 : 0); // some tables with repeats
        // Both the search and bisect need ascending thresholds.
        std::sort(thr.begin(), thr.end());
        std::vector<std::uint32_t> values;
        for (int i = 0; i < 200; ++i) values.push_back(gen() >> (n % 3 == 0 ? 20 : 0));
        // Random 32-bit values would hardly ever hit a threshold exactly, so up to 20 of the
        // thresholds are looked up themselves. The two extremes follow.
        values.insert(values.end(), thr.begin(), thr.begin() + std::min<std::ptrdiff_t>(n, 20));
        values.push_back(0);
        values.push_back(0xFFFFFFFFu);
        const level_threshold_table t = table_of(thr);
        std::vector<std::int32_t> out(values.size());
        levelize_32bit(values.data(), static_cast<std::int32_t>(values.size()), &t.count, 32, out.data());
        ours.push_back(out);
        // bisect_right counts the entries at or below the value, repeats included: 5 in 5, 5, 9
        // gives 2.
        script += "t = " + py_list(thr) + "\nprint(' '.join(str(1000 + bisect.bisect_right(t, v)) for v in " +
                  py_list(values) + "))\n";
    }
    const auto lines = zarn::test::python_lines(script);
    ASSERT_EQ(lines.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(std::vector<long long>(ours[i].begin(), ours[i].end()), numbers(lines[i])) << sizes[i];
    }
}

// Smooth boundaries ---------------------------------------------------------

TEST(LevelArray, SixteenSubLevelsALevel) {
    // 8-bit dBZ (stored = 2 (dBZ + 32)): seams 20, 30, ... are 10 apart, so
    // sub-level j sits at stored 20 + 10 j / 16, rounded half up.
    std::vector<std::uint16_t> seams;
    // Sub-level 255 lies between the seams 15 and 16, so 17 seams are needed for 256 sub-levels.
    for (int k = 0; k < 17; ++k) seams.push_back(static_cast<std::uint16_t>(20 + 10 * k));
    // Room for 256 sub-levels, the one boundary after them, and a guard entry that must keep its
    // -9.
    std::vector<std::int16_t> out(258, -9);
    LevelArrayFromLevelSet(out.data(), 256, seams.data(), 5, 2, nullptr);
    for (int j = 0; j < 256; ++j) {
        // Sub-level 4 is 22.5 and becomes 23; sub-level 16 is exactly the next seam, 30.
        EXPECT_EQ(out[static_cast<std::size_t>(j)], static_cast<int>(std::floor(20 + 10.0 * j / 16 + 0.5)))
            << j;
    }
    // The boundary comes from the top index, not from the number of sub-levels: seam 5 is 20 + 50.
    EXPECT_EQ(out[256], 70) << "the boundary of the top level";
    EXPECT_EQ(out[257], -9);
    // Above the type's largest value the stored boundary is one past it.
    seams[3] = 255;
    // With no sub-levels the boundary moves to the first entry.
    LevelArrayFromLevelSet(out.data(), 0, seams.data(), 3, 2, nullptr);
    EXPECT_EQ(out[0], 255);
}

TEST(LevelArray, LimitsAreReportedAndNothingWritten) {
    std::vector<std::uint16_t> seams(17, 10);
    struct Case {
        int n;
        int top;
    };
    // Each case breaks one limit: 257 is one more than the 256 sub-levels used above, and 17 is
    // one past the last of the 17 seams.
    for (const Case c : {Case{257, 0}, Case{-1, 0}, Case{4, 17}, Case{4, -1}}) {
        SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.top));
        std::vector<std::int16_t> out(300, -9);
        Reports r;
        LevelArrayFromLevelSet(out.data(), c.n, seams.data(), c.top, 2, nullptr);
        ASSERT_EQ(r.codes.size(), 1u);
        // The mask compares bits 16 to 23 and the low eleven bits, which carry the errno value;
        // the bits in between may differ.
        EXPECT_EQ(r.codes[0] & 0xFF07FF, 0x6A0000u | EINVAL);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == -9; }));
    }
}

} // namespace
