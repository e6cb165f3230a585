// The registry of private memory blocks.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "qor_files.h"

namespace {

// Fills the registry to its 230 blocks, then checks refusal, reuse of a freed slot, and frees of
// addresses it does not hold. The registry is shared by the process, so each test must free what
// it took.
TEST(PrivateMemory, HoldsAtMostTwoHundredThirtyBlocks) {
    std::vector<void*> blocks;
    for (int i = 0; i < 230; ++i) {
        void* p = nullptr;
        ASSERT_EQ(qor_malloc(16, &p), 1u) << i;
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    // A non-null start value makes any write to the output by the refused call visible.
    void* untouched = &blocks;
    EXPECT_EQ(qor_malloc(16, &untouched), 0x6b005fu);
    EXPECT_EQ(untouched, &blocks) << "out left alone";
    EXPECT_EQ(qor_free(blocks[100]), 1u);
    void* again = nullptr;
    EXPECT_EQ(qor_malloc(32, &again), 1u) << "the freed slot is taken again";
    blocks[100] = again;
    EXPECT_EQ(qor_malloc(16, &untouched), 0x6b005fu);
    for (void* p : blocks) EXPECT_EQ(qor_free(p), 1u);
}

TEST(PrivateMemory, RefusesBlocksItDidNotHandOut) {
    void* foreign = std::malloc(8);
    EXPECT_EQ(qor_free(foreign), 0x6b005eu);
    std::free(foreign); // still the caller's: freeing it is fine
    EXPECT_EQ(qor_free(nullptr), 0x6b005eu);
    void* p = nullptr;
    ASSERT_EQ(qor_malloc(8, &p), 1u);
    EXPECT_EQ(qor_free(p), 1u);
    // The first free removed the entry, so p is now treated like a foreign address.
    EXPECT_EQ(qor_free(p), 0x6b005eu) << "a second free is refused";
}

} // namespace
