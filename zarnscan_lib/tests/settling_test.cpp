// Ray reads and the settle test on the stand-in pedestal: when the antenna
// counts as arrived, how long the engine waits for it and what the timeout
// says.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <clocale>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ant_cmd.h"
#include "binary_angles.h"
#include "detail/settling.hpp"
#include "rig_fixture.hpp"
#include "zarnscan.hpp"

namespace {

using scantest::rig;

class Settle : public scantest::RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        ingest_.name("SETTLE");
    }

    unsigned read() {
        unsigned status = 1;
        idle_loop(&status, ingest_.header(), state_.get(), &rig().dsp.info);
        return status;
    }

    // Reads rays until the settle test says go; the number of rays read.
    int settle(char flags, int max_rays = 1000) {
        state_->lSettleStart = 1;
        for (int rays = 1; rays <= max_rays; ++rays) {
            read();
            if (!bAntennaSettling(ingest_.task(), state_.get(), flags)) return rays;
        }
        return -1;
    }

    void command_el(double deg) {
        state_->iElCmd = iBin2FromFDeg(deg);
        ant_set_el_pos(state_->iElCmd);
    }
    void command_az(double deg) {
        state_->iAzCmd = iBin2FromFDeg(deg);
        ant_set_az_pos(state_->iAzCmd);
    }

    std::string only_message() {
        const auto& r = messages_.raised();
        return r.size() == 1 ? r[0].text : std::to_string(r.size()) + " messages";
    }

    scantest::IngestBytes ingest_;
    std::unique_ptr<zarn_scan_state> state_ = std::make_unique<zarn_scan_state>();
};

TEST_F(Settle, FastSlewArrivesWithoutAMessage) {
    command_el(10);
    const int rays = settle(zarnscan::detail::kSettleElPosition);
    // 10 degrees at 20 degrees a second, then 300 ms of stillness.
    EXPECT_GE(rays, 8);
    EXPECT_LE(rays, 10);
    EXPECT_TRUE(messages_.raised().empty());
}

TEST_F(Settle, SectorStartSettlesOnBothAxes) {
    command_az(30);
    command_el(2);
    EXPECT_LE(settle(zarnscan::detail::kSettleAzPosition | zarnscan::detail::kSettleElPosition), 20);
    EXPECT_TRUE(messages_.raised().empty());
}

TEST_F(Settle, FullCircleSettlesAtSpeed) {
    command_el(0.5);
    ant_set_az_vel(18);
    EXPECT_LE(settle(zarnscan::detail::kSettleAzSpeed | zarnscan::detail::kSettleElPosition), 6);
    EXPECT_TRUE(messages_.raised().empty());
}

// Slow pedestals: the rays read until the timeout (one ray every 100 ms
// from the first, the wait starting at its time) and the warning.
struct SlowCase {
    const char* what;
    double slew;
    double max_rate;
    double az_from;
    double az_cmd; // below 0: a velocity of -az_cmd
    double el_cmd;
    char flags;
    int rays;
    const char* message;
};

class SlowPedestal : public Settle, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowPedestal, TimesOutWithItsReason) {
    const SlowCase& c = GetParam();
    rig().pedestal.slew = c.slew;
    rig().pedestal.max_rate = c.max_rate;
    rig().pedestal.az.deg = c.az_from;
    if (c.az_cmd >= 0) {
        command_az(c.az_cmd);
    } else {
        ant_set_az_vel(static_cast<float>(-c.az_cmd));
    }
    command_el(c.el_cmd);
    EXPECT_EQ(settle(c.flags), c.rays) << c.what;
    EXPECT_EQ(only_message(), c.message) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowPedestal,
    ::testing::Values(
        // A stuck pedestal keeps the errors of the first ray: 10 degrees of
        // elevation wait 6000 ms, half a turn of azimuth 23000 ms.
        SlowCase{"StuckElevation", 0, 1e9, 0, 0, 10, 2, 62,
                 "Problem starting scan at EL=10.0 (EL Position not reached), task=SETTLE"},
        SlowCase{"StuckAzimuth", 0, 1e9, 0, 180, 0, 3, 232,
                 "Problem starting scan at AZ=180.0 (AZ position not reached), task=SETTLE"},
        // At 0.5 degree a second the first ray has come 0.05 degree closer:
        // 5995 ms.
        SlowCase{"SlowElevation", 0.5, 1e9, 0, 0, 10, 2, 61,
                 "Problem starting scan at EL=10.0 (EL Position not reached), task=SETTLE"},
        // The full-circle sweep: an antenna that cannot reach its speed.
        SlowCase{"Speed", 20, 10, 0, -18, 0.5, 6, 52,
                 "Problem starting scan at EL=0.5 (AZ velocity not settled), task=SETTLE"}),
    [](const auto& info) { return std::string(info.param.what); });

