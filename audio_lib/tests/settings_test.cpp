// The settings record and file: the bytes of a saved file as an independent
// reader decodes them from the documented layout, loading (defaults and
// their cases), the text cuts, and the mixer requests of the volume.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <linux/soundcard.h>

#include "audio_env.hpp"
#include "audio_mixer_seam.hpp"
#include "audio_params.hpp"

namespace audiotest {
namespace {

using zarn::test::read_file;
using zarn::test::write_file;

// The text is 29 characters long, so sizeof kFormat is 30 and the copies below carry its NUL with
// it.
constexpr char kFormat[] = "say_server_file_format_9_2_98";

// Each test gets its own AudioParams beside the folder that AudioTest provides. The expected path
// is spelled out here rather than asked of the class, so a change of the file's name or place
// shows up as a failure.
class SettingsTest : public AudioTest {
protected:
    std::string file() const { return dir() + "ZARNSPEECHSETUP.DAT"; }
    AudioParams p_;
};

// A 260-byte file: the format text at `at` (none when at < 0), bytes from
// `fill` elsewhere, then the fields given.
std::string settings_bytes(int at, char fill = 0) {
    // With the fill left at 0 each field not written later reads as zero or as an empty text. A
    // nonzero fill leaves no NUL anywhere in the file.
    std::string b(260, fill);
    if (at >= 0) std::memcpy(b.data() + at, kFormat, sizeof kFormat);
    return b;
}

// Copies the value in the machine's own byte order, which has to be little-endian to agree with
// the '<' layout that the Python reader uses. The caller must keep off + 4 within the string, as
// nothing is checked here.
void put_u32(std::string& b, std::size_t off, std::uint32_t v) {
    std::memcpy(b.data() + off, &v, 4);
}

// These five fields are the ones that get defaults both when a file is rejected and when there is
// no settings folder. The remaining fields differ between the two cases, so callers test them
// separately.
void expect_defaults(const AudioParams& p) {
    EXPECT_EQ(p.getAlarmCont(), 1u);
    EXPECT_EQ(p.getAlarmTime(), 0u);
    EXPECT_EQ(p.getSndCardVol(), 50);
    EXPECT_STREQ(p.getPlayAlarmName(), "default.wav");
    EXPECT_STREQ(p.getPlayMsgName(), "default.wav");
}

// Nearly every number differs from its neighbours, so two swapped fields would change the printed
// line. The values go in through the setters and come out through Python's struct, which shares no
// code with the class.
TEST_F(SettingsTest, SavedFileHoldsEveryFieldAtItsOffset) {
    std::string host = "speech.example", alarm = "siren.wav", msg = "chime.wav";
    p_.setEnableSay(1);
    p_.setSayRemoteHostname(host.data());
    p_.setSayRemotePortNum(7000);
    p_.setSayIsLocal(0);
    p_.setAlarmCont(0);
    p_.setAlarmTime(12);
    p_.setEnableSndCard(3);
    p_.setEnableAlarmBell(1);
    p_.setEnableMsgBell(2);
    // Setting the volume also drives the mixer, so a device whose open fails stands in to keep the
    // test off real hardware. The other two entries can stay null because nothing is requested or
    // closed after a failed open.
    zarn::audio::MixerDevice refuse{[](const char*, int) { return -1; }, nullptr, nullptr};
    const auto* before = zarn::audio::set_mixer_device(&refuse);
    {
        // The capture lasts for this block only, so the mixer's complaint lands in "out" and can
        // be compared at the end of the test.
        Capture quiet(dir() + "out");
        p_.setSndCardVol(201);
    }
    zarn::audio::set_mixer_device(before);
    p_.setPlayAlarmName(alarm.data());
    p_.setPlayMsgName(msg.data());
    p_.save();

    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 260);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The offsets follow from the format string: 100 bytes of text, the say switch at 100, the
    // host at 104, the port at 136, three more words from 140, a 16-bit field at 152, three single
    // bytes from 154, the names at 157 and 207, and 3 bytes of padding at 257, which makes 260.
    // Printing f[0][29] shows that the NUL after the 29 characters was saved too.
    const auto lines = zarn::test::python_lines(
        "import struct\n"
        "b = open('" +
        file() +
        "', 'rb').read()\n"
        "f = struct.unpack('<100sI32sIIIIHBBB50s50s3s', b)\n"
        "t = lambda s: s.split(b'\\0')[0].decode()\n"
        "print(len(b), t(f[0]), f[0][29], f[1], t(f[2]), f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],"
        " t(f[11]), t(f[12]))\n");
    ASSERT_EQ(lines.size(), 1u);
    // The volume is saved as 201, exactly as set, although the level sent to a mixer is capped at
    // 100.
    EXPECT_EQ(
        lines[0],
        "260 say_server_file_format_9_2_98 0 1 speech.example 7000 0 0 12 3 1 2 201 siren.wav chime.wav");
    EXPECT_EQ(read_file(dir() + "out"), "Can't open /dev/mixer: \n");
}

// A file is taken when the format text occurs before the first NUL, wherever it starts and even if
// the file is short. The loop covers acceptance and the cleared record; the taken files are then
// loaded again to look at single fields.
TEST_F(SettingsTest, LoadTakesTheFileOrTheDefaults) {
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // Bytes of 0x11 contain neither a NUL nor the format text, so a search has no terminator to
    // stop at inside the file.
    std::string plain = settings_bytes(-1, 0x11);
    // The cut falls exactly at the end of the 16 host bytes, 104 + 16 = 120, so the host has no
    // NUL in the file and the port and all later fields are absent.
    std::string short_file = settings_bytes(0).substr(0, 120);
    put_u32(short_file, 100, 7);
    std::memcpy(short_file.data() + 104, "abcdefghijklmnop", 16);
    std::string late = settings_bytes(0);
    // Three foreign bytes come first and the whole text is then copied to offset 3, so a
    // comparison at offset 0 alone would reject this file.
    late.replace(0, 3, "xyz");
    std::memcpy(late.data() + 3, kFormat, sizeof kFormat);
    put_u32(late, 136, 4242);
    // Byte 0 is a NUL here, so the text at offset 1 lies behind the end of the string.
    std::string after_nul = settings_bytes(1);
    std::string full_names = settings_bytes(0);
    std::memset(full_names.data() + 157, 'a', 50);
    std::memset(full_names.data() + 207, 'b', 50);
    std::memset(full_names.data() + 257, 'c', 3);
    std::string odd_alarm = settings_bytes(0);
    // The first byte, 1, is a control character and makes the whole name unusable, while the
    // message name beside it is sound.
    std::memcpy(odd_alarm.data() + 157, "\x01x.wav", 6);
    std::memcpy(odd_alarm.data() + 207, "ok.wav", 6);
    const std::vector<Case> cases = {
        {"no format text", plain, false},
        {"120 bytes", short_file, true},
        {"format text late", late, true},
        {"format text after a NUL", after_nul, false},
        {"empty", "", false},
        {"names fill their fields", full_names, true},
        {"name not printable", odd_alarm, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that no file here contains, so the 0 expected after a rejected file proves that
        // the record was cleared and not merely left alone.
        p_.setEnableSay(9);
        write_file(file(), c.bytes);
        p_.load();
        if (!c.accepted) {
            expect_defaults(p_);
            EXPECT_EQ(p_.getEnableSay(), 0u) << "the record is cleared";
        }
    }
    // The cases one by one where the file was taken.
    write_file(file(), short_file);
    p_.load();
    // Fields within the 120 bytes come from the file and those beyond read as zero. Alarm repeat
    // and volume are therefore 0, not their defaults of 1 and 50, whereas an empty sound name is
    // replaced by default.wav.
    EXPECT_EQ(p_.getEnableSay(), 7u);
    EXPECT_STREQ(p_.getSayRemoteHostname(), "abcdefghijklmnop");
    EXPECT_EQ(p_.getSayRemotePortNum(), 0u);
    EXPECT_EQ(p_.getAlarmCont(), 0u);
    EXPECT_EQ(p_.getSndCardVol(), 0);
    EXPECT_STREQ(p_.getPlayAlarmName(), "default.wav");
    EXPECT_STREQ(p_.getPlayMsgName(), "default.wav");
    write_file(file(), late);
    p_.load();
    EXPECT_EQ(p_.getSayRemotePortNum(), 4242u);
    // Unterminated names end inside their fields, not in the next one.
    write_file(file(), full_names);
    p_.load();
    EXPECT_EQ(std::string(p_.getPlayAlarmName()), std::string(49, 'a'));
    EXPECT_EQ(std::string(p_.getPlayMsgName()), std::string(49, 'b'));
    write_file(file(), odd_alarm);
    p_.load();
    // Each name is judged by itself: the bad alarm name falls back to the default and the good
    // message name stays.
    EXPECT_STREQ(p_.getPlayAlarmName(), "default.wav");
    EXPECT_STREQ(p_.getPlayMsgName(), "ok.wav");
}

// Unlike a rejected file, a missing ZARN_CONFIG does not clear the record: the five default fields
// are set and the 9 and 77 stay.
TEST_F(SettingsTest, WithoutConfigDefaultsKeepTheOtherFieldsAndSaveDoesNothing) {
    p_.setEnableSay(9);
    p_.setSayRemotePortNum(77);
    p_.setAlarmCont(0);
    env_.unset("ZARN_CONFIG");
    p_.load();
    expect_defaults(p_);
    EXPECT_EQ(p_.getEnableSay(), 9u);
    EXPECT_EQ(p_.getSayRemotePortNum(), 77u);
    {
        Capture out(dir() + "out");
        p_.save();
    }
    EXPECT_EQ(read_file(dir() + "out"), "");
    EXPECT_FALSE(zarn::test::exists(file()));
}

TEST_F(SettingsTest, TextSettersCutAndSaveRoundTrips) {
    std::string host(40, 'h'), alarm(60, 'a'), msg(60, 'm');
    p_.setSayRemoteHostname(host.data());
    p_.setPlayAlarmName(alarm.data());
    p_.setPlayMsgName(msg.data());
    // One byte of each field is kept for the NUL, so a 32-byte host holds 31 characters and a
    // 50-byte sound name holds 49.
    EXPECT_EQ(std::string(p_.getSayRemoteHostname()), std::string(31, 'h'));
    EXPECT_EQ(std::string(p_.getPlayAlarmName()), std::string(49, 'a'));
    EXPECT_EQ(std::string(p_.getPlayMsgName()), std::string(49, 'm'));
    p_.setSayRemoteHostname(nullptr);
    EXPECT_STREQ(p_.getSayRemoteHostname(), "");
    p_.setSayRemoteHostname(host.data());
    p_.save();
    // Emptying the name first makes sure that the text seen after loading came from the file.
    p_.setPlayAlarmName(nullptr);
    p_.load();
    EXPECT_EQ(std::string(p_.getSayRemoteHostname()), std::string(31, 'h'));
    EXPECT_EQ(std::string(p_.getPlayAlarmName()), std::string(49, 'a'));
}

TEST_F(SettingsTest, SaveThatCannotWriteSaysSo) {
    // A folder that is a file refuses root as well.
    write_file(dir() + "plain", "");
    // A folder too long to join with the name is refused, not cut.
    const std::string too_long = dir() + std::string(141, 'l') + "/";
    ::mkdir(too_long.c_str(), 0755);
    // The long folder really exists, so only the length of the joined path can make that save
    // fail.
    for (const std::string& config : {dir() + "missing/", dir() + "plain/", too_long}) {
        SCOPED_TRACE(config);
        env_.set("ZARN_CONFIG", config);
        {
            Capture out(dir() + "out");
            p_.save();
        }
        EXPECT_EQ(read_file(dir() + "out"), "Can't Save Printer Params\n");
        ::unlink((dir() + "out").c_str());
    }
    // Matching on the end of the name also finds a file whose folder and name were run together
    // without a slash.
    const auto found =
        zarn::test::python_lines("import os\nprint(sorted(f for r, d, fs in os.walk('" + dir() +
                                 "') for f in fs if f.endswith('ZARNSPEECHSETUP.DAT')))");
    EXPECT_EQ(found, std::vector<std::string>{"[]"});
}

// The mixer device of the tests: what it was asked, and how it answers.
struct FakeMixer {
    bool refuse_open = false;
    // Counted from 1 and compared after the request has been recorded, so 0 never matches.
    int fail_request = 0; // 1 or 2: that request fails
    int writes_back = -1; // the level word the first request leaves
    std::vector<std::pair<unsigned long, int>> requests;
    int opened = 0, closed = 0;
};
// The device's callbacks capture nothing, so what they record and how they answer has to live
// outside the test object.
FakeMixer g_fake;

const zarn::audio::MixerDevice kFake{[](const char* path, int) {
                                         if (g_fake.refuse_open || std::strcmp(path, "/dev/mixer") != 0)
                                             return -1;
                                         ++g_fake.opened;
                                         // Any non-negative number will do as a descriptor, since
                                         // the request and close callbacks are fakes as well and
                                         // never use it.
                                         return 42;
                                     },
                                     [](int, unsigned long request, int* arg) {
                                         // The argument is recorded before it may be overwritten
                                         // below, so the list holds what the caller sent.
                                         g_fake.requests.emplace_back(request, *arg);
                                         if (static_cast<int>(g_fake.requests.size()) == g_fake.fail_request)
                                             return -1;
                                         if (g_fake.requests.size() == 1 && g_fake.writes_back >= 0)
                                             *arg = g_fake.writes_back;
                                         return 0;
                                     },
                                     [](int) {
                                         ++g_fake.closed;
                                         return 0;
                                     }};

class MixerTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // Counters and refusals left by an earlier test are wiped before the device goes into use.
        g_fake = FakeMixer{};
        before_ = zarn::audio::set_mixer_device(&kFake);
    }
    void TearDown() override {
        // The device is global to the process, so later tests would go on talking to the fake if
        // it were not put back.
        zarn::audio::set_mixer_device(before_);
        SettingsTest::TearDown();
    }
    // setSndCardVol(v) with its output.
    std::string set_volume(unsigned char v) {
        {
            // The inner block ends the capture before the file is read.
            Capture out(dir() + "mixer.out");
            p_.setSndCardVol(v);
        }
        std::string text = read_file(dir() + "mixer.out");
        ::unlink((dir() + "mixer.out").c_str());
        return text;
    }
    const zarn::audio::MixerDevice* before_ = nullptr;
};

