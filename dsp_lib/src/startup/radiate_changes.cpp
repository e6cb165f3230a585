// Pulse width, PRF and polarization changed so that the transmitter never
// radiates while it switches: radiate is dropped through the antenna
// library, the change is made, and radiate comes back once the pedestal
// confirms.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ant_cmd.h"
#include "ant_query.h"
#include "detail/io_state.hpp"
#include "detail/messages.hpp"
#include "detail/open_state.hpp"
#include "detail/writer_words.hpp"
#include "dsp_io.h"
#include "dsp_readers.h"
#include "dsp_start.h"
#include "dsp_writers.h"

namespace msg = zarn::dsp::msg;
using zarn::dsp::detail::bad_argument;
using zarn::dsp::detail::dspdrv_setup_c;
using zarn::dsp::detail::wait_ms;

namespace {

// Changes pulse width, PRF and polarization on both the processor and the pedestal, which have to
// agree. If radiate is commanded and an off time is configured, it is dropped, the time is waited
// out and the pedestal is asked before the change goes ahead. The flags lpw_setting_valid_c and
// lpol_setting_valid_c record that an earlier change succeeded, which lets a repeated request skip
// the sequence. Some failures leave radiate off on purpose, so a caller must not assume that it is
// back after an error.
constexpr uint32_t kRadiate = 0x20000;
// The two report bits are looked up in iant_stat_mask, which tells whether the pedestal gives that
// status at all.
constexpr uint32_t kReportsPulseWidth = 0x2000000;
constexpr uint32_t kReportsPolarization = 0x8000000;
constexpr int kPolarCheckMs = 100;

float width_us(int index) {
    return static_cast<float>(dspdrv_setup_c.ipwidths[index & 3]) / 100.0f;
}

// A pedestal that does not report radiate counts as not radiating, so in that case the wait
// beforehand is the only protection.
bool still_radiating() {
    return (iant_stat_mask() & kRadiate) != 0 && (iant_stat() & kRadiate) != 0;
}

// The processor (with send) and the pedestal told the same pulse width and
// PRF; the processor's code, or 1 without send.
message_code command_prf(dsp_info* info, int index, bool send, float prf) {
    const message_code rc = send ? dspw_prf(info, static_cast<int16_t>(index), prf) : MESSAGE_SUCCESS;
    // The pedestal is told even if the processor refused; the processor's code is returned
    // afterwards.
    ant_set_pw_prf(static_cast<uint16_t>(index), width_us(index), prf);
    return rc;
}

message_code dsp_set_pw_prf_step(dsp_info* info, int index, bool* dropped, bool send, float prf) {
    // An off time of 0 means that the width is switched with radiate left as it is.
    if ((iant_cmd() & kRadiate) != 0 && info->iPwRadOffWaitMs > 0) {
        ant_set_radiate(0);
        *dropped = true;
        wait_ms(info->iPwRadOffWaitMs);
        // The caller's dropped flag is already set here, so dsp_set_prf commands radiate on again
        // after this error; neither width nor PRF has been touched by this step.
        if (still_radiating()) return iMessageMod_va(msg::kRadiateControl, 1, "%s", "Pulse Width not set");
    }
    message_code rc = command_prf(info, index, send, prf);
    if (rc != MESSAGE_SUCCESS) return rc;
    if (info->iPwWaitMs > 0) wait_ms(info->iPwWaitMs);
    const int p = iant_pwbw();
    if ((iant_stat_mask() & kReportsPulseWidth) == 0 || p == index) return MESSAGE_SUCCESS;
    // The pedestal runs another pulse width: keep within what that one allows.
    const int count = std::clamp<int>(dspdrv_setup_c.iwidcnt, 1, 4);
    // With limits of 3000, 2000, 1200 and 500 and the pedestal on width 2, a request for 2000 is
    // held to 1200. If the pedestal gives a width outside the configured ones, the lowest limit,
    // 500, is taken. The result is then success at a lower PRF than asked for.
    int32_t limit = 0;
    if (p >= 0 && p < count) {
        limit = dspdrv_setup_c.imaxprf[p];
    } else {
        limit = *std::min_element(dspdrv_setup_c.imaxprf, dspdrv_setup_c.imaxprf + count);
    }
    // The floor of 1 keeps the PRF limit above zero when the setup holds 0.
    const float held = std::min(prf, static_cast<float>(std::max<int32_t>(limit, 1)));
    return command_prf(info, index, send, held);
}

} // namespace

