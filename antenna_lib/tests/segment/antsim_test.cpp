// The simulator segment, its power-up with stand-in simulator daemons, and
// its accessors.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>

#include "ant_global.h"
#include "../support/ant_sandbox.hpp"
#include "ant_sim.h"
#include "binary_angles.h"
#include "ymds_time.h"

namespace zarn::antenna::test {
namespace {

class AntSim : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        // The simulator daemons join a running antenna segment.
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    }
};

// The outputs start out nonzero, so a zero shows that the accessor wrote it and did not merely
// return. The setter and bitesim_fault must also cope with the missing segment.
TEST(AntSimUnmapped, AccessorsGiveZeros) {
    ASSERT_EQ(pantsim_c, nullptr);
    uint16_t az = 7, el = 7;
    antsim_get_azel_pos(&az, &el);
    EXPECT_EQ(az, 0);
    EXPECT_EQ(el, 0);
    float v[3] = {1, 1, 1};
    antsim_get_pedestal_vel(v);
    EXPECT_EQ(v[0], 0.0f);
    int32_t n = 5;
    EXPECT_EQ(antsim_get_nst(&n), 0);
    EXPECT_EQ(n, 0);
    const uint32_t status = 3;
    antsim_set_status(&status);
    bitesim_fault(255, 0, 0);
    EXPECT_EQ(iantsim_stat(), 0u);
    EXPECT_EQ(bitesim_get_activity(nullptr, nullptr, 4), 0);
}

TEST_F(AntSim, PowerUpStartsTheDaemonsOnce) {
    // Latitude and longitude are fractions of a 32-bit turn: 536870912 is 1/8 of 2^32, or 45
    // degrees, and 3758096384 is 7/8, or 315 degrees, which reads back as -45.
    write_setup("ant_manual_setup.ielmin = -910\nant_manual_setup.ielmax = 16384\n"
                "ant_manual_setup.fazvelmax = 30\nant_manual_setup.ilat = 536870912\n"
                "ant_manual_setup.ilon = 3758096384\nant_manual_setup.ignd_hgt = 50\n"
                "ant_manual_setup.irad_hgt = 12\nant_manual_setup.cont_radiate.lenabled = 1\n"
                "ant_manual_setup.status_polar.lenabled = 1\nant_manual_setup.istatus_format = 6\n");
    ASSERT_EQ(iantsim_pwrp_opt(3), MESSAGE_SUCCESS);
    const antsim_global* s = pantsim_c;
    EXPECT_EQ(segment_bytes(ANTSIM_SEGMENT_NAME), 20804);
    EXPECT_EQ(records("ANTSIM_RCVD").size(), 1u);
    EXPECT_EQ(records("ANTSIM_XMTD").size(), 1u);
    int32_t rcv = 0, xmt = 0;
    antsim_get_pids(&rcv, &xmt);
    EXPECT_NE(rcv, 0);
    EXPECT_NE(xmt, 0);
    EXPECT_EQ(s->ioption, 3);
    EXPECT_EQ(s->iword132, 1);
    EXPECT_EQ(s->iword134, 7);
    EXPECT_EQ(iantsim_pwbw_cmd(), 4);
    EXPECT_EQ(iantsim_cmd_mask(), 0x20000u | 0x80000u | 0x200000u);
    EXPECT_EQ(iantsim_stat_mask(), 0x8000000u);
    // The simulator's limits are wider than those of the setup: -910 - 910 = -1820 below, 16384 +
    // 910 above, and 30 * 1.2 = 36 for the speed.
    EXPECT_EQ(s->setup.ielmin, -1820);
    EXPECT_EQ(s->setup.ielmax, 16384 + 910);
    EXPECT_FLOAT_EQ(s->setup.fazvelmax, 36.0f);
    EXPECT_EQ(s->ddqz_state[0], 1u);
    float inu[3];
    antsim_get_inu_pos(inu);
    EXPECT_FLOAT_EQ(inu[0], -45.0f);
    EXPECT_FLOAT_EQ(inu[1], 45.0f);
    // The two heights are added: 50 + 12 = 62.
    EXPECT_FLOAT_EQ(inu[2], 62.0f);
    // The demonstration BITE setup as the simulator expects it.
    EXPECT_EQ(s->bite_def.iunit_cnt, 2);
    EXPECT_EQ(s->bite_def.ifield_cnt, 4);
    EXPECT_EQ(s->bite_def.units[3].iunit_id, 19);
    EXPECT_EQ(s->bite_def.fields[4].ibit, 5);
    EXPECT_EQ(s->bite_units[1].packet[0], 0xAF);
    EXPECT_EQ(s->bite_units[1].packet[17], 0xFF);
    EXPECT_EQ(s->bite_units[2].packet[0], 0);

    // Again on the existing segment: the setup is reloaded, nothing started.
    EXPECT_EQ(iantsim_pwrp(), MESSAGE_SUCCESS);
    EXPECT_EQ(records("ANTSIM_RCVD").size(), 1u);
    // Still widened once: the margin is applied to the newly loaded -910, not to the earlier
    // result, which would give -2730.
    EXPECT_EQ(s->setup.ielmin, -1820);
}

