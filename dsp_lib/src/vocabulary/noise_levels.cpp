// Noise power, noise spread and DC levels from a GPARM block.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include "dsp_lib.h"
#include "packed_iq.h"

extern "C" float fqsm7_power_max(const gparm* block) noexcept {
    // Bits 8-11 of word 51 choose the maximum; values other than 1 and 2 fall back to 4.5.
    switch ((block->word[51] >> 8) & 0xF) {
    case 1:
        return 6.0f;
    case 2:
        return 8.0f;
    default:
        return 4.5f;
    }
}

extern "C" double fdsptype_noise_power(int type, int raw, const gparm* block) noexcept {
    const unsigned t = static_cast<std::uint16_t>(type);
    // Outside types 7 to 9 word 5 is in 64ths and raw has no effect: 640 gives 10.0.
    if (t < 7 || t > 9) return block->word[5] / 64.0;
    const double slope = static_cast<std::int16_t>(block->word[31]) / 65536.0;
    // A straight line through the maximum: word 5 at 14336 gives 14336 * 0.25 - 3584 = 0, so the
    // power equals fqsm7_power_max there, and the signed slope moves it from that point.
    double power = fqsm7_power_max(block) + slope * (block->word[5] * 0.25 - 3584.0);
    // The correction is in signed hundredths, so a word of 250 lowers the power by 2.5.
    if (raw == 0) power -= static_cast<float>(static_cast<std::int16_t>(block->word[49]) / 100.0);
    return power;
}

extern "C" double fdsp_noise_power(const dsp_info* info, int raw, const gparm* block) noexcept {
    return fdsptype_noise_power(info->iDspType, raw, block);
}

extern "C" float fDspNoiseStd(const dsp_info* info, int second, const gparm* block) noexcept {
    if (info->iDspType != DSP_TYPE_QSM8 && info->iDspType != DSP_TYPE_QSM9) return 0.0f;
    const unsigned w = block->word[48];
    // The cast makes the byte signed: 0xFF is -1 and yields -0.1.
    const auto tenths = static_cast<std::int8_t>(second != 0 ? (w & 0xFF) : (w >> 8));
    return static_cast<float>(tenths / 10.0);
}

extern "C" float fGetNoiseLevelDC(const gparm* block, int second) noexcept {
    const std::uint16_t w = block->word[second != 0 ? 7 : 6];
    // A bit in word 58 tells how the level is stored: packed floating point, or else a signed
    // fraction in which 16384 means 0.5.
    if ((block->word[58] & 0x200) != 0) return fFloatIQFromPackIQ_(w, PACKIQ_12BIT);
    return static_cast<float>(static_cast<std::int16_t>(w) / 32768.0);
}