extern "C" message_code dsp_set_prf(dsp_info* info, int16_t index, uint8_t send, float prf) noexcept {
    if (info == nullptr) return bad_argument("dsp_set_prf()");
    const bool reported = (iant_stat_mask() & kReportsPulseWidth) != 0;
    const int p = iant_pwbw();
    bool dropped = false;
    message_code rc = MESSAGE_SUCCESS;
    if (send == 0) {
        // Nothing has to switch, so only the pedestal is told and radiate stays as it is.
        if (lpw_setting_valid_c != 0 && (p == index || !reported))
            return command_prf(info, index, false, prf);
        rc = dsp_set_pw_prf_step(info, index, &dropped, false, prf);
    } else {
        float current = 0.0f;
        int c = 0;
        rc = dspr_prf(info, &current, &c);
        if (rc != MESSAGE_SUCCESS) return rc;
        // The width counts as changed also when the last setting is not known to be good, or when
        // the pedestal reports another width than the processor.
        const bool change = c != index || lpw_setting_valid_c == 0 || (reported && p != c);
        // A relative test: at 1000 Hz, differences up to 0.03 Hz count as equal. The PRF asked for
        // has to be above zero.
        const bool differs = std::fabs(current - prf) / prf > 3e-5;
        if (!change) {
            rc = command_prf(info, index, true, prf);
            lpw_setting_valid_c = 1;
            return rc;
        }
        // Two steps are taken only if a width wait is set and the PRF really differs. The lower
        // PRF is then in force during the switch: going from 500 to 1000 Hz stays at 500 until the
        // width is set, and going from 1000 to 500 drops to 500 first.
        if (info->iPwWaitMs <= 0 || !differs) {
            rc = dsp_set_pw_prf_step(info, index, &dropped, true, prf);
        } else if (current > prf) {
            // Lowering: the new PRF first, with the pulse width in force.
            rc = command_prf(info, c, true, prf);
            if (rc != MESSAGE_SUCCESS) return rc;
            wait_ms(info->iPwWaitMs);
            rc = dsp_set_pw_prf_step(info, index, &dropped, true, prf);
        } else {
            // Raising: the new pulse width first, at the PRF in force.
            rc = dsp_set_pw_prf_step(info, index, &dropped, true, current);
            if (rc == MESSAGE_SUCCESS) {
                rc = command_prf(info, index, true, prf);
                if (rc != MESSAGE_SUCCESS) return rc; // radiate stays off
            }
        }
    }
    // After a failure the flag keeps its earlier value.
    if (rc == MESSAGE_SUCCESS) lpw_setting_valid_c = 1;
    if (dropped) ant_set_radiate(1);
    return rc;
}

extern "C" message_code dsp_set_polarization(dsp_info* info, int16_t polarization, uint8_t send) noexcept {
    if (info == nullptr) return bad_argument("dsp_set_polarization()");
    const dsp_manual_setup& s = dspdrv_setup_c;
    if (s.lPolarAvailable == 0) return MESSAGE_SUCCESS;
    // Only the pedestal and the comparison below use q; the processor is sent the value as given.
    // Requests 0 and 1 become 3 unless the setup transmits that polarization alone.
    int16_t q = polarization;
    if ((polarization == 0 && s.lXmtHorizontalOnly == 0) || (polarization == 1 && s.lXmtVerticalOnly == 0))
        q = 3;
    const bool reports = (iant_stat_mask() & kReportsPolarization) != 0;
    uint8_t valid = 1;
    // Without a report the last command stands in for the status, and valid stays 1.
    const int16_t current = reports ? iant_polar(&valid) : iant_polar_cmd();
    if (valid != 0 && lpol_setting_valid_c != 0 && current == q)
        return send != 0 ? dspw_polarization(info, polarization) : MESSAGE_SUCCESS;
    bool dropped = false;
    if ((iant_cmd() & kRadiate) != 0 && s.iPolarRadiateOffWait > 0) {
        ant_set_radiate(0);
        dropped = true;
        wait_ms(s.iPolarRadiateOffWait);
        if (still_radiating()) {
            // Nothing has been changed yet, so radiate can be commanded on again, unlike in the
            // failures further down.
            ant_set_radiate(1);
            return iMessageMod_va(msg::kRadiateControl, 1, "%s", "Polarization not set");
        }
    }
    if (send != 0) {
        const message_code rc = dspw_polarization(info, polarization);
        if (rc != MESSAGE_SUCCESS) return rc; // radiate stays off
    }
    ant_set_polar(static_cast<uint16_t>(q));
    if (reports) {
        // The status is checked before the time, so a change that is already complete costs no
        // wait. With a limit of 250 it is checked at 0, 100, 200 and 300 ms before giving up.
        for (int waited = 0;; waited += kPolarCheckMs) {
            if (iant_polar(&valid) == q && valid != 0) break;
            if (waited >= s.iMaxPolarWait) return msg::kPolarControl; // radiate stays off
            wait_ms(kPolarCheckMs);
        }
    } else if (s.iMaxPolarWait > 0) {
        // There is no status to poll, so the longest switching time is waited out in full.
        wait_ms(s.iMaxPolarWait);
    }
    lpol_setting_valid_c = 1;
    if (dropped) ant_set_radiate(1);
    return MESSAGE_SUCCESS;
}
