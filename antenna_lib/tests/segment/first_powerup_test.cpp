// The first power-up of a fresh segment, with stand-in starter and daemons.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/ipc.h>
#include <string>
#include <thread>

#include "ant_global.h"
#include "../support/ant_sandbox.hpp"
#include "numeric_helpers.h"
#include "string_bytes.h"

namespace zarn::antenna::test {
namespace {

using FirstPowerUp = AntSandboxTest;
using FirstPowerUpSlow = AntSandboxTest;

const char* const kBits = "ant_manual_setup.cont_servo_power.lenabled = 1\n"
                          "ant_manual_setup.cont_servo_power.linitial_high = 1\n"
                          "ant_manual_setup.cont_radiate.lenabled = 1\n"
                          "ant_manual_setup.cont_radiate.linitial_high = 0\n"
                          "ant_manual_setup.cont_polar.lenabled = 1\n"
                          "ant_manual_setup.cont_polar.linitial_high = 1\n"
                          "ant_manual_setup.cont_nst.lhigh = 1\n"
                          "ant_manual_setup.cont_nst.linitial_high = 1\n"
                          "ant_manual_setup.status_low_airflow.lenabled = 1\n"
                          "ant_manual_setup.status_low_airflow.lCritical = 1\n"
                          "ant_manual_setup.status_local.lenabled = 1\n"
                          "ant_manual_setup.status_local.lCritical = 1\n"
                          "ant_manual_setup.status_standby.lCritical = 1\n"
                          "ant_manual_setup.status_polar.lenabled = 1\n"
                          "ant_manual_setup.status_polar.lCritical = 1\n"
                          "ant_manual_setup.bMovingPlatform = 1\n"
                          "ant_manual_setup.iScanGeometry = 1\n"
                          "ant_manual_setup.ilat = 536870912\n"
                          "ant_manual_setup.ignd_hgt = 100\n"
                          "ant_manual_setup.irad_hgt = 20\n"
                          "ant_manual_setup.isiggen_value_initial = -30\n"
                          "ant_manual_setup.istatus_format = 6\n";

TEST_F(FirstPowerUp, ClientStartsTheSegmentThroughTheStarter) {
    write_setup(kBits);
    // With no segment yet, the client has the starter run, which sets up the segment and its
    // daemons before the client joins. That is why one SANT record and the daemons' records are
    // expected from a single call.
    ASSERT_EQ(AntPowerUpMain(ANT_CLI), MESSAGE_SUCCESS);
    const ant_global* g = antGlobal_c;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(records("SANT").size(), 1u);
    EXPECT_EQ(records("ANT_LOGD").size(), 1u);
    EXPECT_EQ(records("ANT_RCVD").size(), 1u);
    EXPECT_EQ(records("ANT_XMTD").size(), 1u);
    EXPECT_TRUE(records("ANT_RCVD2").empty());
    EXPECT_EQ(g->ilogd_status, 1);
    EXPECT_EQ(g->chan[0].ircv_status, 1);
    EXPECT_NE(g->chan[0].ircv_pid, 0);
    EXPECT_NE(g->chan[0].ixmt_pid, 0);
    EXPECT_NE(g->ilog_pid, 0);
    // The second channel is not wanted, in line with the missing ANT_RCVD2 record above.
    EXPECT_EQ(g->chan[1].lrcv_wanted, 0);
    EXPECT_EQ(g->lbite_cmd_m, 1);

    EXPECT_EQ(g->icmd_mask, 0x10000u | 0x20000u | 0x8000000u | 0x80000u | 0x200000u | 0x10000000u);
    // The word is much narrower than the mask. Radiate (0x20000) is enabled but has linitial_high
    // = 0, and of the two enabled controls with linitial_high = 1 just one bit shows up here.
    EXPECT_EQ(g->icmd_word, 0x10000u);
    EXPECT_EQ(g->istat_mask, 0x1u | 0x4u | 0x8000000u | 0x800u | 0x1000u);
    // kBits marks four statuses as critical, but standby is not enabled and the others are
    // filtered by bit, so a single one is left.
    EXPECT_EQ(g->istat_critical, 0x4u); // never 0x1, 0x20 or above 0x80
    EXPECT_EQ(g->istat_word, 0x1800u);
    EXPECT_EQ(g->inst_flags, 15u);
    EXPECT_EQ(g->inst_timeout, 120000);
    EXPECT_EQ(g->ipwbw_cmd, 4);
    EXPECT_EQ(g->ipolar_cmd, 7);
    EXPECT_EQ(g->isiggen_cmd, -30);
    EXPECT_EQ(g->ddqz_state[0], 1u);
    EXPECT_EQ(reinterpret_cast<const rtvec_ring*>(g->rt_position)->bucket, 20);
    EXPECT_EQ(reinterpret_cast<const rtvec_ring*>(g->rt_ship)->types[4], 1);
    double ship[12] = {};
    rtvecLookupPoint(&antClient_c.ship, 0, ship);
    // ilat is 2^29 of a 2^32 turn, which is 45 degrees. The height below is ignd_hgt + irad_hgt =
    // 100 + 20 = 120.
    EXPECT_DOUBLE_EQ(ship[6], 45.0);
    EXPECT_DOUBLE_EQ(ship[8], 120.0);
    EXPECT_EQ(bfifo_free(g->log_fifo), 12000);
    EXPECT_EQ(segment_bytes(), 129576);
    EXPECT_EQ(cluster_semaphores(), 14);
    // The same as the system's own tool shows them, by the sandbox's keys.
    char key[16];
    // ipcs prints keys as 0x and eight hex digits, so the key is formatted the same way to be
    // compared as text.
    std::snprintf(
        key, sizeof key, "0x%08x",
        static_cast<unsigned>(::ftok((zarn::test::env("ZARN_KEYS") + ANT_SEGMENT_NAME).c_str(), 1)));
    const auto shm = zarn::test::run_program({"/usr/bin/ipcs", "-m"});
    bool listed = false;
    // Reads word by word, not line by line, so headings and other segments are passed over. After
    // a matching key the next four words are id, owner, permissions and size. The loop ends at the
    // first match of the right size or at the end of the output.
    for (std::istringstream in(shm.out); !listed;) {
        std::string k, id, owner, perms, bytes;
        if (!(in >> k)) break;
        if (k == key && in >> id >> owner >> perms >> bytes) listed = bytes == "129576";
    }
    EXPECT_TRUE(listed) << shm.out;
    // The segment is running now: a second client joins it.
    EXPECT_EQ(client_power_up(ANT_EXP), MESSAGE_SUCCESS);
    EXPECT_EQ(records("SANT").size(), 1u);
}

// Both clients may find no running segment at the same moment, yet one starter and one receive
// daemon must be the result. Each thread writes its own array element, and these are read after
// both joins.
TEST_F(FirstPowerUp, TwoClientsRacingOnAFreshSegment) {
    message_code codes[2] = {};
    std::thread a([&] { codes[0] = client_power_up(ANT_CLI); });
    std::thread b([&] { codes[1] = client_power_up(ANT_CLI); });
    a.join();
    b.join();
    EXPECT_EQ(codes[0], MESSAGE_SUCCESS);
    EXPECT_EQ(codes[1], MESSAGE_SUCCESS);
    EXPECT_EQ(records("SANT").size(), 1u);
    EXPECT_EQ(records("ANT_RCVD").size(), 1u);
}

TEST_F(FirstPowerUp, NoPedestalLinkStartsOnlyTheLogDaemon) {
    // The line is appended to kBits, so its controls and statuses are still enabled in the setup.
    // The masks must come out as zero all the same, because there is no link to carry them.
    write_setup(std::string(kBits) + "ant_manual_setup.iInterfaceType = 1\n");
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    EXPECT_EQ(AntPowerUpFirst(0), MESSAGE_SUCCESS);
    const ant_global* g = antGlobal_c;
    EXPECT_EQ(g->icmd_mask, 0u);
    EXPECT_EQ(g->istat_mask, 0u);
    EXPECT_EQ(g->istat_critical, 0u);
    EXPECT_EQ(records("ANT_LOGD").size(), 1u);
    EXPECT_TRUE(records("ANT_RCVD").empty());
    EXPECT_EQ(g->lbite_cmd_m, 0);
}

TEST_F(FirstPowerUp, Failures) {
    // A file that exists gets the last case past the device check, so that it fails at the daemon
    // and not with 0x640003.
    const std::string existing = zarn::test::env("ZARN_CONFIG") + "bitex.conf";
    struct Case {
        const char* what;
        std::string lines;
        const char* services; // nullptr: unset
        uint32_t code;
        const char* modifier;
    };
    const std::string services = dir("services");
    // The cases follow the power-up further and further. With lControllingHost = 0 a transmit
    // format of 0 is let through, so that case fails only at the unset services directory, where a
    // modifier must name the variable.
    const Case cases[] = {
        {"no antenna", "ant_manual_setup.lAntAvailable = 0\n", services.c_str(), 0x640024u, nullptr},
        {"transmit format", "ant_manual_setup.icontrol_format = 1\n", services.c_str(), 0x640002u, nullptr},
        {"receive format", "ant_manual_setup.istatus_format = 0\n", services.c_str(), 0x640005u, nullptr},
        {"second transmit format", "ant_manual_setup.icontrol2_format = 1\n", services.c_str(), 0x640002u,
         nullptr},
        {"other host's formats",
         "ant_manual_setup.lControllingHost = 0\nant_manual_setup.icontrol_format = 0\n", nullptr, 0x6b004au,
         "ZARN_LIBEXEC_SERVICES"},
        {"blank in device", "ant_manual_setup.schannel1 = \"/dev/tty S0\"\n", services.c_str(), 0x640003u,
         nullptr},
        {"missing device", "ant_manual_setup.schannel1 = \"/nonexistent/ttyS0\"\n", services.c_str(),
         0x640003u, nullptr},
        {"network records without device", "ant_manual_setup.iInterfaceType = 3\n", services.c_str(),
         0x640003u, nullptr},
        {"services relative", "", "services/", 0x6b004au, "ZARN_LIBEXEC_SERVICES"},
        {"receive daemon fails", "ant_manual_setup.schannel1 = \"" + existing + "\"\n", services.c_str(),
         0x640018u, nullptr},
    };
    // Set for all cases, but it matters just to the last one; the others fail before the receive
    // daemon is started.
    env_.set("ANT_STANDIN_ANT_RCVD", "640018");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the log file no log daemon is wanted, so the receive daemon is the first whose
        // start can fail.
        write_setup("ant_manual_setup.lLogToFile = 0\n" + c.lines);
        // The variable is set or unset in each round, since the environment carries over from the
        // case before.
        if (c.services != nullptr) {
            env_.set("ZARN_LIBEXEC_SERVICES", c.services);
        } else {
            env_.unset("ZARN_LIBEXEC_SERVICES");
        }
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        const message_code code = AntPowerUpFirst(0);
        EXPECT_EQ(plain(code), c.code);
        if (c.modifier != nullptr) {
            char text[300] = {};
            message_to_text_r(code, text, sizeof text, 0, nullptr);
            EXPECT_NE(std::strstr(text, c.modifier), nullptr) << text;
            // The FIFOs were set up before the daemons' directory was looked at.
            EXPECT_EQ(bfifo_free(antGlobal_c->chat_tx_fifo), 80);
        }
        // The segment must be gone before the next round, or that case would meet a segment that
        // is already partly set up instead of a fresh one.
        ant_close();
        EXPECT_EQ(segment_bytes(), -1);
    }
}

// The power-up has to wait out its time limit here, so the test sits in a suite of its own name
// that a filter can leave out.
TEST_F(FirstPowerUpSlow, DaemonThatNeverReports) {
    env_.set("ANT_STANDIN_ANT_RCVD", "silent");
    write_setup("ant_manual_setup.lLogToFile = 0\n");
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    const message_code code = AntPowerUpFirst(0);
    // The code differs from the 0x640018 of a daemon that reports its failure. The name of the
    // silent program travels as a modifier, which plain() takes off for the comparison.
    EXPECT_EQ(plain(code), 0x6b0054u);
    char text[300] = {};
    message_to_text_r(code, text, sizeof text, 0, nullptr);
    EXPECT_NE(std::strstr(text, "ant_rcvd"), nullptr) << text;
    // The receive daemon comes first, and the transmit daemon is not started once it has failed.
    EXPECT_TRUE(records("ANT_XMTD").empty());
}

} // namespace
} // namespace zarn::antenna::test
