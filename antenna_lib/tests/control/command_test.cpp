// Text commands on the real segment: keywords, bounds, history slots, event
// flags and the collection of update packets.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cmath>
#include <functional>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ant_cmd.h"
#include "ant_query.h"
#include "../support/ant_sandbox.hpp"
#include "binary_angles.h"
#include "qor_ipc.h"
#include "ymds_time.h"

namespace zarn::antenna::test {
namespace {

// record_code is handed over as a plain function and gets no context of its own, so the codes it
// sees collect in this one static list.
std::vector<uint32_t>& raised() {
    static std::vector<uint32_t> codes;
    return codes;
}
int record_code(uint32_t code, uint32_t, va_list*) {
    raised().push_back(code & ~MESSAGE_SLOT_MASK);
    return 1;
}

// Runs text commands on a segment made by a real power-up, with known limits and site names and
// with the command mask fully open. AntSet parses a line, applies it to the command fields,
// records it in the history slot of its keyword and raises event flags; errors reach record_code.
// The handler goes in after the power-up, so raised() does not hold messages of the start-up.
class Commands : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        ASSERT_EQ(init_sem_set(ANT_CLUSTER), MESSAGE_SUCCESS); // the first power-up's work
        g_ = antGlobal_c;
        ant_manual_setup& s = g_->setup;
        s.fazvelmax = 30.0f;
        s.felvelmax = 20.0f;
        s.ielmin = static_cast<int16_t>(iBin2FromFDeg(-1.0));
        s.ielmax = iBin2FromFDeg(90.0);
        s.isiggen_min = 10;
        s.isiggen_max = 100;
        // The NSTFLT cases show that three letters are enough to find a site: ABCXYZ matches ABCD
        // in entry 1 and sets flag 0x2.
        std::memcpy(s.sreport_sites[1], "ABCD", 4);
        std::memcpy(s.sreport_sites[3], "ABQ", 3);
        std::strcpy(s.sreport_mode[2], "SURVEILLANCE");
        g_->icmd_mask = 0xffffffffu;
        raised().clear();
        qor_establish_opt(record_code, "command-test", 0);
    }
    void TearDown() override {
        qor_establish_opt(nullptr, "command-test", 0);
        AntSandboxTest::TearDown();
    }
    std::string slot_text(int k) const {
        return std::string(g_->cmd_slots[k].stext, static_cast<size_t>(g_->cmd_slots[k].ilength));
    }

    ant_global* g_ = nullptr;
};

