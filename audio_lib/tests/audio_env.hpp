// What the audio tests share: a sandbox with the key file of the queue
// ZARN_AUDIO, whose queue is removed (and whose server is ended) at the end
// whatever the test did; stand-ins of the outside programs in a temporary
// ZARN_BIN; the queue read and written as a raw peer; output of the test
// process (and of the server it starts) caught in a file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "audio.hpp"
#include "zarn/test/support.hpp"

namespace audiotest {

// Audio with its server and queue in view.
class TestAudio : public Audio {
public:
    pid_t server() const { return server_pid_; }
    int queue() const { return queue_id_; }
};

// Standard output and error of this process go to the file while the
// object lives; a server started meanwhile keeps writing there.
class Capture {
public:
    explicit Capture(const std::string& path);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

private:
    int saved_out_ = -1, saved_err_ = -1;
};

class AudioTest : public zarn::test::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir() const { return box_.dir() + "/"; }
    std::string bin() const { return dir() + "bin/"; }
    std::string sounds() const { return dir() + "sounds/"; }
    // The id of the queue ZARN_AUDIO, -1 when there is none.
    int queue() const;
    // Creates the queue as a server would.
    int create_queue() const;
    // Every message waiting, taken off the queue.
    std::vector<std::string> drain() const;
    // Sends the bytes as one message (no NUL added).
    void send_raw(const std::string& bytes) const;
    // A server to end at the end of the test.
    void track(pid_t pid) { servers_.push_back(pid); }
    // Waits (at most 10 s) for the server's end: its status, -1 on timeout.
    int wait_end(pid_t pid);
    // The settings file written from the values given.
    void save_settings(unsigned say, unsigned local, unsigned short card, unsigned char alarm_bell,
                       unsigned char msg_bell, const char* alarm, const char* msg);

    zarn::test::EnvScope env_;

private:
    std::vector<pid_t> servers_;
};

} // namespace audiotest
