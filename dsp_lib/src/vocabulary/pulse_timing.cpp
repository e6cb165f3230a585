// Pulse widths, trigger periods and PRFs, range-mask resolution and the
// range left for noise sampling. The trigger input counts in 1/6 us.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdlib>

#include "detail/numbers.hpp"
#include "dsp_lib.h"

using namespace zarn::dsp::detail;

namespace {

constexpr float kTrigInRes = 1.0f / 6.0f;
constexpr float kTrigOutRes = 5.0f / 6.0f;
constexpr float kTrigWaveResQsm7 = 0.13898541f;

// An equal distance keeps the lower index, because a later width must be strictly nearer: with
// widths 50 and 100, a request of 75 gives index 0.
int nearest_width(const dsp_info* info, std::int16_t w) {
    const int count = iDspPwCount(info);
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < count; ++i) {
        const long d = std::labs(static_cast<long>(w) - info->iPwidths[i]);
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

} // namespace

// Held to 1-4, so that count - 1 stays a valid index even when the setup says zero or less.
extern "C" int iDspPwCount(const dsp_info* info) noexcept {
    const int n = info->iPwCount > 4 ? 4 : info->iPwCount;
    return n < 1 ? 1 : n;
}

extern "C" int iDspPwIndexFromfPwidth(const dsp_info* info, float width) noexcept {
    return nearest_width(info, static_cast<std::int16_t>(round_half_up(width * 100.0)));
}

extern "C" int iDspPwIndexFromPwidth(const dsp_info* info, int hundredths) noexcept {
    return nearest_width(info, static_cast<std::int16_t>(hundredths));
}

extern "C" float fDspPwidthFromIndex(const dsp_info* info, int index) noexcept {
    const int count = iDspPwCount(info);
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;
    return static_cast<float>(info->iPwidths[index] / 100.0);
}

extern "C" float fdsp_trig_in_res(void) noexcept {
    return kTrigInRes;
}
extern "C" float fdsp_trig_out_res(void) noexcept {
    return kTrigOutRes;
}

// Two clock periods in microseconds: a clock of 40000000 gives 1000000 / 20000000 = 0.05.
extern "C" float fdsp_trig_wave_res(const dsp_info* info) noexcept {
    if (info->iDspType != DSP_TYPE_QSM6 && info->iDspType != DSP_TYPE_QSM6_2) return kTrigWaveResQsm7;
    if (info->iAqClock == 0) return 1.0f;
    return static_cast<float>(1000000.0 / (info->iAqClock * 0.5));
}

// The same formula turns a rate into a period and back: 1000 gives 6000 and 6000 gives 1000. The
// argument is cut to 16 bits first, so 65536 counts as 0 and returns -1; rates of 91 and below end
// at 65535.
extern "C" int idsp_prt(const dsp_info*, int period) noexcept {
    const unsigned p = static_cast<std::uint16_t>(period);
    if (p == 0) return -1;
    return clamp_to<int>(round_half_up(1000000.0 / (p * static_cast<double>(kTrigInRes))), 1, 65535);
}

extern "C" int iDspPrtInFromPrf(const dsp_info*, float prf) noexcept {
    const float t = prf * kTrigInRes;
    // Written as a negated comparison so that a NaN is refused too.
    if (!(t > 0.0f)) return -1;
    return clamp_to<int>(round_half_up(1000000.0 / t), 1, 65535);
}

extern "C" float fDspPrfFromPrtIn(const dsp_info*, int period) noexcept {
    const unsigned p = static_cast<std::uint16_t>(period);
    if (p == 0) return 65535.0f;
    const float prf = 1000000.0f / (static_cast<float>(p) * kTrigInRes);
    return prf < 1.0f ? 1.0f : (prf > 65535.0f ? 65535.0f : prf);
}

// A negative index turns into a large unsigned one and falls back to entry 0. The result is above
// zero even for an unset spacing, which range_mask_check relies on when it divides by it.
extern "C" float fdsp_mask_res(const dsp_info* info, int pw) noexcept {
    const unsigned k = static_cast<unsigned>(pw) >= 4 ? 0 : static_cast<unsigned>(pw);
    const int spacing = info->iMaskSpacing[k];
    return spacing > 0 ? static_cast<float>(spacing * 1e-5) : 1.0f;
}

// At 1000 Hz the unambiguous range is about 149.9 km, which leaves 107.9 on the later types and
// 55.9 on QSM6. The caps equal their limits less the same 10, so the result does not jump there.
extern "C" float fdsp_noise_range(const dsp_info* info, float prf) noexcept {
    if (!(prf > 0.0f)) return 0.0f;
    const float unambiguous = 149896.25f / prf;
    float d;
    if (info->iDspType == DSP_TYPE_QSM6 || info->iDspType == DSP_TYPE_QSM6_2) {
        d = unambiguous - 84.0f;
        if (d > 992.0f) return 982.0f;
    } else {
        d = unambiguous - 32.0f;
        if (d > 650.0f) return 640.0f;
    }
    const float r = d - 10.0f;
    return r < 0.0f ? 0.0f : r;
}
