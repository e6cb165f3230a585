// A task configuration trimmed for a manual scan and completed from the
// signal processor's setup.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ant_query.h"
#include "binary_angles.h"
#include "detail/byte_fields.hpp"
#include "detail/messages.hpp"
#include "dsp_open.h"
#include "header_builders.h"

namespace {

using zarn::misc::detail::byte;
using zarn::misc::detail::get;
using zarn::misc::detail::put;

// Inclusive byte range.
void zero(void* base, std::size_t first, std::size_t last) noexcept {
    // The count is last - first + 1 because both ends are cleared: 38 to 131 clears 94 bytes.
    std::memset(static_cast<byte*>(base) + first, 0, last - first + 1);
}

struct Range {
    std::uint16_t first, last;
};

// The gaps are as deliberate as the ranges. Bytes 488 and 492 to 495 fall between entries, as do
// 1252 to 1283 and the name at 1576, so without a processor they keep what the caller put there.
// Check a new entry against the offsets that from_processor fills or reads.
constexpr Range kAlwaysCleared[] = {{38, 131},    {216, 267},   {356, 451},  {464, 469}, {482, 487},
                                    {490, 491},   {532, 771},   {792, 793},  {798, 931}, {1140, 1251},
                                    {1284, 1313}, {1364, 1571}, {1688, 1891}};

// Clears the bytes that the scan mode leaves unused. Modes 1 and 2 keep 936 to 943 because
// duration_estimate reads the rate, count and span there; modes 4 and 7 run over a full circle, so
// their span ends at 940 to 943 are cleared. An unlisted mode changes nothing.
void clear_scan_member(void* t, int mode) noexcept {
    switch (mode) {
    case 1:
        zero(t, 1024, 1137);
        break;
    case 2:
        zero(t, 1024, 1138);
        break;
    case 3:
        zero(t, 952, 1139);
        put<std::uint16_t>(t, 936, 0);
        put<std::int16_t>(t, 938, 1);
        break;
    case 4:
        zero(t, 940, 943);
        zero(t, 1024, 1137);
        zero(t, 1139, 1139);
        break;
    case 6:
        zero(t, 1100, 1139);
        break;
    case 7:
        zero(t, 940, 943);
        zero(t, 1024, 1139);
        break;
    default:
        break;
    }
}

// The processor setup's values as the task carries them. Items of
// dsp_manual_setup, in the order the task takes them:
//   pulse width of index i         ipwidths[i]        -> 272
//   wavelength                     iwavelength        -> 1252
//   beam widths h, v               ihorizwidth, ivertwidth -> 1316, 1320
//   gas attenuation                iGasAtten          -> 302 (16-bit code)
//   processor name (16 chars)      strid (first 16)   -> 1256
//   32-bit value of index i        itpower[i]         -> 1272
//   four 16-bit values             idspagcode -> 280, idspdualdelay -> 278,
//                                  ildr_bias -> 492, izdr_bias -> 494
//   mode flag and value bytes      lPolarAvailable, iSinglePolarization -> 1278
//   correction and its two flags   iburst_power_diff, lDualReceiver and
//                                  ldual_transmit (applied to 494)
void from_processor(void* t, const void* source, const dsp_info* dsp) noexcept {
    const dsp_manual_setup* s = DspGetSetupPointer();
    // The index comes from the width the task asked for, so it must be found before 272 is
    // overwritten with the processor's own width below. An index outside 0 to 3 becomes 0, and the
    // task then takes width and power of entry 0.
    int i = iDspPwIndexFromPwidth(dsp, get<std::int32_t>(t, 272));
    if (i < 0 || i > 3) i = 0;
    put<std::int16_t>(t, 134, static_cast<std::int16_t>(idsp_type(dsp)));
    put<std::int16_t>(t, 278, s->idspdualdelay);
    put<std::int16_t>(t, 280, s->idspagcode);
    put<std::uint16_t>(
        t, 302, static_cast<std::uint16_t>(iCode16FromFGasAtten(static_cast<float>(s->iGasAtten * 1e-5))));
    put<std::int32_t>(t, 1252, s->iwavelength);
    put<std::int32_t>(t, 1272, s->itpower[i]);
    put<std::int16_t>(t, 1276, 0);
    // The field is padded with zeros to 16 bytes, and a name of the full 16 characters has no
    // terminator.
    char name[16] = {};
    std::memcpy(name, s->strid, strnlen(s->strid, sizeof name));
    std::memcpy(static_cast<byte*>(t) + 1256, name, sizeof name);
    put<std::int32_t>(t, 1280, source != nullptr ? get<std::int32_t>(source, 20) : 100000000);
    put<std::int16_t>(t, 1314, 0);
    put<std::uint32_t>(t, 1316, iBin4FromFDeg(s->ihorizwidth / 100.0));
    put<std::uint32_t>(t, 1320, iBin4FromFDeg(s->ivertwidth / 100.0));
    put<std::int16_t>(t, 492, s->ildr_bias);
    int zdr = s->izdr_bias;
    // The correction is scaled by 16/100 in whole numbers, truncated towards zero: a difference of
    // 50 takes off 8, one of 5 takes off nothing.
    if (s->lDualReceiver != 0 && s->ldual_transmit != 0) zdr -= s->iburst_power_diff * 16 / 100;
    put<std::int16_t>(t, 494, static_cast<std::int16_t>(zdr));
    if (s->lPolarAvailable == 0) put<std::uint16_t>(t, 1278, s->iSinglePolarization);
    put<std::int32_t>(t, 272, s->ipwidths[i]);
    if (!lant_moving_platform()) put<std::uint16_t>(t, 488, get<std::uint16_t>(t, 488) & ~0x200u);

    dsp_data_mask mask, avail;
    std::memcpy(&mask, static_cast<const byte*>(t) + 136, sizeof mask);
    dsp_data_set(dsp, &avail);
    // The task keeps only data types that it requested and the processor offers. The threshold
    // check below uses this reduced mask, so a type that was dropped here raises no message.
    DspMaskAnd(&mask, &avail);
    std::memcpy(static_cast<byte*>(t) + 136, &mask, sizeof mask);

    struct Pair {
        int eight, sixteen;
        std::uint16_t threshold;
        const char* text;
    };
    static constexpr Pair kPairs[] = {
        {5, 12, 480, "ZDR"}, {1, 8, 472, "T"}, {2, 9, 474, "Z"}, {3, 10, 476, "V"}, {4, 11, 478, "W"}};
    char task_name[13] = {};
    std::memcpy(task_name, static_cast<const byte*>(t) + 1576, 12);
    for (const Pair& p : kPairs) {
        // A zero threshold is reported once for the type, whether its 8-bit code, its 16-bit code
        // or both are selected.
        if (get<std::uint16_t>(t, p.threshold) != 0) continue;
        if (lDspMaskTest(&mask, p.eight) || lDspMaskTest(&mask, p.sixteen))
            qor_signal_va(zarn::misc::msg::kThresholdAllFail, 2, task_name, p.text);
    }
}

std::int32_t duration_estimate(const void* t, int mode) noexcept {
    double r = fPDegFromBin2(get<std::uint16_t>(t, 936));
    // The lower limit prevents a division by zero and holds a full turn to 3600 seconds.
    if (r < 0.1) r = 0.1;
    const int n = get<std::int16_t>(t, 938);
    double seconds;
    switch (mode) {
    case 1:
    case 2: {
        // The 16-bit subtraction wraps, so a sector across north comes out right: from 350 to 10
        // degrees gives 20. At a rate of 5 with a count of 3 the estimate is (20 / 5 + 3) * 3 + 2
        // = 23 seconds.
        const auto span = static_cast<std::uint16_t>(get<std::uint16_t>(t, 942) - get<std::uint16_t>(t, 940));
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
    put<std::int16_t>(t, 0, ZARN_ID_TASK_CONFIGURATION);
    put<std::int16_t>(t, 2, ZARN_VERSION_TASK_CONFIGURATION);
    put<std::int32_t>(t, 4, static_cast<std::int32_t>(sizeof(task_configuration)));
    put<std::int32_t>(t, 8, 0);
    for (const Range& r : kAlwaysCleared) zero(t, r.first, r.last);
    // Value 6 at 132 keeps bytes 184 to 197, which are cleared for the other values.
    if (get<std::uint16_t>(t, 132) != 6)
        zero(t, 184, 215);
    else
        zero(t, 198, 215);
    const int mode = get<std::uint16_t>(t, 932);
    clear_scan_member(t, mode);
    if (dsp != nullptr && mode != 6) from_processor(t, source, dsp);
    // Clears bits 0x02, 0x08, 0x20 and 0x40 and leaves the others, with or without a processor.
    put<std::uint16_t>(t, 488, get<std::uint16_t>(t, 488) & 0xFF95u);
    put<std::uint16_t>(t, 514, get<std::uint16_t>(t, 514) & 0x7Fu);
    put<std::int32_t>(t, 28, duration_estimate(t, mode));
}
