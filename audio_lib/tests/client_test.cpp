// The audio client against a queue that the test serves itself: which
// requests each call puts on the queue, the repeating alarm on the base
// library's timer (its ticks raised by the test), and the start of a server
// that never comes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <chrono>
#include <csignal>
#include <string>
#include <sys/time.h>
#include <vector>

#include "audio_env.hpp"
#include "qor_audio.h"

namespace audiotest {
namespace {

using Messages = std::vector<std::string>;
using zarn::test::read_file;
using zarn::test::write_file;

// Checks the client by what it leaves on the queue: req builds an expected message, a code byte
// followed by the argument, and drain returns what arrived without the closing NUL. ClientTest
// creates the queue before the client opens, so the test stands in for the server; ClientStartTest
// leaves it out to exercise the start. Alarm ticks are raised by hand, so their number does not
// depend on the clock. save_settings changes both the file and the record in memory, and some
// tests then make the two differ.
std::string req(char code, const std::string& argument = "") {
    return std::string(1, code) + argument;
}

class ClientTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        ASSERT_GE(create_queue(), 0);
        // A launcher that must not run: it leaves a trace if it does.
        write_file(bin() + "audio", "#!/bin/sh\necho started >> " + dir() + "launched\n");
        ::chmod((bin() + "audio").c_str(), 0755);
    }
    // The timer's interval and what is left of its period, in ms.
    static std::pair<long, long> timer() {
        // A stopped timer reads as zero in both values.
        struct itimerval it {};
        getitimer(ITIMER_REAL, &it);
        return {it.it_interval.tv_sec * 1000 + it.it_interval.tv_usec / 1000,
                it.it_value.tv_sec * 1000 + it.it_value.tv_usec / 1000};
    }
    // raise returns only after the handler has run, so what a tick sends is on the queue before
    // the next statement.
    static void tick() { raise(SIGALRM); }
};

TEST_F(ClientTest, OpenWithAServerRegistersOnlyAndCloseUnregisters) {
    TestAudio a;
    EXPECT_EQ(a.open(), MESSAGE_SUCCESS);
    EXPECT_EQ(a.server(), 0);
    EXPECT_EQ(drain(), Messages{req(1)});
    EXPECT_EQ(a.close(), MESSAGE_SUCCESS);
    EXPECT_EQ(drain(), Messages{req(2)});
    EXPECT_FALSE(zarn::test::exists(dir() + "launched"));
}

TEST_F(ClientTest, SayTextSendsLocalOrRemoteSpeech) {
    struct Case {
        const char* name;
        unsigned say, local, port;
        const char* text;
        Messages want;
    };
    // Must outlive cases, which keeps only a pointer to these characters.
    const std::string long_text(600, 'x');
    // Local speech is the single request 3; remote speech is request 4 with port and host, then
    // request 5 with the text. The port is stored unsigned but sent as signed, so 4294967295
    // arrives as -1. Quotes and $(id) must arrive unchanged. Blank text and disabled speech send
    // nothing, yet the call succeeds.
    const std::vector<Case> cases = {
        {"blank", 1, 1, 0, " \t\n\v\f\r ", {}},
        {"speech off", 0, 1, 0, "hello", {}},
        {"local", 1, 1, 0, "hello \"you\"; $(id)", {req(3, "hello \"you\"; $(id)")}},
        {"remote", 1, 0, 7000, "hello", {req(4, "7000 speaker"), req(5, "hello")}},
        {"port as signed", 1, 0, 4294967295u, "hi", {req(4, "-1 speaker"), req(5, "hi")}},
        {"cut to 506", 1, 1, 0, long_text.c_str(), {req(3, long_text.substr(0, 506))}},
    };
    TestAudio a;
    ASSERT_EQ(a.open(), MESSAGE_SUCCESS);
    drain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioParams p;
        std::string host = "speaker";
        // Host and port are set before save_settings because its save writes the whole record,
        // these two included.
        p.setSayRemoteHostname(host.data());
        p.setSayRemotePortNum(c.port);
        save_settings(c.say, c.local, 0, 0, 0, "a.wav", "m.wav");
        p.setEnableSay(1 - c.say); // the file, not the memory, decides
        EXPECT_EQ(a.sayText(c.text), MESSAGE_SUCCESS);
        EXPECT_EQ(drain(), c.want);
    }
}