TEST_F(Commands, KeywordsApplyTheirBounds) {
    struct Case {
        const char* line;
        std::function<bool(const ant_global&)> check;
    };
    // The cases share one segment and run in order: NSTFLT ABQ expects 0xA because ABCXYZ left 0x2
    // before it, and SERVO 256 clears the bit SERVO 1 set. Elevation goes to the nearer limit: 120
    // degrees is held to 90, while 300 is the same angle as -60 and is held to -1.
    const Case cases[] = {
        {"AZCMD VEL 99", [](const ant_global& g) { return g.fazvel_cmd == 30.0f && g.iazmode_cmd == 1; }},
        {"AZCMD VEL -99", [](const ant_global& g) { return g.fazvel_cmd == -30.0f; }},
        {"AZCMD POS 45.5",
         [](const ant_global& g) { return g.iazpos_cmd == iBin2FromFDeg(45.5) && g.iazmode_cmd == 2; }},
        {"AZCMD STOP", [](const ant_global& g) { return g.iazmode_cmd == 0; }},
        {"ELCMD POS 120",
         [](const ant_global& g) { return g.ielpos_cmd == iBin2FromFDeg(90.0) && g.ielmode_cmd == 2; }},
        {"ELCMD POS -60", [](const ant_global& g) { return g.ielpos_cmd == iBin2FromFDeg(-1.0); }},
        {"ELCMD POS 300", [](const ant_global& g) { return g.ielpos_cmd == iBin2FromFDeg(-1.0); }},
        {"ELCMD POS 45", [](const ant_global& g) { return g.ielpos_cmd == iBin2FromFDeg(45.0); }},
        {"SIGGENFREQ 0 0", [](const ant_global& g) { return g.isiggen_freq_cmd == 1; }},
        {"SIGGENFREQ 20000000 0", [](const ant_global& g) { return g.isiggen_freq_cmd == 15000000; }},
        {"SIGGENVAL 500 0", [](const ant_global& g) { return g.isiggen_cmd == 100; }},
        {"SIGGENVAL -5 0", [](const ant_global& g) { return g.isiggen_cmd == 10; }},
        {"PWBW 6 1.5 1000",
         [](const ant_global& g) { return g.ipwbw_cmd == 2 && g.fpw_cmd == 1.5f && g.fprf_cmd == 1000.0f; }},
        {"SERVO 1", [](const ant_global& g) { return (g.icmd_word & 0x10000u) != 0; }},
        {"SERVO 256", [](const ant_global& g) { return (g.icmd_word & 0x10000u) == 0; }}, // the low byte is 0
        {"RESET", [](const ant_global& g) { return (g.icmd_word & 0x100000u) != 0; }},
        {"POLAR 3", [](const ant_global& g) { return g.ipolar_cmd == 3; }},
        {"NSTOUT 5000", [](const ant_global& g) { return g.inst_timeout == 5000; }},
        {"NSTFLT ABCXYZ 1", [](const ant_global& g) { return g.inst_flags == 0x2u; }},
        {"NSTFLT ABQ 1", [](const ant_global& g) { return g.inst_flags == 0xAu; }},
        {"RSTMODE SURVEILLANCE 0", [](const ant_global& g) { return g.irstmode_cmd == 2; }},
        {"RSTMODE OTHER 0",
         [](const ant_global& g) {
             return g.irstmode_cmd == 0 && std::strcmp(g.srstmode_cmd, "OTHER") == 0;
         }},
        {"DDQZMODE 3", [](const ant_global& g) { return g.iddqz_mode_cmd == 3; }},
        {"DDQZRLNQ 1", [](const ant_global& g) { return g.lddqz_relinquish == 1; }},
        {"BITESCMD 77", [](const ant_global& g) { return g.lbite_cmd_m == 1; }},
    };
    for (const Case& c : cases) {
        const uint32_t count = g_->icommand_count;
        AntSet(c.line);
        EXPECT_TRUE(c.check(*g_)) << c.line;
        EXPECT_GE(g_->icommand_count, count + 1) << c.line;
    }
    EXPECT_TRUE(raised().empty());
    // Four AZCMD lines ran, and slot 0 holds the last: the keyword has one slot, overwritten by
    // the next line.
    EXPECT_EQ(slot_text(0), "AZCMD STOP");
    EXPECT_EQ(slot_text(19), "PWBW 6 1.5 1000");

    g_->setup.bElevationFull = 1;
    AntSet("ELCMD POS 120");
    EXPECT_EQ(g_->ielpos_cmd, iBin2FromFDeg(120.0));
    // With NST masked off the line changes nothing, yet it is recorded.
    g_->icmd_mask &= ~0x4000000u;
    // Unmasked, this would clear 0x2 and leave 0x8.
    AntSet("NSTFLT ABCD 0");
    EXPECT_EQ(g_->inst_flags, 0xAu);
    EXPECT_EQ(slot_text(7), "NSTFLT ABCD 0");
}

