// The operating-parameter block and its command, the output-type bits,
// the PROC command, the batch-mode commands and simulated pulses.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "detail/io_state.hpp"
#include "detail/messages.hpp"
#include "detail/open_state.hpp"
#include "commands/sim_counters.hpp"
#include "dsp_io.h"
#include "dsp_operating.h"
#include "dsp_params.h"
#include "dsp_readers.h"
#include "packed_iq.h"

// Keeps the operating-parameter block soprm_c in memory and turns it, together with output masks
// and pulse samples, into command words for dsp_write. Code that changes the block then calls
// dspw_soprm, which sends it and marks it as filled; proc loads defaults first when that mark is
// missing. A PROC request may flip the block's output-width bit, and then the block goes out ahead
// of the PROC word. Batch commands are refused unless the block already holds batch mode.
// Simulated pulses scale their levels by the block's slope word and run down a counter that
// dspw_proc_send restarts.
static_assert(DSP_BATCH_WORDS == 11, "the base library's batch record");

using namespace zarn::dsp::detail;
namespace msg = zarn::dsp::msg;

namespace zarn::dsp::detail {
// Set by dspw_options from the low 12 bits of its sample count. sim_remaining_c restarts from it
// in dspw_proc_send and drops by one per dspw_sim_pulse call.
int sim_samples_c = 0;
int sim_remaining_c = 0;
} // namespace zarn::dsp::detail

