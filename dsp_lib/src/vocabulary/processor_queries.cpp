// What a processor of a given type can do: sizes, capabilities, versions,
// the ray-header layout and the gas-attenuation code.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <climits>
#include <cmath>

#include "detail/numbers.hpp"
#include "dsp_lib.h"

using zarn::dsp::detail::type_of;

namespace {

constexpr bool is_qsm8_class(int type) {
    return type == DSP_TYPE_QSM8 || type == DSP_TYPE_QSM9;
}
constexpr bool is_qsm6_class(int type) {
    return type == DSP_TYPE_QSM6 || type == DSP_TYPE_QSM6_2;
}

int gparm_major(const gparm* block) {
    const unsigned w = block->word[0];
    // The major version is split: bits 12-15 are its low four bits and bits 9-11 the next three.
    // Word 0x3200 gives 16 + 3 = 19.
    return static_cast<int>(((w >> 5) & 0x70) + (w >> 12));
}
int gparm_minor(const gparm* block) {
    return static_cast<int>((block->word[51] >> 4) & 0xF);
}

// Sizes in bytes of the ray-header items, by bit of the configuration word.
constexpr int kHeaderItemSizes[] = {8, 2, 2, 2, 128, 2, 6, 2, 4, 2, 28};
// Must equal the number of entries in kHeaderItemSizes, since iDspHeaderCfgLoc uses it as the
// bound for indexing the table.
constexpr int kHeaderItems = 11;

// Digits from the start of a piece, saturating; stops at the first non-digit.
int leading_number(const char* p, const char* end) {
    long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Clamping after each digit keeps the next multiplication inside long long, however many
        // digits follow.
        if (v > INT_MAX) v = INT_MAX;
    }
    return static_cast<int>(v);
}

} // namespace

// Returns 1, -1 or 0 as the first version is newer, older or equal; the minor numbers matter only
// when the majors agree.
extern "C" int dsp_cmp_versions(int major1, int minor1, int major2, int minor2) noexcept {
    if (major1 != major2) return major1 > major2 ? 1 : -1;
    if (minor1 != minor2) return minor1 > minor2 ? 1 : -1;
    return 0;
}

extern "C" int dsp_cmp_version(const gparm* block, int major, int minor) noexcept {
    return dsp_cmp_versions(gparm_major(block), gparm_minor(block), major, minor);
}

// Takes the first two dot-separated pieces: "8.13.2" gives 8 and 13, "8" gives 8 and 0. A piece
// that does not start with a digit counts as 0, and null text leaves both at 0.
extern "C" void dsp_parse_version(const char* text, int* major, int* minor) noexcept {
    *major = 0;
    *minor = 0;
    if (text == nullptr) return;
    int* outputs[] = {major, minor};
    int piece = 0;
    for (const char* p = text; *p != '\0' && piece < 2;) {
        if (*p == '.') {
            ++p; // runs of dots and leading dots separate nothing
            continue;
        }
        const char* end = p;
        while (*end != '\0' && *end != '.') ++end;
        *outputs[piece++] = leading_number(p, end);
        // Moves on to the dot or the terminator that ended the piece, so the loop either skips the
        // dot or stops.
        p = end;
    }
}

extern "C" int idsp_type(const dsp_info* info) noexcept {
    return info->iDspType;
}
extern "C" int idsp_interface(const dsp_info* info) noexcept {
    return info->iIoInterface;
}
extern "C" int idsp_struct_size(void) noexcept {
    return static_cast<int>(sizeof(dsp_info));
}

extern "C" int idsp_bin_max(const dsp_info* info) noexcept {
    switch (info->iDspType) {
    case DSP_TYPE_QSM6:
        return 1024;
    case DSP_TYPE_QSM8:
        return 3072;
    case DSP_TYPE_QSM9:
        return 8168;
    default:
        return 2048; // QSM6_2, QSM7 and unknown types
    }
}

extern "C" int idsp_fill_cnt(const dsp_info* info) noexcept {
    // The unsigned subtraction makes one test of a range: types 5 to 9 give 11, and lower ones
    // wrap to large values and give 0.
    return type_of(info->iDspType) - 5u <= 4u ? 11 : 0;
}
extern "C" int idsp_filter_max(void) noexcept {
    return 7;
}
extern "C" int idsp_mask_size(void) noexcept {
    return 8192;
}
extern "C" int idsp_maxSampleSize(const dsp_info* info) noexcept {
    return is_qsm8_class(info->iDspType) ? 1024 : 256;
}
extern "C" int idsp_maxSpectrumSize(const dsp_info* info) noexcept {
    return is_qsm8_class(info->iDspType) ? 1024 : 128;
}
extern "C" int idsp_windowTypeMask(const dsp_info* info) noexcept {
    return is_qsm8_class(info->iDspType) ? 0x3F : 7;
}
extern "C" int ldsp_trueSpectralLevels(const dsp_info* info) noexcept {
    return is_qsm8_class(info->iDspType);
}
extern "C" int lDspHasTsOpts(const dsp_info* info) noexcept {
    return is_qsm8_class(info->iDspType);
}
extern "C" int ldsp_has_log_filter(const dsp_info* info) noexcept {
    return is_qsm6_class(info->iDspType);
}
extern "C" int ldsp_has_agc(const dsp_info* info) noexcept {
    return ldsp_has_log_filter(info);
}
extern "C" int ldsp_has_log_rcv(const dsp_info* info) noexcept {
    return ldsp_has_log_filter(info);
}
extern "C" int lDspHasAFC(const dsp_info* info) noexcept {
    // Defined by exclusion, so an unknown type also answers yes.
    return !is_qsm6_class(info->iDspType);
}