TEST_F(Commands, BadLinesChangeAndRecordNothing) {
    const char* const lines[] = {"AZCMD FAST 3", "AZCMD VEL", "SERVO x", "SERVE 1",
                                 "azcmd STOP",   "",          "PWBW 1 2"};
    for (const char* line : lines) {
        const uint32_t count = g_->icommand_count;
        AntSet(line);
        EXPECT_EQ(g_->icommand_count, count) << line;
    }
    // One code for each line, the empty one included, and the same code for an unknown keyword, a
    // wrong case and a bad argument.
    EXPECT_EQ(raised(), std::vector<uint32_t>(std::size(lines), 0x640036u));
    for (const ant_history_entry& e : g_->cmd_slots) EXPECT_EQ(e.ilength, 0);
    EXPECT_EQ(g_->icmd_word, 0u);
}

TEST_F(Commands, LongLinesRadiateAndTime) {
    // Parsed as its first 119 characters (the number is cut to 12), recorded
    // as its first 128.
    std::string line = "NSTOUT " + std::string(110, ' ') + "12345";
    line += std::string(150 - line.size(), '9');
    AntSet(line.c_str());
    EXPECT_EQ(g_->inst_timeout, 12);
    EXPECT_EQ(slot_text(6), line.substr(0, 128));

    AntSet("RADIATE 1");
    const ymds_time first = g_->yradiate_on;
    // Set back by 5 s so that a fresh stamp could not equal it: a second RADIATE 1 must keep the
    // time at which radiating began.
    g_->yradiate_on.isec -= 5;
    const ymds_time earlier = g_->yradiate_on;
    AntSet("RADIATE 1");
    EXPECT_EQ(std::memcmp(&g_->yradiate_on, &earlier, sizeof earlier), 0);
    EXPECT_NE(first.iyear, 0);

    uint32_t now = 0;
    getbtime(&now);
    g_->itime_status = 1;
    // The limit is an hour, 3600000 ms: an age of 3590000 is accepted, 3700000 further down is
    // refused.
    g_->itime_btime = now - 3590000;
    AntSet("TIME");
    EXPECT_EQ(g_->lset_time, 1);
    g_->lset_time = 0;
    g_->itime_btime = now - 3700000;
    AntSet("TIME");
    EXPECT_EQ(g_->lset_time, 0);
}

