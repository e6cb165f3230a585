// The calibration reflectivity of a pulse width. Only libdsp-zarn has it:
// of this group the information-only build keeps the radar constant and
// the Intel HEX functions alone.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>

#include "detail/open_state.hpp"
#include "dsp_rom.h"

using zarn::dsp::detail::dspdrv_setup_c;

extern "C" float fDspGetZCal(const dsp_info*, const dsp_cal* set, int16_t index, int16_t kind) noexcept {
    if (set == nullptr) return NAN;
    const int k = index & 3;
    if (kind == 1) return set->Vert.PW[k].fZCal;
    float z = set->Horiz.PW[k].fZCal;
    if (kind == 3 && dspdrv_setup_c.lXmtHorizontalOnly) {
        const auto diff =
            static_cast<int16_t>(dspdrv_setup_c.Horiz.iXmtLossSingle - dspdrv_setup_c.Horiz.iXmtLossHAndV);
        z -= static_cast<float>(diff) / 10.0f;
    }
    return z;
}
