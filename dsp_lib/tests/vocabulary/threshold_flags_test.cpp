// Threshold-control words: the test of one combination, evaluation, the
// factoring of every 16-bit word against a brute-force search, and the
// re-expression in the legacy order.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "dsp_tcf.h"

namespace {

// The word of the product of slot set m (bits 0-3), by its truth table.
std::uint16_t product_of(unsigned m) {
    std::uint16_t w = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if ((i & m) == m) w = static_cast<std::uint16_t>(w | (1u << i));
    }
    return w;
}

// For every word, the first sum of at most four products in the order of
// fewest terms, then co-lexicographic: on sets of equal size that order is
// the order of the sets' bit masks as numbers (the highest element decides).
struct Oracle {
    std::array<std::uint16_t, 65536> first{}; // bit mask over the 15 products; 0 none
    Oracle() {
        std::vector<unsigned> sets;
        for (unsigned s = 1; s < (1u << 15); ++s) {
            if (std::popcount(s) <= 4) sets.push_back(s);
        }
        std::stable_sort(sets.begin(), sets.end(),
                         [](unsigned a, unsigned b) { return std::popcount(a) < std::popcount(b); });
        for (unsigned s : sets) {
            std::uint16_t w = 0;
            for (unsigned i = 0; i < 15; ++i) {
                if ((s >> i) & 1) w = static_cast<std::uint16_t>(w | product_of(i + 1));
            }
            if (first[w] == 0) first[w] = static_cast<std::uint16_t>(s);
        }
    }
};

TEST(ThresholdFlags, SlotWordsAreTheTruthTables) {
    const int32_t slot[] = {1, 2, 4, 8};
    const int expected[] = {0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(iDspThreshEvalSumOfProds(1, &slot[k]) & 0xFFFF, expected[k]);
    const int32_t both[] = {3, 0x10}; // bits above 3 are no slots
    EXPECT_EQ(iDspThreshEvalSumOfProds(2, both), static_cast<int>(0xFFFF8888u));
    EXPECT_EQ(iDspThreshEvalSumOfProds(0, both), 0);
    EXPECT_EQ(iDspThreshEvalSumOfProds(-2, both), 0);
    const int32_t none[] = {0, 0x30};
    EXPECT_EQ(iDspThreshEvalSumOfProds(2, none), 0); // terms without slots add nothing
}

TEST(ThresholdFlags, TestOfOneCombination) {
    struct Case {
        int tcf, order, passed, result;
    };
    const int log = 1 << 1, csr = 1 << 2, sqi = 1 << 3, sig = 1 << 4, pmi = 1 << 5;
    for (const Case& c :
         {Case{0x8888, 0, log | csr, 1}, Case{0x8888, 0, log, 0}, Case{0x8888, 0x4321, log | csr, 1},
          Case{0xFF00, 0, sig, 1}, Case{0xFF00, 0, log | csr | sqi, 0}, Case{0x8888, 0x51, log | pmi, 1},
          Case{0x8888, 0x51, log | csr, 0}, Case{0x0001, 0, 0, 1},
          Case{0x0001, 0, 1, 1}, // bit 0 of the pass bits is ignored
          Case{0xAAAA, 0x0, log | 1, 1}, Case{0xAAAA, 0x3210, log, 0}, Case{0xFFFE, 0x0, 0, 0}}) {
        EXPECT_EQ(lDspThreshTest(c.tcf, c.order, c.passed), c.result)
            << std::hex << c.tcf << " " << c.order << " " << c.passed;
    }
}

TEST(ThresholdFlags, FactoringOfEveryWordMatchesTheSearch) {
    static const Oracle oracle; // built once
    int factorable = 0;
    for (int w = 0; w < 65536; ++w) {
        int32_t terms[4] = {-1, -1, -1, -1};
        const int n = iDspThreshMakeSumOfProds(w, terms);
        const unsigned expected = oracle.first[w];
        ASSERT_EQ(n, std::popcount(expected)) << std::hex << w;
        int k = 0;
        for (unsigned i = 0; i < 15; ++i) {
            if ((expected >> i) & 1) {
                ASSERT_EQ(terms[k++], static_cast<int32_t>(i + 1)) << std::hex << w;
            }
        }
        for (; k < 4; ++k) ASSERT_EQ(terms[k], 0) << std::hex << w;
        if (n > 0) {
            ++factorable;
            ASSERT_EQ(iDspThreshEvalSumOfProds(n, terms) & 0xFFFF, w);
            ASSERT_EQ(w & 1, 0);
        }
    }
    EXPECT_GT(factorable, 100);
    int32_t terms[4];
    EXPECT_EQ(iDspThreshMakeSumOfProds(0xEEEE, terms), 2);
    EXPECT_EQ(terms[0], 1);
    EXPECT_EQ(terms[1], 2);
    EXPECT_EQ(iDspThreshMakeSumOfProds(0x8000, terms), 1);
    EXPECT_EQ(terms[0], 15);
    EXPECT_EQ(iDspThreshMakeSumOfProds(0, terms), 0);
    EXPECT_EQ(iDspThreshMakeSumOfProds(0xFFFF, terms), 0);
    EXPECT_EQ(iDspThreshMakeSumOfProds(0x10000 + 0x8888, terms), 1); // low 16 bits
    EXPECT_EQ(terms[0], 3);
}

TEST(ThresholdFlags, LegacyOrder) {
    EXPECT_EQ(iDspThreshForceLegacy(0x1234, 0x4321), 0x1234);
    EXPECT_EQ(iDspThreshForceLegacy(0x1235, 0), 0x1235);
    EXPECT_EQ(iDspThreshForceLegacy(0xA0A0, 0x0521), 0xAAAA); // slot 0 AND PMI: LOG
    EXPECT_EQ(iDspThreshForceLegacy(0xF0F0, 0x0521), -1);     // PMI alone: nothing left
    EXPECT_EQ(iDspThreshForceLegacy(0, 0x0521), 0);
    EXPECT_EQ(iDspThreshForceLegacy(0x0001, 0x0521), -1);     // no factoring
    EXPECT_EQ(iDspThreshForceLegacy(0xAAAA, 0x1234), 0xFF00); // SIG moves from slot 0 to 3
    // An order naming one test four times leaves the others without a slot.
    EXPECT_EQ(iDspThreshForceLegacy(0xCCCC, 0x1111) & ~0xFFFF, 0);

    // Without PMI-only products the legacy word is the word with PMI passing.
    for (int order : {0x5321, 0x1532, 0x2154}) {
        int pmi_slot = 0;
        while (((order >> (4 * pmi_slot)) & 0xF) != 5) ++pmi_slot;
        for (int w = 2; w < 65536; w += 2) {
            int32_t terms[4];
            const int n = iDspThreshMakeSumOfProds(w, terms);
            if (n == 0) continue;
            bool pmi_only = false;
            for (int i = 0; i < n; ++i) pmi_only = pmi_only || terms[i] == (1 << pmi_slot);
            const int legacy = iDspThreshForceLegacy(w, order);
            if (pmi_only) continue;
            ASSERT_GE(legacy, 0) << std::hex << w << " " << order;
            for (int passed = 0; passed < 32; passed += 2) {
                ASSERT_EQ(lDspThreshTest(legacy, 0, passed), lDspThreshTest(w, order, passed | (1 << 5)))
                    << std::hex << w << " " << order << " " << passed;
            }
        }
    }
}

} // namespace