TEST_F(Commands, WrappersFormatInTheCNotation) {
    // The locale is process-wide, so it is changed in a child, and the exit code says which check
    // failed.
    const auto r = zarn::test::run_in_child([this] {
        const std::string name = zarn::test::make_comma_locale(box_.dir());
        ::setenv("LOCPATH", box_.dir().c_str(), 1);
        if (name.empty() || std::setlocale(LC_ALL, name.c_str()) == nullptr) {
            std::fputs("no comma locale", stderr);
            std::_Exit(0);
        }
        char probe[16];
        // Proves that the locale really writes a comma; otherwise the checks below would pass
        // without testing anything.
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        if (std::strcmp(probe, "0,5") != 0) std::_Exit(2);
        ant_set_pw_prf(1, 0.8f, 1250.5f);
        ant_set_az_vel(12.25f);
        const std::string pw(g_->cmd_slots[19].stext, static_cast<size_t>(g_->cmd_slots[19].ilength));
        // Ten significant digits bring 0.8f back exactly when the line is parsed, which the
        // comparison below relies on.
        if (pw != "PWBW 1 0.8000000119 1250.5") std::_Exit(3);
        if (g_->fpw_cmd != 0.8f || g_->fazvel_cmd != 12.25f) std::_Exit(4);
        AntSet("AZCMD VEL 7.5");
        if (g_->fazvel_cmd != 7.5f) std::_Exit(5);
        ant_set_siggen_value(-7, 0);
        ant_set_nst("ABCD", 1);
        if (std::string(g_->cmd_slots[15].stext, 11) != "SIGGENVAL -" || g_->inst_flags != 0x2u)
            std::_Exit(6);
    });
    if (r.err == "no comma locale") GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Commands, HistorySlotsFlagsAndUpdatePackets) {
    // Flags left set by an earlier command would let the waiters through at once.
    for (uint32_t k = 0; k < 9; ++k) qor_clref(ANT_CLUSTER | k);
    // A second process waits on each flag while this one commands.
    std::vector<pid_t> waiters;
    // Nothing holds AntSet back until the children wait, so a flag must stay set for one that
    // comes late. A flag that is not raised leaves the waitpid below blocked.
    for (uint32_t k = 0; k < 8; ++k) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            qor_waitef(ANT_CLUSTER | k);
            ::_exit(0);
        }
        waiters.push_back(pid);
    }
    AntSet("SERVO 1");
    for (pid_t pid : waiters) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Another process's command, a received packet and an auxiliary entry.
    const pid_t other = ::fork();
    if (other == 0) {
        AntSet("POLAR 2");
        ::_exit(0);
    }
    ::waitpid(other, nullptr, 0);
    antMakeHistoryEntry("PKT", 3, ANT_RECEIVED_PACKET, &g_->packet_slot);
    antMakeHistoryEntry("AUX", 3, 0, &g_->aux_slots[2]);

    char* buffer = nullptr;
    // The buffer is allocated for the caller, who frees it. A command line is framed as 0xF2, its
    // length, the text and 0xFF: 1 + 1 + 7 + 1 = 10 bytes for POLAR 2.
    int n = iAntGetUpdatePackets(0x1, 1, &buffer);
    ASSERT_NE(buffer, nullptr);
    // Not this process's own SERVO line (nor its packet and aux entries).
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), std::string("\xF2\x07POLAR 2\xFF", 10));
    std::free(buffer);
    // The first call marked the entries with the reader's mask, so the same mask gets nothing
    // more, and the pointer comes back null.
    EXPECT_EQ(iAntGetUpdatePackets(0x1, 1, &buffer), 0);
    EXPECT_EQ(buffer, nullptr);

    // A forwarding reader's mask never takes the received packet.
    n = iAntGetUpdatePackets(0x80000000u, 2, &buffer);
    // Auxiliary text goes out bare, command lines framed: 3 + 10 + 10 = 23.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
              std::string("AUX\xF2\x07SERVO 1\xFF\xF2\x07POLAR 2\xFF", 23));
    std::free(buffer);
    // Kind 0 gives the entries again though they carry this mask already.
    n = iAntGetUpdatePackets(0x80000000u, 0, &buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
              std::string("PKTAUX\xF2\x07SERVO 1\xFF\xF2\x07POLAR 2\xFF", 26));
    std::free(buffer);
    n = iAntGetUpdatePackets(0x80000000u, 2, &buffer);
    EXPECT_EQ(n, 0); // every entry holds the mask now; the packet did from the start
    // A mask not used before gets the packet too: 3 + 23 = 26.
    EXPECT_EQ(iAntGetUpdatePackets(0x4, 2, &buffer), 26);
    std::free(buffer);
    EXPECT_EQ(iAntGetUpdatePackets(0x4, 7, &buffer), 0);
    // Kind 2 leaves out what the receiving daemon of channel 0 wrote.
    g_->aux_slots[3] = ant_history_entry{ANT_RCV0, 1, 0, 3, {'R', 'C', 'V'}};
    g_->aux_slots[4] = ant_history_entry{ANT_XMT0, 1, 0, 3, {'X', 'M', 'T'}};
    n = iAntGetUpdatePackets(0x8, 2, &buffer);
    EXPECT_EQ(std::string(buffer, 9), "PKTAUXXMT");
    std::free(buffer);
}

// A comparison with NaN is false, so neither bound takes hold and NaN passes through; callers
// cannot take the result to lie within the bounds.
TEST(CommandsUnmapped, FboundKeepsNaN) {
    EXPECT_EQ(fbound(30.0f, 99.0f), 30.0f);
    EXPECT_EQ(fbound(30.0f, -99.0f), -30.0f);
    EXPECT_TRUE(std::isnan(fbound(30.0f, NAN)));
}

} // namespace
} // namespace zarn::antenna::test
