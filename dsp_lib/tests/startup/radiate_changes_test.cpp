// The radiate-safe changes of pulse width, PRF and polarization: radiate
// dropped through the antenna segment, the change made, and radiate back
// once the pedestal reports it, against a pedestal process of the test's
// own.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ant_cmd.h"
#include "ant_global.h"
#include "ant_query.h"
#include "ant_sandbox.hpp"
#include "config_lib.h"
#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_seams.hpp"
#include "dsp_start.h"
#include "qor_ipc.h"
#include "../support/dsp_test_support.hpp"
#include "../support/simulated_processor.hpp"

namespace {

using zarn::dsp::sim::Device;
using zarn::dsp::test::SimulatedProcessor;
using zarn::dsp::test::text_of;
using Words = std::vector<uint16_t>;

// The pedestal of the radiate-safe changes: a process of the test's own on
// the sandbox's antenna segment. It takes the commands of the radiate,
// pulse-width and polarization slots as a daemon would (marking them read)
// and, at each wait of the library, mirrors them into the reported status,
// unless told not to.
struct PedestalPlan {
    bool radiate = true; // mirror radiate
    bool polar = true;   // mirror the polarization (reported valid)
    int pw = -1;         // report this pulse width, -1: the commanded one
};

// Indexes into cmd_slots. start() marks these three slots as taken before it forks, so a command
// left from an earlier case never reaches the log.
constexpr int kRadiateSlot = 10, kPwSlot = 19, kPolarSlot = 20;

// Runs in the forked child and answers one byte from the test with one line: 'o' takes the waiting
// commands, 'm' takes them and then mirrors, 'q' or a closed pipe ends the loop. Each command in
// the line ends with ';'. The child leaves through _exit, so it never returns into the test
// runner.
void pedestal_loop(int in, int out, PedestalPlan plan) {
    ant_global* g = antGlobal_c;
    char c = 0;
    while (::read(in, &c, 1) == 1 && c != 'q') {
        // Large enough for a whole answer: three slots of at most 120 bytes with a ';' each, and
        // the newline, make 364.
        char reply[600];
        std::size_t n = 0;
        // Bit 0 of ivalue is the read mark. A slot that has it set is skipped, so a command is
        // reported once even though the radiate slot is tried twice below.
        auto take = [&](int slot, bool wanted) {
            ant_history_entry& e = g->cmd_slots[slot];
            if ((e.ivalue & 1) != 0 || !wanted) return;
            e.ivalue |= 1;
            const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(e.ilength), 120);
            std::memcpy(reply + n, e.stext, len);
            n += len;
            reply[n++] = ';';
        };
        // Character 8 of "RADIATE 0" is the digit. The slots do not tell in which order they were
        // filled, so when several are waiting, radiate off is listed before the pulse width and
        // polarization and radiate on after them.
        const bool off = g->cmd_slots[kRadiateSlot].stext[8] == '0';
        take(kRadiateSlot, off);
        take(kPwSlot, true);
        take(kPolarSlot, true);
        take(kRadiateSlot, true);
        if (c == 'm') {
            // Copies only the radiate bit 0x20000 from the command word to the status word; the
            // other status bits stay as they are.
            if (plan.radiate) g->istat_word = (g->istat_word & ~0x20000u) | (g->icmd_word & 0x20000u);
            g->ipwbw = static_cast<int16_t>(plan.pw >= 0 ? plan.pw : g->ipwbw_cmd);
            // The value and its valid bit 0x8000000 are set together. With polar false neither
            // changes, and the library never sees its polarization confirmed.
            if (plan.polar) {
                g->ipolar = g->ipolar_cmd;
                g->istat_word |= 0x8000000u;
            }
        }
        // Sent even when no command was waiting, since look() blocks until it has read a newline.
        reply[n++] = '\n';
        if (::write(out, reply, n) != static_cast<ssize_t>(n)) break;
    }
    ::_exit(0);
}

