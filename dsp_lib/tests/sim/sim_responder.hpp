// The simulated processor's answers to commands: GPARM images by type and
// version, the read-back blocks, the walk (straight or byte-swapped) and
// the internal-parameter challenge, checked against the library's
// response.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim_processor.hpp"

namespace zarn::dsp::sim {

class Processor {
public:
    // Answers the commands written to the model from now on.
    explicit Processor(WordModel& model);
    ~Processor();
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // GPARM words 0 and 51 carry the version.
    void set_version(int major, int minor);
    void set_gparm_word(int index, std::uint16_t value);
    std::array<std::uint16_t, 64> gparm() const;
    // The words of a read-back block (cut or zero-filled to the count asked).
    void set_block(int block, std::vector<std::uint16_t> words);
    // A processor whose words arrive byte-swapped answers only the swapped walk.
    void set_swapped(bool swapped);
    // The I/O line pattern (0x0003 and 16 words) is answered with the
    // words, these bits flipped.
    void set_flipped_lines(std::uint16_t bits);
    // The word answered to the end of a ROM load (0x909f), -1 for none.
    void set_rom_answer(int word);
    // The challenge sent, and whether the last answer to it was right.
    static constexpr std::uint32_t kChallenge[2] = {0x13579BDFu, 0x2468ACE0u};
    bool challenge_answered() const { return answered_; }
    int challenges() const { return challenges_; }

private:
    void respond(const std::uint16_t* w, std::size_t n);

    WordModel& model_;
    mutable std::mutex m_;
    std::array<std::uint16_t, 64> gparm_{};
    std::map<int, std::vector<std::uint16_t>> blocks_;
    bool swapped_ = false;
    bool expecting_answer_ = false;
    bool expecting_pattern_ = false;
    std::uint16_t flipped_ = 0;
    int rom_answer_ = -1;
    std::atomic<bool> answered_{false};
    std::atomic<int> challenges_{0};
};

} // namespace zarn::dsp::sim
