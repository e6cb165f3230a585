// The data-type table, its outside numberings and display flags, the
// classifier's class lists and mergers, and the task scan names.
#include <cstdint>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data_types.h"
#include "radar_geometry.h"
#include "zarn/test/support.hpp"

namespace {

// Codes listed as single codes and inclusive ranges.
std::set<int> codes(std::initializer_list<std::pair<int, int>> ranges) {
    // Each pair is a first and last code, both included, so {25, 28} yields 25, 26, 27 and 28, and
    // a single code is written twice, as in {13, 13}. Overlapping ranges collapse in the set, and
    // a pair whose first number is the larger adds nothing.
    std::set<int> s;
    for (auto [a, b] : ranges) {
        for (int c = a; c <= b; ++c) s.insert(c);
    }
    return s;
}

TEST(DataTypeTable, NamesUnitsAndWidths) {
    EXPECT_STREQ(sdata_name6(13), "R");
    EXPECT_STREQ(sDataName4(13), "R");
    EXPECT_STREQ(sdata_name6(56), "Plv2");
    EXPECT_STREQ(sdata_name15(19), "RhoHV CorelCoef");
    EXPECT_STREQ(sdata_name15(88), "Attenuation Zdr");
    // The table ends at code 88, so 89 is the first code past it. Each width has its own
    // placeholder text, and negative codes get the same one.
    EXPECT_STREQ(sdata_name6(89), "XXXXXX");
    EXPECT_STREQ(sDataName4(89), "XXX");
    EXPECT_STREQ(sdata_name15(89), "Unknown data");
    EXPECT_STREQ(sdata_name6(-1), "XXXXXX");
    EXPECT_EQ(iDataFromName6("Rain"), 37);
    // The reverse lookup is case sensitive. The placeholder is not a name either, so an unknown
    // code's text cannot be turned back into a code.
    EXPECT_EQ(iDataFromName6("rain"), -1);
    EXPECT_EQ(iDataFromName6("XXXXXX"), -1);
    EXPECT_EQ(iDataFromName6(nullptr), -1);
    // The _ns names are shared by a group of codes: 2 and 9 both read "dBZ", and 56 gives "Pelv"
    // where its own name is "Plv2".
    EXPECT_STREQ(sdata_name6_ns(9), "dBZ");
    EXPECT_STREQ(sdata_name6_ns(13), "R");
    EXPECT_STREQ(sdata_name6_ns(2), "dBZ");
    EXPECT_STREQ(sdata_name6_ns(56), "Pelv");

    EXPECT_STREQ(sdata_units8(13, 0), "mm/h");
    // The two flag bits act separately: 0x1000 switches rain depths and rates to inches, 0x2000
    // switches heights to kft. A flag that does not concern the code leaves its units alone, as
    // with R under 0x2000.
    EXPECT_STREQ(sdata_units8(13, 0x1000), "in/h");
    EXPECT_STREQ(sdata_units8(13, 0x2000), "mm/h");
    EXPECT_STREQ(sdata_units8(37, 0x1000), "inches");
    EXPECT_STREQ(sdata_units8(32, 0x2000), "kft");
    EXPECT_STREQ(sdata_units8(60, 0x2000), "dBZ-kft");
    EXPECT_STREQ(sdata_units8(60, 0x1000), "dBZ-km");
    EXPECT_STREQ(sdata_units8(70, 0), "cmE2/3/s");
    EXPECT_STREQ(sdata_units8(18, 0), "");
    EXPECT_STREQ(sdata_units8(100, 0), "???");
    EXPECT_STREQ(sdata_units8_nls(18, 0), "") << "not the catalogue header";
    EXPECT_STREQ(sdata_units8_nls(2, 0), "dBZ");

    EXPECT_EQ(idata_resolution(7), 8);
    EXPECT_EQ(idata_resolution(13), 16);
    // Codes outside the table are reported as 8 bits wide.
    EXPECT_EQ(idata_resolution(200), 8);
    // -1 stands for no partner, both for a table code that has none and for a code past the end.
    EXPECT_EQ(idata_alt_type(0), -1);
    EXPECT_EQ(idata_alt_type(89), -1);
    EXPECT_EQ(idata_alt_type(38), 54);
    // Code 32 is an 8-bit code that ends at 253 instead of 254, so the limit cannot be worked out
    // from the width alone. Unknown codes such as 500 fall back to the 8-bit limit of 254.
    EXPECT_EQ(idata_max_value(32), 253);
    EXPECT_EQ(idata_max_value(33), 0xFFFE);
    EXPECT_EQ(idata_max_value(31), 0xFFFE);
    EXPECT_EQ(idata_max_value(2), 254);
    EXPECT_EQ(idata_max_value(500), 254);
    EXPECT_EQ(is_data_enum(55), 1);
    EXPECT_EQ(is_data_enum(56), 1);
    EXPECT_EQ(is_data_enum(57), 0);
}

TEST(DataTypeTable, EveryCodeIsConsistent) {
    // The codes stored in 16 bits; every other code of the table must report 8.
    const std::set<int> sixteen = codes(
        {{8, 13},  {15, 15}, {20, 24}, {26, 26}, {28, 28}, {30, 31}, {33, 33}, {36, 37}, {40, 45}, {47, 47},
         {49, 49}, {51, 51}, {53, 54}, {56, 56}, {58, 60}, {62, 62}, {64, 64}, {66, 66}, {68, 70}, {72, 72},
         {74, 74}, {76, 76}, {78, 78}, {80, 80}, {82, 82}, {84, 84}, {86, 86}, {88, 88}});
    // The codes with no partner of the other width. Adding a partner to the table means taking
    // both codes out of this set.
    const std::set<int> alone = {0,  6,  13, 31, 32, 33, 34, 35, 36, 37, 39,
                                 40, 41, 42, 43, 44, 45, 59, 60, 69, 70};
    std::set<std::string> names;
    for (int c = 0; c <= 88; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(idata_resolution(c), sixteen.count(c) ? 16 : 8);
        const int p = idata_alt_type(c);
        if (alone.count(c)) {
            EXPECT_EQ(p, -1);
        } else {
            // This has to be an ASSERT, because the checks below use p as a code and mean nothing
            // when it is -1.
            ASSERT_GE(p, 0);
            EXPECT_EQ(idata_alt_type(p), c) << "partners are symmetric";
            // A partner is the same quantity in the other width, so one of the two is 8 bits and
            // the other 16, as with 38 and 54.
            EXPECT_NE(idata_resolution(p), idata_resolution(c));
        }
        // The number in each function's name is the longest text it may give, not counting the
        // closing zero. Callers that size buffers or columns by it depend on this.
        EXPECT_LE(std::strlen(sdata_name6(c)), 6u);
        EXPECT_LE(std::strlen(sDataName4(c)), 4u);
        EXPECT_LE(std::strlen(sdata_name15(c)), 15u);
        // 0x3000 sets both unit flags at once, so the converted range texts are held to the width
        // too.
        EXPECT_LE(std::strlen(sDataSpan12(c, 0x3000)), 12u);
        EXPECT_EQ(iDataFromName6(sdata_name6(c)), c) << "6-character names are unique";
        names.insert(sdata_name6(c));
    }
    EXPECT_EQ(names.size(), 89u);
}

TEST(DataTypeTable, RangeTexts) {
    struct Span {
        const char* text;
        std::set<int> codes;
    };
    // Rows mix two notations: a plain brace list such as {3, 10} names just those two codes, while
    // codes({{1, 2}, {7, 9}}) names ranges.
    const std::vector<Span> spans = {
        {"-32 to 96", codes({{1, 2}, {7, 9}, {21, 21}, {60, 66}, {71, 74}, {77, 80}, {83, 88}})},
        {"+- Vu", {3, 10}},
        {"0 to Vu", {4, 11}},
        {"-8 to +8", {5, 12, 57, 58}},
        {"0 to 25", {6}},
        {"0 to 10000", {13}},
        {"-50 to +50", {14, 15}},
        {"0 to 180", codes({{16, 16}, {24, 24}, {50, 53}})},
        {"-75 to 75", {17}},
        {"0 to 1", codes({{18, 20}, {23, 23}, {46, 49}, {75, 76}, {81, 82}})},
        {"-45 to +5", codes({{25, 28}})},
        {"0 to 255", {29}},
        {"0 to 65535", {30}},
        {"0 to 25.3", {32}},
        {"0 to 65", {33, 69, 70}},
        {"+- 25", {35}},
        {"-32 to 32", {36}},
        {"0 to 100000", {37}},
        {"1 to 254", {38}},
        {"", {39}},
        {"0 to 32", {40}},
        {"-327 to 327", {41}},
        {"0 to 720", {45}},
        {"1 to 65534", {54}},
        {"MeteoClass", {55, 56}},
        {"-273 to 327", {59}},
        {"0 to 100", {67, 68}},
        {"???", codes({{0, 0}, {22, 22}, {31, 31}, {34, 34}, {42, 44}, {89, 300}})},
    };
    int covered = 0;
    for (const Span& s : spans) {
        for (int c : s.codes) {
            EXPECT_STREQ(sDataSpan12(c, 0), s.text) << c;
            ++covered;
        }
    }
    // Codes 0 to 88 make 89, and the unknown codes 89 to 300 make 212. The row texts all differ,
    // so a code listed twice would fail one of its comparisons; with those passing, the total
    // proves that no code was left out.
    EXPECT_EQ(covered, 89 + 212) << "every code in one row";
    // The converted limits are rounded for display: 10000 mm/h is about 394 in/h and shows as 400,
    // and 100000 mm is about 3937 inches and shows as 4000. A height of 25.3 km is 83 kft.
    EXPECT_STREQ(sDataSpan12(13, 0x1000), "0 to 400");
    EXPECT_STREQ(sDataSpan12(32, 0x2000), "0 to 83");
    EXPECT_STREQ(sDataSpan12(37, 0x1000), "0 to 4000");
    // For the two class codes the third argument selects the text by classifier type, where plain
    // sDataSpan12 says "MeteoClass". 254 stands for all classifiers, and a type that is not known
    // gives "Unknown".
    EXPECT_STREQ(sDataSpanClass12(56, 0, 3), "MeltClass");
    EXPECT_STREQ(sDataSpanClass12(55, 0, 254), "AllClass");
    EXPECT_STREQ(sDataSpanClass12(55, 0, 7), "Unknown");
    EXPECT_STREQ(sDataSpanClass12(56 + 65536 - 65536, 0, 1), "PrecipClass");
    // 65538 cut to 16 bits would be 2 and would wrongly give "-32 to 96", so the range check has
    // to come before any narrowing.
    EXPECT_STREQ(sDataSpan12(65536 + 2, 0), "???") << "a code beyond 16 bits is not code 2";
}

TEST(DataTypeMaps, TaskAndSignalProcessorBits) {
    // The position in this array is the task bit number and the value is the data code. The order
    // is an outside numbering, so entries must not be moved or sorted.
    const int task[] = {2,  7, 1,  3,  17, 4,  5,  57, 14, 16, 19, 18, 25, 46, 50, 27, 48,
                        52, 0, 38, 55, 63, 61, 65, 73, 71, 75, 77, 79, 81, 83, 85, 87};
    for (int b = 0; b < 33; ++b) EXPECT_EQ(iDataFromTaskIndex(b), task[b]) << b;
    // Bit 18 is a valid bit that maps to code 0, so callers must test for -1, not for zero, to
    // find a bad index.
    EXPECT_EQ(iDataFromTaskIndex(18), 0);
    EXPECT_EQ(iDataFromTaskIndex(33), -1);
    // 256 has a low byte of 0 and so reads as bit 0, which is code 2. -1 has a low byte of 255,
    // which is past the last bit, and gives -1.
    EXPECT_EQ(iDataFromTaskIndex(256), 2) << "only the low byte counts";
    EXPECT_EQ(iDataFromTaskIndex(-1), -1);

    // Each signal processor bit has an 8-bit and a 16-bit code. Except for bits 17 to 19 the two
    // must be partners in the data-type table, so a change to either side shows up here.
    for (int b = 0; b < 29; ++b) {
        const int c8 = iDataFromDspIndex(b);
        const int c16 = iData2FromDspIndex(b);
        EXPECT_EQ(idata_resolution(c8), 8) << b;
        EXPECT_EQ(idata_resolution(c16), 16) << b;
        if (b < 17 || b > 19) {
            EXPECT_EQ(idata_alt_type(c8), c16) << "partners bit for bit, " << b;
        }
    }
    // Bits 17 to 19 as the signal processor numbers them, not partners.
    EXPECT_EQ(iDataFromDspIndex(17), 63);
    EXPECT_EQ(iData2FromDspIndex(17), 66);
    EXPECT_EQ(iData2FromDspIndex(18), 64);
    EXPECT_EQ(iData2FromDspIndex(19), 62);
    EXPECT_EQ(iDataFromDspIndex(15), 29);
    EXPECT_EQ(iDataFromDspIndex(29), -1);
    // 285 has a low byte of 29, one past the last bit, so it fails just as 29 does.
    EXPECT_EQ(iData2FromDspIndex(29 + 256), -1);
    EXPECT_EQ(iData2FromDspIndex(256), 9);
}

TEST(DataTypeMaps, DataAndDisplayIndices) {
    // The row number is the expected index. Rows 25 and 26 have no counterpart in the name and
    // code arrays below, which stop at 24.
    const std::vector<std::set<int>> data_index = {
        codes(
            {{0, 2}, {6, 9}, {21, 21}, {29, 31}, {34, 34}, {39, 39}, {42, 44}, {61, 66}, {71, 74}, {77, 80}}),
        {13},
        {3, 10, 17, 22},
        {4, 11},
        {33},
        {32},
        {37},
        {35},
        {5, 12, 57, 58},
        {14, 15},
        {38, 54},
        codes({{16, 16}, {24, 24}, {50, 53}}),
        codes({{19, 20}, {46, 49}, {81, 82}}),
        {45},
        codes({{25, 28}}),
        {18, 23, 75, 76},
        {55, 56},
        {60},
        {69},
        {67, 68},
        {59},
        {70},
        {36},
        {41},
        {40},
        codes({{83, 86}}),
        {87, 88}};
    const char* data_names[] = {"dBZ",   "R",      "V",      "W",     "VIL",    "Height", "Rain",
                                "Shear", "ZDR",    "Kdp",    "User",  "Phi",    "Rho",    "Time",
                                "LDR",   "Qualit", "Pelv",   "VIR",   "VILDen", "Albedo", "Temper",
                                "Turb",  "Diverg", "Vert_V", "Deform"};
    // The one code that stands for each index on the way back. It can differ from the GUI choice:
    // dBZ is the 16-bit code 9 here and the 8-bit code 2 there.
    const int data_codes[] = {9,  13, 10, 11, 33, 32, 37, 35, 12, 15, 54, 24, 20,
                              45, 26, 18, 56, 60, 69, 68, 59, 70, 36, 41, 40};
    int mapped = 0;
    for (std::size_t i = 0; i < data_index.size(); ++i) {
        for (int c : data_index[i]) {
            EXPECT_EQ(index_from_datatype(c), static_cast<int>(i)) << c;
            ++mapped;
        }
    }
    // A code listed in two rows would fail one of the index checks, so a total of 89 means each
    // table code appears exactly once.
    EXPECT_EQ(mapped, 89);
    // Unknown codes fall into index 0 together with dBZ, so an index of 0 does not show that the
    // code was valid.
    EXPECT_EQ(index_from_datatype(89), 0);
    EXPECT_EQ(index_from_datatype(-3), 0);
    for (int i = 0; i < 25; ++i) {
        // The filler makes a missing closing zero visible, since a name without one would run on
        // into the # characters.
        char buf[8] = "#######";
        sdata_name6_from_index(i, buf);
        EXPECT_STREQ(buf, data_names[i]);
        EXPECT_EQ(idatatype_from_index(i), data_codes[i]);
        EXPECT_EQ(index_from_datatype(idatatype_from_index(i)), i) << "maps back into its index";
    }
    // An index without a name leaves the caller's buffer as it was. Callers must fill it
    // beforehand or check the index, or they will read old contents.
    char untouched[8] = "keep";
    sdata_name6_from_index(25, untouched);
    sdata_name6_from_gui_index(28, untouched);
    EXPECT_STREQ(untouched, "keep");
    EXPECT_EQ(idatatype_from_index(25), 0);
    // The two directions do not match here: code 83 maps to index 25, yet index 25 gives code 0
    // and no name. The round trip holds for indices 0 to 24.
    EXPECT_EQ(index_from_datatype(83), 25);

    // The GUI numbering has its own order and finer groups: codes 65, 66 and 77 to 80 have index
    // 14 here but fall under index 0 in the data numbering. The two kinds of index must not be
    // mixed.
    const std::vector<std::set<int>> gui_index = {
        codes({{0, 2}, {6, 9}, {21, 21}, {29, 31}, {34, 34}, {39, 39}, {42, 44}, {61, 64}, {71, 74}}),
        {13},
        {3, 10, 17, 22},
        {4, 11},
        {33},
        {60},
        {32},
        {37},
        {35},
        {69},
        {40},
        {36},
        {41},
        {5, 12, 57, 58},
        codes({{65, 66}, {77, 80}}),
        {14, 15},
        {38, 54},
        codes({{16, 16}, {24, 24}, {50, 53}}),
        codes({{19, 20}, {46, 49}, {81, 82}}),
        {18, 23, 75, 76},
        codes({{25, 28}}),
        {45},
        {70},
        {59},
        {67, 68},
        {55, 56},
        codes({{83, 86}}),
        {87, 88}};
    const char* gui_names[] = {"dBZ",  "R",     "V",      "W",      "VIL",    "VIR",    "Height",
                               "Rain", "Shear", "VILDen", "Deform", "Diverg", "Vert_V", "ZDR",
                               "SNR",  "Kdp",   "User",   "Phi",    "Rho",    "Qualit", "LDR",
                               "Time", "Turb",  "Temper", "Albedo", "Pelv",   "Ah",     "Azdr"};
    // All 28 GUI indices have a name and a code, so index 26 comes back as 85, a member of its own
    // group, where the data numbering has no answer.
    const int gui_codes[] = {2,  13, 3,  4,  33, 60, 32, 37, 35, 69, 40, 36, 41, 5,
                             65, 14, 38, 16, 19, 18, 25, 45, 70, 59, 68, 55, 85, 87};
    mapped = 0;
    for (std::size_t i = 0; i < gui_index.size(); ++i) {
        for (int c : gui_index[i]) {
            EXPECT_EQ(gui_index_from_datatype(c), static_cast<int>(i)) << c;
            ++mapped;
        }
    }
    EXPECT_EQ(mapped, 89);
    EXPECT_EQ(gui_index_from_datatype(1000), 0);
    for (int i = 0; i < 28; ++i) {
        char buf[8];
        sdata_name6_from_gui_index(i, buf);
        EXPECT_STREQ(buf, gui_names[i]);
        EXPECT_EQ(idatatype_from_gui_index(i), gui_codes[i]);
    }
    EXPECT_EQ(idatatype_from_gui_index(26), 85);
    EXPECT_EQ(idatatype_from_gui_index(28), 0);
}

TEST(DataTypeMaps, DisplayFlags) {
    const std::set<int> valid = {0, 2, 3, 8, 9, 11, 12, 14, 15, 16};
    const std::set<int> flag2 = {36, 40, 41};
    const std::set<int> flag0 = {0, 6, 29, 30, 31, 34, 39, 42, 43, 44};
    const std::set<int> rt0 = codes({{2, 4}, {9, 11}});
    const std::set<int> rt1 = codes({{1, 1}, {7, 8}, {17, 18}, {21, 23}, {65, 66}, {77, 80}});
    const std::set<int> rt2 = codes(
        {{5, 5}, {12, 12}, {14, 16}, {19, 20}, {24, 28}, {46, 53}, {55, 58}, {61, 64}, {71, 76}, {81, 88}});
    // The loop starts below 0 and runs past 88 so that unknown codes are checked on both sides of
    // the table.
    for (int c = -2; c <= 95; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(brtdisp_valid_datatype(c), valid.count(c) ? 1 : 0);
        const bool known = c >= 0 && c <= 88;
        // 3 is the normal answer for a known code, so a code added to the table is expected to
        // give 3 unless it is listed in flag2 or flag0. Unknown codes give 0.
        EXPECT_EQ(iflag_from_datatype(c), flag2.count(c) ? 2 : (flag0.count(c) || !known ? 0 : 3));
        // -1 covers unknown codes and also known ones that are in none of the three sets, such as
        // 6 and 13.
        const int rt = rt0.count(c) ? 0 : rt1.count(c) ? 1 : rt2.count(c) ? 2 : -1;
        EXPECT_EQ(iRtFlagFromDatatype(c), rt);
    }
}

enum_convert entry(int type, int first, int bits) {
    // The values follow the field order of enum_convert: class type, first bit, bit count and the
    // spare byte. The casts are needed because braces do not allow narrowing from int.
    return {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(bits), 0};
}

// Wrapping the array in a struct lets list_of return it by value, which a bare array does not
// allow.
struct List {
    enum_convert e[CLASS_LIST_ENTRIES];
};

List list_of(std::initializer_list<enum_convert> entries) {
    List l;
    // Class type 255 marks an unused entry, so all entries start that way and a short initializer
    // leaves the rest empty. Callers must pass at most CLASS_LIST_ENTRIES entries, as the copy
    // below does not check.
    for (auto& x : l.e) x = entry(255, 0, 0);
    int i = 0;
    for (const enum_convert& x : entries) l.e[i++] = x;
    return l;
}

std::string modifier_of(message_code code) {
    char text[160];
    message_to_text_r(code, text, sizeof text, 0, nullptr);
    const std::string s = text;
    const auto open = s.find('<');
    // The modifier is the text between the first < and the last character, which is taken to be
    // the closing >. For "x<ab>" the size is 5 and < is at 1, so 2 characters from position 2 give
    // "ab".
    return open == std::string::npos ? "" : s.substr(open + 1, s.size() - open - 2);
}

TEST(ClassLists, PackUnpackAndVerify) {
    // Three fields side by side: type 0 in bits 0 to 2, type 1 in bits 3 to 6 and type 2 in bits 7
    // and 8. The values 5, 9 and 3 pack to 5 + 72 + 384 = 461.
    const List three = list_of({entry(0, 0, 3), entry(1, 3, 4), entry(2, 7, 2)});
    const std::uint16_t values[6] = {5, 9, 3, 0, 0, 0};
    const std::uint16_t stored = ienums_to_data(values, 56, three.e);
    EXPECT_EQ(stored, 5 | (9 << 3) | (3 << 7));
    std::uint16_t back[6] = {7, 7, 7, 7, 7, 7};
    // The result is the number of entries unpacked. The sevens placed beforehand show that slots
    // without an entry are not written.
    EXPECT_EQ(data_to_enums(stored, back, three.e), 3);
    EXPECT_EQ(std::vector<int>(back, back + 6), (std::vector<int>{5, 9, 3, 7, 7, 7}))
        << "later slots untouched";

    const std::uint16_t masked[6] = {0xFF, 0, 0, 0, 0, 0};
    EXPECT_EQ(ienums_to_data(masked, 55, three.e), 7) << "values masked to their bits";
    const List empty = list_of({});
    EXPECT_EQ(ienums_to_data(values, 55, empty.e), 1);
    // 300 fits in nine bits, so masking keeps it and the limit of the data code decides: 8-bit
    // code 55 stops at 254, 16-bit code 56 keeps 300.
    const List wide = list_of({entry(0, 0, 9)});
    const std::uint16_t big[6] = {300, 0, 0, 0, 0, 0};
    EXPECT_EQ(ienums_to_data(big, 55, wide.e), 254);
    EXPECT_EQ(ienums_to_data(big, 56, wide.e), 300);
    EXPECT_EQ(ienums_to_data(big, 2, wide.e), 1) << "other codes";
    // Values belong to entries by position, so the 3 sits in slot 1 to match the entry after the
    // gap.
    const List gap = list_of({entry(255, 0, 0), entry(0, 4, 4)});
    const std::uint16_t one[6] = {0, 3, 0, 0, 0, 0};
    EXPECT_EQ(ienums_to_data(one, 56, gap.e), 3 << 4) << "entries after an empty one still pack";
    // Passing one + 1 moves the 3 into slot 0, where this entry is. Shifting a 32-bit value by 40
    // is undefined in C++, so the packer cannot rely on a plain shift here.
    const List high = list_of({entry(0, 40, 4)});
    EXPECT_EQ(ienums_to_data(one + 1, 56, high.e), 0xFFFE) << "far above 16 bits is too large, not 0";

    List def;
    // The 0x11 fill shows which bytes the copy writes. In unused entries only the class type is
    // set.
    std::memset(&def, 0x11, sizeof def);
    enum_convert_copy(def.e, nullptr, 6);
    EXPECT_EQ(def.e[0].class_type, 0);
    EXPECT_EQ(def.e[0].bit_count, 8);
    EXPECT_EQ(def.e[0].spare, 0x11) << "spare byte untouched";
    EXPECT_EQ(def.e[5].class_type, 255);
    EXPECT_EQ(def.e[5].first_bit, 0x11);
    // Verification returns 1 for a good list. It also shows that first_bit of the default entry
    // was written, because a leftover 0x11 is 17, and 17 + 8 lies beyond 16 bits.
    EXPECT_EQ(verify_class_list(def.e), 1u);
    List copy;
    enum_convert_copy(copy.e, three.e, 6);
    EXPECT_EQ(std::memcmp(&copy, &three, sizeof copy), 0);
    const List zero_first = list_of({entry(1, 0, 0), entry(1, 2, 3)});
    enum_convert_copy(copy.e, zero_first.e, 6);
    EXPECT_EQ(copy.e[0].bit_count, 8) << "a first entry without bits gives the default";

    struct Bad {
        List list;
        const char* modifier;
    };
    // A field must end within 16 bits: 10 + 8 = 18 is too far. In the last list, entry 3 both
    // reuses bit 15 and runs past the end (15 + 2 = 17), and the overflow is what gets reported.
    const Bad bad[] = {
        {list_of({}), "Empty list"},
        {list_of({entry(0, 0, 0)}), "Zero length"},
        {list_of({entry(0, 10, 8)}), "Bits overflow"},
        {list_of({entry(0, 0, 8), entry(1, 4, 4)}), "Duplicate bits"},
        {list_of({entry(0, 0, 4), entry(1, 4, 4), entry(2, 8, 8), entry(3, 15, 2)}), "Bits overflow"}};
    for (const Bad& b : bad) {
        const message_code code = verify_class_list(b.list.e);
        // The mask drops bits 11 to 15 from the comparison, so the modifier text below is what
        // tells the rejections apart.
        EXPECT_EQ(code & 0xFF07FFu, 0x6b0023u) << b.modifier;
        EXPECT_EQ(modifier_of(code), b.modifier);
    }
    // Fields that fill all 16 bits exactly are still valid.
    EXPECT_EQ(verify_class_list(list_of({entry(0, 0, 4), entry(1, 4, 4), entry(2, 8, 8)}).e), 1u);
}

TEST(ClassLists, MergersAndDisplayClasses) {
    const List meteo_only = list_of({entry(0, 0, 4)});
    std::uint8_t pos[6] = {9, 9, 9, 9, 9, 9};
    // Merger 4 needs class types 0 and 1. The list holds just type 0, so its position 0 is stored
    // first, 255 marks the missing one, and the remaining slots are zeroed even though the call
    // fails.
    EXPECT_EQ(find_required_pelvanes(pos, 4, meteo_only.e), 0x6b0022u);
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[1], 255);
    EXPECT_EQ(pos[2], 0) << "the rest cleared";
    EXPECT_EQ(find_required_pelvanes(pos, 1, meteo_only.e), 0x6b0022u);
    EXPECT_EQ(pos[0], 255);
    // Merger numbers outside the known range give a different code from a missing class type, so
    // callers can tell the two apart.
    EXPECT_EQ(find_required_pelvanes(pos, 6, meteo_only.e), 0x6b0028u);
    EXPECT_EQ(find_required_pelvanes(pos, -1, meteo_only.e), 0x6b0028u);
    const List mixed =
        list_of({entry(2, 0, 2), entry(0, 2, 4), entry(1, 6, 4), entry(255, 0, 0), entry(3, 10, 2)});
    // Merger 5 wants type 0 and then type 2, so positions come back in the merger's order, 1 and
    // 0, not in list order.
    EXPECT_EQ(find_required_pelvanes(pos, 5, mixed.e), 1u);
    EXPECT_EQ(pos[0], 1);
    EXPECT_EQ(pos[1], 0);
    // Type 3 stands behind the empty entry and is not found. Packing does continue past such an
    // entry, so a gap is treated differently by the two functions.
    EXPECT_EQ(find_required_pelvanes(pos, 3, mixed.e), 0x6b0022u) << "the search stops at the empty entry";

