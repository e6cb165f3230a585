// The audio server as a real process on a real queue: started by a client
// through the launcher, with stand-ins of the speech program (which keeps
// its standard input and makes a WAV of it with espeak-ng), the player
// (which keeps its arguments and decodes the file with sox) and the bell,
// and a loopback listener for remote speech.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "audio_env.hpp"
#include "qor_ipc.h"

namespace audiotest {
namespace {

using zarn::test::exists;
using zarn::test::read_file;
using zarn::test::read_lines;
using zarn::test::write_file;

std::string req(char code, const std::string& argument = "") {
    return std::string(1, code) + argument + std::string(1, '\0');
}

class ServerTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        const std::string d = dir();
        // Holds the stand-in that finds the file "hold" until the test opens
        // the gate, after it has said so through "started".
        const std::string gate = "if [ -e " + d + "hold ]; then rm -f " + d + "hold; echo go > " + d +
                                 "started; read x < " + d + "gate; fi\n";
        standin("festival", "echo \"$@\" >> " + d + "speech.args\ncat > " + d + "said.txt\ncat " + d +
                                "said.txt >> " + d + "speech.log\nprintf '|' >> " + d + "speech.log\n" +
                                AUDIO_ESPEAK_NG " --stdin -w " + sounds() + "said.wav < " + d + "said.txt\n" +
                                gate);
        standin("play", "printf '%s\\n' \"$#\" \"$@\" >> " + d +
                            "play.log\nif " AUDIO_SOX " \"$1\" -n; then echo decoded >> " + d +
                            "play.log; else echo undecodable >> " + d + "play.log; fi\n" + gate);
        standin("qorxbell", "echo \"$@\" >> " + d + "bell.log\n" + gate);
        ASSERT_EQ(::symlink(AUDIO_LAUNCHER, (bin() + "audio").c_str()), 0);
        env_.set("ZARN_FESTIVAL", bin() + "festival").set("ZARN_PLAY", bin() + "play");
        ASSERT_EQ(::mkfifo((d + "started").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((d + "gate").c_str(), 0600), 0);
        started_ = ::open((d + "started").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(started_, 0);
    }
    void TearDown() override {
        ::close(started_);
        AudioTest::TearDown();
    }
    void standin(const std::string& name, const std::string& body) {
        write_file(bin() + name, "#!/bin/sh\n" + body);
        ::chmod((bin() + name).c_str(), 0755);
    }
    std::string out() const { return dir() + "server.out"; }

    // The client starts the server, whose output goes to server.out.
    pid_t start(TestAudio& a) {
        Capture c(out());
        EXPECT_EQ(a.open(), MESSAGE_SUCCESS);
        track(a.server());
        return a.server();
    }
    // The last client leaves: the server ends with 0 and its queue is gone.
    void finish(TestAudio& a, pid_t pid) {
        EXPECT_EQ(a.close(), MESSAGE_SUCCESS);
        EXPECT_EQ(wait_end(pid), 0);
        EXPECT_EQ(queue(), -1);
        const auto ipcs = zarn::test::run_program({AUDIO_IPCS, "-q"});
        char key[16];
        std::snprintf(key, sizeof key, "0x%08x",
                      static_cast<unsigned>(::ftok((dir() + "ZARN_AUDIO").c_str(), 1)));
        EXPECT_EQ(ipcs.out.find(key), std::string::npos) << ipcs.out;
    }
    // The next request makes a stand-in wait at the gate; true once it does.
    void hold() { write_file(dir() + "hold", ""); }
    bool held() {
        for (int round = 0; round < 100; ++round) {
            struct pollfd p {};
            p.fd = started_;
            p.events = POLLIN;
            int rc = 0;
            while ((rc = ::poll(&p, 1, 10000)) < 0 && errno == EINTR) {}
            if (rc <= 0) return false;
            char buf[16];
            if ((p.revents & POLLIN) != 0 && ::read(started_, buf, sizeof buf) > 0) return true;
            // The end of an earlier stand-in's write, seen because it still
            // held the FIFO when it was opened: opened anew, the FIFO waits
            // for the next writer.
            ::close(started_);
            started_ = ::open((dir() + "started").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        return false;
    }
    void release() {
        const int fd = ::open((dir() + "gate").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x\n", 2), 2);
        ::close(fd);
    }
    // A WAV of our own in the sounds folder.
    std::string wav(const std::string& name) {
        const std::string path = sounds() + name;
        const auto r = zarn::test::run_program({AUDIO_ESPEAK_NG, "-w", path, "test"});
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
    // The files the player was given, each followed by what sox made of it.
    std::vector<std::string> played() const { return read_lines(dir() + "play.log"); }

    int started_ = -1;
};

// A loopback listener of the remote speech service.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    // What the next connection carried, read to the NUL (or its end).
    std::string next() {
        struct pollfd p {};
        p.fd = fd_;
        p.events = POLLIN;
        if (::poll(&p, 1, 10000) <= 0) return "<no connection>";
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string got;
        char ch = 0;
        while (::read(c, &ch, 1) == 1) {
            got.push_back(ch);
            if (ch == '\0') break;
        }
        ::close(c);
        return got;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(ServerTest, ClientsStartUseAndEndTheServer) {
    save_settings(1, 1, 1, 1, 1, "said.wav", "m.wav");
    AudioParams p;
    p.setAlarmCont(0);
    p.save();
    TestAudio first, second;
    const pid_t pid = start(first);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(second.open(), MESSAGE_SUCCESS);
    EXPECT_EQ(second.server(), 0) << "the running server is found";

    const std::string hostile = "Storm \"cell\"; rm -rf x; $(touch " + dir() + "pwned) `id` 'a'";
    EXPECT_EQ(first.sayText(hostile.c_str()), MESSAGE_SUCCESS);
    EXPECT_EQ(first.playAlarm(), MESSAGE_SUCCESS); // said.wav, made by the speech stand-in
    const std::string long_text(600, 'y');
    EXPECT_EQ(first.sayText(long_text.c_str()), MESSAGE_SUCCESS);
    send_raw(req(8, "77"));
    Listener peer;
    const std::string remote(250, 'r');
    send_raw(req(4, std::to_string(peer.port()) + " 127.0.0.1"));
    send_raw(req(5, remote));
    EXPECT_EQ(second.close(), MESSAGE_SUCCESS);
    send_raw(req(8, "5")); // served: one client is still there
    finish(first, pid);

    EXPECT_EQ(read_file(dir() + "speech.log"), hostile + "\n|" + long_text.substr(0, 506) + "\n|");
    EXPECT_EQ(read_lines(dir() + "speech.args"), (std::vector<std::string>{"--tts", "--tts"}));
    EXPECT_FALSE(exists(dir() + "pwned"));
    EXPECT_EQ(played(), (std::vector<std::string>{"1", sounds() + "said.wav", "decoded"}));
    EXPECT_EQ(read_lines(dir() + "bell.log"), (std::vector<std::string>{"77", "5"}));
    EXPECT_EQ(peer.next(), remote.substr(0, 199) + std::string(1, '\0'));
}

TEST_F(ServerTest, BacklogDropsRepeatsOfTheLastCodeOnly) {
    struct Case {
        const char* name;
        std::string busy;                // the request the server is busy with
        std::vector<std::string> played; // after it
    };
    const std::string a = wav("a.wav");
    for (const char* n : {"b.wav", "c.wav", "d.wav"}) write_file(sounds() + n, read_file(a));
    const std::string s = sounds();
    const std::vector<Case> cases = {
        {"last code 6", req(6, a), {s + "d.wav"}},
        {"last code 8", req(8, "1"), {s + "b.wav", s + "d.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestAudio client;
        const pid_t pid = start(client);
        hold();
        send_raw(c.busy);
        ASSERT_TRUE(held());
        ::unlink((dir() + "play.log").c_str());
        // A register and an unregister behind the busy server, never
        // dropped (else the unregister would end it), then three sounds.
        send_raw(req(1));
        send_raw(req(2));
        for (const char* n : {"b.wav", "c.wav", "d.wav"}) send_raw(req(6, sounds() + n));
        // Each sound played is held in turn, so that nothing joins the
        // queue behind the three before the server has taken them.
        for (std::size_t i = 0; i < c.played.size(); ++i) {
            hold();
            release();
            ASSERT_TRUE(held()) << "sound " << i;
        }
        release();
        finish(client, pid);
        std::vector<std::string> files;
        const auto log = played();
        for (std::size_t i = 1; i < log.size(); i += 3) files.push_back(log[i]);
        EXPECT_EQ(files, c.played);
    }
}

TEST_F(ServerTest, WordTableRewritesLocalSpeech) {
    write_file(dir() + "sayas.dat", "# words the synthesizer says badly\n\nlonely\nWX weather\n"
                                    "TS \"thunder storm\"\nWX twice\n\"\" empty\n");
    save_settings(1, 1, 0, 0, 0, "a.wav", "m.wav");
    TestAudio client;
    const pid_t pid = start(client);
    std::string words;
    for (int i = 0; i < 100; ++i) words += "ab ";
    // Each text is held in the speech program until the next one waits
    // alone in the queue: repeated speech behind a busy server is dropped.
    hold();
    EXPECT_EQ(client.sayText("WX alert. TS near WXY."), MESSAGE_SUCCESS);
    ASSERT_TRUE(held());
    EXPECT_EQ(client.sayText(words.c_str()), MESSAGE_SUCCESS);
    hold();
    release();
    ASSERT_TRUE(held());
    // A changed table takes effect in the next server only.
    write_file(dir() + "sayas.dat", "alert ALARM\n");
    EXPECT_EQ(client.sayText("WX alert"), MESSAGE_SUCCESS);
    hold();
    release();
    ASSERT_TRUE(held());
    release();
    finish(client, pid);
    EXPECT_EQ(read_file(dir() + "speech.log"),
              "weather alert. thunder storm near WXY. \n|" + words.substr(0, 159) + "\n|weather alert \n|");
    EXPECT_EQ(read_file(out()), "Error in sayas file, line 3\nError in sayas file, line 7\n");
}

TEST_F(ServerTest, SoundPathsReachThePlayerAsGiven) {
    // Each client sends its own ZARN_SOUNDS with the name: the server, here
    // started by a client without ZARN_SOUNDS, plays whatever absolute path
    // arrives, unchanged and without a shell.
    const std::string other = dir() + "other client/";
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    const std::string ok = wav("a.wav");
    const std::string hostile = other + "a b;$(touch pwned) `touch pwned` 'q'.wav";
    write_file(hostile, read_file(ok));
    write_file(dir() + "outside.wav", read_file(ok));
    ASSERT_EQ(::symlink((dir() + "outside.wav").c_str(), (sounds() + "link.wav").c_str()), 0);
    write_file(sounds() + "-n", read_file(ok));
    write_file(dir() + "notes.txt", "no sound\n");
    struct Case {
        const char* what;
        std::string path;
        const char* player; // what sox made of it, or nullptr: refused
    };
    const std::vector<Case> cases = {
        {"the first client's folder", ok, "decoded"},
        {"another client's folder", hostile, "decoded"},
        {"dot-dot inside the path", sounds() + "../outside.wav", "decoded"},
        {"a link", sounds() + "link.wav", "decoded"},
        {"not a sound", dir() + "notes.txt", "undecodable"},
        {"a missing file", sounds() + "missing.wav", "undecodable"},
        {"a relative path", "a.wav", nullptr},
        {"a relative path read as an option", "-n", nullptr},
        {"empty", "", nullptr},
    };
    env_.unset("ZARN_SOUNDS");
    TestAudio client;
    const pid_t pid = start(client);
    // Alarm and message sounds by turns: none repeats the last code.
    for (std::size_t i = 0; i < cases.size(); ++i) send_raw(req(i % 2 == 0 ? 6 : 7, cases[i].path));
    finish(client, pid);

    std::vector<std::string> expected;
    std::string refused;
    for (const Case& c : cases) {
        if (c.player != nullptr) {
            expected.insert(expected.end(), {"1", c.path, c.player});
        } else {
            refused += "Sound file path not absolute, not played: " + c.path + "\n";
        }
    }
    EXPECT_EQ(played(), expected);
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(exists(other + "pwned"));
    EXPECT_EQ(read_file(out()), refused);
}

TEST_F(ServerTest, BrokenRequestsAreDropped) {
    TestAudio client;
    const pid_t pid = start(client);
    // A refused sound still counts as the last request, so each is followed
    // by a bell, which is carried out since its code differs. Between them:
    // messages without their NUL, longer than any client sends, of codes 0
    // and 9, all dropped.
    send_raw(req(6, "a.wav"));
    send_raw(req(8, "loud")); // no number: the volume so far, 0
    send_raw(req(6, "b.wav"));
    send_raw(std::string("\x08") + "9");
    send_raw(req(8, "42"));
    send_raw(req(6, "c.wav"));
    send_raw(std::string("\x08") + std::string(600, '8'));
    send_raw(req(8, "x"));
    send_raw(req(6, "d.wav"));
    send_raw(req(0, "5"));
    send_raw(std::string("\x08") + "7" + std::string(700, '\0'));
    send_raw(req(6, "e.wav"));
    send_raw(req(9, "5"));
    // Remote speech to a name that cannot be resolved.
    send_raw(req(4, "1 no-such-host.invalid"));
    send_raw(req(5, "hello"));
    send_raw(req(8, "43"));
    finish(client, pid);
    EXPECT_FALSE(exists(dir() + "play.log"));
    EXPECT_EQ(read_lines(dir() + "bell.log"), (std::vector<std::string>{"0", "42", "42", "7", "43"}));
    const std::string text = read_file(out());
    std::size_t refusals = 0;
    for (std::size_t at = text.find("not played: "); at != std::string::npos;
         at = text.find("not played: ", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 5u) << text;
    EXPECT_NE(text.find("gethostbyname: "), std::string::npos) << text;
}

TEST_F(ServerTest, CountBelowZeroKeepsTheServerRunning) {
    // Started by hand, so that an unregister comes before any register;
    // without ZARN_BIN, and so without a bell.
    zarn::test::EnvScope scope;
    scope.unset("ZARN_BIN");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(AUDIO_LAUNCHER, AUDIO_LAUNCHER, "zarn_audio", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    track(pid);
    // The queue appears when the server has made it.
    for (int i = 0; i < 1000 && queue() < 0; ++i) ::poll(nullptr, 0, 5);
    ASSERT_GE(queue(), 0);
    // A second server finds the queue and ends at once with 0.
    const auto second = zarn::test::run_program({AUDIO_LAUNCHER, "zarn_audio"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out + second.err, "");
    // So does one that cannot make the queue at all (no key file).
    {
        zarn::test::EnvScope keys;
        keys.set("ZARN_KEYS", dir() + "no-keys/");
        EXPECT_EQ(zarn::test::run_program({AUDIO_LAUNCHER, "zarn_audio"}).status, 0);
    }
    save_settings(1, 1, 0, 0, 0, "a.wav", "m.wav");
    send_raw(req(2)); // -1
    send_raw(req(1)); // 0
    send_raw(req(2)); // -1: found at 0, no end
    send_raw(req(8, "10"));
    send_raw(req(3, "still here"));
    send_raw(req(1));
    send_raw(req(1));
    send_raw(req(2)); // found at 1: the end
    EXPECT_EQ(wait_end(pid), 0);
    EXPECT_EQ(queue(), -1);
    EXPECT_EQ(read_file(dir() + "speech.log"), "still here\n|");
    EXPECT_FALSE(exists(dir() + "bell.log"));
    EXPECT_NE(read_file(out()).find("Environment variable 'ZARN_BIN' not defined"), std::string::npos);
}

} // namespace
} // namespace audiotest
