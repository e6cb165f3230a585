// The sweep loops: the sector and full-circle continuation tests on given
// azimuths, then whole sweeps on the stand-in pedestal: sector direction
// and alternation, the full turn, wide azimuth steps, unusable data, the
// elevation override and a failed ray read.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binary_angles.h"
#include "rig_fixture.hpp"
#include "zarnscan.hpp"

namespace {

using scantest::BlockView;
using scantest::rig;

class Sweeps : public scantest::EngineTest {
protected:
    zarn_scan_state* state() { return scan_->GetStatePointer(); }

    // The sector test's answers for rays at these azimuths.
    std::vector<int> sector(const std::vector<double>& azimuths) {
        std::vector<int> out;
        state()->iRaysRead = 0;
        for (double az : azimuths) {
            state()->RayHeader.iAz = iBin2FromFDeg(az);
            out.push_back(scan_->bContinuePpiSectorSweep(state(), task_.task()));
            ++state()->iRaysRead;
        }
        return out;
    }

    // The full-circle test over rays from start, step degrees apart; the
    // number of rays read when it says stop.
    int full_turn(double start, double step, bool valid = true) {
        state()->iRaysRead = 0;
        state()->RayHeader.lValid = valid ? 1 : 0;
        unsigned char done = 0, closing = 0;
        if (!scan_->bContinuePpiFullSweep(task_.header(), &done, &closing, 0, 0)) return 0;
        for (int k = 1; k < 1000; ++k) {
            state()->RayHeader.iAz = iBin2FromFDeg(std::fmod(start + (k - 1) * step + 720, 360));
            state()->iRaysRead = static_cast<uint32_t>(k);
            const int travel = static_cast<int>(std::lround(std::fabs((k - 1) * step) * 65536 / 360));
            if (!scan_->bContinuePpiFullSweep(task_.header(), &done, &closing, travel, 0)) return k;
        }
        return -1;
    }

    int run() {
        const full_time_spec start = scantest::rig_start_time();
        const site_identity site{"SITE", "RIG"};
        return scan_->RunTask(task_.header(), &start, &site);
    }
    BlockView block(int sweep, int type) {
        const zarn_scan_state* s = state();
        return BlockView(s->pSweeps + static_cast<std::size_t>(sweep - 1) * s->iSweepBytes +
                         s->Types[type].iBlockOffset);
    }
    // Slots of the block with a ray.
    static std::vector<int> filled(const BlockView& b) {
        std::vector<int> out;
        for (int s = 0; s < b.rays_per_sweep(); ++s)
            if (b.entry(s) != 0) out.push_back(s);
        return out;
    }
    // The velocity command of a task speed in degrees a second.
    static std::string velocity(double speed, int sign = 1) {
        std::ostringstream out;
        out << "ant_set_az_vel(" << sign * static_cast<float>(fPDegFromBin2(iBin2FromFDeg(speed))) << ")";
        return out.str();
    }
    static std::vector<int> range(int from, int to) {
        std::vector<int> out;
        for (int s = from; s <= to; ++s) out.push_back(s);
        return out;
    }

    void SetUp() override {
        EngineTest::SetUp();
        // Half a degree a ray, rays centred a quarter degree off the slots.
        task_ = scantest::ppi_task(1, 10, 50, {2}, 3, 5);
    }