    struct Case {
        int merger, m, q, display;
    };
    // Single mergers shift the class: precip adds 6 (1 gives 7, 7 gives 13) and merger 2 adds 13.
    // In merger 4 meteo class 2 takes on the precip class, so 2 with 5 gives 11, while class 1
    // does so just for precip 1 and 2. A precip class out of range leaves the meteo class, and
    // meteo 0 or 7 gives 0. Merger 5 refines meteo class 2 alone.
    const Case cases[] = {{0, 5, 0, 5},  {1, 1, 0, 7},  {1, 7, 0, 13}, {1, 8, 0, 0},  {1, 0, 0, 0},
                          {2, 1, 0, 14}, {2, 2, 0, 15}, {2, 3, 0, 0},  {3, 1, 0, 1},  {3, 2, 0, 16},
                          {3, 3, 0, 17}, {3, 4, 0, 0},  {4, 0, 1, 0},  {4, 7, 1, 0},  {4, 1, 1, 7},
                          {4, 1, 2, 8},  {4, 1, 3, 1},  {4, 2, 5, 11}, {4, 2, 4, 10}, {4, 2, 7, 13},
                          {4, 2, 8, 2},  {4, 6, 9, 6},  {5, 2, 1, 14}, {5, 2, 2, 15}, {5, 2, 3, 2},
                          {5, 1, 1, 1},  {5, 4, 2, 4},  {5, 7, 1, 0},  {6, 1, 1, 0}};
    for (const Case& k : cases) {
        const std::uint16_t values[6] = {
            static_cast<std::uint16_t>(k.m), static_cast<std::uint16_t>(k.q), 0, 0, 0, 0};
        const std::uint8_t at[2] = {0, 1};
        EXPECT_EQ(merge_enums_indices(values, k.merger, at), k.display)
            << k.merger << " " << k.m << " " << k.q;
    }
    const std::uint16_t values[6] = {2, 5, 0, 0, 0, 0};
    // The 5 in slot 1 must be ignored here. Were it read, the result would be 11 as in the table
    // above.
    const std::uint8_t missing[2] = {0, 255};
    EXPECT_EQ(merge_enums_indices(values, 4, missing), 2) << "a position beyond the list reads as 0";