extern "C" int lDspHasHeaderCfg(const dsp_info* info, int flags) noexcept {
    unsigned supported = 0x1;
    if (info->iDspType == DSP_TYPE_QSM7) supported = 0xF;
    if (is_qsm8_class(info->iDspType)) supported = 0x7FF;
    // True when no requested bit lies outside the supported set. For a QSM7, flags 0xF pass and
    // 0x10 fails; flags of 0 pass for every type.
    return (static_cast<unsigned>(flags) & ~supported) == 0;
}

extern "C" int iDspXmtPhaseChoices(const dsp_info* info) noexcept {
    return (info->iCapFlags >> 2) & 3;
}

// Bit k of the result stands for major mode k as DspStringFromPMode numbers them.
extern "C" void DspqueryFormats(const dsp_info* info, std::uint32_t* out) noexcept {
    const unsigned type = type_of(info->iDspType);
    if (type <= 6) {
        *out = 0xF; // PPP, FFT, RPHASE, KNMI
    } else if (type == 7) {
        *out = 0x37; // PPP, FFT, RPHASE, DPRT-1, DPRT-2
    } else {
        std::uint32_t modes = 0x77; // ... and BATCH
        for (int k = 0; k < 4; ++k) {
            // Capability bits 4-7 become mode bits 12-15, the user modes: 0x20 adds 0x2000, which
            // is mode 13.
            if ((info->iCapFlags & (0x10 << k)) != 0) modes |= 0x1000u << k;
        }
        *out = modes;
    }
}

extern "C" int is_dsp_using_hybrid_pulse(const dsp_info* info, const gparm* block) noexcept {
    return type_of(info->iDspType) > 8 && (block->word[25] & 0x800) != 0;
}

extern "C" int lDspOpenForIo(const dsp_info* info) noexcept {
    return (info->iOpenFlags & 2) != 0;
}

// Offset of an item in the ray header: the sizes of the enabled items with lower bits are added
// up. With flags 0x7, field 0x4 lies at 8 + 2 = 10. A field of 0 returns the whole header size.
// The item's own bit in flags is not checked, so 0 can mean the first item or an invalid field.
extern "C" int iDspHeaderCfgLoc(int field, int flags) noexcept {
    const unsigned f = static_cast<unsigned>(field);
    if (f != 0 && (f & (f - 1)) != 0) return 0; // not a single bit
    int offset = 0;
    for (int k = 0; k < kHeaderItems; ++k) {
        if (f == (1u << k)) return offset;
        if ((flags & (1 << k)) != 0) offset += kHeaderItemSizes[k];
    }
    // A single bit beyond the table matches no item and ends here with 0.
    return f == 0 ? offset : 0;
}

extern "C" int iDspHeaderCfgSize(int flags) noexcept {
    return iDspHeaderCfgLoc(0, flags);
}

extern "C" float fGasAttenFromCode16(int code) noexcept {
    const unsigned c = static_cast<std::uint16_t>(code);
    // Two scales share the code: steps of 0.00001 up to 9999, then steps of 0.0001 starting at
    // 0.1. Code 9999 is 0.09999, 10000 is 0.1 and 11500 is 0.25.
    if (c <= 9999) return static_cast<float>(c * 1e-5);
    return static_cast<float>((c - 10000) * 1e-4 + 0.1);
}

// Inverse of fGasAttenFromCode16: 0.25 gives 10000 + 1500 = 11500. Negative input is held at code
// 0.
extern "C" int iCode16FromFGasAtten(float x) noexcept {
    using zarn::dsp::detail::round_half_up;
    if (x < 0.0f) return 0;
    // A value just under 0.1 may round to 10000, which the other scale also reads as 0.1, so the
    // two ranges join without a gap.
    if (x < 0.1f) return static_cast<int>(round_half_up(x * 100000.0));
    if (x < 5.6535f) return static_cast<int>((10000 + round_half_up((x - 0.1) * 10000.0)) & 0xFFFF);
    return -1; // 0xFFFF, also for not a number
}
