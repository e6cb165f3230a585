// Client power-up and close on the real segment, with stand-in programs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ant_global.h"
#include "../support/ant_sandbox.hpp"
#include "message_codes.h"

namespace zarn::antenna::test {
namespace {

using PowerUp = AntSandboxTest;

// Checks how clients of different types join, share and leave the real segment, and how the
// library reports refusals. This process mostly attaches as the starter and then changes pids,
// flags or setup in the segment by hand, while client_power_up plays a further client that joins
// and closes again. Alerts travel as System V messages, which the tests read back from the queue
// to see which codes were sent and in what order. The last test covers the registration and
// translation of the message texts.
TEST(ClientTypes, NamesAndUnknown) {
    EXPECT_STREQ(sAntClientType(0), "CLI");
    EXPECT_STREQ(sAntClientType(6), "SIMR");
    EXPECT_STREQ(sAntClientType(13), "STRT");
    // 13 is the last type with a name, so 14 is the first number out of range. AntPowerUpMain
    // refuses the same number further down.
    EXPECT_STREQ(sAntClientType(14), "????");
}

TEST_F(PowerUp, StarterTwiceAndAnotherType) {
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    // Repeating the power-up with the same type is harmless, but a process cannot change its type:
    // the second type is refused and the first stays in force.
    EXPECT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    EXPECT_EQ(AntPowerUpMain(ANT_CLI), 0x640015u);
    EXPECT_EQ(antClient_c.itype, static_cast<uint32_t>(ANT_STRT));
    EXPECT_EQ(segment_bytes(), 129576);
    EXPECT_EQ(cluster_semaphores(), 14);
}

TEST_F(PowerUp, UnknownTypeLeavesNothingAttached) {
    EXPECT_EQ(AntPowerUpMain(14), 0x640016u);
    EXPECT_EQ(antGlobal_c, nullptr);
    // The refused call must also leave no empty segment behind for others to find.
    EXPECT_EQ(segment_bytes(), -1);
}

TEST_F(PowerUp, RefusalsOnFreshAndRunningSegments) {
    EXPECT_EQ(AntPowerUpMain(ANT_RCV0), 0x640025u);
    EXPECT_EQ(AntPowerUpMain(ANT_SIMX), 0x640037u);
    // Both calls were refused, but just the first one raised an alert. Taking the alerts empties
    // the queue, so the next check sees nothing but the later code.
    EXPECT_EQ(take_alerts(), std::vector<uint32_t>{0x640025u});
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    EXPECT_EQ(client_power_up(ANT_STRT), 0x640021u);
    EXPECT_EQ(take_alerts(), std::vector<uint32_t>{0x640021u});
}

TEST_F(PowerUp, SingleInstanceSlots) {
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    ant_global* g = antGlobal_c;
    // A live holder keeps its slot; a dead one's slot is taken over.
    g->chan[0].ixmt_pid = static_cast<int32_t>(::getpid());
    // The pid of this test stands for a live holder, since the process surely exists while the
    // clients try.
    g->ilog_pid = static_cast<int32_t>(::getpid());
    EXPECT_EQ(client_power_up(ANT_XMT0), 0x640041u);
    EXPECT_EQ(client_power_up(ANT_LOG), 0x640047u);
    // The child is reaped by waitpid, so its pid no longer belongs to any process, not even a
    // zombie, when it is put in the slot.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    g->chan[0].ixmt_pid = static_cast<int32_t>(child);
    g->ilog_pid = 0;
    EXPECT_EQ(client_power_up(ANT_XMT0), MESSAGE_SUCCESS);
    // Each close freed the slot again, the log daemon's too.
    EXPECT_EQ(g->chan[0].ixmt_pid, 0);
    EXPECT_EQ(client_power_up(ANT_LOG), MESSAGE_SUCCESS);
    // The second log client would get 0x640047 if the first had not given its slot back.
    EXPECT_EQ(client_power_up(ANT_LOG), MESSAGE_SUCCESS);
    EXPECT_EQ(g->ilog_pid, 0);
}

TEST_F(PowerUp, StarterFailures) {
    struct Case {
        const char* what;
        std::string sant;
        const char* mode;
        uint32_t code;
        const char* text;
    };
    // When the program cannot be run at all, the low bits of the code carry the errno value. A
    // starter that runs but leaves no usable segment gives 0x640022 instead.
    const Case cases[] = {
        {"missing", dir("services") + "none", "", 0x6a0000u | ENOENT, "sant"},
        {"relative", "sant", "", 0x6a0000u | EINVAL, "sant"},
        {"exit 3", dir("services") + "sant", "exit3", 0x640022u, nullptr},
        // The starter runs, but with no log and no link it leaves nothing
        // attached, so the segment mapped again is a new empty one.
        {"nothing attached", dir("services") + "sant", "", 0x640022u, "fresh again"},
    };
    // No log file and no pedestal link means no daemon that would keep the segment attached after
    // the starter has ended.
    write_setup("ant_manual_setup.lLogToFile = 0\nant_manual_setup.iInterfaceType = 1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env_.set("ZARN_SANT", c.sant).set("ANT_STANDIN_SANT", c.mode);
        const message_code code = AntPowerUpMain(ANT_CLI);
        EXPECT_EQ(plain(code), c.code);
        char text[300] = {};
        message_to_text_r(code, text, sizeof text, 0, nullptr);
        if (c.text != nullptr) {
            EXPECT_NE(std::strstr(text, c.text), nullptr) << text;
        }
        EXPECT_EQ(antGlobal_c, nullptr);
        EXPECT_EQ(segment_bytes(), -1);
    }
    // The missing and the relative path never got as far as running the program, so two of the
    // four cases left a record.
    EXPECT_EQ(records("SANT").size(), 2u);
}

TEST_F(PowerUp, ConsistencyCheckOfJoiningClients) {
    write_setup("ant_manual_setup.lControllingHost = 1\n");
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    ant_global* g = antGlobal_c;
    // AntPowerUpMain alone does not fill in the setup for the starter, so the test loads it and
    // copies it to the active one by hand. Joining clients are checked against these.
    ASSERT_EQ(ant_load_setup(&g->setup_file), MESSAGE_SUCCESS);
    g->setup = g->setup_file;
    EXPECT_EQ(client_power_up(ANT_CLI), MESSAGE_SUCCESS);
    EXPECT_EQ(client_power_up(ANT_CHAT), MESSAGE_SUCCESS);
    EXPECT_EQ(g->ichat_pid, 0);

    // The chat client depends on the link type and on being the controlling host. An ordinary
    // client still joins when the latter is off, as the last line of this group shows.
    g->setup.iInterfaceType = 2;
    EXPECT_EQ(client_power_up(ANT_CHAT), 0x64002au);
    g->setup.iInterfaceType = 0;
    g->setup.lControllingHost = 0;
    EXPECT_EQ(client_power_up(ANT_CHAT), 0x640049u);
    EXPECT_EQ(client_power_up(ANT_CLI), MESSAGE_SUCCESS);

    // A daemon that is wanted but has no live pid stops a joining client. Giving the receive side
    // a live pid lets the check go on to the transmit side, which has its own code.
    g->chan[1].lrcv_wanted = 1;
    EXPECT_EQ(client_power_up(ANT_EXP), 0x640018u);
    g->chan[1].ircv_pid = static_cast<int32_t>(::getpid());
    g->chan[0].lxmt_wanted = 1;
    EXPECT_EQ(client_power_up(ANT_DQZ), 0x640019u);
    g->chan[0].lxmt_wanted = 0;

    // The file now differs from what the segment was loaded with, and the joining client notices
    // because it reads the file again.
    write_setup("ant_manual_setup.lControllingHost = 1\nant_manual_setup.ielmax = 16000\n");
    EXPECT_EQ(client_power_up(ANT_QSM), 0x640033u);
}

// Laid out as msgrcv needs it: the long type comes first and is not counted in the size, which
// covers the 16 bytes of text.
struct Alert {
    long type;
    unsigned char text[16];
};

TEST_F(PowerUp, AlertsGoToTheQueueOfTheWorkingDirectory) {
    struct Case {
        const char* mode; // ZARN_QUEUE_MODE, nullptr for unset
        unsigned want;
    };
    // A mode counts if it is wholly octal and within the permission bits. "66x" and "01777" fall
    // back to 0660, just like an unset variable.
    const Case cases[] = {{nullptr, 0660}, {"0666", 0666}, {"0640", 0640}, {"66x", 0660}, {"01777", 0660}};
    // The key of the sandbox's "progfile" by its full path: the library
    // takes it relative to the working directory.
    const key_t key = ::ftok(box_.path("progfile").c_str(), 65);
    ASSERT_EQ(key, alert_key_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode != nullptr ? c.mode : "unset");
        if (c.mode != nullptr) {
            env_.set("ZARN_QUEUE_MODE", c.mode);
        } else {
            env_.unset("ZARN_QUEUE_MODE");
        }
        // The mode is applied when the queue is created, so an existing queue would keep the
        // permissions of the case before.
        remove_queue(key);
        ASSERT_EQ(send_alert_code(0x640024u), 0);
        const int id = ::msgget(key, 0);
        ASSERT_GE(id, 0);
        msqid_ds info{};
        ASSERT_EQ(::msgctl(id, IPC_STAT, &info), 0);
        EXPECT_EQ(info.msg_perm.mode & 0777u, c.want);
        Alert m{};
        ASSERT_EQ(::msgrcv(id, &m, sizeof m.text, 0, IPC_NOWAIT), 16);
        EXPECT_EQ(m.type, 1);
        // The code comes first with its low byte in front: 0x640024 is 24 00 64 00. The other
        // twelve bytes are zero.
        const unsigned char want[16] = {0x24, 0x00, 0x64, 0x00};
        EXPECT_EQ(std::memcmp(m.text, want, sizeof want), 0);
    }
}

TEST_F(PowerUp, AlertsWithoutProgfileTakeTheFailedKey) {
    const key_t failed = static_cast<key_t>(-1);
    // ftok gives -1 without its file, and the library uses that as a key like any other. Such a
    // queue may belong to another program, so the test must not read or remove it.
    if (::msgget(failed, 0) >= 0) GTEST_SKIP() << "a queue of the key -1 exists already; left alone";
    failed_key_used_ = true;
    ASSERT_EQ(::unlink("progfile"), 0);
    antenna_lib_nls_init();
    EXPECT_EQ(send_alert_code(0x640025u), 0);
    EXPECT_EQ(AntPowerUpMain(ANT_RCV0), 0x640025u);
    char text[200];
    message_to_text_r(0x640023u, text, sizeof text, 0, nullptr);
    // One alert from each way of raising them, in order: the direct call, the refused power-up and
    // the looked-up text.
    EXPECT_EQ(take_alerts(failed), (std::vector<uint32_t>{0x640025u, 0x640025u, 0x640023u}));
    EXPECT_EQ(take_alerts(), std::vector<uint32_t>{});
}

TEST_F(PowerUp, LookedUpTextsAlertEachTime) {
    antenna_lib_nls_init();
    char text[200];
    message_to_text_r(0x640023u, text, sizeof text, 0, nullptr);
    EXPECT_STREQ(text, "Antenna library has been shut down");
    message_to_text_r(0x640023u, text, sizeof text, 0, nullptr);
    message_to_text_r(0x640024u, text, sizeof text, 0, nullptr);
    EXPECT_STREQ(text, "System has no antenna");
    message_to_text_r(0x64000fu, text, sizeof text, 0, nullptr);
    EXPECT_STREQ(text, "Error reading BITE configuration file");
    // 0x640024 was looked up too but is missing here: its text raises no alert, while 0x640023
    // raises one for each look-up.
    EXPECT_EQ(take_alerts(), (std::vector<uint32_t>{0x640023u, 0x640023u, 0x64000fu}));
}

// A queue of room for four alerts, already full.
int full_alert_queue(key_t key) {
    const int id = ::msgget(key, IPC_CREAT | 0600);
    msqid_ds info{};
    if (id < 0 || ::msgctl(id, IPC_STAT, &info) != 0) return -1;
    // The limit counts the bytes of text, 16 for each alert, so exactly four fit and a fifth finds
    // the queue full.
    info.msg_qbytes = 4 * 16;
    if (::msgctl(id, IPC_SET, &info) != 0) return -1;
    for (uint32_t k = 0; k < 4; ++k) {
        if (send_alert_code(0x640001u + k) != 0) return -1;
    }
    return id;
}

// The state letter of /proc/<pid>/stat, 0 when the process is gone.
char process_state(pid_t pid) {
    const std::string stat = zarn::test::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in brackets and may itself hold spaces or brackets, so the search is
    // for the last one. The state follows after one space.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

TEST_F(PowerUp, FullQueueIsWaitedOnForABoundedTime) {
    const int id = full_alert_queue(alert_key_);
    ASSERT_GE(id, 0);
    // Nobody reads: the look-up still answers, the alert is dropped.
    antenna_lib_nls_init();
    char text[200];
    message_to_text_r(0x640023u, text, sizeof text, 0, nullptr);
    EXPECT_STREQ(text, "Antenna library has been shut down");
    EXPECT_EQ(send_alert_code(0x640023u), -1);
    // Neither the look-up nor the direct call got its alert in. Taking the four also empties the
    // queue, which is then filled again under the same id.
    EXPECT_EQ(take_alerts(), (std::vector<uint32_t>{0x640001u, 0x640002u, 0x640003u, 0x640004u}));

    // A reader that makes room while the sender waits lets the alert in.
    ASSERT_EQ(full_alert_queue(alert_key_), id);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) ::_exit(send_alert_code(0x640005u) == 0 ? 0 : 1);
    // Sleeping means waiting for room; a sender that does not wait is
    // over before that.
    int status = 0;
    pid_t done = 0;
    // Polls until the child has either ended or gone to sleep in its wait, so that room is not
    // made too early.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && process_state(child) != 'S') {}
    Alert m{};
    // Type 0 takes the oldest message, 0x640001, which leaves room for exactly the one alert the
    // child is waiting to send.
    EXPECT_EQ(::msgrcv(id, &m, sizeof m.text, 0, 0), 16);
    if (done == 0) done = ::waitpid(child, &status, 0);
    ASSERT_EQ(done, child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(take_alerts(), (std::vector<uint32_t>{0x640002u, 0x640003u, 0x640004u, 0x640005u}));
}

TEST_F(PowerUp, StopShutsTheLibraryDown) {
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    EXPECT_EQ(lAntSimulator(), 0);
    EXPECT_EQ(client_power_up(ANT_STOP), MESSAGE_SUCCESS);
    // The segment stays mapped in this process after the stop, so the flag can still be read
    // although the semaphores are gone.
    EXPECT_EQ(antGlobal_c->lshutdown, 1);
    EXPECT_EQ(cluster_semaphores(), -1);
}

TEST_F(PowerUp, CatalogueRegistersOnceAndTranslates) {
    // Runs in a child because the translators, the locale and the environment belong to the whole
    // process and would affect later tests. The exit codes 3, 4 and 5 tell which step failed.
    const auto r = zarn::test::run_in_child([] {
        ::setenv("ZARN_ROOT", zarn::test::build_root().c_str(), 1);
        erase_message_translators();
        if (antenna_lib_nls_init() != 0 || antenna_lib_nls_init() != -1) std::_Exit(3);
        ant_main_nls_init();
        // Without this locale the translations cannot be tried, and the child ends as a success
        // after the registration checks alone.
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