    // merge_enums finds the positions itself: meteo at entry 1, precip at 2.
    const std::uint16_t classes[6] = {0, 2, 6, 0, 0, 0};
    // Meteo class 2 with precip class 6 gives 6 + 6 = 12. Merger 5 takes its second class from
    // entry 0, which is 0, so meteo class 2 stays.
    EXPECT_EQ(merge_enums(classes, 4, mixed.e), 12);
    EXPECT_EQ(merge_enums(classes, 5, mixed.e), 2);
}

TEST(ClassLists, MergeFailureIsRaised) {
    // The failure is reported on stderr, so the call runs in a child process whose output can be
    // compared. The [0] after the message shows that merge_enums returned 0 and did not end the
    // program.
    const auto r = zarn::test::run_in_child([] {
        const List meteo_only = list_of({entry(0, 0, 4)});
        const std::uint16_t values[6] = {3, 0, 0, 0, 0, 0};
        user_lib_nls_init();
        std::fprintf(stderr, "[%d]", merge_enums(values, 2, meteo_only.e));
    });
    EXPECT_EQ(r.err, "A required Pelvane type was not found\n[0]");
}

TEST(ClassNames, ClearedAndCut) {
    char buf[13];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(sClassifierName12(1, buf, 13), buf);
    EXPECT_STREQ(buf, "PrecipClass");
    std::memset(buf, 'x', sizeof buf);
    sClassifierName12(0, buf, 6);
    // The length counts the closing zero, so 6 leaves room for "Meteo". The seventh byte must
    // still be x, which shows nothing is written past the given length. The explicit 7 is needed
    // because the expected text contains a zero.
    EXPECT_EQ(std::string(buf, 7), std::string("Meteo\0x", 7)) << "length - 1 characters, then cleared";
    sClassifierName12(9, buf, 13);
    EXPECT_STREQ(buf, "Unknown");
    sClassifierMergerName12(4, buf, 13);
    EXPECT_STREQ(buf, "Meteo+Precip");
    // "Meteo+Precip" has 12 characters and needs a length of 13, so 12 cuts the last letter.
    sClassifierMergerName12(4, buf, 12);
    EXPECT_STREQ(buf, "Meteo+Preci");
    std::memset(buf, 'x', sizeof buf);
    sClassifierMergerName12(6, buf, 12);
    // An unknown merger gives an empty name, unlike an unknown classifier, which gives "Unknown".
    // All 12 bytes are cleared and the 13th is left alone.
    EXPECT_EQ(std::string(buf, 13), std::string(12, '\0') + "x");

    char ten[12];
    std::memset(ten, 'x', sizeof ten);
    sTaskScanName10_r(3, ten);
    // There is no length argument: the function always writes 11 bytes, ten characters padded with
    // zeros plus the closing one. Callers need a buffer of at least that size.
    EXPECT_EQ(std::string(ten, 12), std::string("Manual\0\0\0\0\0x", 12));
    // The scan number is unsigned 16 bits, so -1 arrives as 65535, and that value is named "None".
    sTaskScanName10_r(static_cast<std::uint16_t>(-1), ten);
    EXPECT_STREQ(ten, "None");
    sTaskScanName10_r(1, ten);
    EXPECT_STREQ(ten, "PPI Sector");
    char four[6] = "xxxxx";
    sTaskScanName4_r(2, four);
    EXPECT_STREQ(four, "RHI");
    sTaskScanName4_r(0, four);
    EXPECT_STREQ(four, "????");
    sTaskScanName4_r(7, four);
    EXPECT_STREQ(four, "RHIF");
}

