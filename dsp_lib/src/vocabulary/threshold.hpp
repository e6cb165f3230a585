// Shared pieces of the threshold-control words: the slot words, the test
// names and the order word.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

namespace zarn::dsp::detail {

inline constexpr std::uint16_t kSlotWords[4] = {0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};
inline constexpr const char* kTestNames[6] = {"---", "LOG", "CSR", "SQI", "SIG", "PMI"};
inline constexpr int kLegacyOrder = 0x4321;

constexpr int order_or_legacy(int order) {
    return order == 0 ? kLegacyOrder : order;
}
constexpr int nibble(int order, int slot) {
    return (order >> (4 * slot)) & 0xF;
}

// The word of a slot set (bits 0-3), 32 bits with the upper half set:
// the AND of its slot words; all ones for the empty set.
constexpr std::int32_t product_word(unsigned slots) {
    std::uint32_t w = 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) {
        if ((slots & (1u << k)) != 0) w &= 0xFFFF0000u | kSlotWords[k];
    }
    return static_cast<std::int32_t>(w);
}

} // namespace zarn::dsp::detail