namespace {

struct OutBit {
    int bit;
    int narrow;
    int wide;
};

// The narrow and wide codes of one output share a PROC bit, so the bit alone cannot tell the
// width; dsp_mask_out_bits counts the two kinds apart for that reason. Bits 5, 6, 8, 9 and 15 are
// absent because proc fills them itself.
constexpr OutBit kOutBits[] = {
    {7, 14, 15},  {10, 5, 12},  {11, 4, 11},  {12, 3, 10},  {13, 1, 8},   {14, 2, 9},
    {16, 16, 24}, {17, 19, 20}, {18, 18, 23}, {19, 25, 26}, {20, 46, 47}, {21, 50, 51},
    {22, 27, 28}, {23, 48, 49}, {24, 52, 53}, {25, 29, 30}, {26, 55, 56}, {27, 65, 66},
    {28, 61, 62}, {29, 63, 64}, {30, 71, 72}, {31, 73, 74}, {32, 75, 76}, {33, 77, 78},
    {34, 79, 80}, {35, 81, 82}, {36, 83, 84}, {37, 85, 86}, {38, 87, 88},
};

constexpr int kBatchMode = 6;

// The version in gparm_c is compared only after dspr_pram_internal has succeeded; a failed read
// gives false, as for a processor that is too old.
bool later_qsm7(dsp_info* info, int major, int minor) {
    return info->iDspType == DSP_TYPE_QSM7 && dspr_pram_internal(info) == MESSAGE_SUCCESS &&
           dsp_cmp_version(&gparm_c, major, minor) >= 0;
}

bool qsm8_or_later(const dsp_info* info) {
    return info->iDspType == DSP_TYPE_QSM8 || info->iDspType == DSP_TYPE_QSM9;
}

bool batch_mode() {
    // Bits 8 to 11 of word 8 hold the major mode stored by dspw_options, so mode 6 appears here as
    // 0x0600.
    return ((soprm_c[8] >> 8) & 0xF) == kBatchMode;
}

message_code bad_argument(const char* where) {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

// The PROC word and its longer forms; 0 when the processor cannot take it.
message_code send_proc_word(dsp_info* info, std::uint64_t p) {
    const auto part = [p](int k) { return static_cast<uint16_t>(p >> (16 * k)); };
    int n = 0;
    // The highest nonzero part decides the length. The first word of a longer form is 0x18 plus 32
    // for each upper part that follows, and the low part goes last: p = 0x10026 becomes 0x0038,
    // 0x0001, 0x0026.
    if (part(3) != 0) {
        const uint16_t words[5] = {0x0078, part(1), part(2), part(3), part(0)};
        std::copy(words, words + 5, icmd_c);
        n = 5;
    } else if (part(2) != 0) {
        const uint16_t words[4] = {0x0058, part(1), part(2), part(0)};
        std::copy(words, words + 4, icmd_c);
        n = 4;
    } else if (part(1) != 0) {
        const uint16_t words[3] = {0x0038, part(1), part(0)};
        std::copy(words, words + 3, icmd_c);
        n = 3;
    } else {
        icmd_c[0] = part(0);
        n = 1;
    }
    if (n > 1 && !qsm8_or_later(info) && !later_qsm7(info, 15, 4)) return msg::kDataNotAvailable;
    return dsp_write(info, icmd_c, n);
}

message_code proc(dsp_info* info, uint16_t a, const dsp_data_mask* mask, uint8_t b, int c, int d, int e) {
    if (!lSoprmValid_c) dsp_soprm_init(info);
    std::uint64_t p = 6 + static_cast<std::uint64_t>(e & 3) * 32;
    // The unsigned cast makes a negative value large, so just 0 to 3 reach bits 8 and 9. Values 4
    // to 7 pick a custom trigger table in dspw_prf and leave these bits clear.
    if (static_cast<unsigned>(iunfold_c) <= 3) p += static_cast<std::uint64_t>(iunfold_c) * 256;
    // This form ignores the mask, which is why dspw_proc_send accepts a null one for it. With
    // iunfold_c = 1, d = 2 and b = 0xA0, the sum is 0x66 + 0x100 + 0x2800 + 0x4000 = 0x6966.
    if (e == 3) {
        if (d == 1) {
            p += static_cast<std::uint64_t>(c & 3) * 1024 + 0x8000;
        } else if (d == 2) {
            p += static_cast<std::uint64_t>((b >> 4) & 0xF) * 1024 + 0x4000;
        } else {
            p += static_cast<std::uint64_t>(c & 3) * 1024;
        }
        return send_proc_word(info, p);
    }
    // Works on a copy because the mask belongs to the caller. One requested output outside
    // AvailMask refuses the whole request.
    dsp_data_mask extra = *mask;
    DspMaskAndNot(&extra, &info->AvailMask);
    if (!lDspMaskEmpty(&extra)) return msg::kDataNotAvailable;
    int n8 = 0;
    int n16 = 0;
    if (a != 0) {
        p += 0x8000;
        ++n8;
    }
    dsp_mask_out_bits(mask, &p, &n8, &n16);
    // The width is a single bit for the whole block, so one request cannot ask for 8-bit and
    // 16-bit outputs together.
    if (n8 > 0 && n16 > 0) return msg::kImpossibleMix;
    constexpr uint16_t kWide = 1u << 9;
    // The block is resent only when the width changes, and before the PROC word, so that
    // processing starts with the right width. With no outputs counted, the width stays as it was.
    if (n8 > 0 && (soprm_c[1] & kWide)) {
        soprm_c[1] &= static_cast<uint16_t>(~kWide);
        const message_code rc = dspw_soprm(info, 0);
        if (rc != MESSAGE_SUCCESS) return rc;
    } else if (n16 > 0 && !(soprm_c[1] & kWide)) {
        soprm_c[1] |= kWide;
        const message_code rc = dspw_soprm(info, 0);
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    return send_proc_word(info, p);
}

} // namespace

extern "C" void dsp_soprm_init(dsp_info* info) noexcept {
    for (auto& w : soprm_c) w = 0;
    if (info != nullptr) (void)dspr_pram_internal(info);
    const dsp_manual_setup& s = dspdrv_setup_c;
    soprm_c[0] = 25;
    uint16_t flags = gparm_c.word[30];
    // With lPolarAvailable at 0, bits 12 and 13 come from the setup; dspw_polarization later
    // writes the same two bits.
    if (s.lPolarAvailable == 0)
        flags = static_cast<uint16_t>((flags & ~0x3000u) | ((s.iSinglePolarization & 3u) << 12));
    soprm_c[1] = static_cast<uint16_t>(flags & ~(1u << 10));
    // These fill words 2 to 9. On the scales of dspw_thresh, 8 in word 3 means 0.5, -400 in word 4
    // means -25.0, 128 in word 5 means 0.5 and 160 in word 6 means 10.0.
    const int16_t defaults[] = {0x0A3D, 8, -400, 128, 160, -352, 3, 0x020A};
    for (int i = 0; i < 8; ++i) soprm_c[2 + i] = static_cast<uint16_t>(defaults[i]);
    soprm_c[10] = 0xAAAA;
    soprm_c[11] = 0x8888;
    soprm_c[12] = 0xC0C0;
    soprm_c[13] = 0xC000;
    soprm_c[16] = static_cast<uint16_t>(iCode16FromFGasAtten(0.016f));
    soprm_c[17] = 0xAAAA;
    soprm_c[19] = static_cast<uint16_t>(s.iwavelength * 10);
    soprm_c[28] = 0x8000;
}

// Adds to the caller's bits and counts instead of resetting them, so the caller must start them at
// the values it wants. Mask codes that are not in kOutBits are passed over.
extern "C" void dsp_mask_out_bits(const dsp_data_mask* mask, uint64_t* bits, int* count8,
                                  int* count16) noexcept {
    if (mask == nullptr || bits == nullptr || count8 == nullptr || count16 == nullptr) return;
    for (const OutBit& o : kOutBits) {
        if (lDspMaskTest(mask, o.narrow)) {
            *bits |= std::uint64_t{1} << o.bit;
            ++*count8;
        }
    }
    for (const OutBit& o : kOutBits) {
        if (lDspMaskTest(mask, o.wide)) {
            *bits |= std::uint64_t{1} << o.bit;
            ++*count16;
        }
    }
}

extern "C" message_code dspw_soprm(dsp_info* info, uint8_t thresholdsOnly) noexcept {
    if (info == nullptr) return bad_argument("dspw_soprm()");
    // The choice changes only the command word; the same 20 block words follow in both cases.
    const uint16_t s = thresholdsOnly ? 0x0002 : 0x0102;
    int n = 0;
    // Words 20 to 29 travel in their own command ahead of the main block, giving 11 + 21 = 32
    // words in one write. Other processors get the 21 words alone.
    if (qsm8_or_later(info) || later_qsm7(info, 22, 3)) {
        icmd_c[n++] = 0x0158;
        for (int i = 20; i < 30; ++i) icmd_c[n++] = soprm_c[i];
    }
    icmd_c[n++] = s;
    for (int i = 0; i < 20; ++i) icmd_c[n++] = soprm_c[i];
    const message_code rc = dsp_write(info, icmd_c, n);
    lSoprmValid_c = 1; // the block is filled, sent or not
    return rc;
}

extern "C" message_code dspw_proc_send(dsp_info* info, uint16_t a, const dsp_data_mask* mask, uint8_t b,
                                       int c, int d, int e) noexcept {
    if (info == nullptr || (mask == nullptr && e != 3)) return bad_argument("dspw_proc_send()");
    const dsp_data_mask none{};
    const message_code rc = proc(info, a, mask != nullptr ? mask : &none, b, c, d, e);
    // The countdown restarts whether or not the command succeeded.
    sim_remaining_c = sim_samples_c;
    return rc;
}

extern "C" message_code dspw_batchSetup(dsp_info* info, const dspBatchSetup* batch) noexcept {
    if (info == nullptr || batch == nullptr) return bad_argument("dspw_batchSetup()");
    if (!batch_mode()) return msg::kCustomOpcodeMode;
    icmd_c[0] = 0x0178;
    dspEncodeBatchOpcode(batch, icmd_c + 1);
    message_code rc = dsp_write(info, icmd_c, 12);
    if (rc != MESSAGE_SUCCESS) return rc;
    // Sent on its own, and only once the 11 record words have gone out.
    icmd_c[0] = 0x2F9F;
    return dsp_write(info, icmd_c, 1);
}

extern "C" message_code dspr_batchSetup(dsp_info* info, dspBatchSetup* batch) noexcept {
    if (info == nullptr || batch == nullptr) return bad_argument("dspr_batchSetup()");
    if (!batch_mode()) return msg::kCustomOpcodeMode;
    icmd_c[0] = 0x1F9F;
    message_code rc = dsp_write(info, icmd_c, 1);
    if (rc != MESSAGE_SUCCESS) return rc;
    uint16_t words[11] = {};
    int got = 0;
    rc = dsp_read(info, words, 11, &got);
    if (rc == MESSAGE_SUCCESS) dspDecodeBatchOpcode(batch, words, 11);
    return rc;
}

extern "C" message_code dspw_sim_init(dsp_info* info, int16_t flag) noexcept {
    if (info == nullptr) return bad_argument("dspw_sim_init()");
    icmd_c[0] = flag != 0 ? 0x010A : 0x000A;
    return dsp_write(info, icmd_c, 1);
}

extern "C" message_code dspw_sim_pulse(dsp_info* info, int n, int v, int w, const float* pulses,
                                       uint16_t* done) noexcept {
    // The upper limit on n comes from the count being sent in one 16-bit word.
    if (info == nullptr || n < 0 || n > 0xFFFF || (n > 0 && pulses == nullptr) || done == nullptr)
        return bad_argument("dspw_sim_pulse()");
    const bool packed = qsm8_or_later(info) && dspr_pram_internal(info) == MESSAGE_SUCCESS &&
                        dsp_cmp_version(&gparm_c, 3, 5) >= 0;
    message_code rc = MESSAGE_SUCCESS;
    std::vector<uint16_t> words;
    try {
        // An exception must not leave a noexcept function, so the allocation is caught here. The
        // later push_back calls stay within this capacity and do not allocate.
        words.reserve(static_cast<std::size_t>(n) * (packed ? 2 : 4));
    } catch (...) {
        rc = errno_to_message_va(ENOMEM, 1, "%s", "dspw_sim_pulse()");
    }
    if (rc == MESSAGE_SUCCESS) {
        icmd_c[0] = packed ? 0x030A : 0x020A;
        icmd_c[1] = static_cast<uint16_t>(n);
        icmd_c[2] = static_cast<uint16_t>(v);
        icmd_c[3] = static_cast<uint16_t>(w);
        icmd_c[4] = 0;
        rc = dsp_write(info, icmd_c, 5);
    }
    if (rc == MESSAGE_SUCCESS && n > 0) {
        const int format = (gparm_c.word[58] >> 4) & 1;
        const int16_t slope = static_cast<int16_t>(soprm_c[2]);
        // A slope of zero or below is treated as 1, which avoids dividing by zero further down.
        const double s = slope > 0 ? slope / 4096.0 : 1.0 / 4096.0;
        for (int k = 0; k < n; ++k) {
            const float i = pulses[2 * k];
            const float q = pulses[2 * k + 1];
            if (packed) {
                words.push_back(iPackIQFromFloatIQ_(format, i));
                words.push_back(iPackIQFromFloatIQ_(format, q));
                continue;
            }
            // The floor of 1e-20 keeps the logarithm finite for a zero sample. For i = 1, q = 0
            // the level is 0 and x is 1280; the default slope 0x0A3D gives s = 0.6399 and a level
            // word of 2000.
            const float level = 10.0f * std::log10(std::fmax(1e-20f, i * i + q * q));
            const double x = level > -80.0f ? (level + 80.0f) * 16.0 : 0.0;
            words.push_back(static_cast<uint16_t>(static_cast<int64_t>(std::floor(x / s + 0.5))));
            // Going through int64_t lets a negative sample wrap to its 16-bit two's complement
            // form: -0.5 becomes -1024, sent as 0xFC00.
            words.push_back(static_cast<uint16_t>(static_cast<int64_t>(std::floor(i * 2048.0 + 0.5))));
            words.push_back(static_cast<uint16_t>(static_cast<int64_t>(std::floor(q * 2048.0 + 0.5))));
            words.push_back(0);
        }
        rc = dsp_write(info, words.data(), static_cast<int>(words.size()));
    }
    // Counts calls, including those whose write failed. With 25 samples, done becomes 1 on the
    // 25th call after a PROC command and stays 1 until the next.
    if (sim_remaining_c > 0) --sim_remaining_c;
    *done = sim_remaining_c <= 0 ? 1 : 0;
    return rc;
}

extern "C" int iDspGetSimInfo(int* remaining) noexcept {
    if (remaining != nullptr) *remaining = sim_remaining_c;
    return sim_samples_c;
}