    scantest::IngestBytes task_;
};

TEST_F(Sweeps, TheSectorTestEntersAtTheNearEdgeAndEndsPastTheFarEdge) {
    state()->iDirection = 1;
    EXPECT_EQ(sector({8, 10, 30, 50, 51}), (std::vector<int>{1, 1, 1, 1, 0}));
    state()->iDirection = 2;
    EXPECT_EQ(sector({52, 50, 30, 10, 9}), (std::vector<int>{1, 1, 1, 1, 0}));
    // Wider than half a turn: the distance to the far edge wraps at 90
    // degrees without ending the sweep.
    task_.set<uint16_t>(940, iBin2FromFDeg(0)).set<uint16_t>(942, iBin2FromFDeg(270));
    state()->iDirection = 1;
    EXPECT_EQ(sector({0, 45, 89, 90, 91, 180, 269, 270, 271}), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
}

TEST_F(Sweeps, UnusableDataStopsTheSweepOnlyAfterMoreThan20Seconds) {
    state()->iBadRays = 51;
    state()->iBadMs = 20000;
    state()->iDirection = 1;
    EXPECT_EQ(sector({30}), std::vector<int>{1});
    EXPECT_TRUE(messages_.raised().empty());
    state()->iBadMs = 20001;
    EXPECT_EQ(sector({30}), std::vector<int>{0});
    unsigned char done = 0, closing = 0;
    EXPECT_EQ(scan_->bContinuePpiFullSweep(task_.header(), &done, &closing, 0, 0), 0);
    ASSERT_EQ(messages_.raised().size(), 2u);
    EXPECT_EQ(messages_.raised()[0].text, "Scan stopped after 20 seconds of unusable data");
}

TEST_F(Sweeps, AFullTurnEndsAtTheClosingSlotOrAfterATurnOfTravel) {
    task_.put<int16_t>(12 + 180, 360).put<int16_t>(12 + 182, 0).put<int16_t>(12 + 184, 360);
    state()->lClockwise = 1;
    // From 0 degrees the slot ahead of 359 is the first one filled.
    EXPECT_EQ(full_turn(0, 1), 360);
    EXPECT_EQ(full_turn(100.2, 1), 360);
    // Turning the other way from slot 0 the slots behind wrap to 359, 358.
    state()->lClockwise = 0;
    EXPECT_EQ(full_turn(0, -1), 360);
    EXPECT_EQ(full_turn(1, -1), 360);
    // Rays that fill no slot: only the travel ends it, past 65535.
    state()->lClockwise = 1;
    EXPECT_EQ(full_turn(0, 1.5, false), 241); // 240 * 1.5 degrees = 65536 units
    state()->RayHeader.lValid = 0;
    state()->iRaysRead = 1;
    unsigned char done = 0, closing = 0;
    EXPECT_EQ(scan_->bContinuePpiFullSweep(task_.header(), &done, &closing, 65535, 0), 1);
    EXPECT_EQ(scan_->bContinuePpiFullSweep(task_.header(), &done, &closing, 65536, 0), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(scan_->bContinuePpiFullSweep(task_.header(), &done, &closing, 0, 0), 0); // done stays
}

TEST_F(Sweeps, SectorSweepsAlternateAndFillTheSector) {
    run();
    EXPECT_EQ(rig().trace({"ant_set_az_pos", "ant_set_az_vel", "ant_stop_az"}),
              (std::vector<std::string>{"ant_set_az_pos(" + std::to_string(iBin2FromFDeg(5)) + ")",
                                        velocity(5), "ant_stop_az()", velocity(5, -1), "ant_stop_az()",
                                        velocity(5), "ant_stop_az()"}));
    for (int k = 1; k <= 3; ++k) {
        const BlockView b = block(k, 0);
        EXPECT_EQ(b.get<int16_t>(24), k);
        EXPECT_EQ(b.get<int16_t>(28), 10);
        EXPECT_EQ(b.rays_per_sweep(), 41);
        EXPECT_EQ(filled(b), range(0, 40)) << "sweep " << k;
        EXPECT_EQ(b.get<int16_t>(32), 41);
        EXPECT_EQ(b.get<int16_t>(10), 1);
        EXPECT_EQ(b.get<int32_t>(4), 76 + 4 * 41 + 41 * (12 + 20));
        EXPECT_EQ(b.get<uint16_t>(34), iBin2FromFDeg(0.5 + k - 1));
        for (int s = 0; s < 41; ++s) {
            // Each ray lies in its slot: within half a degree of 10 + s.
            const scantest::RayView r = b.ray(s);
            const double mid = fPDegFromBin2(iBin2NarrowMidPt(r.az_start, r.az_end));
            ASSERT_NEAR(mid, 10 + s, 0.5) << "sweep " << k << " slot " << s;
            ASSERT_EQ(r.bins, 20);
        }
    }
    EXPECT_EQ(rig().trace({"DspWriteTaskId"}),
              (std::vector<std::string>{"DspWriteTaskId(PPI_TEST,1,0,1)", "DspWriteTaskId(PPI_TEST,2,0,1)",
                                        "DspWriteTaskId(PPI_TEST,3,0,1)"}));
    EXPECT_EQ(rig().count("DspResetFifo"), 1);
}

TEST_F(Sweeps, TheSectorStartsFromTheNearerEnd) {
    task_.set<uint8_t>(1139, 0).set<uint16_t>(936, iBin2FromFDeg(1)).set<int16_t>(938, 1);
    // 1 degree a second: a lead-in of 3 degrees, starts at 7 and at 53.
    const struct {
        double az;
        int direction;
    } cases[] = {{55, -1}, {30, -1}, {20, 1}};
    for (const auto& c : cases) {
        rig().forget();
        scan_->FreeAllResources();
        rig().pedestal.az = scantest::Axis{};
        rig().pedestal.az.deg = c.az;
        run();
        const auto velocities = rig().trace({"ant_set_az_vel"});
        ASSERT_FALSE(velocities.empty());
        EXPECT_EQ(velocities[0], velocity(1, c.direction)) << c.az;
        const auto positions = rig().trace({"ant_set_az_pos"});
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0],
                  "ant_set_az_pos(" + std::to_string(iBin2FromFDeg(c.direction < 0 ? 53 : 7)) + ")");
    }
    // On the lead-in already: not moved.
    rig().forget();
    scan_->FreeAllResources();
    rig().pedestal.az = scantest::Axis{};
    rig().pedestal.az.deg = 8;
    run();
    EXPECT_EQ(rig().count("ant_set_az_pos"), 0);
}

TEST_F(Sweeps, AFullCircleTaskTurnsOnceThroughItsSweeps) {
    task_ = scantest::ppi_task(4, 0, 0, {2}, 2, 5);
    run();
    EXPECT_EQ(rig().trace({"ant_set_az_vel", "ant_stop_az", "ant_set_az_pos"}),
              std::vector<std::string>{velocity(5)});
    for (int k = 1; k <= 2; ++k) {
        const BlockView b = block(k, 0);
        EXPECT_EQ(filled(b), range(0, 359)) << "sweep " << k;
        EXPECT_EQ(b.get<int16_t>(32), 360);
    }
    EXPECT_EQ(rig().trace({"DspWriteTaskId"}).back(), "DspWriteTaskId(PPI_TEST,2,0,4)");
    EXPECT_EQ(rig().count("dspw_proc"), 3); // at the start and again before each sweep (QSM8)
    EXPECT_EQ(rig().count("DspResetFifo"), 0);
}

TEST_F(Sweeps, WideStepsOfAFullCircleAreWarnedAndStillCount) {
    task_ = scantest::ppi_task(4, 0, 0, {2}, 1, 300);
    rig().dsp.ray_ms = 400.0 / 3; // 40 degrees a ray
    run();
    size_t warned = 0;
    for (const auto& m : messages_.raised())
        if ((m.code & 0xFFFF07FF) == 0x760015) ++warned;
    EXPECT_GE(warned, 8u);
    // Nine steps of 40 degrees pass a turn of travel.
    EXPECT_LE(block(1, 0).get<int16_t>(32), 10);
}

TEST_F(Sweeps, UnusableDataEndsASweepAndTheNextOneFollows) {
    // A full circle whose antenna does not turn: every ray after the
    // first falls into a filled slot.
    task_ = scantest::ppi_task(4, 0, 0, {2}, 2, 5);
    rig().pedestal.max_rate = 0;
    rig().dsp.ray_ms = 500;
    run();
    size_t stopped = 0;
    for (const auto& m : messages_.raised())
        if ((m.code & 0xFFFF07FF) == 0x760009) ++stopped;
    EXPECT_EQ(stopped, 2u);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(block(k, 0).get<int16_t>(24), k);
        EXPECT_EQ(block(k, 0).get<int16_t>(32), 1);
    }
}

