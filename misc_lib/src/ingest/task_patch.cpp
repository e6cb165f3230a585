// A task configuration trimmed for a manual scan and completed from the
// signal processor's setup.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ant_query.h"
#include "binary_angles.h"
#include "detail/messages.hpp"
#include "dsp_open.h"
#include "header_builders.h"
#include "zarn/layout.hpp"

namespace {

namespace L = zarn::layout;
using L::get;
using L::put;

// Brings a task configuration up to date in place. menu_patch_tcf restamps the header, clears
// areas the task does not use, takes over values from the signal processor and finally stores an
// estimated run time. The scan mode held in the task steers this: it selects which scan bytes are
// cleared, whether the processor is consulted and which time formula applies. Fields are reached
// by offset through the layout tables with get and put, so the helpers pass the task as a plain
// pointer. The processor step reads the task's pulse width and data mask before replacing them, so
// both must be filled in beforehand.
constexpr auto& kTask = L::task_configuration;
constexpr auto& kDsp = L::task_configuration.task_dsp_info;
constexpr auto& kCalib = L::task_configuration.task_calib_info;
constexpr auto& kScan = L::task_configuration.task_scan_info;
constexpr auto& kMisc = L::task_configuration.task_misc_info;

// The signed 32-bit word of the caller's source record that the task takes.
constexpr std::size_t kSourceWord = 20;

void zero(void* base, L::Bytes b) noexcept {
    std::memset(L::bytes_of(base, b), 0, b.size);
}

// The part of a field from its byte first on, n bytes long.
constexpr L::Bytes part(L::Field f, std::size_t first, std::size_t n) {
    // Nothing checks the range here: first + n must stay within the field, or the result reaches
    // into its neighbour.
    return L::Bytes(f.offset + first, n);
}

// What a manual scan never keeps.
constexpr L::Bytes kAlwaysCleared[] = {kTask.task_sched_info.spare26,
                                       kDsp.spare84,
                                       kDsp.spare224,
                                       kCalib.spare12,
                                       kCalib.spare30,
                                       kCalib.spare38,
                                       kCalib.spare80,
                                       kTask.task_range_info.f20,
                                       kTask.task_range_info.spare26,
                                       kScan.spare208,
                                       kMisc.spare32,
                                       kMisc.spare112,
                                       kTask.task_end_info.spare116};

// Modes 1 and 4 use the PPI member, 2 and 7 the RHI member and 3 the manual one. A mode without a
// case leaves the scan area as it is.
void clear_scan_member(void* t, int mode) noexcept {
    constexpr auto& ppi = kScan.scan.ppi;
    constexpr auto& rhi = kScan.scan.rhi;
    // Runs from the first byte of angle_start to the last byte of angle_end, so whatever lies
    // between them is cleared too.
    constexpr L::Bytes kAngles(ppi.angle_start.offset, ppi.angle_end.end() - ppi.angle_start.offset);
    switch (mode) {
    case 1:
    case 4:
        // The last spare byte of a PPI scan stays.
        zero(t, part(ppi.spare84, 0, ppi.spare84.bytes() - 1));
        if (mode == 4) {
            // duration_estimate times mode 4 as a full 360 degrees, so it needs no sector limits.
            zero(t, kAngles);
            zero(t, ppi.sector_direction);
        }
        break;
    case 2:
        zero(t, rhi.spare84);
        break;
    case 3:
        zero(t, kScan.scan.manual.spare12);
        // A manual scan has no speed of its own and counts as one sweep; duration_estimate gives
        // -1 for this mode.
        put<std::uint16_t>(t, kScan.scan_speed, 0);
        put<std::int16_t>(t, kScan.sweep_count, 1);
        break;
    case 6:
        // No member: its last 40 bytes.
        zero(t, part(kScan.scan, kScan.scan.bytes() - 40, 40));
        break;
    case 7:
        // kAngles is built from the PPI member but fits the RHI one, since both hold their angles
        // at the same offsets, as duration_estimate asserts.
        zero(t, kAngles);
        zero(t, rhi.spare84);
        zero(t, rhi.sector_direction);
        break;
    default:
        break;
    }
}

// The processor setup's values as the task carries them. Items of
// dsp_manual_setup, in the order the task takes them:
//   pulse width of index i         ipwidths[i]        -> pulse_width
//   wavelength                     iwavelength        -> wavelength
//   beam widths h, v               ihorizwidth, ivertwidth -> beam_width_h, beam_width_v
//   gas attenuation                iGasAtten          -> gas_attenuation (16-bit code)
//   processor name (16 chars)      strid (first 16)   -> dsp_name
//   32-bit value of index i        itpower[i]         -> transmit_power
//   four 16-bit values             idspagcode -> option_word2, idspdualdelay -> option_word1,
//                                  ildr_bias -> calibration, izdr_bias -> refl_calibration
//   mode flag and value bytes      lPolarAvailable, iSinglePolarization -> mode_word
//   correction and its two flags   iburst_power_diff, lDualReceiver and
//                                  ldual_transmit (applied to refl_calibration)
void from_processor(void* t, const void* source, const dsp_info* dsp) noexcept {
    const dsp_manual_setup* s = DspGetSetupPointer();
    // The index comes from the pulse width the task holds on entry, so this must come before
    // pulse_width is rewritten below. The same index then picks transmit_power and the new
    // pulse_width, which keeps the two matched.
    int i = iDspPwIndexFromPwidth(dsp, get<std::int32_t>(t, kDsp.pulse_width));
    // A width without a usable index falls back to entry 0, and the task then takes over that
    // entry's width and power.
    if (i < 0 || i > 3) i = 0;
    put<std::int16_t>(t, kDsp.dsp_type, static_cast<std::int16_t>(idsp_type(dsp)));
    put<std::int16_t>(t, kDsp.option_word1, s->idspdualdelay);
    put<std::int16_t>(t, kDsp.option_word2, s->idspagcode);
    // The setup holds the attenuation as an integer in steps of 1e-5, so 1600 is encoded as 0.016.
    put<std::uint16_t>(
        t, kDsp.gas_attenuation,
        static_cast<std::uint16_t>(iCode16FromFGasAtten(static_cast<float>(s->iGasAtten * 1e-5))));
    put<std::int32_t>(t, kMisc.wavelength, s->iwavelength);
    put<std::int32_t>(t, kMisc.transmit_power, s->itpower[i]);
    put<std::int16_t>(t, kMisc.power_word, 0);
    char name[16] = {};
    static_assert(sizeof name == kMisc.dsp_name.bytes());
    // The zeroed buffer pads a short name with NULs. A name of 16 or more characters fills the
    // field without a terminator, so readers must limit the length themselves.
    std::memcpy(name, s->strid, strnlen(s->strid, sizeof name));
    std::memcpy(L::bytes_of(t, kMisc.dsp_name), name, sizeof name);
    put<std::int32_t>(t, kMisc.source_value,
                      source != nullptr ? get<std::int32_t>(source, kSourceWord) : 100000000);
    put<std::int16_t>(t, kMisc.beam_word, 0);
    // The setup gives beam widths in hundredths of a degree: 95 becomes 0.95 degrees before
    // conversion to a binary angle.
    put<std::uint32_t>(t, kMisc.beam_width_h, iBin4FromFDeg(s->ihorizwidth / 100.0));
    put<std::uint32_t>(t, kMisc.beam_width_v, iBin4FromFDeg(s->ivertwidth / 100.0));
    put<std::int16_t>(t, kCalib.calibration, s->ildr_bias);
    int zdr = s->izdr_bias;
    // Turns hundredths into sixteenths. Multiplying first keeps the precision, and the division
    // drops the remainder: a difference of 130 gives 2080 / 100 = 20. Both flags must be set for
    // the correction to apply.
    if (s->lDualReceiver != 0 && s->ldual_transmit != 0) zdr -= s->iburst_power_diff * 16 / 100;
    put<std::int16_t>(t, kCalib.refl_calibration, static_cast<std::int16_t>(zdr));
    // With polarization available, the task's own mode_word stays.
    if (s->lPolarAvailable == 0) put<std::uint16_t>(t, kMisc.mode_word, s->iSinglePolarization);
    put<std::int32_t>(t, kDsp.pulse_width, s->ipwidths[i]);
    if (!lant_moving_platform())
        put<std::uint16_t>(t, kCalib.calib_flags, get<std::uint16_t>(t, kCalib.calib_flags) & ~0x200u);

    auto mask = get<dsp_data_mask>(t, kDsp.data_mask);
    dsp_data_mask avail;
    dsp_data_set(dsp, &avail);
    // Leaves just the data types that the task asks for and the processor can deliver. The
    // warnings below use this reduced mask, so a type dropped here raises none.
    DspMaskAnd(&mask, &avail);
    put(t, kDsp.data_mask, mask);

    // Each data type has an 8-bit and a 16-bit mask number that share one threshold field.
    struct Pair {
        int eight, sixteen;
        std::size_t threshold;
        const char* text;
    };
    static constexpr Pair kPairs[] = {{5, 12, kCalib.threshold_zdr.offset, "ZDR"},
                                      {1, 8, kCalib.threshold_dbt.offset, "T"},
                                      {2, 9, kCalib.threshold_dbz.offset, "Z"},
                                      {3, 10, kCalib.threshold_vel.offset, "V"},
                                      {4, 11, kCalib.threshold_width.offset, "W"}};
    char task_name[13] = {};
    std::memcpy(task_name, L::bytes_of(t, kTask.task_end_info.task_name),
                kTask.task_end_info.task_name.bytes());
    for (const Pair& p : kPairs) {
        // Only a threshold of zero is reported, and only if either form of its data type is still
        // selected. The task itself is not changed by the report.
        if (get<std::uint16_t>(t, p.threshold) != 0) continue;
        if (lDspMaskTest(&mask, p.eight) || lDspMaskTest(&mask, p.sixteen))
            qor_signal_va(zarn::misc::msg::kThresholdAllFail, 2, task_name, p.text);
    }
}

// Returns whole seconds, or -1 for modes that have no formula. With a speed of 18 degrees per
// second and 2 sweeps, a 90 degree sector in mode 1 takes (90 / 18 + 3) * 2 + 2 = 18, and mode 4
// takes (360 / 18 + 3) * 2 = 46.
std::int32_t duration_estimate(const void* t, int mode) noexcept {
    double r = fPDegFromBin2(get<std::uint16_t>(t, kScan.scan_speed));
    // The lower limit keeps a stopped or very slow scan from dividing by zero.
    if (r < 0.1) r = 0.1;
    const int n = get<std::int16_t>(t, kScan.sweep_count);
    double seconds;
    switch (mode) {
    case 1:
    case 2: {
        // The sector's angles lie alike in PPI and RHI scans.
        static_assert(kScan.scan.ppi.angle_start.offset == kScan.scan.rhi.angle_start.offset &&
                      kScan.scan.ppi.angle_end.offset == kScan.scan.rhi.angle_end.offset);
        // The 16-bit subtraction wraps, so a sector across north comes out right: from 350 to 10
        // degrees spans 20. Equal angles give a span of 0, not a full turn.
        const auto span = static_cast<std::uint16_t>(get<std::uint16_t>(t, kScan.scan.ppi.angle_end) -
                                                     get<std::uint16_t>(t, kScan.scan.ppi.angle_start));
        seconds = (fPDegFromBin2(span) / r + 3) * n + 2;
        break;
    }
    case 4:
        seconds = (360 / r + 3) * n;
        break;
    case 7:
        seconds = (360 / r + 3) * n + 3;
        break;
    default:
        return -1;
    }
    return static_cast<std::int32_t>(std::floor(seconds + 0.5));
}

} // namespace

