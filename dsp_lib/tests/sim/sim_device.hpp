// The simulated processor behind the SCSI generic and driver devices,
// reached through the library's device operations over a socketpair.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "dsp_seams.hpp"
#include "sim_processor.hpp"

namespace zarn::dsp::sim {

// The processor behind a device: a socketpair whose one end the library
// gets from the device operations (ops()), the other served by a thread.
// Kind Scsi speaks the SCSI generic header interface over a
// sequenced-packet pair; kind Driver moves plain words over a stream pair
// and answers the driver's control requests.
class Device {
public:
    enum class Kind { Scsi, Driver };
    struct Command {                       // one SCSI command as received
        std::vector<unsigned char> header; // the 36 header bytes
        std::vector<unsigned char> block;  // the 6-byte command block
        std::size_t data_bytes = 0;        // data sent with it
    };

    Device(Kind kind, std::string path);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    WordModel& model() { return model_; }
    // The device operations that reach this device at its path (others
    // do not exist); the lock always succeeds.
    static zarn::dsp::DeviceOps ops();

    // SCSI: the identity answered to INQUIRY, and the status index and
    // driver result of every reply.
    void set_identity(const std::string& vendor8, const std::string& product16);
    void set_reply_status(int status_index, int result);
    std::vector<Command> commands() const;
    // Driver: the control requests received, the last timeout value.
    std::vector<unsigned long> controls() const;
    std::uintptr_t last_timeout() const;
    void set_second_flag(bool on);
    // Driver: words the processor sends; status bit 0 while any wait.
    void feed(const std::vector<std::uint16_t>& words);
    // Waits (at most ms) until the thread has taken in that many words.
    bool wait_written(std::size_t words, int ms);

private:
    int control(unsigned long request, std::uintptr_t argument);
    void serve_scsi();
    void serve_driver();
    static int sim_open(const char* path, int flags);
    static int sim_control(int fd, unsigned long request, std::uintptr_t argument);

    Kind kind_;
    std::string path_;
    WordModel model_;
    int library_end_ = -1;
    int own_end_ = -1;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::string vendor_ = "ZARNSIM ";
    std::string product_ = "QSM9            ";
    int status_index_ = 0;
    int result_ = 0;
    bool second_flag_ = false;
    std::vector<Command> commands_;
    std::vector<unsigned long> controls_;
    std::uintptr_t last_timeout_ = 0;
    std::thread thread_;
};

} // namespace zarn::dsp::sim
