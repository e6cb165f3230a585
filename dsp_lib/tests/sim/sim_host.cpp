// The simulated processor's word model and its host on loopback TCP.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "sim_processor.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include "qor_sockets.h"

namespace zarn::dsp::sim {

// The simulator's threads leave the urgent-data signal to the process's
// other threads, as the processor host is another process.
void block_sigurg() {
    // The mask belongs to the calling thread alone, so each server thread calls this before its
    // first blocking call.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGURG);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

std::string words_bytes(const std::vector<std::uint16_t>& w) {
    return std::string(reinterpret_cast<const char*>(w.data()), 2 * w.size());
}

// Skips the given number of bars and reads the number there: field 1 of "READ|64|" is 64. A
// missing field gives 0.
int number_after(const std::string& text, std::size_t field) {
    std::size_t p = 0;
    for (std::size_t i = 0; i < field && p != std::string::npos; ++i) {
        p = text.find('|', p);
        if (p != std::string::npos) ++p;
    }
    return p == std::string::npos ? 0 : std::atoi(text.c_str() + p);
}

} // namespace

// WordModel ---------------------------------------------------------------

void WordModel::write(const std::uint16_t* words, std::size_t n) {
    std::function<void(const std::uint16_t*, std::size_t)> responder;
    {
        std::lock_guard<std::mutex> l(m_);
        written_.insert(written_.end(), words, words + n);
        // Copied under the lock but called after its release, so a responder can call queue() on
        // this same model without deadlock.
        responder = responder_;
    }
    if (responder) responder(words, n);
}

void WordModel::set_responder(std::function<void(const std::uint16_t*, std::size_t)> responder) {
    std::lock_guard<std::mutex> l(m_);
    responder_ = std::move(responder);
}

// Returns exactly n words: queued ones first, then the running count for the rest. With two words
// queued, a read of four gives those two and the next two counts.
std::vector<std::uint16_t> WordModel::read(std::size_t n) {
    std::lock_guard<std::mutex> l(m_);
    std::vector<std::uint16_t> out;
    out.reserve(n);
    while (out.size() < n && !queue_.empty()) {
        out.push_back(queue_.front());
        queue_.pop_front();
    }
    while (out.size() < n) out.push_back(walk_++);
    return out;
}

void WordModel::queue(const std::vector<std::uint16_t>& words) {
    std::lock_guard<std::mutex> l(m_);
    queue_.insert(queue_.end(), words.begin(), words.end());
}

std::uint16_t WordModel::status() const {
    std::lock_guard<std::mutex> l(m_);
    // Only queued words count as waiting, although read() would also deliver without them.
    return queue_.empty() ? 0 : 1;
}

std::size_t WordModel::queued() const {
    std::lock_guard<std::mutex> l(m_);
    return queue_.size();
}

std::vector<std::uint16_t> WordModel::written() const {
    std::lock_guard<std::mutex> l(m_);
    return written_;
}

// Host --------------------------------------------------------------------

Host::Host(Options options) : options_(std::move(options)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, and getsockname() reads it back for port_.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("simulated host: no loopback port");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// stop_ is set before the shutdowns so that serve() leaves its loop when they wake it. Shutting
// the listener down ends the poll(), and shutting the link down ends a read from the client;
// join() would wait for ever without them.
Host::~Host() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    const int link = link_.load();
    if (link >= 0) ::shutdown(link, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

std::vector<std::string> Host::requests() const {
    std::lock_guard<std::mutex> l(m_);
    return requests_;
}

std::string Host::payload(const std::string& kind) const {
    std::lock_guard<std::mutex> l(m_);
    const auto it = payloads_.find(kind);
    return it == payloads_.end() ? std::string() : it->second;
}

bool Host::wait_closed(int ms) {
    std::unique_lock<std::mutex> l(m_);
    // serve_link() sets closed_ when a client's link ends.
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return closed_; });
}

std::string Host::wait_probe_answer(int ms) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return !probe_answer_.empty(); });
    // Empty when no answer came in time.
    return probe_answer_;
}

void Host::serve() {
    block_sigurg();
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
        if (stop_) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Interrupted, or the connection was gone again before it could be accepted: wait for
            // the next one.
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Published before stop_ is tested, while the destructor sets stop_ before it reads link_.
        // A client that connects during shutdown is thus either shut down there or not served
        // here.
        link_ = fd;
        if (!stop_) serve_link(fd);
        link_ = -1;
        ::close(fd);
    }
}

