// A simulated signal processor for the tests and benchmarks: a word model
// that records every word written and answers reads, and the processor
// host on loopback TCP speaking the base library's socket packets.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarn::dsp::sim {

// Called first in each of the simulator's threads.
void block_sigurg();

// The processor's words: what was written, what it answers. Reads take the
// queued words first, then a walking count (0, 1, 2 ...). Status bit 0:
// queued words wait.
class WordModel {
public:
    // Records the words of one write, then hands them to the responder.
    void write(const std::uint16_t* words, std::size_t n);
    void set_responder(std::function<void(const std::uint16_t*, std::size_t)> responder);
    std::vector<std::uint16_t> read(std::size_t n);
    void queue(const std::vector<std::uint16_t>& words);
    std::uint16_t status() const;
    std::size_t queued() const;
    std::vector<std::uint16_t> written() const;

private:
    mutable std::mutex m_;
    std::vector<std::uint16_t> written_;
    std::deque<std::uint16_t> queue_;
    std::uint16_t walk_ = 0;
    std::function<void(const std::uint16_t*, std::size_t)> responder_;
};

// The processor host. Start it, point the setup at 127.0.0.1 and port();
// it serves one connection at a time until destroyed.
class Host {
public:
    struct Options {
        std::string greeting = "Ack|CanCompress=1,Version=10.1";
        std::string setup_text;        // the SETU reply after "Ack|"
        std::string rcal_text;         // the RCAL reply after "Ack|"
        std::string time_text;         // the TIME reply after "Ack|"
        bool compress = false;         // data replies as "AkC" when the client agreed
        bool probe_after_open = false; // an urgent probe after the OPEN reply
        // Requests (by their first four letters) left unanswered, and
        // replies given instead of the usual one.
        std::vector<std::string> silent;
        std::map<std::string, std::string> replies;
        int short_reads = 0; // bytes missing from every READ reply
    };

    explicit Host(Options options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    int port() const { return port_; }
    WordModel& model() { return model_; }

    // What the host received: every request text (up to its first NUL),
    // and whole payloads by their first four letters (the last one).
    std::vector<std::string> requests() const;
    std::string payload(const std::string& kind) const;
    // Waits (at most ms) until the client closed the connection.
    bool wait_closed(int ms);
    // Waits (at most ms) for the answer to the urgent probe; "" when none.
    std::string wait_probe_answer(int ms);

private:
    void serve();
    void serve_link(int fd);
    void reply_data(int fd, const std::string& bytes);

    Options options_;
    WordModel model_;
    int listener_ = -1;
    std::atomic<int> link_{-1};
    int port_ = 0;
    std::atomic<bool> stop_{false};
    bool client_compresses_ = false;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> requests_;
    std::map<std::string, std::string> payloads_;
    bool closed_ = false;
    std::string probe_answer_;
    std::thread thread_;
};

} // namespace zarn::dsp::sim
