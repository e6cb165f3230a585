// Threshold-control words: evaluation, factoring into at most four
// products of slot tests, and re-expression in the legacy order.
//
// The fifteen products are the non-empty slot sets m = 1..15 (index m-1).
// Factoring walks the n-element index sets in co-lexicographic order for
// n = 1..4 and takes the first whose OR is the word: nested loops with the
// highest index outermost visit exactly that order, and a partial OR with
// a bit outside the word is skipped with everything below it, since more
// products only add bits.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <array>

#include "vocabulary/threshold.hpp"
#include "dsp_tcf.h"

using namespace zarn::dsp::detail;

namespace {

constexpr int kProducts = 15;

constexpr std::array<std::uint16_t, kProducts> make_products() {
    std::array<std::uint16_t, kProducts> words{};
    for (unsigned m = 1; m <= kProducts; ++m) words[m - 1] = static_cast<std::uint16_t>(product_word(m));
    return words;
}
constexpr auto kProductWords = make_products();

struct Search {
    std::uint16_t target;
    int chosen[4];

    // Chooses `left` more indices, each below `limit`, over the OR so far.
    bool find(int left, int limit, std::uint16_t so_far) {
        if (left == 0) return so_far == target;
        for (int c = left - 1; c < limit; ++c) {
            const std::uint16_t w = so_far | kProductWords[c];
            if ((w & ~target) != 0) continue; // a bit the word lacks: no superset helps
            chosen[left - 1] = c;
            if (find(left - 1, c, w)) return true;
        }
        return false;
    }
};

int factor(std::uint16_t tcf, std::int32_t terms[4]) {
    for (int k = 0; k < 4; ++k) terms[k] = 0;
    if (tcf == 0 || (tcf & 1) != 0) return 0;
    Search search{tcf, {}};
    for (int n = 1; n <= 4; ++n) {
        if (search.find(n, kProducts, 0)) {
            for (int k = 0; k < n; ++k) terms[k] = search.chosen[k] + 1;
            return n;
        }
    }
    return 0;
}

} // namespace

extern "C" int lDspThreshTest(int tcf, int order, int passed) noexcept {
    order = order_or_legacy(order);
    unsigned index = 0;
    for (int slot = 0; slot < 4; ++slot) {
        const int test = nibble(order, slot);
        if (test != 0 && test < 32 && ((passed >> test) & 1) != 0) index |= 1u << slot;
    }
    return (tcf >> index) & 1;
}

extern "C" int iDspThreshEvalSumOfProds(int count, const std::int32_t* terms) noexcept {
    std::uint32_t result = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned slots = static_cast<unsigned>(terms[i]) & 0xF;
        if (slots != 0) result |= static_cast<std::uint32_t>(product_word(slots));
    }
    return static_cast<int>(result);
}

extern "C" int iDspThreshMakeSumOfProds(int tcf, std::int32_t terms[4]) noexcept {
    return factor(static_cast<std::uint16_t>(tcf), terms);
}

extern "C" int iDspThreshForceLegacy(int tcf, int order) noexcept {
    if (order == 0 || order == kLegacyOrder) return tcf;
    std::int32_t terms[4];
    const int n = factor(static_cast<std::uint16_t>(tcf), terms);

    int legacy_slot[5] = {-1, -1, -1, -1, -1}; // by legacy test 1-4
    bool used[4] = {};
    for (int k = 0; k < 4; ++k) {
        const int v = nibble(order, k);
        if (v >= 1 && v <= 4) {
            legacy_slot[v] = k;
            used[k] = true;
        } else if (v > 4) {
            for (int i = 0; i < n; ++i) terms[i] &= ~(1 << k); // no such test on older processors
        }
    }
    const unsigned f = static_cast<std::uint16_t>(iDspThreshEvalSumOfProds(n, terms));
    if (tcf != 0 && f == 0) return -1;
    for (int t = 1; t <= 4; ++t) {
        if (legacy_slot[t] >= 0) continue;
        for (int k = 0; k < 4; ++k) {
            if (!used[k]) {
                legacy_slot[t] = k;
                used[k] = true;
                break;
            }
        }
    }
    unsigned result = 0;
    for (unsigned j = 0; j < 16; ++j) {
        if (((f >> j) & 1) == 0) continue;
        unsigned moved = 0;
        for (int t = 0; t < 4; ++t) {
            // a test left without a slot (an order naming one test twice) passes nothing
            if (legacy_slot[t + 1] >= 0) moved |= ((j >> legacy_slot[t + 1]) & 1u) << t;
        }
        result |= 1u << moved;
    }
    return static_cast<int>(result);
}