void Host::reply_data(int fd, const std::string& bytes) {
    // Compression needs both the option and a client whose INFO request offered it.
    if (options_.compress && client_compresses_) {
        // n goes in as the worst-case room and comes back as the packed size, to which the string
        // is then cut. The tag "AkC|" in place of "Ack|" marks the packed form.
        uLongf n = compressBound(bytes.size());
        std::string packed(n + 4, '\0');
        std::memcpy(packed.data(), "AkC|", 4);
        ::compress(reinterpret_cast<Bytef*>(packed.data() + 4), &n,
                   reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
        packed.resize(n + 4);
        WriteSocketData1(fd, packed.data(), static_cast<int>(packed.size()), 0);
    } else {
        WriteSocketData2(fd, "Ack|", 4, bytes.data(), static_cast<int>(bytes.size()), 0);
    }
}

void Host::serve_link(int fd) {
    WriteSocketString(fd, options_.greeting.c_str(), 0);
    for (;;) {
        int length = 0;
        std::uint8_t timed_out = 0;
        char* p = static_cast<char*>(ReadSocketPacketTcp(fd, &length, 0, 0, &timed_out));
        if (p == nullptr) break;
        // Copied by length because WRIT data can contain zero bytes. text stops at the first of
        // them, so requests_ keeps only the readable start while payloads_ keeps the whole packet.
        const std::string whole(p, static_cast<std::size_t>(length));
        std::free(p);
        const std::string text(whole.c_str());
        const std::string kind = whole.substr(0, 4);
        {
            std::lock_guard<std::mutex> l(m_);
            requests_.push_back(text);
            payloads_[kind] = whole;
        }
        bool silent = false;
        // Silent kinds are recorded but get no answer, even if replies has an entry for them.
        for (const auto& s : options_.silent) silent = silent || s == kind;
        if (silent) continue;
        const auto given = options_.replies.find(kind);
        if (given != options_.replies.end()) {
            // A given reply is sent as it stands and skips all handling below: a WRIT then never
            // reaches the model, and an OPEN starts no probe.
            WriteSocketData1(fd, given->second.data(), static_cast<int>(given->second.size()), 0);
            continue;
        }
        if (kind == "INFO") {
            client_compresses_ = text.find("WillCompress=1") != std::string::npos;
            WriteSocketString(fd, "Ack", 0);
        } else if (kind == "SETU") {
            WriteSocketString(fd, ("Ack|" + options_.setup_text).c_str(), 0);
        } else if (kind == "RCAL") {
            WriteSocketString(fd, ("Ack|" + options_.rcal_text).c_str(), 0);
        } else if (kind == "TIME") {
            WriteSocketString(fd, ("Ack|" + options_.time_text).c_str(), 0);
        } else if (kind == "READ") {
            const int bytes = number_after(text, 1);
            // With short_reads = 4, a request for 64 bytes takes 32 words from the model but sends
            // 60 bytes; the last two words are lost to later reads.
            const int sent = bytes - options_.short_reads > 0 ? bytes - options_.short_reads : 0;
            reply_data(fd, words_bytes(model_.read(static_cast<std::size_t>(bytes / 2))).substr(0, sent));
        } else if (kind == "RDAV") {
            const std::size_t most = static_cast<std::size_t>(number_after(text, 1) / 2);
            // Limited to the queued words, so the running count never shows up here. Five words
            // queued and a request for 6 bytes give three words; an empty queue gives the tag
            // alone.
            const std::size_t n = model_.queued() < most ? model_.queued() : most;
            reply_data(fd, words_bytes(model_.read(n)));
        } else if (kind == "STAT") {
            WriteSocketString(fd, ("Ack|" + std::to_string(model_.status())).c_str(), 0);
        } else if (kind == "WRIT") {
            // "WRIT|" takes five bytes, so a packet of 25 bytes carries ten words. They are copied
            // out because data at offset 5 is not aligned for 16-bit access.
            const std::size_t n = (whole.size() - 5) / 2;
            std::vector<std::uint16_t> words(n);
            std::memcpy(words.data(), whole.data() + 5, 2 * n);
            model_.write(words.data(), n);
            WriteSocketString(fd, "Ack", 0);
        } else {
            WriteSocketString(fd, "Ack", 0); // OPEN, WCAL, RKFF
        }
        // After the Ack, one urgent byte goes out and the client has up to five seconds to send
        // one back for wait_probe_answer(). No other request is served meanwhile.
        if (kind == "OPEN" && options_.probe_after_open) {
            ::send(fd, "P", 1, MSG_OOB | MSG_NOSIGNAL);
            pollfd pri{fd, POLLPRI, 0};
            char answer = 0;
            if (::poll(&pri, 1, 5000) == 1 && ::recv(fd, &answer, 1, MSG_OOB) == 1) {
                std::lock_guard<std::mutex> l(m_);
                probe_answer_ = std::string(1, answer);
                cv_.notify_all();
            }
        }
    }
    std::lock_guard<std::mutex> l(m_);
    closed_ = true;
    cv_.notify_all();
}

} // namespace zarn::dsp::sim