TEST_F(AntSim, SetupAndDirectoryFailures) {
    struct Case {
        const char* lines;
        bool bin;
        uint32_t code;
    };
    // The case that unsets ZARN_BIN has to stay last, because the loop does not set the variable
    // again.
    const Case cases[] = {
        {"ant_manual_setup.istatus_format = 5\n", true, 0x640005u},
        {"ant_manual_setup.icontrol_format = 1\n", true, 0x640002u},
        {"ant_manual_setup.istatus_format = 0\n", false, 0x6b004au},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        write_setup(c.lines);
        if (!c.bin) env_.unset("ZARN_BIN");
        EXPECT_EQ(plain(iantsim_pwrp()), c.code);
        antsim_close();
    }
    // Bad formats and the missing directory are all found before a daemon is started.
    EXPECT_TRUE(records("ANTSIM_RCVD").empty());
}

TEST_F(AntSim, ExtrapolationFaultsAndSettings) {
    int16_t fresh = 0;
    ASSERT_EQ(antsim_global_init(&fresh), MESSAGE_SUCCESS);
    EXPECT_NE(fresh, 0);
    antsim_global* s = pantsim_c;
    uint32_t now = 0;
    getbtime(&now);
    // The position is made three times as old as the extrapolation may reach. With one second
    // applied, azimuth is 350 + 20 = 370, which wraps to 10, and elevation is 20 - 5 = 15.
    s->iupdate_time = now - 3000;
    s->iazpos = iBin2FromFDeg(350.0);
    s->fazvel = 20.0f;
    s->ielpos = iBin2FromFDeg(20.0);
    s->felvel = -5.0f;
    uint16_t az = 0, el = 0;
    antsim_get_azel_pos(&az, &el);
    // At most one second of motion, across north.
    EXPECT_NEAR(fPDegFromBin2(az), 10.0, 0.02);
    EXPECT_NEAR(fPDegFromBin2(el), 15.0, 0.02);

    s->bite_def.iunit_cnt = 1;
    s->bite_def.units[0].iunit_length = 200;
    s->bite_def.units[0].iunit_id = 21;
    s->iwords1776[9] = 4;
    // Unit 255 does not address a single unit here: the call rebuilds the packet of unit 0 from
    // bite_def and clears the pending word.
    bitesim_fault(255, 0, 0);
    EXPECT_EQ(s->bite_units[0].packet[0], 0xC0);
    EXPECT_EQ(s->bite_units[0].packet[1], 21);
    EXPECT_EQ(s->bite_units[0].packet[127], 0xFF);
    EXPECT_EQ(s->iwords1776[9], 0u);
    // Byte 200 is refused as a whole, so the unit is not even marked as changed.
    bitesim_fault(3, 200, 1);
    EXPECT_EQ(s->bite_units[3].lchanged, 0);
    // Bit 2 of byte 5 gives 1 << 2 = 0x04.
    bitesim_fault(3, 5, 2);
    EXPECT_EQ(s->bite_units[3].packet[5], 0x04);
    EXPECT_EQ(s->bite_units[3].lchanged, 1);

    const float inu[3] = {1.5f, -2.0f, 0.25f};
    antsim_set_inu_vel(inu);
    float v[3];
    antsim_get_pedestal_vel(v); // no rotation: the INU's own velocity
    EXPECT_FLOAT_EQ(v[0], 1.5f);
    EXPECT_FLOAT_EQ(v[2], 0.25f);
    std::memcpy(s->sodiagnostic, "restart", 7);
    s->iodiagnostic_len = 7;
    char text[4];
    int length = 0;
    // The copy is cut to the buffer and gets no terminator, while the length still tells the full
    // 7. Reading also empties the stored message.
    antsim_get_odiagnostic(text, sizeof text, &length);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(std::string(text, 4), "rest");
    EXPECT_EQ(s->iodiagnostic_len, 0);
}

} // namespace
} // namespace zarn::antenna::test