extern "C" void menu_patch_tcf(task_configuration* task, const void* source, const dsp_info* dsp) noexcept {
    void* t = task;
    put<std::int16_t>(t, kTask.structure_header.structure_id, ZARN_ID_TASK_CONFIGURATION);
    put<std::int16_t>(t, kTask.structure_header.format_version, ZARN_VERSION_TASK_CONFIGURATION);
    put<std::int32_t>(t, kTask.structure_header.byte_count, static_cast<std::int32_t>(kTask.kSize));
    put<std::uint16_t>(t, kTask.structure_header.reserved, 0);
    put<std::uint16_t>(t, kTask.structure_header.flags, 0);
    for (const L::Bytes& r : kAlwaysCleared) zero(t, r);
    // In major mode 6 the batch settings are in use, so only their spare bytes are cleared; in
    // other modes the whole mode area is.
    if (get<std::uint16_t>(t, kDsp.major_mode) != 6)
        zero(t, kDsp.mode);
    else
        zero(t, kDsp.mode.batch.spare14);
    const int mode = get<std::uint16_t>(t, kScan.scan_mode);
    clear_scan_member(t, mode);
    // Without a processor, or in mode 6, the task keeps its own processor and calibration values
    // and no threshold is checked.
    if (dsp != nullptr && mode != 6) from_processor(t, source, dsp);
    // Clears bits 0x02, 0x08, 0x20 and 0x40 and keeps the rest, so 0x026A becomes 0x0200. Bit
    // 0x200 is dealt with in from_processor alone.
    put<std::uint16_t>(t, kCalib.calib_flags, get<std::uint16_t>(t, kCalib.calib_flags) & 0xFF95u);
    put<std::uint16_t>(t, kCalib.cal_flag_word, get<std::uint16_t>(t, kCalib.cal_flag_word) & 0x7Fu);
    put<std::int32_t>(t, kTask.task_sched_info.duration_estimate, duration_estimate(t, mode));
}
