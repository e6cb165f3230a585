// The trigger waveform table of six trigger outputs: entry 0 the index of
// the last sample of one trigger period, entries 1-2048 the output levels
// (bits 0-5) of samples of fdsp_trig_wave_res microseconds, sample 1024 at
// time 0.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include "detail/numbers.hpp"
#include "dsp_tcf.h"

using namespace zarn::dsp::detail;

namespace {

constexpr int kTimeZero = 1024;
constexpr int kLastSample = DSP_TRIG_WAVE_ENTRIES - 1;

// round(us / r) + offset, taken as an unsigned 16-bit value.
unsigned sample_of(float us, float r, int offset) {
    const float steps = us / r; // single precision, as the table has always been made
    return static_cast<std::uint16_t>(round_half_up(steps) + offset);
}

} // namespace

extern "C" void trig_wform_gen(const dsp_info* info, std::int16_t* table, const float starts[6],
                               const float widths[6], int flags, float period) noexcept {
    const float r = fdsp_trig_wave_res(info);
    const auto idle = static_cast<std::int16_t>(flags & 0x3F);
    for (int i = 0; i < DSP_TRIG_WAVE_ENTRIES; ++i) table[i] = idle;
    for (int j = 0; j < 6; ++j) {
        unsigned a = sample_of(starts[j], r, kTimeZero);
        a = a < 2 ? 2 : (a > kLastSample - 1 ? kLastSample - 1 : a);
        unsigned b = sample_of(starts[j] + widths[j], r, kTimeZero);
        b = b < a + 1 ? a + 1 : (b > kLastSample ? kLastSample : b);
        const int bit = 1 << j;
        for (unsigned i = a; i < b; ++i) {
            // the pulse is the idle level inverted
            if ((flags & bit) != 0) {
                table[i] = static_cast<std::int16_t>(table[i] & ~bit);
            } else {
                table[i] = static_cast<std::int16_t>(table[i] | bit);
            }
        }
    }
    unsigned last = sample_of(period, r, kTimeZero - 1);
    if (last > kLastSample - 1) last = kLastSample - 1;
    if ((flags & 0x8000) != 0) last |= 0x8000;
    table[0] = static_cast<std::int16_t>(last);
}
