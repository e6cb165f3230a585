// The response to the processor's internal-parameter challenge. One
// definition, used by the library and by the simulated processor; neither
// logs the challenge or the response.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

namespace zarn::dsp::detail {

struct ChallengeResponse {
    std::uint32_t first;
    std::uint32_t second;
};

ChallengeResponse challenge_response(std::uint32_t first, std::uint32_t second) noexcept;

} // namespace zarn::dsp::detail