TEST_F(ClientTest, AlarmAndMessageSoundsOrBells) {
    struct Case {
        const char* name;
        unsigned short card;
        bool sounds;
        const char* alarm;
        unsigned char alarm_bell, msg_bell;
        Messages alarm_want, msg_want;
    };
    const std::string s = sounds();
    const std::vector<Case> cases = {
        {"sounds", 1, true, "siren.wav", 1, 1, {req(6, s + "siren.wav")}, {req(7, s + "m.wav")}},
        {"alarm sound off", 1, true, "x<none>y", 1, 1, {}, {req(7, s + "m.wav")}},
        {"no ZARN_SOUNDS", 1, false, "siren.wav", 1, 0, {req(8, "50")}, {}},
        {"no sound card", 0, true, "siren.wav", 0, 1, {}, {req(8, "50")}},
    };
    TestAudio a;
    ASSERT_EQ(a.open(), MESSAGE_SUCCESS);
    drain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zarn::test::EnvScope scope;
        if (!c.sounds) scope.unset("ZARN_SOUNDS");
        save_settings(1, 1, c.card, c.alarm_bell, c.msg_bell, c.alarm, "m.wav");
        EXPECT_EQ(a.playAlarm(), MESSAGE_SUCCESS);
        EXPECT_EQ(drain(), c.alarm_want);
        EXPECT_EQ(a.playMsg(), MESSAGE_SUCCESS);
        EXPECT_EQ(drain(), c.msg_want);
    }
    // A path too long for one message is refused, not cut into another name.
    env_.set("ZARN_SOUNDS", "/" + std::string(500, 's') + "/");
    // With siren.wav the path has 1 + 500 + 1 + 9 = 511 characters.
    save_settings(1, 1, 1, 1, 1, "siren.wav", "m.wav");
    EXPECT_NE(a.playAlarm(), MESSAGE_SUCCESS);
    EXPECT_EQ(drain(), Messages{});
}

TEST_F(ClientTest, SettingsProgramUsesTheRecordInMemory) {
    save_settings(1, 1, 1, 0, 0, "file.wav", "m.wav");
    TestAudio settings;
    ASSERT_EQ(settings.openForAudiox(), MESSAGE_SUCCESS);
    std::string name = "memory.wav";
    // Changes the record in memory and does not save it, so the file still says file.wav. This
    // client plays before the ordinary one opens, because both share one record and a load would
    // replace the name.
    settings.setPlayAlarmName(name.data());
    EXPECT_EQ(settings.playAlarm(), MESSAGE_SUCCESS);
    TestAudio ordinary;
    ASSERT_EQ(ordinary.open(), MESSAGE_SUCCESS);
    EXPECT_EQ(ordinary.playAlarm(), MESSAGE_SUCCESS);
    EXPECT_EQ(drain(),
              (Messages{req(1), req(6, sounds() + "memory.wav"), req(1), req(6, sounds() + "file.wav")}));
}