TEST_F(MixerTest, MasterThenPcmAtTheCappedLevelInBothChannels) {
    // The level is min(v, 100), repeated in the low and the high byte: 50 is 0x32 and gives
    // 0x3232, while 200 and 255 both become 100, or 0x6464. The getter still returns the uncapped
    // value.
    const std::vector<std::pair<int, int>> cases = {
        {0, 0}, {50, 0x3232}, {100, 0x6464}, {200, 0x6464}, {255, 0x6464}};
    for (auto [v, word] : cases) {
        SCOPED_TRACE(v);
        g_fake.requests.clear();
        EXPECT_EQ(set_volume(static_cast<unsigned char>(v)), "");
        EXPECT_EQ(p_.getSndCardVol(), v);
        const std::vector<std::pair<unsigned long, int>> want = {
            {static_cast<unsigned long>(SOUND_MIXER_WRITE_VOLUME), word},
            {static_cast<unsigned long>(SOUND_MIXER_WRITE_PCM), word}};
        EXPECT_EQ(g_fake.requests, want);
    }
    EXPECT_EQ(g_fake.opened, g_fake.closed);
    // The PCM request takes the level the driver wrote back.
    g_fake.requests.clear();
    // A volume of 80 would be 0x5050, so 0x5a5a in the second request can only come from the first
    // one's answer.
    g_fake.writes_back = 0x5a5a;
    set_volume(80);
    ASSERT_EQ(g_fake.requests.size(), 2u);
    EXPECT_EQ(g_fake.requests[1].second, 0x5a5a);
    // Loading never touches the mixer.
    g_fake.requests.clear();
    p_.load();
    EXPECT_TRUE(g_fake.requests.empty());
}

TEST_F(MixerTest, RefusalsArePrintedAndTheVolumeKept) {
    g_fake.refuse_open = true;
    EXPECT_EQ(set_volume(30), "Can't open /dev/mixer: \n");
    EXPECT_EQ(p_.getSndCardVol(), 30);
    EXPECT_TRUE(g_fake.requests.empty());
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        g_fake = FakeMixer{};
        g_fake.fail_request = failing;
        EXPECT_EQ(set_volume(60), "Can't set current volume settings\n");
        // A failed first request ends the attempt, so PCM is not tried; when the second fails,
        // both are on record. The device is closed once either way.
        EXPECT_EQ(g_fake.requests.size(), static_cast<std::size_t>(failing));
        EXPECT_EQ(g_fake.closed, 1);
        EXPECT_EQ(p_.getSndCardVol(), 60);
    }
}

} // namespace
} // namespace audiotest
