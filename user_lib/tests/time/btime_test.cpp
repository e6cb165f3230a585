// The millisecond clock btime over a stepped clock.
#include <sys/time.h>

#include "../support/clock_seam.hpp"
#include "zarn/test/support.hpp"
#include "ymds_time.h"

namespace {

using usertest::fake_clock::set;

// Steps a fake clock backwards and forwards and checks the 32-bit millisecond count that getbtime
// derives from it. The count depends on earlier readings, so the order of the steps within a test
// matters. The fixture puts the real clock back after each test.
class Btime : public ::testing::Test {
protected:
    void TearDown() override { usertest::fake_clock::clear(); }
};

TEST_F(Btime, SmallStepsBackAreHeldLargeOnesFollowed) {
    set(1000000, 0);
    const std::uint32_t start = getbtime(nullptr);
    EXPECT_EQ(start, static_cast<std::uint32_t>(1000000000ull));
    set(999998, 0); // 2 s back
    std::uint32_t v = 0;
    EXPECT_EQ(getbtime(&v), start);
    EXPECT_EQ(v, start);
    set(999999, 500000);
    EXPECT_EQ(getbtime(nullptr), start) << "not caught up yet";
    set(1000000, 250000);
    EXPECT_EQ(getbtime(nullptr), start + 250);
    set(999910, 250000); // 90 s back
    // A large step back is followed at once: 999910.25 s gives 999910250, below the value returned
    // before.
    EXPECT_EQ(getbtime(nullptr), start + 250 - 90000);
    struct timeval tv {};
    set(999920, 1999);
    // 999920.001999 s gives 999920001: the microseconds are cut to 1 ms, while tv receives them in
    // full.
    EXPECT_EQ(iGetBtimeTVal(&tv), start - 79999);
    EXPECT_EQ(tv.tv_sec, 999920);
    EXPECT_EQ(tv.tv_usec, 1999);
}

TEST_F(Btime, WrapsModuloTwoToThe32) {
    set(1719793800, 123456);
    // The product does not fit 32 bits; after 400 full wraps 1806881723 remains.
    EXPECT_EQ(getbtime(nullptr), static_cast<std::uint32_t>(1719793800ull * 1000 + 123));
}

TEST(BtimeGrace, DifferencesOfTwoBtimes) {
    EXPECT_EQ(btimeGrace(0xFFFFFFFFu), 0u);
    EXPECT_EQ(btimeGrace(0xFFFF15A1u), 0u) << "59999 ms back";
    // Read as a signed number this is -60000, the first step back that is passed through
    // unchanged.
    EXPECT_EQ(btimeGrace(0xFFFF15A0u), 0xFFFF15A0u) << "60000 ms back";
    EXPECT_EQ(btimeGrace(0u), 0u);
    EXPECT_EQ(btimeGrace(1234u), 1234u);
}

} // namespace
