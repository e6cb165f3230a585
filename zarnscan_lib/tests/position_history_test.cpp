// The position history: its ring, when it is adequate, and the window of
// the last 300 ms over which deviation and velocity are taken.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "binary_angles.h"
#include "zarnscan.hpp"

namespace {

// A history of (ms back from the newest, degrees) pairs, oldest first,
// on the chosen axis; the other axis stays 0.
PositionHistory history(const std::vector<std::pair<unsigned, double>>& points, bool azimuth = true) {
    PositionHistory h;
    const unsigned base = 1000000;
    for (const auto& [back, deg] : points) {
        const uint16_t a = iBin2FromFDeg(deg);
        h.FillPosition(azimuth ? a : 0, azimuth ? 0 : a, base - back);
    }
    return h;
}

TEST(PositionHistory, RingKeepsTheLastFortyAndTheNewestTime) {
    PositionHistory h;
    EXPECT_EQ(h.iCount, 0);
    EXPECT_EQ(h.iLast, 0);
    for (unsigned i = 1; i <= 41; ++i) h.FillPosition(static_cast<unsigned short>(i), 2, i * 10);
    EXPECT_EQ(h.iCount, 40);
    EXPECT_EQ(h.iLast, 41 % 40);
    EXPECT_EQ(h.Entries[h.iLast].iAz, 41);
    EXPECT_EQ(h.Entries[h.iLast].iEl, 2);
    EXPECT_EQ(h.GetLastBtime(), 410u);
}

TEST(PositionHistory, AdequateFromPositionsMoreThan299MsApartOrForty) {
    EXPECT_FALSE(history({{0, 0}}).lAdaquateHistory());
    // "More than 299 ms": 300 is enough.
    EXPECT_FALSE(history({{299, 0}, {0, 0}}).lAdaquateHistory());
    EXPECT_TRUE(history({{300, 0}, {0, 0}}).lAdaquateHistory());
    EXPECT_FALSE(history({{299, 0}, {100, 0}, {0, 0}}).lAdaquateHistory());
    PositionHistory forty;
    for (unsigned i = 0; i < 40; ++i) forty.FillPosition(0, 0, 5000);
    EXPECT_TRUE(forty.lAdaquateHistory());
}

struct WindowCase {
    const char* what;
    std::vector<std::pair<unsigned, double>> points;
    float deviation;
    float velocity;
};

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, DeviationAndVelocity) {
    const WindowCase& c = GetParam();
    for (bool azimuth : {true, false}) {
        const PositionHistory h = history(c.points, azimuth);
        const unsigned char axis = azimuth ? 1 : 0;
        EXPECT_NEAR(h.ComputeDeviation(axis), c.deviation, 0.05) << c.what << (azimuth ? " az" : " el");
        EXPECT_NEAR(h.ComputeVelocity(axis), c.velocity, 0.05) << c.what << (azimuth ? " az" : " el");
        // The other axis did not move.
        EXPECT_EQ(h.ComputeDeviation(azimuth ? 0 : 1), 0.0f) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Window,
    ::testing::Values(
        WindowCase{"still antenna", {{300, 5}, {200, 5}, {100, 5}, {0, 5}}, 0, 0},
        // Every 100 ms one degree: four entries, T = 300 ms.
        WindowCase{"steady turn", {{500, 0}, {400, 1}, {300, 2}, {200, 3}, {100, 4}, {0, 5}}, 10, 10},
        // 0, 100, 200 and 400 ms back: the fourth ends the window, T = 200 ms.
        WindowCase{"window of three", {{400, 0}, {200, 8}, {100, 9}, {0, 10}}, 10, 10},
        // Across north the difference is taken the short way.
        WindowCase{"through north", {{300, 358.5}, {200, 359.5}, {100, 0.5}, {0, 1.5}}, 10, 10}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(PositionHistory, UnfilledEntriesJoinTheWindowWithTheirZeroTime) {
    // Two entries: the third visited is the zeroed one, a million ms back.
    const PositionHistory h = history({{100, 10}, {0, 20}});
    // 20 degrees over the zeroed entry's 1000 s.
    EXPECT_NEAR(h.ComputeVelocity(1), 0.02f, 1e-4f);
    EXPECT_NEAR(h.ComputeDeviation(1), 0.02f, 1e-4f);
}

TEST(PositionHistory, ASpanOfZeroFailsEveryComparison) {
    PositionHistory h;
    for (int i = 0; i < 40; ++i) h.FillPosition(0, 0, 777);
    const float d = h.ComputeDeviation(1);
    EXPECT_FALSE(d <= 0.5f);
}

TEST(LastRayHeader, ClearZeroesEverything) {
    LastRayHeader h;
    h.iAzStart = 1;
    h.lValid = 1;
    h.RayTime.isec = 5;
    EXPECT_EQ(h.GetPointer(), &h);
    h.GetWritePointer()->Clear();
    EXPECT_EQ(h.iAzStart, 0);
    EXPECT_EQ(h.lValid, 0);
    EXPECT_EQ(h.RayTime.isec, 0u);
}

} // namespace