TEST_F(ClientTest, RepeatingAlarmRunsItsTicksThenStops) {
    struct Case {
        const char* name;
        unsigned cont, ticks;
        int raised_before_restart; // ticks before playAlarmCont is called again, -1 never
        int raised;                // ticks raised in all
        int sounded;
        bool running_after;
    };
    // A counted alarm sounds once for each tick. Restarting before the third tick starts the count
    // again, so 2 + 3 = 5 sounds. A count of 0 still gives one sound, and with cont set the count
    // of 3 is ignored, so all 6 ticks sound.
    const std::vector<Case> cases = {
        {"3 ticks", 0, 3, -1, 3, 3, false},
        {"restarted after 2", 0, 3, 2, 5, 5, false},
        {"0 ticks", 0, 0, -1, 1, 1, false},
        {"continuous", 1, 3, -1, 6, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save_settings(1, 1, 1, 0, 0, "siren.wav", "m.wav");
        AudioParams p;
        p.setAlarmCont(c.cont);
        p.setAlarmTime(c.ticks);
        p.save();
        TestAudio a;
        ASSERT_EQ(a.open(), MESSAGE_SUCCESS);
        // Takes the registration off the queue, so that the messages counted later come from the
        // alarm alone.
        drain();
        EXPECT_EQ(a.playAlarmCont(), MESSAGE_SUCCESS);
        EXPECT_EQ(timer().first, 1000) << "one tick a second";
        for (int i = 0; i < c.raised; ++i) {
            if (i == c.raised_before_restart) a.playAlarmCont();
            const bool running = timer().second > 0;
            // The timer must be running before each tick but the last; for a counted alarm its
            // state just before the last one is left open.
            if (i < c.raised - 1 || c.running_after) {
                EXPECT_TRUE(running) << "tick " << i;
            }
            tick();
        }
        const Messages got = drain();
        // The sounds equal the ticks raised, which also shows that playAlarmCont sends nothing by
        // itself.
        EXPECT_EQ(got, Messages(static_cast<std::size_t>(c.sounded), req(6, sounds() + "siren.wav")));
        EXPECT_EQ(timer().second > 0, c.running_after);
        EXPECT_EQ(a.stopAlarmCont(), MESSAGE_SUCCESS);
        EXPECT_EQ(timer(), (std::pair<long, long>{0, 0}));
        drain();
    }
}

TEST_F(ClientTest, TicksReadTheRecordAfreshAndStaySilentForNone) {
    save_settings(1, 1, 1, 0, 0, "first.wav", "m.wav");
    TestAudio a;
    ASSERT_EQ(a.openForAudiox(), MESSAGE_SUCCESS);
    // Continuous, so that the four ticks below do not run out whatever tick count the record
    // holds.
    a.setAlarmCont(1);
    a.playAlarmCont();
    tick();
    std::string name = "second.wav";
    // The setter rebuilds the tick message through RecordChange, so the next tick plays the new
    // name without a restart of the alarm.
    a.setPlayAlarmName(name.data());
    tick();
    name = "<none>";
    a.setPlayAlarmName(name.data());
    tick();
    EXPECT_GT(timer().second, 0) << "silent ticks go on";
    a.setEnableSndCard(0);
    a.setEnableAlarmBell(1);
    tick();
    a.stopAlarmCont();
    EXPECT_EQ(drain(), (Messages{req(1), req(6, sounds() + "first.wav"), req(6, sounds() + "second.wav"),
                                 req(8, "50")}));
}

TEST_F(ClientTest, PlainFunctionsActOnTheGlobalClient) {
    save_settings(1, 1, 1, 1, 1, "siren.wav", "m.wav");
    EXPECT_EQ(audio_open(), MESSAGE_SUCCESS);
    EXPECT_EQ(audio_sayText("hello"), MESSAGE_SUCCESS);
    EXPECT_EQ(audio_playAlarm(), MESSAGE_SUCCESS);
    EXPECT_EQ(audio_playMsg(), MESSAGE_SUCCESS);
    EXPECT_EQ(audio_playAlarmCont(), MESSAGE_SUCCESS);
    // Accounts for the second request 6 in the list below; the first comes from audio_playAlarm.
    raise(SIGALRM);
    EXPECT_EQ(audio_stopAlarmCont(), MESSAGE_SUCCESS);
    EXPECT_EQ(audio_close(), MESSAGE_SUCCESS);
    EXPECT_EQ(drain(), (Messages{req(1), req(3, "hello"), req(6, sounds() + "siren.wav"),
                                 req(7, sounds() + "m.wav"), req(6, sounds() + "siren.wav"), req(2)}));
}

// Without a queue: the client starts the launcher.
class ClientStartTest : public AudioTest {};

// The handler is a plain function without an argument for state of its own, so the codes go to a
// global that the test clears before use.
std::vector<std::uint32_t> g_reports;
int record(std::uint32_t code, std::uint32_t, va_list*) {
    // The slot bits are masked off so that the comparison does not depend on them.
    g_reports.push_back(code & ~MESSAGE_SLOT_MASK);
    return 0;
}

TEST_F(ClientStartTest, WithoutZarnBinNothingIsStarted) {
    env_.unset("ZARN_BIN");
    g_reports.clear();
    qor_establish_opt(record, "audio-test", 0);
    TestAudio a;
    const message_code rc = a.open();
    // The handler is removed right after the call under test, so g_reports holds only what was
    // reported up to here.
    qor_establish_opt(nullptr, "audio-test", 0);
    EXPECT_EQ(rc, 0x6b001fu);
    EXPECT_EQ(g_reports, std::vector<std::uint32_t>{0x6b004a});
    EXPECT_EQ(a.server(), 0);
}

TEST_F(ClientStartTest, GivesUpAfterTenLookupsTwoHundredMillisecondsApart) {
    // This launcher notes its arguments and exits without creating a queue, so the client's
    // lookups keep failing.
    write_file(bin() + "never", "#!/bin/sh\necho \"$@\" >> " + dir() + "launched\n");
    ::chmod((bin() + "never").c_str(), 0755);
    env_.set("ZARN_AUDIO_LAUNCHER", bin() + "never");
    TestAudio a;
    const auto start = std::chrono::steady_clock::now();
    message_code rc = 0;
    {
        // The block ends the capture, and with it flushes the output, before the file is read
        // below.
        Capture out(dir() + "out");
        rc = a.open();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // ENOENT is the errno of msgget when no queue has the key.
    EXPECT_EQ(rc & ~MESSAGE_SLOT_MASK, 0x6a0000u | ENOENT);
    EXPECT_EQ(read_file(dir() + "out"), "Can't find audio server\n");
    // Ten waits of 200 ms make 2000 ms. There is no upper bound, since a loaded machine may take
    // longer.
    EXPECT_GE(took, std::chrono::milliseconds(2000));
    EXPECT_GT(a.server(), 0);
    // Tracked before the wait, so that TearDown still kills the launcher if it does not end in
    // time.
    track(a.server());
    // Once the script has ended, its line in the launched file is complete and can be compared.
    EXPECT_EQ(wait_end(a.server()), 0);
    EXPECT_EQ(read_file(dir() + "launched"), "zarn_audio\n");
    // A launcher setting that is no absolute path starts nothing.
    env_.set("ZARN_AUDIO_LAUNCHER", "audio");
    {
        // Capture appends to its file, so a second name keeps this output apart from the first.
        Capture out(dir() + "out2");
        EXPECT_NE(TestAudio().open(), MESSAGE_SUCCESS);
    }
    EXPECT_EQ(read_file(dir() + "out2"), "ZARN_AUDIO_LAUNCHER: not an absolute path: audio\n");
}

} // namespace
} // namespace audiotest
