// A bit-serial hash of the 64 challenge bits from a fixed starting state:
// each bit, lowest first, shifts the state left through a feedback
// polynomial; the first response is the state after the 64 bits, the
// second the state after the same bits again, highest first.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "commands/challenge.hpp"

namespace zarn::dsp::detail {

namespace {

constexpr std::uint32_t kStart = 0x5A17C3E9u;
constexpr std::uint32_t kFeedback = 0x04C11DB7u;

std::uint32_t step(std::uint32_t state, unsigned bit) noexcept {
    const unsigned top = state >> 31;
    state <<= 1;
    return (top ^ bit) != 0 ? state ^ kFeedback : state;
}

} // namespace

ChallengeResponse challenge_response(std::uint32_t first, std::uint32_t second) noexcept {
    const std::uint64_t bits = (static_cast<std::uint64_t>(second) << 32) | first;
    std::uint32_t state = kStart;
    for (int i = 0; i < 64; ++i) state = step(state, static_cast<unsigned>((bits >> i) & 1u));
    const std::uint32_t a = state;
    for (int i = 63; i >= 0; --i) state = step(state, static_cast<unsigned>((bits >> i) & 1u));
    return {a, state};
}

} // namespace zarn::dsp::detail