// The timeouts, from the errors at the first test: the last ray time that
// still waits, and the one after it that gives up.
struct TimeoutCase {
    char flags;
    double az_error;
    double el_error;
    int timeout_ms;
};

class Timeout : public Settle, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(Timeout, WaitsExactlyThatLong) {
    const TimeoutCase& c = GetParam();
    LastRayHeader& ray = *state_->RayHeader.GetWritePointer();
    ray.iAzEnd = iBin2FromFDeg(c.az_error);
    ray.iElEnd = iBin2FromFDeg(c.el_error);
    GetTimeYmds(&ray.RayTime, 1);
    const ymds_time start = ray.RayTime;
    state_->lSettleStart = 1;
    // One position only: the history is never adequate.
    state_->History.FillPosition(ray.iAzEnd, ray.iElEnd, 0);
    EXPECT_TRUE(bAntennaSettling(ingest_.task(), state_.get(), c.flags));
    EXPECT_EQ(state_->lSettleStart, 0);
    ray.RayTime = start;
    YmdsAddMs(c.timeout_ms, &ray.RayTime);
    EXPECT_TRUE(bAntennaSettling(ingest_.task(), state_.get(), c.flags)) << c.timeout_ms;
    EXPECT_TRUE(messages_.raised().empty());
    YmdsAddMs(1, &ray.RayTime);
    EXPECT_FALSE(bAntennaSettling(ingest_.task(), state_.get(), c.flags)) << c.timeout_ms;
    ASSERT_EQ(messages_.raised().size(), 1u);
    EXPECT_NE(messages_.raised()[0].text.find("(Insufficient Rays)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, Timeout,
                         ::testing::Values(TimeoutCase{1, 0, 0, 5000}, TimeoutCase{2, 0, 0, 5000},
                                           TimeoutCase{4, 90, 90, 5000}, TimeoutCase{2, 0, 10, 6000},
                                           TimeoutCase{2, 0, -10, 6000}, TimeoutCase{3, 180, 10, 23000},
                                           TimeoutCase{1, 37.5, 0, 8750}));

TEST_F(Settle, WithoutFlagsThereIsNothingToWaitFor) {
    state_->lSettleStart = 1;
    read();
    EXPECT_FALSE(bAntennaSettling(ingest_.task(), state_.get(), 0));
    EXPECT_TRUE(messages_.raised().empty());
}

TEST_F(Settle, PositionToleranceIsAQuarterDegree) {
    // Still at 0 for long enough; commanded 46 and 47 units away.
    for (int i = 0; i < 10; ++i) read();
    for (const auto& [units, settled] : {std::pair{46, true}, std::pair{47, false}, std::pair{-46, true}}) {
        state_->iAzCmd = static_cast<uint16_t>(units);
        state_->lSettleStart = 1;
        EXPECT_EQ(bAntennaSettling(ingest_.task(), state_.get(), 1), !settled) << units;
    }
}

TEST_F(Settle, StillnessWithoutATimeSpanIsWaitTimeExceeded) {
    // Forty positions at one time: adequate, but no deviation can be taken.
    for (int i = 0; i < 40; ++i) state_->History.FillPosition(0, 0, 1234);
    LastRayHeader& ray = *state_->RayHeader.GetWritePointer();
    GetTimeYmds(&ray.RayTime, 1);
    state_->lSettleStart = 1;
    EXPECT_TRUE(bAntennaSettling(ingest_.task(), state_.get(), 2));
    YmdsAddMs(5001, &ray.RayTime);
    EXPECT_FALSE(bAntennaSettling(ingest_.task(), state_.get(), 2));
    EXPECT_EQ(only_message(), "Problem starting scan at EL=0.0 (Wait time exceeded), task=SETTLE");
}

TEST_F(Settle, ReasonsAreTranslated) {
    zarn::test::EnvScope env;
    env.set("ZARN_ROOT", box_.dir());
    // A catalogue of the reason alone, built as the project builds its own.
    const std::string dir = box_.path("bin/nls/de/LC_MESSAGES");
    const std::string po = box_.path("reason.po");
    zarn::test::write_file(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                               "msgid \"Insufficient Rays\"\nmsgstr \"Zu wenige Strahlen\"\n");
    std::filesystem::create_directories(dir);
    ASSERT_EQ(
        zarn::test::run_program({ZARNSCAN_MSGFMT, "--check-format", "-o", dir + "/ostrane-wr-common-.mo", po})
            .status,
        0);
    erase_message_translators();
    ASSERT_EQ(zarnscan_lib_nls_init(), 0);
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    env.set("LANGUAGE", "de");
    LastRayHeader& ray = *state_->RayHeader.GetWritePointer();
    GetTimeYmds(&ray.RayTime, 1);
    state_->lSettleStart = 1;
    EXPECT_TRUE(bAntennaSettling(ingest_.task(), state_.get(), 1));
    YmdsAddMs(5001, &ray.RayTime);
    EXPECT_FALSE(bAntennaSettling(ingest_.task(), state_.get(), 1));
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(only_message(), "Problem starting scan at AZ=0.0 (Zu wenige Strahlen), task=SETTLE");
}

// The ray read.

TEST_F(Settle, RayLayoutAnglesAndTime) {
    rig().dsp.header_bytes = 12;
    rig().dsp.bins = 10;
    rig().dsp.types = {1, 2, 9};
    ingest_.set<int16_t>(782, 10);
    state_->iTypeCount = 3;
    rig().pedestal.az.deg = 10;
    ant_set_az_vel(50); // 5 degrees a ray
    EXPECT_EQ(read(), 1u);
    EXPECT_EQ(rig().trace({"dsp_read"}), std::vector<std::string>{"dsp_read(36)"});
    EXPECT_EQ(state_->Types[0].iRawOffset, 12);
    EXPECT_EQ(state_->Types[1].iRawOffset, 32);
    EXPECT_EQ(state_->Types[2].iRawOffset, 52);
    EXPECT_EQ(state_->RawRay[6 + 20], scantest::ray_word(1, 9));
    const LastRayHeader& h = *state_->RayHeader.GetPointer();
    EXPECT_EQ(h.iAzStart, iBin2FromFDeg(10));
    EXPECT_EQ(h.iAzEnd, iBin2FromFDeg(15));
    EXPECT_EQ(h.iAz, iBin2NarrowMidPt(h.iAzStart, h.iAzEnd));
    EXPECT_EQ(h.lValid, 1);
    // The ray's time is the clock after the read: 100 ms after the start.
    EXPECT_EQ(h.RayTime.isec, 0u);
    EXPECT_EQ(h.RayTime.imills & YMDS_MILLS_MASK, 100);
    EXPECT_EQ(state_->History.GetLastBtime(), static_cast<uint32_t>(scantest::kClockStartSec * 1000 + 100));
    EXPECT_EQ(state_->History.Entries[state_->History.iLast].iAz, h.iAzEnd);
}

TEST_F(Settle, AFailedReadKeepsItsCodeAndStillRecordsAPosition) {
    rig().script("dsp_read", 0x650099, 2);
    EXPECT_EQ(read(), 1u);
    EXPECT_EQ(read(), 0x650099u);
    EXPECT_EQ(read(), 1u);
    EXPECT_EQ(state_->History.iCount, 3);
}

TEST_F(Settle, ARayTooLongForTheBufferIsNotRead) {
    state_->iTypeCount = 6;
    ingest_.set<int16_t>(782, 9000);
    EXPECT_EQ(read() & 0xFF07FF, 0x6a0000u | EOVERFLOW);
    EXPECT_EQ(rig().count("dsp_read"), 0);
    EXPECT_EQ(state_->History.iCount, 0);
}

struct SpanCase {
    double az_speed; // degrees a ray (100 ms)
    double el_speed;
    const char* message;
};

class Span : public Settle, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(Span, WideRaysAreReported) {
    const SpanCase& c = GetParam();
    rig().pedestal.az.deg = 100;
    rig().pedestal.el.deg = 20;
    ant_set_az_vel(static_cast<float>(c.az_speed * 10));
    rig().pedestal.el.mode = scantest::Axis::kVelocity;
    rig().pedestal.el.speed = c.el_speed * 10;
    read();
    EXPECT_EQ(messages_.raised().empty() ? std::string() : only_message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, Span,
                         ::testing::Values(SpanCase{29, 0, ""},
                                           SpanCase{31, 0, "DSP AZ Angles exceed 30 degree span: 100 to 131"},
                                           SpanCase{-31, 0, "DSP AZ Angles exceed 30 degree span: 100 to 69"},
                                           SpanCase{0, 14.9, ""},
                                           SpanCase{0, -16, "DSP EL Angles exceed 15 degree span: 20 to 4"}));

} // namespace
