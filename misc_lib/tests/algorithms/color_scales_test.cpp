// Colour ramps (against numpy), special colours, class labels and legend
// texts (each text also formatted by Python's printf operators from the
// boundaries computed here).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../algorithm_support.hpp"
#include "color_scales.h"
#include "zarn/test/support.hpp"

namespace {

using misc_test::numbers;
using misc_test::py_list;

color_def rgb(int r, int g, int b) {
    return color_def{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                     0};
}

// Each slot holds its own number in red, plus 100 in green and plus 200 in blue, so a wrong slot
// and swapped channels both show. The highest value is 216 and fits a byte.
TEST(SpecialColors, EveryKindToItsSlot) {
    special_colors colors;
    auto* slots = reinterpret_cast<color_def*>(&colors);
    // Treating the record as an array works only while it is exactly 17 colours without padding,
    // which this assertion holds fixed.
    static_assert(sizeof(special_colors) == 17 * sizeof(color_def));
    for (int i = 0; i < 17; ++i) slots[i] = rgb(i, 100 + i, 200 + i);
    // Kind -> slot in the record's order (background 0, legend 1, ...).
    const std::pair<std::uint32_t, int> table[] = {
        {0, 2},   {1, 4},   {2, 5},  {3, 6},  {4, 1},  {5, 10}, {6, 11}, {7, 12}, {8, 13},   {9, 14},
        {10, 15}, {11, 16}, {12, 3}, {13, 0}, {14, 7}, {15, 8}, {16, 9}, {17, 2}, {1000, 2}, {0xFFFFFFFFu, 2},
    };
    // Kinds from 17 up have no slot of their own and give slot 2, the same as kind 0.
    for (const auto& [kind, slot] : table) {
        SCOPED_TRACE(kind);
        color_def out = rgb(0, 0, 0);
        out.ispare = 0xEE;
        SpecialColorFromIndex(&out, kind, &colors);
        EXPECT_EQ(out.ired, slot);
        EXPECT_EQ(out.igreen, 100 + slot);
        EXPECT_EQ(out.iblue, 200 + slot);
        EXPECT_EQ(out.ispare, 0xEE) << "the spare byte is not written";
    }
}

// The set is zeroed first, so unused bytes are defined. The order in which the three arguments of
// rgb draw from the generator is up to the compiler, so tests must take expected values from the
// set itself and not from fixed numbers.
colorset_setup random_set(std::mt19937& gen) {
    colorset_setup set{};
    std::uniform_int_distribution<int> c(0, 255);
    for (auto& pair : set.colors) {
        pair.upper = rgb(c(gen), c(gen), c(gen));
        pair.lower = rgb(c(gen), c(gen), c(gen));
    }
    return set;
}

TEST(ColorRamp, EdgesOfTheSpread) {
    std::mt19937 gen(7);
    const colorset_setup set = random_set(gen);
    color_def out[4];
    // One colour over two pairs samples the middle of the spread: x = (0 + 0.5) / 1 * 2 = 1.0. The
    // whole part picks pair 1 and the fraction 0 picks its lower end.
    ColorArrayFromColorSet(out, 1, &set, 2);
    EXPECT_EQ(out[0].ired, set.colors[1].lower.ired) << "x = 1.0: the lower colour of pair 1";
    EXPECT_EQ(out[0].iblue, set.colors[1].lower.iblue);
    // Both arrays start at zero because memcmp also compares the spare bytes, which the ramp may
    // leave alone.
    color_def one[4] = {};
    color_def two[4] = {};
    ColorArrayFromColorSet(one, 4, &set, 1);
    ColorArrayFromColorSet(two, 4, &set, 2);
    EXPECT_EQ(std::memcmp(one, two, sizeof one), 0) << "ncolors 1 behaves as 2";
    // n = 4 over 2 pairs: x = 0.25, 0.75, 1.25, 1.75.
    const double xs[] = {0.25, 0.75, 1.25, 1.75};
    for (int i = 0; i < 4; ++i) {
        const auto& p = set.colors[static_cast<int>(xs[i])];
        const double f = xs[i] - std::floor(xs[i]);
        // Interpolates from lower to upper and rounds halves up: between 10 and 20 a fraction of
        // 0.75 gives 17.5, which becomes 18. Falling channels use the same formula, with a
        // negative difference.
        EXPECT_EQ(two[i].igreen,
                  static_cast<int>(std::floor(p.lower.igreen + f * (p.upper.igreen - p.lower.igreen) + 0.5)));
    }
    color_def untouched = rgb(1, 2, 3);
    // A count of zero or less must leave the output alone; a write would change the red value of
    // 1.
    ColorArrayFromColorSet(&untouched, 0, &set, 4);
    ColorArrayFromColorSet(&untouched, -3, &set, 4);
    EXPECT_EQ(untouched.ired, 1);
}

// Each round adds one print to a single script, so Python starts once and line i of its output
// belongs to round i.
TEST(ColorRamp, RandomSetsAgainstNumpy) {
    std::mt19937 gen(2024);
    std::string script = "import numpy as np\n";
    std::vector<std::vector<int>> ours;
    for (int round = 0; round < 12; ++round) {
        const colorset_setup set = random_set(gen);
        const int n = std::uniform_int_distribution<int>(1, 60)(gen);
        // The range goes past both limits on purpose: counts below 2 act as 2 and those above 16
        // as 16, which the script repeats with min and max.
        const int ncolors = std::uniform_int_distribution<int>(-2, 20)(gen);
        std::vector<int> lo, up;
        for (const auto& p : set.colors) {
            lo.insert(lo.end(), {p.lower.ired, p.lower.igreen, p.lower.iblue});
            up.insert(up.end(), {p.upper.ired, p.upper.igreen, p.upper.iblue});
        }
        // The positions x stay below a, since (n - 0.5) / n is less than 1. With a at most 16, k
        // is at most 15 and indexes a valid row.
        script +=
            "lo = np.array(" + py_list(lo) + ").reshape(16, 3); up = np.array(" + py_list(up) +
            ").reshape(16, 3)\n"
            "a = float(min(max(" +
            std::to_string(ncolors) + ", 2), 16)); n = " + std::to_string(n) +
            "\n"
            "x = (np.arange(n) + 0.5) / n * a; k = np.floor(x).astype(int); f = (x - k)[:, None]\n"
            "print(' '.join(str(int(v)) for v in np.floor(lo[k] + f * (up[k] - lo[k]) + 0.5).ravel()))\n";
        std::vector<color_def> out(static_cast<std::size_t>(n));
        ColorArrayFromColorSet(out.data(), n, &set, ncolors);
        std::vector<int> flat;
        for (const auto& c : out) flat.insert(flat.end(), {c.ired, c.igreen, c.iblue});
        ours.push_back(flat);
    }
    const auto lines = zarn::test::python_lines(script);
    // A missing line would shift or overrun the comparisons, so a different count ends the test
    // here.
    ASSERT_EQ(lines.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto want = numbers(lines[i]);
        EXPECT_EQ(std::vector<long long>(ours[i].begin(), ours[i].end()), want) << "round " << i;
    }
}

TEST(ClassLabels, DefaultsShortAndLong) {
    struct Case {
        std::uint32_t cls;
        const char* short_label;
        const char* long_label;
    };
    // The expected strings follow the library's spelling letter by letter, so they must not be
    // corrected here alone. Numbers outside the known classes give question marks.
    const Case cases[] = {
        {1, "NoMet", "Non-Meteorological"},
        {5, "Graup", "Grauple"},
        {7, "GC/AP", "Ground-Clutter"},
        {12, "Mod.", "Moderate-Precip"},
        {15, "CnvRa", "Convective"},
        {16, "Melt", "Not-Melting-Precip"},
        {17, "NoMelt", "Not-Melting-Precip"},
        {18, "AUX3", "AUX3"},
        {20, "AUX5", "AUX5"},
        {21, "USER1", "USER1"},
        {25, "USER5", "USER5"},
        {26, "?????", "?????"},
        {0, "?????", "?????"},
        {0xFFFFFFFFu, "?????", "?????"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        char s[8];
        char l[20];
        // The fill makes a write past the label visible. The short label may use 7 bytes with its
        // terminator, as "NoMelt" does, and the long one 19, as "Not-Melting-Precip" does; the
        // last byte of each buffer must stay 'x'.
        std::memset(s, 'x', sizeof s);
        std::memset(l, 'x', sizeof l);
        GetDefaultPelvLabel5(s, c.cls);
        GetDefaultPelvLabel19(l, c.cls);
        EXPECT_STREQ(s, c.short_label);
        EXPECT_STREQ(l, c.long_label);
        EXPECT_EQ(s[7], 'x') << "no byte beyond 7";
        EXPECT_EQ(l[19], 'x') << "no byte beyond 19";
    }
}

// Legends -------------------------------------------------------------------

// The Part-independent formatting of one value under format flags, as
// Python's printf operators write it.
constexpr const char* kPyFormat = R"(
import math
def r(x): return '%d' % math.floor(x + 0.5)
def adaptive(x, f):
    a = abs(x)
    if a >= 9.95: return r(x)
    if a >= 0.995: return r(x) if f & 4 else '%3.1f' % x
    if a >= 0.095: return '%3.1f' % x if f & 8 else '%4.2f' % x
    if a >= 0.005: return '%4.2f' % x
    return '0' if f & 0x20 else '0.0' if f & 0x10 else '0.00'
)";

// One colour scale with its expected boundaries and texts. The low and high lists may be shorter
// than formatted, to pin a few texts, or longer, to check entries that are not made from
// boundaries.
struct LegendCase {
    const char* name;
    std::uint32_t type;
    color_scale_def def;
    const data_convert* conv;
    // Called for 0 to formatted inclusive, because n entries have n + 1 boundaries.
    std::function<double(int)> bound; // boundary i, computed here
    // An expression in x that may use r and adaptive from kPyFormat.
    const char* python;               // a format of x
    int formatted;                    // entries written from the boundaries
    std::vector<const char*> low;     // expected texts of the first entries
    std::vector<const char*> high;
};

// Start and step are in tenths for the types whose cases use them. The first boundary lies one
// step below the start: start 5 and step 25 give (5 - 25) / 10 = -2.0, then 0.5 and 3.0.
color_scale_def scale(std::uint32_t flags, int start, int step, int colors,
                      std::vector<std::uint16_t> seams = {}) {
    color_scale_def d{};
    d.iflags = flags;
    d.istart = start;
    d.istep = step;
    d.inum_colors = static_cast<std::uint16_t>(colors);
    for (std::size_t i = 0; i < seams.size() && i < 16; ++i) d.ilevel_seams[i] = seams[i];
    return d;
}

std::vector<std::uint16_t> kdp_seams(std::vector<double> v) {
    std::vector<std::uint16_t> s;
    // The division by 0.01 can land just beside a whole number, so the code is rounded and not
    // truncated.
    for (double x : v) s.push_back(static_cast<std::uint16_t>(std::lround((x + 327.68) / 0.01)));
    while (s.size() < 16) s.push_back(static_cast<std::uint16_t>(s.back() + 25));
    return s;
}

class Legends : public ::testing::Test {
protected:
    // Checks a legend in two ways: values and texts against boundaries computed in the test and
    // formatted by Python, then the first texts against literals. The literals would catch an
    // error shared by the formula in the case and the library.
    static void run(const LegendCase& c) {
        SCOPED_TRACE(c.name);
        scale_label labels[16];
        ComputeTextLabels(c.type, &c.def, c.conv, labels, nullptr, nullptr);
        std::vector<double> xs;
        for (int i = 0; i <= c.formatted; ++i) xs.push_back(c.bound(i));
        const auto lines = zarn::test::python_lines(std::string(kPyFormat) + "f = lambda x: " + c.python +
                                                    "\nfor x in " + py_list(xs) + ": print(f(x))\n");
        ASSERT_EQ(lines.size(), xs.size());
        const bool open_bottom = (c.def.iflags & COLOR_SCALE_OPEN_BOTTOM) != 0;
        const bool open_top = (c.def.iflags & COLOR_SCALE_OPEN_TOP) != 0;
        for (int i = 0; i < c.formatted; ++i) {
            SCOPED_TRACE(i);
            // Neighbouring entries share a boundary: value i + 1 is the high end of entry i and
            // the low end of entry i + 1.
            EXPECT_FLOAT_EQ(labels[i].low_value, static_cast<float>(xs[static_cast<std::size_t>(i)]));
            EXPECT_FLOAT_EQ(labels[i].high_value, static_cast<float>(xs[static_cast<std::size_t>(i) + 1]));
            // An open end carries a mark, such as "<-5", that the Python format does not produce.
            // The first low and last high text are therefore left to the literal lists.
            if (!(i == 0 && open_bottom)) {
                EXPECT_EQ(labels[i].low_text, lines[static_cast<std::size_t>(i)]);
            }
            if (!(i == c.formatted - 1 && open_top)) {
                EXPECT_EQ(labels[i].high_text, lines[static_cast<std::size_t>(i) + 1]);
            }
        }
        for (std::size_t i = 0; i < c.low.size(); ++i) EXPECT_STREQ(labels[i].low_text, c.low[i]) << i;
        for (std::size_t i = 0; i < c.high.size(); ++i) EXPECT_STREQ(labels[i].high_text, c.high[i]) << i;
    }
};

TEST_F(Legends, FormattingPassesOverTypesAndScales) {
    data_convert conv;
    // The value follows from 530 * 1000 / 40000.
    FillDataConvert(&conv, 1000, 0, 530, 0, 0); // Nyquist velocity 13.25 m/s
    const auto linear = [](double origin, double step) { return [=](int i) { return i * step + origin; }; };
    // Sends each value through its 16-bit code and back, as kdp_seams does, so the expected
    // boundary is the one the scale can store. The inner lambda copies the vector because it
    // outlives the argument.
    const auto seam_values = [](std::vector<double> v) {
        return [v](int i) {
            const auto n = static_cast<double>(std::lround((v[static_cast<std::size_t>(i)] + 327.68) / 0.01));
            return n * 0.01 - 327.68;
        };
    };
    const LegendCase cases[] = {
        {"dBZ, whole steps: all texts end in zero, rewritten as integers",
         2,
         scale(0, 0, 50, 4),
         nullptr,
         linear(-5, 5),
         "r(x)",
         4,
         {"-5", "0", "5", "10"},
         {"0", "5", "10", "15"}},
        {"dBZ, open at both ends",
         2,
         scale(COLOR_SCALE_OPEN_BOTTOM | COLOR_SCALE_OPEN_TOP, 0, 50, 4),
         nullptr,
         linear(-5, 5),
         "r(x)",
         4,
         {"<-5", "0"},
         {"0", "5", "10", ">15"}},
        {"dBZ, short texts: the first pass is kept",
         2,
         scale(0, 5, 25, 5),
         nullptr,
         linear(-2, 2.5),
         "'%3.1f' % x",
         5,
         {"-2.0", "0.5", "3.0"},
         {}},
        {"dBZ, long texts without short ones: integers",
         2,
         scale(0, 1005, 10, 3),
         nullptr,
         linear(99.5, 1),
         "r(x)",
         3,
         {"100", "101"},
         {}},
        {"dBZ, long and short texts: integers from 9.95",
         2,
         scale(0, 25, 490, 3),
         nullptr,
         linear(-46.5, 49),
         "r(x) if abs(x) >= 9.95 else '%3.1f' % x",
         3,
         {"-46", "2.5", "52"},
         {}},
        {"velocity from istep", 3, scale(0, 0, 20, 8), nullptr, linear(-8, 2), "r(x)", 8, {"-8", "-6"}, {}},
        {"velocity from the Nyquist velocity",
         3,
         scale(0, 0, 0, 10),
         &conv,
         linear(-conv.nyquist_velocity, 2 * conv.nyquist_velocity / 10),
         "r(x) if abs(x) >= 9.95 else '%3.1f' % x",
         10,
         {"-13", "-11"},
         {}},
        {"velocity without a record: 1 m/s",
         3,
         scale(0, 0, 0, 4),
         nullptr,
         linear(-1, 0.5),
         "'%3.1f' % x",
         4,
         {"-1.0", "-0.5"},
         {}},
        {"adaptive: 1.0, 2.0, 3.0 rewritten as 1, 2, 3",
         13,
         scale(0, 10, 10, 4),
         nullptr,
         linear(0, 1),
         "adaptive(x, 0x2e)",
         4,
         {"0", "1", "2", "3"},
         {}},
        {"adaptive: open bottom at -0.25",
         14,
         scale(COLOR_SCALE_CUSTOM_SEAMS | COLOR_SCALE_OPEN_BOTTOM, 0, 0, 3, kdp_seams({-0.25, 0, 0.25, 0.5})),
         nullptr,
         seam_values({-0.25, 0, 0.25, 0.5}),
         "adaptive(x, 0x06)",
         3,
         {"<-.25", "0.00", "0.25"},
         {"0.00", "0.25", "0.50"}},
        {"adaptive: open bottom at -0.5 keeps its zero",
         14,
         scale(COLOR_SCALE_CUSTOM_SEAMS | COLOR_SCALE_OPEN_BOTTOM, 0, 0, 3, kdp_seams({-0.5, 0, 0.5, 1})),
         nullptr,
         seam_values({-0.5, 0, 0.5, 1}),
         "adaptive(x, 0x1e)",
         3,
         {"<-0.5", "0.0", "0.5"},
         {"0.0", "0.5", "1"}},
        {"adaptive: 0.25, 0.50, 0.75 keep two decimals",
         14,
         scale(COLOR_SCALE_CUSTOM_SEAMS, 0, 0, 3, kdp_seams({0.25, 0.5, 0.75, 1})),
         nullptr,
         seam_values({0.25, 0.5, 0.75, 1}),
         "adaptive(x, 0x06)",
         3,
         {"0.25", "0.50", "0.75"},
         {}},
        {"height: the top level is reserved",
         32,
         scale(0, 10, 10, 5),
         nullptr,
         linear(0, 1),
         "r(x)",
         4,
         {"0", "1", "2", "3", "???", "????"},
         {"1", "2", "3", "4", "???", "????"}},
    };
    for (const LegendCase& c : cases) run(c);
}

TEST_F(Legends, ClassifierNamesFromDefaultsAndSetup) {
    // The first boundary is (20 - 10) / 10 = 1, so the five levels are classes 1 to 5. The low
    // text holds the class number and the high text its name.
    const color_scale_def def = scale(0, 20, 10, 5); // classes 1 to 5
    scale_label labels[16];
    ComputeTextLabels(55, &def, nullptr, labels, nullptr, nullptr);
    const char* defaults[] = {"NoMet", "Rain", "WSnow", "Snow", "Graup"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(labels[i].low_text, std::to_string(i + 1));
        EXPECT_STREQ(labels[i].high_text, defaults[i]);
    }
    EXPECT_STREQ(labels[5].low_text, "????");

    class_label_setup classes{};
    // Copies exactly n bytes, so a terminator is stored only if n includes it. The 8 bytes of
    // "ABCDEFGH" go in without one.
    const auto put = [&](int slot, int value, const char* label, std::size_t n) {
        classes.Table[slot].iValue = value;
        std::memcpy(classes.Table[slot].sLabel, label, n);
    };
    put(0, 2, "Regen", 6);
    put(1, 3, "", 1);     // an empty label renames nothing
    put(2, 0, "Zero", 5); // class number 0 renames nothing
    put(3, 4, "First", 6);
    put(4, 4, "ABCDEFGH", 8); // the last match wins, cut to 7
    put(5, 5, "Beyond", 7);   // past iLabelCount
    // Slots 0 to 4 count and slot 5 does not, so class 5 keeps its default name although the table
    // holds another. Classes 1 and 3 keep theirs too, as no entry renames them.
    classes.iLabelCount = 5;
    ComputeTextLabels(56, &def, nullptr, labels, nullptr, &classes);
    const char* named[] = {"NoMet", "Regen", "WSnow", "ABCDEFG", "Graup"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(labels[i].high_text, named[i]) << i;
}

TEST_F(Legends, StoredBoundariesAndOneLabel) {
    const color_scale_def def = scale(0, 0, 50, 4); // -5, 0, 5 ... dBZ
    scale_label labels[16];
    // Sixteen levels have 17 boundaries, and all are stored although this scale draws only 4
    // levels.
    std::int16_t codes[17];
    ComputeTextLabels(2, &def, nullptr, labels, codes, nullptr);
    for (int i = 0; i < 17; ++i) {
        // 8-bit dBZ: stored = 2 (dBZ + 32), the first value not below the boundary.
        const double b = -5 + 5 * i;
        // Boundary -5 gives 2 * 27 = 54 and the last one, 75, gives 214. The small subtraction
        // stops rounding noise from lifting an exact value to the next code, and the limits hold
        // the result to a byte.
        EXPECT_EQ(codes[i], std::min(255, std::max(0, static_cast<int>(std::ceil(2 * (b + 32) - 1e-9)))))
            << i;
        if (i < 16) {
            EXPECT_FLOAT_EQ(fcompute_one_label(2, &def, nullptr, i), labels[i].low_value);
        }
    }
    // Level 16 is the upper end of the last level: -5 + 5 * 16 = 75. A negative level is held to 0
    // in the same way.
    EXPECT_FLOAT_EQ(fcompute_one_label(2, &def, nullptr, 40), 75.0f) << "held to level 16";
    EXPECT_FLOAT_EQ(fcompute_one_label(2, &def, nullptr, -1), -5.0f);
    // A boundary between stored values takes the next one up: 0.3 dBZ -> 64.6 -> 65.
    const color_scale_def odd = scale(0, 3, 10, 2);
    // The boundaries are -0.7, 0.3 and so on, so the one under test is at index 1.
    ComputeTextLabels(2, &odd, nullptr, labels, codes, nullptr);
    EXPECT_EQ(codes[1], 65);
    // A count of 0 draws two levels, a negative one sixteen.
    const color_scale_def none = scale(0, 0, 50, 0);
    ComputeTextLabels(2, &none, nullptr, labels, nullptr, nullptr);
    EXPECT_STRNE(labels[1].low_text, "????");
    EXPECT_STREQ(labels[2].low_text, "????");
    // 0xFFFF in the 16-bit count reads as -1 when taken as signed.
    const color_scale_def negative = scale(0, 0, 50, 0xFFFF);
    ComputeTextLabels(2, &negative, nullptr, labels, nullptr, nullptr);
    EXPECT_STRNE(labels[15].high_text, "????");
}

TEST_F(Legends, MarksOnSevenCharacterTextsStayWithinTheField) {
    // The boundaries are 1234566, 1234567 and 1234568, each 7 characters long. A mark in front
    // must push out the last digit, not lengthen the text.
    const color_scale_def def = scale(COLOR_SCALE_OPEN_BOTTOM | COLOR_SCALE_OPEN_TOP, 12345670, 10, 2);
    scale_label labels[16];
    ComputeTextLabels(2, &def, nullptr, labels, nullptr, nullptr);
    EXPECT_STREQ(labels[0].high_text, "1234567") << "the unmarked texts keep all 7";
    EXPECT_STREQ(labels[0].low_text, "<123456");
    EXPECT_STREQ(labels[1].high_text, ">123456");
}

// The conversion from a product must equal a direct call with the same five settings. The explicit
// formula also ties the velocity to a number, since the comparison alone would pass if both calls
// were wrong alike: 530 * 1200 / 40000 = 15.9, doubled and halved again.
TEST(ProductConversion, FromProductEnd) {
    product_end end{};
    end.prf = 1200;
    end.dual_prf = 1;
    end.wavelength = 530;
    end.mode_word = 2;
    data_convert ours;
    data_convert want;
    PendFillDataConvert(&ours, &end, DATA_UNITS_KFEET);
    FillDataConvert(&want, 1200, 1, 530, 2, DATA_UNITS_KFEET);
    EXPECT_DOUBLE_EQ(ours.nyquist_velocity, want.nyquist_velocity);
    EXPECT_DOUBLE_EQ(ours.nyquist_velocity, 530 * 1200 / 40000.0 * 2 / 2)
        << "dual PRF doubles, mode 2 halves";
    EXPECT_DOUBLE_EQ(ours.nyquist_width, want.nyquist_width);
    EXPECT_EQ(ours.unit_flags, DATA_UNITS_KFEET);
}

} // namespace