TEST_F(Sweeps, TheElevationOverrideSeesEverySweep) {
    static std::vector<int> seen;
    seen.clear();
    scan_->SetOverrideElevationsProc([](uint16_t* sweep_el, uint16_t* commanded, int sweep) {
        seen.push_back(sweep);
        *commanded = static_cast<uint16_t>(*commanded + iBin2FromFDeg(1));
        *sweep_el = iBin2FromFDeg(10.0 * sweep);
    });
    run();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(block(k, 0).get<uint16_t>(34), iBin2FromFDeg(10.0 * k));
    EXPECT_EQ(rig().trace({"ant_set_el_pos"})[1],
              "ant_set_el_pos(" +
                  std::to_string(static_cast<uint16_t>(iBin2FromFDeg(1.5) + iBin2FromFDeg(1))) + ")");
}

TEST_F(Sweeps, AFailedRayReadCutsTheTaskAndSaysSo) {
    run();
    const int reads = rig().count("dsp_read");
    ASSERT_TRUE(messages_.raised().empty());
    // Again, with a read within the last sweep failing.
    scan_->FreeAllResources();
    rig().forget();
    rig().pedestal = scantest::Pedestal{};
    rig().script("dsp_read", 0x650020, reads - 20);
    const int seconds = run();
    EXPECT_EQ(messages_.codes(), std::vector<uint32_t>{0x650020});
    EXPECT_EQ(block(2, 0).get<int16_t>(32), 41);
    const BlockView cut = block(3, 0);
    EXPECT_EQ(cut.get<int16_t>(10), 1); // its end-of-sweep fields
    EXPECT_LT(cut.get<int16_t>(32), 41);
    EXPECT_GT(cut.get<int16_t>(32), 0);
    EXPECT_EQ(rig().count("DspResetFifo"), 1);
    EXPECT_EQ(task_.get<int32_t>(492 + 28), seconds);
}

} // namespace