class TranslatedNames : public zarn::test::SandboxTest {};

TEST_F(TranslatedNames, ComeFromTheCommonDomain) {
    const std::string dir = box_.path("bin/nls/yy/LC_MESSAGES");
    std::filesystem::create_directories(dir);
    const std::string po = box_.path("names.po");
    // The first entry is the catalogue header, whose charset tells gettext how the texts are
    // encoded. "Mean Velocity" is left out on purpose of the check below that a missing entry
    // falls back to the English text.
    zarn::test::write_file(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                               "msgid \"Reflectivity\"\nmsgstr \"YY-Reflektivitaet\"\n\n"
                               "msgid \"in/h\"\nmsgstr \"YY-Zoll/h\"\n\n"
                               "msgid \"Gauss Conformal\"\nmsgstr \"YY-Gauss\"\n");
    ASSERT_EQ(zarn::test::run_program({USER_LIB_MSGFMT, "-o", dir + "/ostrane-wr-common-.mo", po}).status, 0);
    const auto r = zarn::test::run_in_child([] {
        // The locale has to be set before any lookup, because gettext ignores LANGUAGE while the
        // locale is plain C. Returning without output is the signal for the skip in the parent.
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) return;
        ::setenv("LANGUAGE", "yy", 1);
        user_lib_nls_init();
        // Translated and plain calls alternate to show that the functions without _nls stay in
        // English even with a catalogue loaded. The brackets make an empty units text visible in
        // the output.
        std::fprintf(stderr, "%s|%s|%s|%s|%s|[%s]|%s", sdata_name15_nls(DB_DBZ2), sdata_name15(DB_DBZ2),
                     sdata_units8_nls(DB_R, DATA_UNITS_INCHES), sProjectionName32_nls(7),
                     sProjectionName16_nls(7), sdata_units8_nls(DB_SQI, 0), sdata_name15_nls(DB_V));
    });
    if (r.err.empty()) GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(r.err, "YY-Reflektivitaet|Reflectivity|YY-Zoll/h|YY-Gauss|GAUSS|[]|Mean Velocity");
}

} // namespace
