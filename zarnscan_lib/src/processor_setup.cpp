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
#include "detail/task_fields.hpp"
#include "dsp_open.h"
#include "dsp_rom.h"
#include "dsp_tcf.h"
#include "dsp_start.h"
#include "dsp_writers.h"
#include "zarnscan.hpp"

namespace {

using namespace zarnscan::detail;

constexpr uint16_t kControlUnused = 0x4321;
constexpr int kRangeMaskWords = 512;

// The per-type thresholds: data types, then the task offsets of their flag
// word (0 for all bits set) and control word.
struct ThresholdRow {
    std::initializer_list<int> types;
    std::size_t flag;
    std::size_t control;
};

const ThresholdRow kThresholdRows[] = {
    {{1, 61, 71}, 472, 516}, {{2, 63, 73}, 474, 518}, {{3}, 476, 520},
    {{4}, 478, 522},         {{5, 25, 27}, 480, 524}, {{14, 16, 19, 46, 48, 50, 52}, 476, 520},
    {{18}, 0, 520},          {{65, 55}, 0, 518},
};

struct Thresholds {
    float t[5];
};

message_code write_thresholds(dsp_info* dsp, const unsigned char* task) {
    const Thresholds th{{field<int16_t>(task, 454) / 16.0f, field<int16_t>(task, 456) / 16.0f,
                         field<int16_t>(task, 458) / 256.0f, field<int16_t>(task, 460) / 16.0f,
                         field<int16_t>(task, 462) / 256.0f}};
    bool controls_used = false;
    for (std::size_t off = task::kControl516; off <= 524; off += 2) {
        const auto word = field<uint16_t>(task, off);
        if (word != 0 && word != kControlUnused) controls_used = true;
    }
    auto flag = [&](std::size_t off) { return field<uint16_t>(task, off); };
    if (!controls_used)
        return dspw_thresh(dsp, flag(474), flag(472), flag(476), flag(478), flag(480), th.t[0], th.t[1],
                           th.t[2], th.t[3]);
    for (const ThresholdRow& row : kThresholdRows) {
        for (int type : row.types) {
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
    const float q = value_km / resolution_km;
    if (std::floor(q * 50 + 0.5f) == std::floor(q + 0.5f) * 50) return;
    char text[160];
    std::snprintf(text, sizeof text, checked_format(format), value_km * 1000.0, resolution_km * 1000.0);
    qor_signal(iMessageMod_va(zarnscan::msg::kRangeBin, 1, "%s", text));
}

void check_range_bins(float spacing_km, float first_km, float resolution_km) {
    if (!(resolution_km > 0)) return;
    check_multiple(spacing_km, resolution_km, "Bin Spacing of task=%.2f m, QSM Setup=%.2f m");
    check_multiple(first_km, resolution_km, "Start Range of task=%.2f m, QSM Setup res.=%.2f m");
}

message_code program(const unsigned char* task, dsp_info* dsp) {
    const dsp_manual_setup& setup = *DspGetSetupPointer();
    const dsp_refl_cal& zcal = *DspGetZcalPointer();
    const int pw = std::clamp(iDspPwIndexFromPwidth(dsp, field<int32_t>(task, task::kPulseWidth)), 0, 3);

    message_code rc = DspWritePwInfo(dsp);
    if (rc != MESSAGE_SUCCESS) return rc;

    const auto processing = field<uint16_t>(task, task::kProcessingFlags);
    const auto cal_flags = field<uint8_t>(task, task::kCalFlags);
    const uint16_t options = static_cast<uint16_t>(((processing >> 4) & 1) | (((processing >> 2) & 1) << 1) |
                                                   ((processing & 1) << 2) | (((cal_flags >> 2) & 1) << 5) |
                                                   ((field<int16_t>(task, task::kSelector) == 2) << 6));
    rc = dspw_options(dsp, field<uint16_t>(task, task::kMode),
                      static_cast<uint16_t>(field<int16_t>(task, task::kSamples)), options,
                      static_cast<uint8_t>(field<uint16_t>(task, task::kOptionWord280)),
                      static_cast<uint8_t>(field<uint16_t>(task, task::kOptionWord278)),
                      static_cast<int16_t>(field<uint16_t>(task, task::kUnfold)), setup.iwindow,
                      field<int16_t>(task, task::kLastOption));
    if (rc != MESSAGE_SUCCESS) return rc;
    if ((rc = dspw_tsOpts(dsp, field<uint16_t>(task, task::kProcessorFlags))) != MESSAGE_SUCCESS) return rc;
    rc = dsp_set_prf(dsp, static_cast<int16_t>(pw), 1, static_cast<float>(field<int32_t>(task, task::kPrf)));
    if (rc != MESSAGE_SUCCESS) return rc;
    const auto polarization = static_cast<int16_t>(field<uint16_t>(task, task::kPolarization));
    if ((rc = dsp_set_polarization(dsp, polarization, 1)) != MESSAGE_SUCCESS) return rc;
    rc = dspw_phaseSeq(dsp, static_cast<int16_t>(field<uint16_t>(task, task::kPhaseSequence)), 0, nullptr);
    if (rc != MESSAGE_SUCCESS) return rc;

    const dsp_cal_pw& stored = zcal.Stored.Horiz.PW[pw];
    const float z = fDspGetZCal(dsp, &zcal.Stored, static_cast<int16_t>(pw), polarization);
    float offset = field<int16_t>(task, task::kReflCal) / 16.0f;
    if (setup.lDualReceiver != 0 && setup.ldual_transmit != 0) offset -= setup.iburst_power_diff / 100.0f;
    rc = dspw_cal(dsp, stored.fQsm7Slope, z, offset, field<int16_t>(task, task::kCalibration492) / 100.0f,
                  fGasAttenFromCode16(field<uint16_t>(task, task::kGasAtten)), stored.fBurstPulsePowerdBm);
    if (rc != MESSAGE_SUCCESS) return rc;
    if ((rc = write_thresholds(dsp, task)) != MESSAGE_SUCCESS) return rc;

    const float spacing = static_cast<float>(field<int32_t>(task, task::kBinSpacingCm)) / 100000.0f;
    const float first = static_cast<float>(field<int32_t>(task, task::kFirstBinCm)) / 100000.0f;
    // The setup's range-mask resolution of this pulse width, in centimetres.
    check_range_bins(spacing, first, static_cast<float>(setup.iRangeMaskSpacing[pw]) / 100000.0f);
    std::vector<uint16_t> mask(kRangeMaskWords);
    range_mask_gen(dsp, mask.data(), field<int16_t>(task, task::kRangeMaskInput), pw, first, spacing);
    rc =
        dspw_range_mask(dsp, mask.data(), static_cast<uint8_t>(field<uint16_t>(task, task::kRangeAveraging)));
    if (rc != MESSAGE_SUCCESS) return rc;

    // The command sends a table of DSP_FILT_WORDS words whatever the
    // processor's bin count: the table holds at least that many.
    const auto filter = static_cast<uint16_t>(field<uint8_t>(task, task::kFilterOther) * 256 +
                                              field<uint8_t>(task, task::kFilterFirst));
    std::vector<uint16_t> filters(static_cast<std::size_t>(std::max(idsp_bin_max(dsp), DSP_FILT_WORDS)),
                                  filter);
    if ((rc = dspw_filt(dsp, filters.data())) != MESSAGE_SUCCESS) return rc;
    if ((rc = dspw_syn_mode(dsp, 0, 0)) != MESSAGE_SUCCESS) return rc;
    dspw_pointClutter(dsp, 0, 0, 0.0f);
    rc = dspw_header_cfg(dsp, static_cast<uint32_t>(field<int32_t>(task, task::kHeaderConfig)));
    if (rc != MESSAGE_SUCCESS) return rc;
    rc = DspSetDefaultNoise(dsp);
    if (rc != MESSAGE_SUCCESS && zarnscan::msg::plain(rc) != zarnscan::msg::kFeatureNotAvailable) return rc;
    return DspWriteTaskId(dsp, task_name(task).c_str(), 1, 0, field<uint8_t>(task, task::kScanMode));
}

} // namespace

extern "C" message_code isetup_dsp(const ingest_header* header, dsp_info* dsp) noexcept {
    if (header == nullptr || dsp == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "isetup_dsp()");
    return zarn::capi::guarded(zarnscan::msg::kInternalError, "isetup_dsp()",
                               [&] { return program(task_of(header), dsp); });
}
