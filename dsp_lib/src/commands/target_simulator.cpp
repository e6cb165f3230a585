// The processor's physical target simulator.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>

#include "config_lib.h"
#include "dsp_io.h"
#include "dsp_operating.h"
#include "dsp_readers.h"

// Decides whether a processor has the simulator and sends the commands that switch and define its
// targets. Both writers ask lDspHasTargSim first and return success without sending if it says no,
// which also covers a null info and a failed GPARM read. The version, 4.0 or later, can be
// compared only after dspr_pram_internal has filled gparm_c.
extern "C" int lDspHasTargSim(dsp_info* info) noexcept {
    if (info == nullptr || (info->iDspType != DSP_TYPE_QSM8 && info->iDspType != DSP_TYPE_QSM9)) return 0;
    return dspr_pram_internal(info) == MESSAGE_SUCCESS && dsp_cmp_version(&gparm_c, 4, 0) >= 0;
}

extern "C" message_code dspw_targSimEnable(dsp_info* info, uint8_t on) noexcept {
    if (!lDspHasTargSim(info)) return MESSAGE_SUCCESS;
    icmd_c[0] = on ? 0x11BF : 0x01BF;
    return dsp_write(info, icmd_c, 1);
}

extern "C" message_code dspw_targSimDefine(dsp_info* info, int k, const dspPhysTargSim* target) noexcept {
    if (target == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "dspw_targSimDefine()");
    if (!lDspHasTargSim(info)) return MESSAGE_SUCCESS;
    icmd_c[0] = 0x21BF;
    // k wraps to 0 to 3, and flag bits 0 and 1 move to 0x80 and 0x40: k = 5 with iFlags = 1 gives
    // 0x81.
    icmd_c[1] = static_cast<uint16_t>((k & 3) | ((target->iFlags & 1) ? 0x80 : 0) |
                                      ((target->iFlags & 2) ? 0x40 : 0));
    icmd_c[2] = target->iStartKM10;
    icmd_c[3] = target->iLengthKM10;
    icmd_c[4] = static_cast<uint16_t>(target->iPowerDB10);
    icmd_c[5] = static_cast<uint16_t>(target->iPowerSpanDB10);
    icmd_c[6] = static_cast<uint16_t>(target->iDopplerHZ);
    icmd_c[7] = static_cast<uint16_t>(target->iDopplerSpanHZ);
    for (int i = 8; i < 12; ++i) icmd_c[i] = 0;
    return dsp_write(info, icmd_c, 12);
}
