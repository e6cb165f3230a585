// Programming the signal processor from a task: pulse width, options, PRF,
// polarization, phase sequence, calibration, thresholds, range mask,
// clutter filters, synchronisation, ray header, noise and task id, in that
// order. The first failing command ends it; range bins that are no whole
// multiple of the setup's resolution are only reported.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "capi_guard.hpp"
#include "detail/formats.hpp"
#include "detail/messages.hpp"
#include "detail/records.hpp"
#include "dsp_open.h"
#include "dsp_rom.h"
#include "dsp_tcf.h"
#include "dsp_start.h"
#include "dsp_writers.h"
#include "zarnscan.hpp"

namespace {

using namespace zarnscan::detail;

// A control word of this value, like one of 0, counts as not set when write_thresholds() chooses
// its command.
constexpr uint16_t kControlUnused = 0x4321;
constexpr int kRangeMaskWords = 512;

// The threshold words of the task: per data group a flag word and a
// control word.
constexpr auto& kCalib = kTask.task_calib_info;
// Offset 0 serves as the marker for a row without a flag word, so no real flag word may lie at the
// start of the task.
constexpr std::size_t kNoFlag = 0; // all bits set
constexpr std::size_t kFlagDbt = kCalib.threshold_dbt.offset, kFlagDbz = kCalib.threshold_dbz.offset,
                      kFlagVel = kCalib.threshold_vel.offset, kFlagWidth = kCalib.threshold_width.offset,
                      kFlagZdr = kCalib.threshold_zdr.offset;
constexpr std::size_t kControlDbt = kCalib.control_dbt.offset, kControlDbz = kCalib.control_dbz.offset,
                      kControlVel = kCalib.control_vel.offset, kControlWidth = kCalib.control_width.offset,
                      kControlZdr = kCalib.control_zdr.offset;
static_assert(kFlagDbt != kNoFlag);

// The per-type thresholds: data types, then the task offsets of their flag
// word and control word.
struct ThresholdRow {
    // The list does not own its elements. That holds for the static table below, whose arrays live
    // as long as it does; a row built from a temporary list would be left dangling.
    std::initializer_list<int> types;
    std::size_t flag;
    std::size_t control;
};

// Each data type stands in one row only, and a type in no row gets no per-type command. Type 18
// takes the velocity control word but has all flag bits set; types 65 and 55 do the same with the
// dBZ control word.
const ThresholdRow kThresholdRows[] = {
    {{1, 61, 71}, kFlagDbt, kControlDbt}, {{2, 63, 73}, kFlagDbz, kControlDbz},
    {{3}, kFlagVel, kControlVel},         {{4}, kFlagWidth, kControlWidth},
    {{5, 25, 27}, kFlagZdr, kControlZdr}, {{14, 16, 19, 46, 48, 50, 52}, kFlagVel, kControlVel},
    {{18}, kNoFlag, kControlVel},         {{65, 55}, kNoFlag, kControlDbz},
};

// The order is log, CSR, SQI, SIG, PMI. Both commands below take the values by position, so the
// order must not change.
struct Thresholds {
    float t[5];
};

message_code write_thresholds(dsp_info* dsp, const unsigned char* task) {
    // The task stores log, CSR and SIG in sixteenths and SQI and PMI in 1/256: a raw 12 gives 0.75
    // for the former, a raw 128 gives 0.5 for the latter.
    const Thresholds th{
        {get<int16_t>(task, kCalib.log_threshold) / 16.0f, get<int16_t>(task, kCalib.csr_threshold) / 16.0f,
         get<int16_t>(task, kCalib.sqi_threshold) / 256.0f, get<int16_t>(task, kCalib.sig_threshold) / 16.0f,
         get<int16_t>(task, kCalib.pmi_threshold) / 256.0f}};
    // One control word in use, in whichever group, switches all types to the per-type command. If
    // each is 0 or 0x4321, a single command carries the five flag words and the first four
    // thresholds, without PMI.
    bool controls_used = false;
    for (const std::size_t off : {kControlDbt, kControlDbz, kControlVel, kControlWidth, kControlZdr}) {
        const auto word = get<uint16_t>(task, off);
        if (word != 0 && word != kControlUnused) controls_used = true;
    }
    auto flag = [&](std::size_t off) { return get<uint16_t>(task, off); };
    // The dBZ flag word goes before the dBT one here, the reverse of the table's order.
    if (!controls_used)
        return dspw_thresh(dsp, flag(kFlagDbz), flag(kFlagDbt), flag(kFlagVel), flag(kFlagWidth),
                           flag(kFlagZdr), th.t[0], th.t[1], th.t[2], th.t[3]);
    for (const ThresholdRow& row : kThresholdRows) {
        for (int type : row.types) {
            // The mask is cleared and holds a single type, so each type gets its own command. A
            // failure part way returns with the earlier types already sent.
            dsp_data_mask mask{};
            DspMaskClearAll(&mask);
            DspMaskSet(&mask, type);
            dsp_thresh_def def{};
            def.iWords[0] = row.flag != 0 ? flag(row.flag) : 0xFFFF;
            def.iWords[1] = flag(row.control);
            std::copy(std::begin(th.t), std::end(th.t), def.fValues);
            const message_code rc = dspw_thresh_types(dsp, &mask, &def);
            if (rc != MESSAGE_SUCCESS) return rc;
        }
    }
    return MESSAGE_SUCCESS;
}

// Warns when value is no whole multiple of the resolution to within a
// fiftieth. The format's two arguments are the value and the resolution
// in metres.
void check_multiple(float value_km, float resolution_km, const char* format) {
    // The quotient is rounded to fiftieths and compared with the nearest whole number. Bins of 250
    // m at 125 m give q = 2 and 100 == 100, so they pass; 130 m gives q = 1.04 and 52 against 50,
    // so it is reported. What passes lies within about 0.01 of a whole number.
    const float q = value_km / resolution_km;
    if (std::floor(q * 50 + 0.5f) == std::floor(q + 0.5f) * 50) return;
    char text[160];
    std::snprintf(text, sizeof text, checked_format(format), value_km * 1000.0, resolution_km * 1000.0);
    qor_signal(iMessageMod_va(zarnscan::msg::kRangeBin, 1, "%s", text));
}

void check_range_bins(float spacing_km, float first_km, float resolution_km) {
    // Without a positive resolution there is nothing to compare with, and the division would give
    // no usable quotient.
    if (!(resolution_km > 0)) return;
    check_multiple(spacing_km, resolution_km, "Bin Spacing of task=%.2f m, QSM Setup=%.2f m");
    check_multiple(first_km, resolution_km, "Start Range of task=%.2f m, QSM Setup res.=%.2f m");
}

// Both pointers must be non-null, which isetup_dsp() checks. Nothing here undoes commands already
// sent when a later one fails, so after an error the processor may hold part of the new setup.
message_code program(const unsigned char* task, dsp_info* dsp) {
    const dsp_manual_setup& setup = *DspGetSetupPointer();
    const dsp_refl_cal& zcal = *DspGetZcalPointer();
    // The index is clamped because it selects entries in the calibration's PW table and in the
    // setup's iRangeMaskSpacing further down.
    const int pw =
        std::clamp(iDspPwIndexFromPwidth(dsp, get<int32_t>(task, kTask.task_dsp_info.pulse_width)), 0, 3);

    message_code rc = DspWritePwInfo(dsp);
    if (rc != MESSAGE_SUCCESS) return rc;

    const auto processing = get<uint16_t>(task, kTask.task_calib_info.calib_flags);
    const auto cal_flags = get<uint8_t>(task, kTask.task_calib_info.cal_flag_word.offset);
    // Gathers scattered task bits into one word: calib_flags bits 4, 2 and 0 go to bits 0, 1 and
    // 2, bit 2 of the calibration flag byte goes to bit 5, and processing option 2 sets bit 6.
    // With calib_flags 0x15, flag byte 0x04 and option 2 the result is 0x67.
    const uint16_t options =
        static_cast<uint16_t>(((processing >> 4) & 1) | (((processing >> 2) & 1) << 1) |
                              ((processing & 1) << 2) | (((cal_flags >> 2) & 1) << 5) |
                              ((get<int16_t>(task, kTask.task_dsp_info.processing_option) == 2) << 6));
    // The second option word is passed before the first, and only the low byte of each is kept.
    rc = dspw_options(dsp, get<uint16_t>(task, kTask.task_dsp_info.major_mode),
                      static_cast<uint16_t>(get<int16_t>(task, kTask.task_dsp_info.sample_count)), options,
                      static_cast<uint8_t>(get<uint16_t>(task, kTask.task_dsp_info.option_word2)),
                      static_cast<uint8_t>(get<uint16_t>(task, kTask.task_dsp_info.option_word1)),
                      static_cast<int16_t>(get<uint16_t>(task, kTask.task_dsp_info.dual_prf)), setup.iwindow,
                      get<int16_t>(task, kTask.task_range_info.last_option));
    if (rc != MESSAGE_SUCCESS) return rc;
    if ((rc = dspw_tsOpts(dsp, get<uint16_t>(task, kTask.task_dsp_info.ts_options))) != MESSAGE_SUCCESS)
        return rc;
    rc = dsp_set_prf(dsp, static_cast<int16_t>(pw), 1,
                     static_cast<float>(get<int32_t>(task, kTask.task_dsp_info.prf)));
    if (rc != MESSAGE_SUCCESS) return rc;
    // Kept in a variable because the reflectivity calibration below is looked up for the same
    // polarization.
    const auto polarization = static_cast<int16_t>(get<uint16_t>(task, kTask.task_misc_info.mode_word));
    if ((rc = dsp_set_polarization(dsp, polarization, 1)) != MESSAGE_SUCCESS) return rc;
    rc = dspw_phaseSeq(dsp, static_cast<int16_t>(get<uint16_t>(task, kTask.task_dsp_info.phase_sequence)), 0,
                       nullptr);
    if (rc != MESSAGE_SUCCESS) return rc;

    const dsp_cal_pw& stored = zcal.Stored.Horiz.PW[pw];
    const float z = fDspGetZCal(dsp, &zcal.Stored, static_cast<int16_t>(pw), polarization);
    // The task's value is in sixteenths and the burst power difference in hundredths: 40 gives
    // 2.5, and a difference of 150 lowers it to 1.0. The difference counts only if the setup has
    // both dual receiver and dual transmit.
    float offset = get<int16_t>(task, kTask.task_calib_info.refl_calibration) / 16.0f;
    if (setup.lDualReceiver != 0 && setup.ldual_transmit != 0) offset -= setup.iburst_power_diff / 100.0f;
    rc = dspw_cal(dsp, stored.fQsm7Slope, z, offset,
                  get<int16_t>(task, kTask.task_calib_info.calibration) / 100.0f,
                  fGasAttenFromCode16(get<uint16_t>(task, kTask.task_dsp_info.gas_attenuation)),
                  stored.fBurstPulsePowerdBm);
    if (rc != MESSAGE_SUCCESS) return rc;
    if ((rc = write_thresholds(dsp, task)) != MESSAGE_SUCCESS) return rc;

    // Centimetres become kilometres: 12500 gives 0.125. The checks and the mask generator below
    // take both ranges in this unit.
    const float spacing =
        static_cast<float>(get<int32_t>(task, kTask.task_range_info.input_spacing)) / 100000.0f;
    const float first =
        static_cast<float>(get<int32_t>(task, kTask.task_range_info.range_first_bin)) / 100000.0f;
    // The setup's range-mask resolution of this pulse width, in centimetres.
    check_range_bins(spacing, first, static_cast<float>(setup.iRangeMaskSpacing[pw]) / 100000.0f);
    std::vector<uint16_t> mask(kRangeMaskWords);
    range_mask_gen(dsp, mask.data(), get<int16_t>(task, kTask.task_range_info.input_bins), pw, first,
                   spacing);
    rc = dspw_range_mask(dsp, mask.data(),
                         static_cast<uint8_t>(get<uint16_t>(task, kTask.task_range_info.range_averaging)));
    if (rc != MESSAGE_SUCCESS) return rc;

    // The command sends a table of DSP_FILT_WORDS words whatever the
    // processor's bin count: the table holds at least that many.
    const auto filter = static_cast<uint16_t>(get<uint8_t>(task, kTask.task_dsp_info.filter_other) * 256 +
                                              get<uint8_t>(task, kTask.task_dsp_info.filter_first));
    // Every entry gets the same word, filter_other in the high byte and filter_first in the low
    // one: 3 and 2 give 3 * 256 + 2 = 770.
    std::vector<uint16_t> filters(static_cast<std::size_t>(std::max(idsp_bin_max(dsp), DSP_FILT_WORDS)),
                                  filter);
    if ((rc = dspw_filt(dsp, filters.data())) != MESSAGE_SUCCESS) return rc;
    if ((rc = dspw_syn_mode(dsp, 0, 0)) != MESSAGE_SUCCESS) return rc;
    dspw_pointClutter(dsp, 0, 0, 0.0f);
    rc = dspw_header_cfg(dsp, static_cast<uint32_t>(get<int32_t>(task, kTask.task_dsp_info.header_config)));
    if (rc != MESSAGE_SUCCESS) return rc;
    rc = DspSetDefaultNoise(dsp);
    // A processor without this feature is accepted and the setup goes on. The modifier slot is
    // stripped first, since a code that carries a modifier would not compare equal.
    if (rc != MESSAGE_SUCCESS && zarnscan::msg::plain(rc) != zarnscan::msg::kFeatureNotAvailable) return rc;
    return DspWriteTaskId(dsp, task_name(task).c_str(), 1, 0,
                          get<uint8_t>(task, kTask.task_scan_info.scan_mode.offset));
}

} // namespace

// The C entry point. A null argument is answered with an EINVAL message before anything is sent;
// otherwise the result is that of program().
extern "C" message_code isetup_dsp(const ingest_header* header, dsp_info* dsp) noexcept {
    if (header == nullptr || dsp == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "isetup_dsp()");
    // The vectors and the task name built in program() can throw, and an exception must not leave
    // this noexcept C function, so the call goes through the guard with an internal error code at
    // hand.
    return zarn::capi::guarded(zarnscan::msg::kInternalError, "isetup_dsp()",
                               [&] { return program(task_of(header), dsp); });
}