// Merges two streams into one log: the words the library writes to the simulated processor and the
// commands it leaves for the pedestal. The device's write and the library's wait are both replaced
// by functions that look at the two sides first, so the log keeps the order of events and no real
// time is spent waiting.
class RadiateTest : public SimulatedProcessor<zarn::antenna::test::AntSandboxTest> {
protected:
    void SetUp() override {
        SimulatedProcessor::SetUp();
        static const bool once = (dsp_lib_nls_init(), user_lib_nls_init(), config_lib_nls_init(), true);
        (void)once;
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        ASSERT_EQ(init_sem_set(ANT_CLUSTER), MESSAGE_SUCCESS);
        g_ = antGlobal_c;
        g_->icmd_mask = 0xffffffffu;
        g_->istat_mask = 0x20000u | 0x2000000u | 0x8000000u;
        // Radiate is both commanded and reported on, so each test starts from a radiating antenna
        // and a drop shows up as a new command.
        ant_set_radiate(1);
        g_->istat_word |= 0x20000u;
        current_ = this;
        ops_ = Device::ops();
        // The simulator's own write is kept before it is replaced, because logged_write hands the
        // bytes on to it.
        sim_write_ = ops_.write;
        ops_.write = logged_write;
        zarn::dsp::set_device_ops(ops_);
        wait_before_ = zarn::dsp::set_wait(pedestal_wait);
    }
    // current_ stays set until after DspClose, since a write made while closing still goes through
    // logged_write. By then stop_pedestal has set pid_ to -1, so look() no longer touches the
    // closed pipes.
    void TearDown() override {
        stop_pedestal();
        zarn::dsp::set_wait(wait_before_);
        DspClose(&dsp_c);
        current_ = nullptr;
        SimulatedProcessor::TearDown();
    }
    // A QSM9 running pulse width pw at prf, the pedestal the same.
    dsp_info* start(int pw, int prt, PedestalPlan plan = {}, int maxprf1 = 800, int horizontal_only = 0) {
        dsp_info* info =
            open(9, {"iwidcnt = 2", "ipwidths[0] = 80", "ipwidths[1] = 200", "imaxprf[0] = 2000",
                     "imaxprf[1] = " + std::to_string(maxprf1), "iPwRadiateOffWait = 50", "ipw_wait = 200",
                     "lPolarAvailable = 1", "iPolarRadiateOffWait = 30", "iMaxPolarWait = 1000",
                     "lXmtHorizontalOnly = " + std::to_string(horizontal_only)});
        proc_.set_gparm_word(25, static_cast<uint16_t>(pw));
        proc_.set_gparm_word(27, static_cast<uint16_t>(prt));
        // open() has already filled the parameter block, so the flag is cleared to have the pulse
        // width and PRT set above read afresh.
        lgparm_valid_c = 0;
        lpw_setting_valid_c = 1;
        // Reported and commanded width agree at the start, so the pedestal counts as settled on
        // pw.
        g_->ipwbw = g_->ipwbw_cmd = static_cast<int16_t>(pw);
        int to[2], from[2];
        EXPECT_EQ(::pipe(to), 0);
        EXPECT_EQ(::pipe(from), 0);
        // What was commanded before counts as taken.
        for (const int k : {kRadiateSlot, kPwSlot, kPolarSlot}) g_->cmd_slots[k].ivalue |= 1;
        std::fflush(nullptr);
        pid_ = ::fork();
        // The child closes the parent's pipe ends. If it kept the write end of its own input, its
        // read would not see the end of the pipe when the parent goes away.
        if (pid_ == 0) {
            ::close(to[1]);
            ::close(from[0]);
            pedestal_loop(to[0], from[1], plan);
        }
        ::close(to[0]);
        ::close(from[1]);
        to_ = to[1];
        from_ = from[0];
        log_.clear();
        // The words written while opening are skipped; only what the tested call sends is logged.
        seen_ = dev_.model().written().size();
        return info;
    }
    // Does nothing when no pedestal runs, so a test may call it and TearDown may call it again.
    // The child is waited for, which keeps it from staying behind as a zombie.
    void stop_pedestal() {
        if (pid_ <= 0) return;
        ::write(to_, "q", 1);
        ::close(to_);
        ::close(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // What happened since the last look: the processor's words, then the
    // pedestal's commands (m: the pedestal then mirrors them).
    void look(char what) {
        // logged_write looks before it writes, so the new words come from one write at most, the
        // previous one. That is why testing w[0] is enough to tell which command they are.
        const Words all = dev_.model().written();
        if (all.size() > seen_) {
            const Words w(all.begin() + static_cast<long>(seen_), all.end());
            if (w.size() >= 5 && w[0] == 0x0058) {
                // The period is in nanoseconds, low word first: 0x8480 and 0x001E give 2000000,
                // which is logged as 500 Hz. Rounding makes a request for 1000.02 read as 1000.
                const double period = w[1] | static_cast<uint32_t>(w[2]) << 16;
                log_.push_back("dsp prf " + std::to_string((w[3] >> 8) & 3) + " " +
                               std::to_string(std::lround(1e9 / period)));
            } else if (w.size() > 13 && w[0] == 0x0158) {
                log_.push_back("dsp polarization " + std::to_string((w[13] >> 12) & 3));
            }
            // Advances past words of other commands too; those are dropped without an entry.
            seen_ = all.size();
        }
        if (pid_ <= 0) return;
        // The answer is awaited before the caller goes on, so the commands are taken, and for 'm'
        // the status is mirrored, before the library runs further.
        ASSERT_EQ(::write(to_, &what, 1), 1);
        std::string reply;
        char c = 0;
        while (::read(from_, &c, 1) == 1 && c != '\n') reply += c;
        std::size_t at = 0;
        for (std::size_t end; (end = reply.find(';', at)) != std::string::npos; at = end + 1) {
            // Numbers as %g: the commands carry floats printed in full.
            std::istringstream in(reply.substr(at, end - at));
            std::string entry = "ped", word;
            while (in >> word) {
                char* stop = nullptr;
                const double v = std::strtod(word.c_str(), &stop);
                char text[32];
                std::snprintf(text, sizeof text, "%g", v);
                // A word that strtod consumes to its end is printed with six significant digits,
                // so 1000.02 as a float does not show as 1000.02002. Other words, such as PWBW,
                // are kept as they are.
                entry += " " + (stop != nullptr && *stop == '\0' ? std::string(text) : word);
            }
            log_.push_back(entry);
        }
    }
    // Picks up what came after the last write or wait, such as the closing "ped RADIATE 1", which
    // no hook would log.
    std::vector<std::string> finish() {
        look('o');
        return log_;
    }
    // Looking first puts the earlier write and the pedestal commands that followed it ahead of the
    // words about to be sent.
    static ssize_t logged_write(int fd, const void* buffer, std::size_t n) {
        current_->look('o');
        return current_->sim_write_(fd, buffer, n);
    }
    // Takes the place of the library's wait without sleeping. The commands given before the wait
    // are logged first, and the status changes only after the wait entry, as if the pedestal had
    // reacted during it.
    static void pedestal_wait(int ms) {
        current_->look('o');
        current_->log_.push_back("wait " + std::to_string(ms));
        current_->look('m');
    }
    bool radiate_commanded() const { return (g_->icmd_word & 0x20000u) != 0; }

    // The write and wait hooks are plain function pointers with no room for an object, so they
    // reach the running fixture through this.
    static inline RadiateTest* current_ = nullptr;
    ant_global* g_ = nullptr;
    zarn::dsp::DeviceOps ops_{};
    ssize_t (*sim_write_)(int, const void*, std::size_t) = nullptr;
    zarn::dsp::WaitFunction wait_before_ = nullptr;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::size_t seen_ = 0;
    std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

// PRT counts of 1/6 microsecond.
constexpr int kPrt500 = 12000, kPrt1000 = 6000, kPrt1500 = 4000;

// Width 1 allows 800 Hz and width 0 allows 2000. Going from width 1 at 500 to width 0 at 1000, the
// width changes at the old 500 first; going back, the PRF drops to 500 before the longer width is
// set. Radiate is off only around the change of width.
TEST_F(RadiateTest, PrfChangesInTheSafeOrder) {
    struct Case {
        const char* name;
        int pw, prt;
        int16_t index;
        float prf;
        PedestalPlan plan;
        Log log;
    } cases[] = {
        {"RaisingChangesThePulseWidthFirst",
         1,
         kPrt500,
         0,
         1000.0f,
         {},
         {"ped RADIATE 0", "wait 50", "dsp prf 0 500", "ped PWBW 0 0.8 500", "wait 200", "dsp prf 0 1000",
          "ped PWBW 0 0.8 1000", "ped RADIATE 1"}},
        {"LoweringSendsThePrfFirst",
         0,
         kPrt1000,
         1,
         500.0f,
         {},
         {"dsp prf 0 500", "ped PWBW 0 0.8 500", "wait 200", "ped RADIATE 0", "wait 50", "dsp prf 1 500",
          "ped PWBW 1 2 500", "wait 200", "ped RADIATE 1"}},
        {"WithinTheToleranceStillSentOnce",
         0,
         kPrt1000,
         0,
         1000.02f,
         {},
         {"dsp prf 0 1000", "ped PWBW 0 0.8 1000.02"}},
        // The pedestal stays at pulse width 1: its maximum PRF holds.
        {"PedestalOnAnotherPulseWidth",
         1,
         kPrt1500,
         0,
         1500.0f,
         {true, true, 1},
         {"ped RADIATE 0", "wait 50", "dsp prf 0 1500", "ped PWBW 0 0.8 1500", "wait 200", "dsp prf 0 800",
          "ped PWBW 0 0.8 800", "ped RADIATE 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dsp_info* info = start(c.pw, c.prt, c.plan);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(dsp_set_prf(info, c.index, 1, c.prf), 1u);
        EXPECT_EQ(finish(), c.log);
        EXPECT_EQ(lpw_setting_valid_c, 1);
        EXPECT_TRUE(radiate_commanded());
        // The next turn forks a new pedestal and opens a new context, so both are ended here.
        stop_pedestal();
        DspClose(info);
    }
}

// The pedestal keeps reporting width 1, whose maximum is 0 here. The PRF sent is then 1 rather
// than 0. It is looked for in the last entry but one, before radiate comes back.
TEST_F(RadiateTest, PrfLimitOfAPedestalWithoutAMaximum) {
    dsp_info* info = start(1, kPrt1500, {true, true, 1}, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(dsp_set_prf(info, 0, 1, 1500.0f), 1u);
    const Log log = finish();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "ped PWBW 0 0.8 1");
}

TEST_F(RadiateTest, PedestalOnlyWhenTheSettingIsKnown) {
    dsp_info* info = start(0, kPrt1000);
    ASSERT_NE(info, nullptr);
    // With the third argument 0 no words go to the processor. The width stays at 0, so the
    // pedestal gets the new PRF without a radiate drop.
    EXPECT_EQ(dsp_set_prf(info, 0, 0, 900.0f), 1u);
    EXPECT_EQ(finish(), (Log{"ped PWBW 0 0.8 900"}));
    // Not known: the whole change, without the processor.
    lpw_setting_valid_c = 0;
    log_.clear();
    EXPECT_EQ(dsp_set_prf(info, 1, 0, 700.0f), 1u);
    EXPECT_EQ(finish(), (Log{"ped RADIATE 0", "wait 50", "ped PWBW 1 2 700", "wait 200", "ped RADIATE 1"}));
    EXPECT_EQ(lpw_setting_valid_c, 1);
}

// The reported radiate bit stays on after the wait, so the change is given up before any width or
// polarization is sent, and radiate is commanded on again. The waits of 50 and 30 come from the
// two radiate-off settings in start().
TEST_F(RadiateTest, RadiateThatDoesNotDrop) {
    dsp_info* info = start(1, kPrt500, {false, true, -1});
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(text_of(dsp_set_prf(info, 0, 1, 1000.0f)),
              "Radiate control not responding <Pulse Width not set>");
    EXPECT_EQ(finish(), (Log{"ped RADIATE 0", "wait 50", "ped RADIATE 1"}));
    EXPECT_TRUE(radiate_commanded());
    log_.clear();
    EXPECT_EQ(text_of(dsp_set_polarization(info, 2, 1)),
              "Radiate control not responding <Polarization not set>");
    EXPECT_EQ(finish(), (Log{"ped RADIATE 0", "wait 30", "ped RADIATE 1"}));
    EXPECT_TRUE(radiate_commanded());
}

TEST_F(RadiateTest, PolarizationOnBothChannels) {
    for (const uint8_t horizontal_only : {0, 1}) {
        SCOPED_TRACE(horizontal_only);
        dsp_info* info = start(0, kPrt1000, {}, 800, horizontal_only);
        ASSERT_NE(info, nullptr);
        // Clearing the flag forces the whole sequence even if the polarization already matches.
        lpol_setting_valid_c = 0;
        EXPECT_EQ(dsp_set_polarization(info, 0, 1), 1u);
        // The same request of polarization 0 reaches the pedestal as 3, or as 0 when the
        // transmitter is horizontal only.
        const std::string q = horizontal_only ? "0" : "3";
        EXPECT_EQ(finish(), (Log{"ped RADIATE 0", "wait 30", "dsp polarization 0", "ped POLAR " + q,
                                 "wait 100", "ped RADIATE 1"}));
        EXPECT_EQ(lpol_setting_valid_c, 1);
        // Known and confirmed: only the processor.
        log_.clear();
        EXPECT_EQ(dsp_set_polarization(info, 0, 1), 1u);
        EXPECT_EQ(finish(), (Log{"dsp polarization 0"}));
        stop_pedestal();
        DspClose(info);
    }
}

TEST_F(RadiateTest, PolarizationNeverConfirmed) {
    dsp_info* info = start(0, kPrt1000, {true, false, -1});
    ASSERT_NE(info, nullptr);
    lpol_setting_valid_c = 0;
    EXPECT_EQ(text_of(dsp_set_polarization(info, 1, 1)), "Polarization control not responding");
    Log want = {"ped RADIATE 0", "wait 30", "dsp polarization 1", "ped POLAR 3"};
    // The status is polled every 100 ms up to iMaxPolarWait, so 1000 / 100 gives ten waits.
    for (int k = 0; k < 10; ++k) want.push_back("wait 100");
    EXPECT_EQ(finish(), want);
    // Unlike a radiate drop that fails, this leaves radiate off: the polarization was commanded
    // but its state is not known.
    EXPECT_FALSE(radiate_commanded());
    EXPECT_EQ(lpol_setting_valid_c, 0);
}

} // namespace
