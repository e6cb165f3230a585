// The simulated processor's answers to commands.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "sim_responder.hpp"

#include "commands/challenge.hpp"

namespace zarn::dsp::sim {

// Makes respond() the model's responder, so the words of a write arrive there and the reply goes
// into the model's queue for later reads. The lambda holds this, so the model must outlive the
// object, whose destructor takes the responder away.
Processor::Processor(WordModel& model) : model_(model) {
    model_.set_responder([this](const std::uint16_t* w, std::size_t n) { respond(w, n); });
}

Processor::~Processor() {
    model_.set_responder(nullptr);
}

// Version 30.0 makes word 0 0xE200: 14 in the top four bits and 1 at bit 9, read back as 14 + 16.
// Word 0 is replaced whole, while word 51 keeps its bits outside 4-7.
void Processor::set_version(int major, int minor) {
    std::lock_guard<std::mutex> l(m_);
    // major = ((w0 >> 5) & 0x70) + (w0 >> 12); minor in bits 4-7 of w51
    gparm_[0] = static_cast<std::uint16_t>(((major % 16) << 12) | ((major / 16) << 9));
    gparm_[51] = static_cast<std::uint16_t>((gparm_[51] & ~0xF0u) | ((minor & 0xF) << 4));
}

void Processor::set_gparm_word(int index, std::uint16_t value) {
    std::lock_guard<std::mutex> l(m_);
    gparm_[static_cast<std::size_t>(index)] = value;
}

std::array<std::uint16_t, 64> Processor::gparm() const {
    std::lock_guard<std::mutex> l(m_);
    return gparm_;
}

void Processor::set_block(int block, std::vector<std::uint16_t> words) {
    std::lock_guard<std::mutex> l(m_);
    blocks_[block] = std::move(words);
}

void Processor::set_swapped(bool swapped) {
    std::lock_guard<std::mutex> l(m_);
    swapped_ = swapped;
}

void Processor::set_flipped_lines(std::uint16_t bits) {
    std::lock_guard<std::mutex> l(m_);
    flipped_ = bits;
}

void Processor::set_rom_answer(int word) {
    std::lock_guard<std::mutex> l(m_);
    rom_answer_ = word;
}

void Processor::respond(const std::uint16_t* w, std::size_t n) {
    std::vector<std::uint16_t> reply;
    {
        std::lock_guard<std::mutex> l(m_);
        // Tested before the commands, because these 16 words are data.
        if (expecting_pattern_ && n == 16) {
            expecting_pattern_ = false;
            for (std::size_t i = 0; i < n; ++i) reply.push_back(static_cast<std::uint16_t>(w[i] ^ flipped_));
            model_.queue(reply);
            return;
        }
        // Set anew by other writes, so the pattern must directly follow 0x0003. The challenge
        // below waits longer, until a write of eight words comes.
        expecting_pattern_ = n == 1 && w[0] == 0x0003;
        if (expecting_answer_ && n == 8) {
            expecting_answer_ = false;
            const auto r = zarn::dsp::detail::challenge_response(kChallenge[0], kChallenge[1]);
            // Both 32-bit halves arrive low word first, followed by the fixed words 1, 0, 0, 0.
            answered_ = w[0] == static_cast<std::uint16_t>(r.first) && w[1] == (r.first >> 16) &&
                        w[2] == static_cast<std::uint16_t>(r.second) && w[3] == (r.second >> 16) &&
                        w[4] == 1 && w[5] == 0 && w[6] == 0 && w[7] == 0;
            return;
        }
        if (n == 1 && w[0] == 0x909f && rom_answer_ >= 0) {
            reply = {static_cast<std::uint16_t>(rom_answer_)};
        } else if (n == 1 && (w[0] == 0x0009 || w[0] == 0x0029)) {
            reply.assign(gparm_.begin(), gparm_.end());
        } else if (n == 1 && w[0] == 0x0FFF) {
            ++challenges_;
            expecting_answer_ = true;
            reply = {
                static_cast<std::uint16_t>(kChallenge[0]), static_cast<std::uint16_t>(kChallenge[0] >> 16),
                static_cast<std::uint16_t>(kChallenge[1]), static_cast<std::uint16_t>(kChallenge[1] >> 16)};
        } else if (n == 1 && w[0] == (swapped_ ? 0x0400 : 0x0004)) {
            // Swapped, 1 goes out as 0x0100 and 16 as 0x1000.
            for (std::uint16_t i = 1; i <= 16; ++i)
                reply.push_back(swapped_ ? static_cast<std::uint16_t>((i << 8) | (i >> 8)) : i);
        } else if (n == 2 && (w[0] & 0xFF) == 0x16) {
            // The block number is in the high byte: 0x0a16 with 4 asks for four words of block 10.
            const auto it = blocks_.find(w[0] >> 8);
            reply = it != blocks_.end() ? it->second : std::vector<std::uint16_t>();
            reply.resize(w[1], 0);
        }
    }
    // Unknown commands leave the reply empty and queue nothing.
    if (!reply.empty()) model_.queue(reply);
}

} // namespace zarn::dsp::sim
