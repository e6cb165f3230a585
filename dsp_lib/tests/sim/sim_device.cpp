// The simulated processor behind the SCSI generic and driver devices.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "sim_device.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::dsp::sim {

namespace {

// Stands in for a processor device by giving the library one end of a socketpair and serving the
// other from a thread. The static open and control operations carry no object, so they find the
// device through this pointer, which the latest constructed Device owns. In SCSI mode each packet
// is one command and gets one reply packet; in driver mode the thread only takes words in, and
// control() answers the requests. Both modes pass received words to the word model, while m_
// guards the settings and logs that the test's thread shares with the server thread.
Device* active_device = nullptr;

// Least significant byte first: 260 is stored as 04 01 00 00.
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

} // namespace

// Device ------------------------------------------------------------------

Device::Device(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {
    int ends[2];
    // A sequenced-packet pair keeps packet boundaries, so one recv() in serve_scsi() yields one
    // whole command.
    const int type = kind == Kind::Scsi ? SOCK_SEQPACKET : SOCK_STREAM;
    if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("no socketpair");
    library_end_ = ends[0];
    own_end_ = ends[1];
    active_device = this;
    thread_ = std::thread([this] { kind_ == Kind::Scsi ? serve_scsi() : serve_driver(); });
}

// The shutdown makes the thread's recv() return 0, which ends its loop and lets join() finish. Its
// descriptor is closed only after that, while no thread can still be using it.
Device::~Device() {
    ::shutdown(own_end_, SHUT_RDWR);
    thread_.join();
    ::close(own_end_);
    if (library_end_ >= 0) ::close(library_end_);
    // A device built later may have taken the pointer over, and must keep it.
    if (active_device == this) active_device = nullptr;
}

int Device::sim_open(const char* path, int) {
    if (active_device == nullptr || active_device->path_ != path) {
        errno = ENOENT;
        return -1;
    }
    // The library gets a duplicate, so it can close its handle and open the device again while the
    // pair stays alive.
    return ::dup(active_device->library_end_);
}

int Device::sim_control(int, unsigned long request, std::uintptr_t argument) {
    if (active_device == nullptr) {
        errno = ENOTTY;
        return -1;
    }
    return active_device->control(request, argument);
}

zarn::dsp::DeviceOps Device::ops() {
    // The operations not replaced below stay the system's, since the handle is a real socket
    // descriptor.
    zarn::dsp::DeviceOps ops = zarn::dsp::system_device_ops();
    ops.open = sim_open;
    ops.control = sim_control;
    ops.lock = [](int) { return 0; };
    return ops;
}

int Device::control(unsigned long request, std::uintptr_t argument) {
    std::lock_guard<std::mutex> l(m_);
    controls_.push_back(request);
    if (request == 0x5203) {
        last_timeout_ = argument;
    } else if (request == 0x2201) {
        // Here the argument points to the timeout, while 0x5203 passes the value itself.
        last_timeout_ = static_cast<std::uintptr_t>(*reinterpret_cast<const int*>(argument));
    } else if (request == 0x80485200) {
        unsigned char* block = reinterpret_cast<unsigned char*>(argument);
        std::memset(block, 0, 72);
        int waiting = 0;
        ::ioctl(library_end_, FIONREAD, &waiting);
        // Any bytes from feed() that the library has not yet read set this word to 1.
        put32(block + 44, waiting > 0 ? 1 : 0);
        put32(block + 12, second_flag_ ? 7 : 0);
    }
    return 0;
}

void Device::set_identity(const std::string& vendor8, const std::string& product16) {
    std::lock_guard<std::mutex> l(m_);
    vendor_ = vendor8;
    product_ = product16;
}

void Device::set_reply_status(int status_index, int result) {
    std::lock_guard<std::mutex> l(m_);
    status_index_ = status_index;
    result_ = result;
}

void Device::feed(const std::vector<std::uint16_t>& words) {
    ::send(own_end_, words.data(), 2 * words.size(), MSG_NOSIGNAL);
}

void Device::set_second_flag(bool on) {
    std::lock_guard<std::mutex> l(m_);
    second_flag_ = on;
}

std::vector<Device::Command> Device::commands() const {
    std::lock_guard<std::mutex> l(m_);
    return commands_;
}

std::vector<unsigned long> Device::controls() const {
    std::lock_guard<std::mutex> l(m_);
    return controls_;
}

std::uintptr_t Device::last_timeout() const {
    std::lock_guard<std::mutex> l(m_);
    return last_timeout_;
}

// Counts all words since construction, not since the last call; false means the time ran out.
bool Device::wait_written(std::size_t words, int ms) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return model_.written().size() >= words; });
}

void Device::serve_scsi() {
    block_sigurg();
    std::vector<unsigned char> in(65536 + 42);
    for (;;) {
        const ssize_t r = ::recv(own_end_, in.data(), in.size(), 0);
        if (r <= 0) return;
        // Anything shorter than the 36-byte header and 6-byte command block is dropped without a
        // reply.
        if (r < 42) continue;
        Command c;
        c.header.assign(in.begin(), in.begin() + 36);
        c.block.assign(in.begin() + 36, in.begin() + 42);
        c.data_bytes = static_cast<std::size_t>(r) - 42;
        const std::size_t reply_length = get32(&in[4]);
        // The requested length includes the header, so reading 64 data bytes asks for 100. The
        // reply never gets shorter than the header filled in below.
        std::vector<unsigned char> out(reply_length < 36 ? 36 : reply_length, 0);
        const std::size_t count = (static_cast<std::size_t>(c.block[3]) << 8) | c.block[4];
        int status = 0;
        int result = 0;
        {
            // Held while the model is written, so a responder run from there must not call Device
            // methods that take m_, or the thread would lock itself out.
            std::lock_guard<std::mutex> l(m_);
            status = status_index_;
            result = result_;
            commands_.push_back(c);
            // The command takes effect whatever reply status is set, so words sent with a failing
            // status are still recorded.
            const unsigned char op = c.block[0];
            if (op == 0x12 && out.size() >= 36 + 36) {
                std::memcpy(&out[36 + 8], vendor_.data(), vendor_.size() < 8 ? vendor_.size() : 8);
                std::memcpy(&out[36 + 16], product_.data(), product_.size() < 16 ? product_.size() : 16);
            } else if (op == 0x08 && out.size() >= 36 + count) {
                const auto words = model_.read(count / 2);
                std::memcpy(&out[36], words.data(), 2 * words.size());
            } else if (op == 0x0a) {
                // The data starts after the 42 bytes of header and command block.
                std::vector<std::uint16_t> words(c.data_bytes / 2);
                std::memcpy(words.data(), &in[42], 2 * words.size());
                model_.write(words.data(), words.size());
            } else if (op == 0x1a && out.size() >= 36 + 10) {
                out[36] = static_cast<unsigned char>(model_.status());
            }
        }
        cv_.notify_all();
        put32(&out[0], static_cast<std::uint32_t>(r));
        put32(&out[4], static_cast<std::uint32_t>(reply_length));
        put32(&out[12], static_cast<std::uint32_t>(result));
        out[20] = static_cast<unsigned char>(status);
        if (::send(own_end_, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
    }
}

void Device::serve_driver() {
    block_sigurg();
    std::vector<std::uint16_t> in(4096);
    for (;;) {
        const ssize_t r = ::recv(own_end_, in.data(), 2 * in.size(), 0);
        if (r <= 0) return;
        {
            std::lock_guard<std::mutex> l(m_);
            model_.write(in.data(), static_cast<std::size_t>(r) / 2);
        }
        cv_.notify_all();
    }
}

} // namespace zarn::dsp::sim
