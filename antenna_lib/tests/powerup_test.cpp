// Client power-up and close on the real segment, with stand-in programs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ant_global.h"
#include "ant_sandbox.hpp"
#include "message_codes.h"

namespace zarn::antenna::test {
namespace {

using PowerUp = AntSandboxTest;

// Follows clients of several types as they join, are refused and leave the shared segment.
// AntPowerUpMain attaches the test process itself, while client_power_up tries a further client
// against the running segment. The tests compare return codes, queued alerts, pids in the segment
// and whether segment and semaphores still exist. A test that needs a running system powers up as
// starter first and then edits the segment by hand to bring about one refusal.
TEST(ClientTypes, NamesAndUnknown) {
    EXPECT_STREQ(sAntClientType(0), "CLI");
    EXPECT_STREQ(sAntClientType(6), "SIMR");
    EXPECT_STREQ(sAntClientType(13), "STRT");
    // 13 is the last known type, so 14 is the first one past the names.
    EXPECT_STREQ(sAntClientType(14), "????");
}

TEST_F(PowerUp, StarterTwiceAndAnotherType) {
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    EXPECT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    // A process keeps its first type: asking for the same one again succeeds, another is refused
    // and leaves itype as it was.
    EXPECT_EQ(AntPowerUpMain(ANT_CLI), 0x640015u);
    EXPECT_EQ(antClient_c.itype, static_cast<uint32_t>(ANT_STRT));
    // An exact size, so a change to the segment's layout that alters its size fails here; the
    // helper gives -1 when there is no segment.
    EXPECT_EQ(segment_bytes(), 129576);
    EXPECT_EQ(cluster_semaphores(), 14);
}

TEST_F(PowerUp, UnknownTypeLeavesNothingAttached) {
    EXPECT_EQ(AntPowerUpMain(14), 0x640016u);
    EXPECT_EQ(antGlobal_c, nullptr);
    EXPECT_EQ(segment_bytes(), -1);
}

TEST_F(PowerUp, RefusalsOnFreshAndRunningSegments) {
    EXPECT_EQ(AntPowerUpMain(ANT_RCV0), 0x640025u);
    EXPECT_EQ(AntPowerUpMain(ANT_SIMX), 0x640037u);
    // take_alerts() returns one code for two refusals, so 0x640037 raises no alert.
    EXPECT_EQ(take_alerts(), std::vector<uint32_t>{0x640025u});
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    // A second starter is refused on a running segment, whereas the repeated call within one
    // process in the test above succeeds.
    EXPECT_EQ(client_power_up(ANT_STRT), 0x640021u);
    EXPECT_EQ(take_alerts(), std::vector<uint32_t>{0x640021u});
}

TEST_F(PowerUp, SingleInstanceSlots) {
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    ant_global* g = antGlobal_c;
    // A live holder keeps its slot; a dead one's slot is taken over.
    g->chan[0].ixmt_pid = static_cast<int32_t>(::getpid());
    // The test's own pid is certain to belong to a live process, so both slots count as taken.
    g->ilog_pid = static_cast<int32_t>(::getpid());
    EXPECT_EQ(client_power_up(ANT_XMT0), 0x640041u);
    EXPECT_EQ(client_power_up(ANT_LOG), 0x640047u);
    // A child that has ended and been reaped leaves a pid with no process behind it.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    g->chan[0].ixmt_pid = static_cast<int32_t>(child);
    g->ilog_pid = 0;
    EXPECT_EQ(client_power_up(ANT_XMT0), MESSAGE_SUCCESS);
    // Each close freed the slot again, the log daemon's too.
    EXPECT_EQ(g->chan[0].ixmt_pid, 0);
    EXPECT_EQ(client_power_up(ANT_LOG), MESSAGE_SUCCESS);
    // The repeat succeeds because the close after the first run had set ilog_pid back to 0.
    EXPECT_EQ(client_power_up(ANT_LOG), MESSAGE_SUCCESS);
    EXPECT_EQ(g->ilog_pid, 0);
}

TEST_F(PowerUp, StarterFailures) {
    // sant is the path of the starter program and mode its behaviour. text is a piece of the
    // expected message, or null where the message is not checked.
    struct Case {
        const char* what;
        std::string sant;
        const char* mode;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"missing", dir("services") + "none", "", 0x6a0000u | ENOENT, "sant"},
        {"relative", "sant", "", 0x6a0000u | EINVAL, "sant"},
        {"exit 3", dir("services") + "sant", "exit3", 0x640022u, nullptr},
        // The starter runs, but with no log and no link it leaves nothing
        // attached, so the segment mapped again is a new empty one.
        {"nothing attached", dir("services") + "sant", "", 0x640022u, "fresh again"},
    };
    write_setup("ant_manual_setup.lLogToFile = 0\nant_manual_setup.iInterfaceType = 1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env_.set("ZARN_SANT", c.sant).set("ANT_STANDIN_SANT", c.mode);
        const message_code code = AntPowerUpMain(ANT_CLI);
        // plain() reduces the code for the comparison; the text below is looked up with the full
        // code as returned.
        EXPECT_EQ(plain(code), c.code);
        char text[300] = {};
        message_to_text_r(code, text, sizeof text, 0, nullptr);
        if (c.text != nullptr) {
            EXPECT_NE(std::strstr(text, c.text), nullptr) << text;
        }
        // A failed start must take the new segment away again, or the next case would not begin
        // from nothing.
        EXPECT_EQ(antGlobal_c, nullptr);
        EXPECT_EQ(segment_bytes(), -1);
    }
    // The missing and the relative path never get as far as running a program, so two of the four
    // cases leave a record.
    EXPECT_EQ(records("SANT").size(), 2u);
}

TEST_F(PowerUp, ConsistencyCheckOfJoiningClients) {
    write_setup("ant_manual_setup.lControllingHost = 1\n");
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    ant_global* g = antGlobal_c;
    ASSERT_EQ(ant_load_setup(&g->setup_file), MESSAGE_SUCCESS);
    // Clients that join are checked against this setup, so it must first agree with the file. The
    // edits below then break one point at a time.
    g->setup = g->setup_file;
    EXPECT_EQ(client_power_up(ANT_CLI), MESSAGE_SUCCESS);
    EXPECT_EQ(client_power_up(ANT_CHAT), MESSAGE_SUCCESS);
    EXPECT_EQ(g->ichat_pid, 0);

    g->setup.iInterfaceType = 2;
    EXPECT_EQ(client_power_up(ANT_CHAT), 0x64002au);
    g->setup.iInterfaceType = 0;
    g->setup.lControllingHost = 0;
    EXPECT_EQ(client_power_up(ANT_CHAT), 0x640049u);
    // The plain client still joins in the state that was refused to ANT_CHAT just above.
    EXPECT_EQ(client_power_up(ANT_CLI), MESSAGE_SUCCESS);

    // A receiver is wanted on channel 1 but no pid is entered, which gives 0x640018. With a live
    // pid there, the missing transmitter of channel 0 is the next refusal, 0x640019.
    g->chan[1].lrcv_wanted = 1;
    EXPECT_EQ(client_power_up(ANT_EXP), 0x640018u);
    g->chan[1].ircv_pid = static_cast<int32_t>(::getpid());
    g->chan[0].lxmt_wanted = 1;
    EXPECT_EQ(client_power_up(ANT_DQZ), 0x640019u);
    g->chan[0].lxmt_wanted = 0;

    // Here the file changes while the segment keeps what it loaded before, and the next client is
    // refused for the difference.
    write_setup("ant_manual_setup.lControllingHost = 1\nant_manual_setup.ielmax = 16000\n");
    EXPECT_EQ(client_power_up(ANT_QSM), 0x640033u);
}

TEST_F(PowerUp, AlertsOfLookedUpTextsNeverWait) {
    antenna_lib_nls_init();
    char text[200];
    message_to_text_r(0x640023u, text, sizeof text, 0, nullptr);
    EXPECT_STREQ(text, "Antenna library has been shut down");
    message_to_text_r(0x640023u, text, sizeof text, 0, nullptr);
    message_to_text_r(0x640024u, text, sizeof text, 0, nullptr);
    EXPECT_STREQ(text, "System has no antenna");
    // Looking up 0x640023 sends an alert each time, so two lookups leave two; 0x640024 sends none.
    EXPECT_EQ(take_alerts(), (std::vector<uint32_t>{0x640023u, 0x640023u}));

    // A full queue drops the alert instead of waiting.
    int sent = 0;
    while (send_alert_code(0x64000fu) == 0 && sent < 100000) ++sent;
    // The bound ends the loop if the queue should never fill up.
    EXPECT_LT(sent, 100000);
    message_to_text_r(0x64000fu, text, sizeof text, 0, nullptr);
    EXPECT_STREQ(text, "Error reading BITE configuration file");
    // As many alerts as were sent before the lookup: the one it raised was dropped, yet the text
    // still came back.
    EXPECT_EQ(take_alerts().size(), static_cast<size_t>(sent));
}

TEST_F(PowerUp, StopShutsTheLibraryDown) {
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    EXPECT_EQ(lAntSimulator(), 0);
    EXPECT_EQ(client_power_up(ANT_STOP), MESSAGE_SUCCESS);
    // This process is still attached, so it can read the flag after the stop, while the semaphores
    // are already gone.
    EXPECT_EQ(antGlobal_c->lshutdown, 1);
    EXPECT_EQ(cluster_semaphores(), -1);
}

TEST_F(PowerUp, CatalogueRegistersOnceAndTranslates) {
    // Translators, locale and environment belong to the whole process, so the changes are kept in
    // a child.
    const auto r = zarn::test::run_in_child([] {
        ::setenv("ZARN_ROOT", zarn::test::build_root().c_str(), 1);
        erase_message_translators();
        // The first call registers the catalogue and returns 0; a second one finds it there and
        // returns -1.
        if (antenna_lib_nls_init() != 0 || antenna_lib_nls_init() != -1) std::_Exit(3);
        ant_main_nls_init();
        // Without this locale the translations cannot be checked, and the child ends as passed.
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::_Exit(0);
        ::setenv("LANGUAGE", "de", 1);
        char text[200];
        message_to_text_r(0x640024u, text, sizeof text, 0, nullptr);
        if (std::strcmp(text, "Das System hat keine Antenne") != 0) std::_Exit(4);
        if (std::strcmp(strmessage(0x670007), "lim_kernel(): Element außerhalb des Bereichs") != 0)
            std::_Exit(5);
    });
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
} // namespace zarn::antenna::test
