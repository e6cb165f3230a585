// Data-type masks: word 1 is never part of the set, codes are 8-bit, the
// width masks and the types of each major mode and polarization.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "dsp_lib.h"

namespace {

// Checks the data-type mask functions by turning a mask into a std::set of codes and comparing it
// with a set written out by hand. codes_of probes codes 0 to 159 through lDspMaskTest, so the set
// comparisons are only as good as that function; the first tests therefore also look at the raw
// words. A set built this way shows nothing of word 1, which is why the tests read that word
// separately. range and join put together the expected sets.
std::set<int> codes_of(const dsp_data_mask& mask) {
    std::set<int> codes;
    for (int c = 0; c < 160; ++c) {
        if (lDspMaskTest(&mask, c)) codes.insert(c);
    }
    return codes;
}

std::set<int> range(int from, int to) {
    std::set<int> s;
    for (int c = from; c <= to; ++c) s.insert(c);
    return s;
}

// Codes that occur in several parts merge silently, so an expected set may name the same group
// twice without harm.
std::set<int> join(std::initializer_list<std::set<int>> parts) {
    std::set<int> s;
    for (const auto& p : parts) s.insert(p.begin(), p.end());
    return s;
}

TEST(DataMask, CodesMapToTheirWordsAndBits) {
    struct Case {
        int code;
        int word;
        std::uint32_t bit;
    };
    // Each word holds 32 codes, and word 1 is stepped over: code 31 is the top bit of word 0 and
    // code 32 the lowest bit of word 2. For code 100, 100 / 32 = 3 gives word 4 after the step,
    // and 100 % 32 = 4 gives the bit.
    for (const Case& c : {Case{0, 0, 1u}, Case{31, 0, 0x80000000u}, Case{32, 2, 1u}, Case{63, 2, 0x80000000u},
                          Case{64, 3, 1u}, Case{100, 4, 1u << 4}, Case{159, 5, 0x80000000u}}) {
        SCOPED_TRACE(c.code);
        dsp_data_mask m{};
        DspMaskSet(&m, c.code);
        for (int w = 0; w < 6; ++w) EXPECT_EQ(m.word[w], w == c.word ? c.bit : 0u) << "word " << w;
        EXPECT_TRUE(lDspMaskTest(&m, c.code));
        EXPECT_TRUE(lDspMaskTest(&m, c.code + 256)); // 256 + c acts as c
        // Setting and clearing go through two different aliases of the same code. If either one
        // reached another bit, the mask would not be empty afterwards.
        DspMaskSet(&m, c.code + 512);
        DspMaskClear(&m, c.code + 256);
        EXPECT_TRUE(lDspMaskEmpty(&m));
    }
}

TEST(DataMask, CodesOutsideTheSetChangeAndFindNothing) {
    dsp_data_mask m;
    for (auto& w : m.word) w = 0xFFFFFFFFu;
    // -1 cut to 8 bits is 255, which lies past the last code, 159, just as 160 and 200 do.
    for (int code : {160, 200, 255, -1}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(lDspMaskTest(&m, code));
        DspMaskClear(&m, code);
        dsp_data_mask z{};
        DspMaskSet(&z, code);
        for (auto w : z.word) EXPECT_EQ(w, 0u);
    }
    for (auto w : m.word) EXPECT_EQ(w, 0xFFFFFFFFu);
}

TEST(DataMask, WordOneIsCarriedAlong) {
    dsp_data_mask a{};
    dsp_data_mask b{};
    a.word[1] = 0x1234;
    b.word[1] = 0xFFFFFFFFu;
    EXPECT_TRUE(lDspMaskEmpty(&a));
    EXPECT_TRUE(lDspMaskEqual(&a, &b));
    // This fills word 1 of b as well, so an OR that ran over all six words would turn the 0x1234
    // of a into 0xFFFFFFFF.
    for (auto& w : b.word) w = 0xFFFFFFFFu;
    DspMaskOr(&a, &b);
    EXPECT_EQ(a.word[1], 0x1234u);
    EXPECT_EQ(a.word[0], 0xFFFFFFFFu);
    EXPECT_EQ(a.word[5], 0xFFFFFFFFu);
    DspMaskAndNot(&a, &b);
    EXPECT_TRUE(lDspMaskEmpty(&a));
    EXPECT_EQ(a.word[1], 0x1234u);
    for (auto& w : a.word) w = 0xFFFFFFFFu;
    a.word[1] = 7;
    DspMaskClearAll(&a);
    EXPECT_TRUE(lDspMaskEmpty(&a));
    EXPECT_EQ(a.word[1], 7u);
    b = dsp_data_mask{};
    b.word[1] = 0;
    DspMaskSet(&b, 40);
    for (auto& w : a.word) w = 0xFFFFFFFFu;
    // Word 1 of b is 0 here while that of a is all ones, so the last check of this test fails if
    // the AND touches word 1.
    DspMaskAnd(&a, &b);
    EXPECT_EQ(codes_of(a), std::set<int>{40});
    EXPECT_EQ(a.word[1], 0xFFFFFFFFu);
}

TEST(DataMask, WidthMasksHave28CodesEachAndNoneInCommon) {
    dsp_data_mask one;
    dsp_data_mask two;
    for (auto* m : {&one, &two}) {
        // Starting from all ones shows whether the fill functions replace the old content; a fill
        // that only added bits would leave stray codes behind.
        for (auto& w : m->word) w = 0xFFFFFFFFu;
    }
    Dsp1ByteMask(&one);
    Dsp2ByteMask(&two);
    EXPECT_EQ(one.word[1], 0u); // the fill functions zero all six words
    EXPECT_EQ(two.word[1], 0u);
    const std::set<int> expected1 = join({range(1, 5), {14, 16, 18, 19, 25, 27, 29, 46, 48, 50, 52, 55,
                                                        61, 63, 71, 73, 75, 77, 79, 81, 83, 85, 87}});
    const std::set<int> expected2 = join({range(8, 12), {15, 20, 23, 24, 26, 28, 30, 47, 49, 51, 53, 56,
                                                         62, 64, 72, 74, 76, 78, 80, 82, 84, 86, 88}});
    EXPECT_EQ(codes_of(one), expected1);
    EXPECT_EQ(codes_of(two), expected2);
    EXPECT_EQ(expected1.size(), 28u);
    EXPECT_EQ(expected2.size(), 28u);
    dsp_data_mask both = one;
    DspMaskAnd(&both, &two);
    EXPECT_TRUE(lDspMaskEmpty(&both));
}

TEST(DataMask, DataSetCopiesTheWholeAvailableMask) {
    dsp_info info{};
    // Every word gets a different value, 0x1000 to 0x1005, so a skipped or swapped word is
    // noticed. Unlike the OR and AND operations, this copy includes word 1.
    for (int w = 0; w < 6; ++w) info.AvailMask.word[w] = 0x1000u + w;
    dsp_data_mask out{};
    dsp_data_set(&info, &out);
    for (int w = 0; w < 6; ++w) EXPECT_EQ(out.word[w], 0x1000u + w);
}

// One request and the codes it adds. The extra set leaves out the base codes, and may leave out
// the qsm8 codes for types above 7, because the loop joins both in.
struct ModeCase {
    int type;
    bool dual;
    int mode;
    int pol;
    std::set<int> extra; // beyond the codes of every request
};

TEST(DataMask, TypesOfAModeAndPolarization) {
    const std::set<int> base = {1, 8, 2, 9, 3, 10, 4, 11, 18, 23};
    const std::set<int> qsm8 = {29, 30, 65, 66, 77, 78, 79, 80};
    const std::set<int> h = {25, 26, 46, 47, 50, 51};
    const std::set<int> v = {27, 28, 48, 49, 52, 53};
    const std::set<int> dp = {5, 12, 14, 15, 16, 24, 19, 20};
    const std::set<int> dp8 = join({{55, 56, 61, 62, 63, 64, 75, 76}, range(81, 88)});
    const std::set<int> dp9 = {71, 72, 73, 74};
    // With major mode 0, polarization 0 gives h, 1 gives v, 2 gives both and 3 gives neither; the
    // dual flag adds dp for 2 and 3. Mode 0x101 has low byte 1, which counts as a non-zero major
    // mode, so nothing is added.
    const std::vector<ModeCase> cases = {
        {7, true, 0, 0, h},
        {7, true, 0, 1, v},
        {7, true, 0, 2, join({h, v, dp})},
        {7, true, 0, 3, dp},
        {7, true, 0, 4, {}},
        {7, true, 0x100, 0x100 + 3, dp}, // low bytes only
        {7, true, 0x101, 3, {}},
        {8, true, 0, 3, join({qsm8, dp, dp8})},
        {9, true, 0, 3, join({qsm8, dp, dp8, dp9})},
        {9, true, 1, 3, qsm8}, // a non-zero major mode stops after the type's codes
        {9, true, 6, 2, qsm8},
        {7, false, 0, 2, join({h, v})},
        {7, false, 0, 0, {}},
        {9, false, 0, 3, qsm8},
        {5, true, 0, 3, dp},
        {-1, false, 0, 0, qsm8}, // types compare unsigned
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " dual " << c.dual << " mode " << c.mode << " pol " << c.pol);
        dsp_info info{};
        info.iDspType = c.type;
        info.iCapFlags = c.dual ? 1 : 0;
        dsp_data_mask m;
        for (auto& w : m.word) w = 0xFFFFFFFFu;
        DspDataMaskFromMode(&info, &m, c.mode, c.pol);
        EXPECT_EQ(m.word[1], 0u);
        // The cast mirrors the unsigned comparison under test: -1 becomes 4294967295, which is
        // above 7, so that case expects the qsm8 codes.
        const bool big = static_cast<unsigned>(c.type) > 7;
        EXPECT_EQ(codes_of(m), join({base, big ? qsm8 : std::set<int>{}, c.extra}));
    }
}

} // namespace
