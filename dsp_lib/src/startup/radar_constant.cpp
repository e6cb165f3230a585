// The radar constant of a pulse width (both builds).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>

#include "detail/open_state.hpp"
#include "dsp_rom.h"

using zarn::dsp::detail::dspdrv_setup_c;

// Computes the radar constant of one pulse width from the setup alone and returns it as a linear
// value, not in decibels. Without polarization the horizontal power and single loss apply,
// whatever the caller asks for.
extern "C" float fDspRadarConstant(const dsp_info*, int16_t index, uint8_t horizontal) noexcept {
    const dsp_manual_setup& s = dspdrv_setup_c;
    // Wraps the index into the four widths: 5 reads entry 1.
    const int k = index & 3;
    const float lambda = static_cast<float>(s.iwavelength) / 100.0f;
    const float tau = static_cast<float>(s.ipwidths[k]) / 100.0f;
    const float theta_h = static_cast<float>(s.ihorizwidth) / 100.0f;
    const float theta_v = static_cast<float>(s.ivertwidth) / 100.0f;
    // The gain is in tenths of a decibel: 450 means 45 dB, a factor of about 31623.
    const float gain = static_cast<float>(std::pow(10.0, s.iantgain / 100.0));
    float power = static_cast<float>(s.itpower[k]) / 1000.0f;
    int loss = s.Horiz.iXmtLossSingle;
    if (s.lPolarAvailable) {
        if (horizontal) {
            loss = s.lXmtHorizontalOnly ? s.Horiz.iXmtLossSingle : s.Horiz.iXmtLossHAndV;
        } else {
            power = static_cast<float>(s.itpower_v[k]) / 1000.0f;
            loss = s.lXmtVerticalOnly ? s.Vert.iXmtLossSingle : s.Vert.iXmtLossHAndV;
        }
    }
    const float below = tau * power * theta_h * theta_v * gain * gain;
    const double r = lambda * lambda * 2.69e16 * std::pow(10.0, loss / 100.0) / below;
    // The filter loss is in hundredths of a decibel, so it is added on the decibel scale.
    const double db = s.idigital_filter_loss_calib[k] / 100.0 + 10.0 * std::log10(r);
    return static_cast<float>(std::pow(10.0, db / 10.0));
}
