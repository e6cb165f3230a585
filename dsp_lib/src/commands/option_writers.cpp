// The writer commands of processing options and the major mode, the PRF,
// the PROC entries, the phase sequence, pulse-width information, the range
// mask, reset, angle synchronisation, thresholds, the interference filter,
// the trigger waveforms of the oldest processors and the task identity.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "detail/io_state.hpp"
#include "detail/messages.hpp"
#include "detail/numbers.hpp"
#include "detail/writer_words.hpp"
#include "detail/open_state.hpp"
#include "commands/sim_counters.hpp"
#include "dsp_io.h"
#include "dsp_operating.h"
#include "dsp_readers.h"
#include "dsp_tcf.h"
#include "dsp_writers.h"

namespace msg = zarn::dsp::msg;
using zarn::dsp::detail::clamp_to;
using zarn::dsp::detail::dspdrv_setup_c;
using zarn::dsp::detail::round_half_up;

using namespace zarn::dsp::detail;

namespace {

bool qsm7_from(dsp_info* info, int major, int minor) {
    return info->iDspType == DSP_TYPE_QSM7 && dspr_pram_internal(info) == MESSAGE_SUCCESS &&
           dsp_cmp_version(&gparm_c, major, minor) >= 0;
}

// Decides in dspw_prf whether periods are sent as 32-bit values.
bool new_processor(dsp_info* info) {
    return qsm8_or_later(info) || qsm7_from(info, 17, 0);
}

// A failed query counts as not offered. The mask keeps the shift within bits 0 to 15.
bool mode_offered(dsp_info* info, int mode) {
    uint32_t formats = 0, modes = 0;
    return dspr_formats(info, &formats, &modes) == MESSAGE_SUCCESS && (modes & (1u << (mode & 15))) != 0;
}

// Rounding comes before the limit, so 0.5 * 256 gives 128 and 1.0 * 256 gives 255, which still
// fits one byte.
uint16_t clamp_byte(double v) {
    return clamp_to<uint16_t>(round_half_up(v), 0, 255);
}

// Packs the offset into the high byte and the level, in hundredths, into the low byte. The offset
// limit of 120 keeps it clear of bit 15, which is set in each result. Negative input gives 0 for
// its part. Level 1.25 with offset 30 gives 0x8000 | 0x1E00 | 0x7D = 0x9E7D.
uint16_t log_modifier(float level, float offset) {
    uint16_t high = 0;
    if (offset > 120.0f) {
        high = 120 * 256;
    } else if (offset >= 0.0f) {
        high = static_cast<uint16_t>(round_half_up(offset) * 256);
    }
    uint16_t low = 0;
    if (level > 2.5f) {
        low = 250;
    } else if (level >= 0.0f) {
        low = static_cast<uint16_t>(round_half_up(level * 100.0));
    }
    return static_cast<uint16_t>(0x8000 | high | low);
}

} // namespace

extern "C" message_code dspw_options(dsp_info* info, uint16_t mode, uint16_t samples, uint16_t flags,
                                     uint8_t d, uint8_t e, int16_t unfold, uint8_t f, int16_t g) noexcept {
    if (info == nullptr) return bad_argument("dspw_options()");
    ensure_block(info);
    zarn::dsp::detail::sim_samples_c = samples & 0xfff;
    // Kept outside the block because later calls read it: proc for its PROC bits, dspw_prf for the
    // trigger table and iDspPipelineDepth for the depth.
    iunfold_c = unfold;
    soprm_c[0] = static_cast<uint16_t>(samples & 0xfff);
    // This also clears the major mode in bits 8 to 11, which is put back below only if the
    // processor offers the mode.
    soprm_c[8] = d;
    soprm_c[21] = static_cast<uint16_t>(g < 0 ? 0 : (g > 15 ? 15 : g));
    // Puts f in bits 9 to 11 above the byte e: f = 1 and e = 10 give 0x020A, the default from
    // dsp_soprm_init.
    soprm_c[9] = static_cast<uint16_t>((f & 7) * 512 + e);
    // Bits 10, 12 and 13 keep their old values because dspw_specOpts and dspw_polarization own
    // them; the caller's flags supply the other bits.
    soprm_c[1] = static_cast<uint16_t>((flags & 0xcbff) | (soprm_c[1] & 0x3400));
    bool offered = mode_offered(info, mode);
    if (!offered) {
        // What the library knew may be stale (new code since): ask afresh.
        lgparm_valid_c = 0;
        // dspw_soprm sets this flag again on both ways out, so a later proc call keeps the words
        // filled above instead of loading defaults.
        lSoprmValid_c = 0;
        lpw_setting_valid_c = 0;
        lpol_setting_valid_c = 0;
        offered = mode_offered(info, mode);
    }
    if (offered) {
        soprm_c[8] = static_cast<uint16_t>((soprm_c[8] & 0xf0ff) | ((mode & 15) << 8));
        return dspw_soprm(info, 0);
    }
    // The other options still take effect, with the major mode left at 0. A failed write is
    // reported in preference to the missing mode.
    const message_code rc = dspw_soprm(info, 0);
    return rc == MESSAGE_SUCCESS ? msg::kNoMajorMode : rc;
}

extern "C" message_code dspw_specOpts(dsp_info* info, uint8_t flag, uint8_t* effect) noexcept {
    if (info == nullptr || effect == nullptr) return bad_argument("dspw_specOpts()");
    ensure_block(info);
    // Processors before QSM8 get no command: the call succeeds and reports an effect of 0.
    if (!qsm8_or_later(info)) {
        *effect = 0;
        return MESSAGE_SUCCESS;
    }
    soprm_c[1] = static_cast<uint16_t>((soprm_c[1] & ~0x0400u) | (flag ? 0x0400u : 0u));
    message_code rc = dspw_soprm(info, 0);
    *effect = 0;
    if (rc != MESSAGE_SUCCESS) return rc;
    // Reads the status back after the write, so that effect shows what the processor reports and
    // not what was requested. It stays 0 if either step fails.
    rc = dspr_gparm(info, nullptr, 2);
    if (rc == MESSAGE_SUCCESS) *effect = static_cast<uint8_t>((gparm_c.word[58] >> 1) & 1);
    return rc;
}

extern "C" message_code dspw_tsOpts(dsp_info* info, uint16_t word) noexcept {
    if (info == nullptr) return bad_argument("dspw_tsOpts()");
    // Returns before the block is touched, so word 25 keeps its value on older processors.
    if (!qsm8_or_later(info)) return MESSAGE_SUCCESS;
    ensure_block(info);
    soprm_c[25] = word;
    return dspw_soprm(info, 0);
}

extern "C" message_code dspw_playbackTSOpts(dsp_info* info, uint16_t word) noexcept {
    if (info == nullptr) return bad_argument("dspw_playbackTSOpts()");
    ensure_block(info);
    // Word 24 lies in the part that dspw_soprm sends only to QSM8 and later or to QSM7 from 22.3.
    // Elsewhere the call sends the main block without it.
    soprm_c[24] = word;
    return dspw_soprm(info, 0);
}

extern "C" message_code dspw_meteorParams(dsp_info* info, uint16_t word) noexcept {
    if (info == nullptr) return bad_argument("dspw_meteorParams()");
    ensure_block(info);
    soprm_c[28] = word;
    return dspw_soprm(info, 0);
}

extern "C" message_code dspw_polarization(dsp_info* info, int16_t polarization) noexcept {
    if (info == nullptr) return bad_argument("dspw_polarization()");
    ensure_block(info);
    // Replaces bits 12 and 13 alone. dspw_options preserves them, so the choice survives a later
    // change of options.
    soprm_c[1] = static_cast<uint16_t>((soprm_c[1] & ~0x3000u) | ((polarization & 3u) << 12));
    return dspw_soprm(info, 0);
}

extern "C" message_code dspw_LOGModifiers(dsp_info* info, const float* v) noexcept {
    if (info == nullptr) return bad_argument("dspw_LOGModifiers()");
    ensure_block(info);
    // The array holds two levels followed by two offsets, so the pairs are v[0] with v[2] and v[1]
    // with v[3]. A null array stores 0 in both words, which leaves bit 15 clear as well.
    for (int i = 0; i < 2; ++i) soprm_c[26 + i] = v == nullptr ? 0 : log_modifier(v[i], v[2 + i]);
    return dspw_soprm(info, 0);
}

extern "C" message_code dspw_thresh(dsp_info* info, uint16_t m1, uint16_t m2, uint16_t m3, uint16_t m4,
                                    uint16_t m5, float t1, float t2, float t3, float t4) noexcept {
    if (info == nullptr) return bad_argument("dspw_thresh()");
    ensure_block(info);
    // The first two arguments go to words 11 and 10, in that order, not to ascending words.
    soprm_c[11] = m1;
    soprm_c[10] = m2;
    soprm_c[12] = m3;
    soprm_c[13] = m4;
    soprm_c[17] = m5;
    // Three of the thresholds are stored in sixteenths, so 10.0 becomes 160. t3 is a fraction of
    // 256 and is limited to one byte.
    soprm_c[3] = static_cast<uint16_t>(round_half_up(t1 * 16.0));
    soprm_c[4] = static_cast<uint16_t>(round_half_up(t2 * 16.0));
    soprm_c[5] = clamp_byte(t3 * 256.0);
    soprm_c[6] = static_cast<uint16_t>(round_half_up(t4 * 16.0));
    return dspw_soprm(info, 1);
}

// The caller must supply 16 words. They go out in a second write, after the command word has been
// accepted.
extern "C" message_code dspw_pat(dsp_info* info, const uint16_t* words) noexcept {
    if (info == nullptr || words == nullptr) return bad_argument("dspw_pat()");
    const message_code rc = send(info, {0x0003});
    return rc != MESSAGE_SUCCESS ? rc : dsp_write(info, words, 16);
}

extern "C" message_code dspw_prf(dsp_info* info, int16_t index, float prf) noexcept {
    if (info == nullptr) return bad_argument("dspw_prf()");
    const unsigned i = static_cast<unsigned>(index) & 3;
    // The index appears twice, in bits 8 and 9 and again in bits 10 and 11: index 2 gives 0x0A10.
    const auto p = static_cast<uint16_t>(0x0010 + i * 0x0100 + i * 0x0400);
    // Values 4 to 7 select tables 0 to 3, and the prf argument is then not used.
    if (iunfold_c >= 4 && iunfold_c <= 7) {
        if (!new_processor(info)) return msg::kCustomTrigger;
        const customTrig& table = dspdrv_setup_c.customTrig[iunfold_c - 4];
        const int n = table.iNumPeriods;
        // The upper bound matches the words array, which has room for the command and 64 periods
        // of two words each.
        if (n < 1 || n > 64) return msg::kCustomTrigger;
        uint16_t words[1 + 2 * 64];
        // The count field is 32 per word that follows, and each period takes two words, low half
        // first. Two periods give 2 * 64 + 0x18 = 0x0098.
        words[0] = static_cast<uint16_t>(n * 64 + 0x0018);
        for (int k = 0; k < n; ++k) {
            const auto v = static_cast<uint32_t>(table.iPeriods[k]);
            words[1 + 2 * k] = static_cast<uint16_t>(v);
            words[2 + 2 * k] = static_cast<uint16_t>(v >> 16);
        }
        const message_code rc = dsp_write(info, words, 1 + 2 * n);
        return rc != MESSAGE_SUCCESS ? rc : send(info, {p, 0});
    }
    if (new_processor(info)) {
        // A prf of 1000 gives a period of 1000000, or 0xF4240, sent as 0x4240 and then 0x000F. The
        // word after p is 0 because the period has already gone ahead of it.
        const auto period = static_cast<uint32_t>(round_half_up(1e9 / prf));
        return send(info, {0x0058, static_cast<uint16_t>(period), static_cast<uint16_t>(period >> 16), p, 0});
    }
    return send(info, {p, static_cast<uint16_t>(iDspPrtInFromPrf(info, prf))});
}

extern "C" message_code dspw_prfSect(dsp_info* info, uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                                     uint16_t e, float prf) noexcept {
    if (info == nullptr) return bad_argument("dspw_prfSect()");
    if (!qsm8_or_later(info)) return msg::kNoFeature;
    const auto period = static_cast<uint32_t>(round_half_up(1e9 / prf));
    return send(info,
                {0x019f, a, b, c, d, e, static_cast<uint16_t>(period), static_cast<uint16_t>(period >> 16)});
}

extern "C" message_code dspw_proc(dsp_info* info, uint16_t a, const dsp_data_mask* mask, uint8_t b,
                                  int c) noexcept {
    if (info == nullptr || mask == nullptr) return bad_argument("dspw_proc()");
    // Splits b into its high four bits and its low three, which become proc's b and d, while c
    // becomes proc's e. With b = 0xA2 and c = 3, proc takes its d == 2 branch with 0xA0.
    return dspw_proc_send(info, a, mask, static_cast<uint8_t>(b & 0xf0), 0, b & 7, c);
}

// Passes its last three values on unchanged, where dspw_proc packs two of them into one byte. The
// mask is required here even when d is 3.
extern "C" message_code dspw_proc_ts_details(dsp_info* info, const dsp_data_mask* mask, uint8_t a, int b,
                                             int c, int d) noexcept {
    if (info == nullptr || mask == nullptr) return bad_argument("dspw_proc_ts_details()");
    return dspw_proc_send(info, 0, mask, a, b, c, d);
}

extern "C" message_code dspw_phaseSeq(dsp_info* info, int16_t type, int n, const uint16_t* table) noexcept {
    if (info == nullptr) return bad_argument("dspw_phaseSeq()");
    // A processor without exactly two phase choices has nothing to set, so the call succeeds
    // without sending. Older processors are treated the same way below.
    if (iDspXmtPhaseChoices(info) != 2) return MESSAGE_SUCCESS;
    if (!qsm8_or_later(info) && !qsm7_from(info, 23, 1)) return MESSAGE_SUCCESS;
    if (n > 0 && table != nullptr) {
        // Longer tables are cut to 1024 entries. At that length the command word is 1024 * 32 +
        // 0x18 = 0x8018, which still fits in 16 bits.
        const int m = n > 1024 ? 1024 : n;
        const message_code rc = send(info, {static_cast<uint16_t>(m * 32 + 0x0018)});
        if (rc != MESSAGE_SUCCESS) return rc;
        const message_code rt = dsp_write(info, table, m);
        if (rt != MESSAGE_SUCCESS) return rt;
    }
    // Sent after the table, so the sequence is selected only once its data has arrived. Without a
    // table this is the only command; type 3 gives 0x311f.
    return send(info, {static_cast<uint16_t>((type & 7) * 4096 + 0x011f)});
}

extern "C" message_code dspw_pwinfo(dsp_info* info, const uint16_t* bits, const uint16_t* maxprf) noexcept {
    if (info == nullptr || bits == nullptr || maxprf == nullptr) return bad_argument("dspw_pwinfo()");
    // Each entry of bits takes four bits of one word and must be at most 15, or it would run into
    // its neighbour. Entries 1, 2, 3, 4 give 0x4321.
    return send(info, {0x000f, static_cast<uint16_t>(bits[0] | bits[1] << 4 | bits[2] << 8 | bits[3] << 12),
                       static_cast<uint16_t>(idsp_prt(info, maxprf[0])),
                       static_cast<uint16_t>(idsp_prt(info, maxprf[1])),
                       static_cast<uint16_t>(idsp_prt(info, maxprf[2])),
                       static_cast<uint16_t>(idsp_prt(info, maxprf[3]))});
}

extern "C" message_code DspWritePwInfo(dsp_info* info) noexcept {
    uint16_t maxprf[4];
    for (int k = 0; k < 4; ++k) maxprf[k] = static_cast<uint16_t>(dspdrv_setup_c.imaxprf[k]);
    return dspw_pwinfo(info, dspdrv_setup_c.ipwbits, maxprf);
}

extern "C" message_code dspw_range_mask(dsp_info* info, const uint16_t* mask, uint8_t b) noexcept {
    if (info == nullptr || mask == nullptr) return bad_argument("dspw_range_mask()");
    const message_code rc = send(info, {static_cast<uint16_t>(b * 256 + 0x0001)});
    // Sends one bit per mask position, 16 to a word, so the caller's mask must cover
    // idsp_mask_size() bits.
    return rc != MESSAGE_SUCCESS ? rc : dsp_write(info, mask, idsp_mask_size() / 16);
}

extern "C" message_code dspw_reset(dsp_info* info, int16_t full, int16_t a, int16_t b) noexcept {
    if (info == nullptr) return bad_argument("dspw_reset()");
    const auto word = static_cast<uint16_t>((full ? 0x010c : 0x000c) | (a ? 0x0080 : 0) | (b ? 0x0020 : 0));
    const message_code rc = send(info, {word});
    // The counter is cleared even if the send failed. With full and b set, the command word is
    // 0x012c.
    if (a || b) iTTYCount_c = 0;
    return rc;
}

extern "C" message_code dspw_syn_mode(dsp_info* info, int16_t mode, int flags) noexcept {
    if (info == nullptr) return bad_argument("dspw_syn_mode()");
    uint16_t word = 0x0011;
    if (mode == 1) word = 0x0811;
    if (mode == 2) word = 0x2811;
    // The added flags use bits that the base words leave clear, so adding works like OR: mode 2
    // with flags 3 gives 0x2811 + 0x0200 + 0x1000 = 0x3a11.
    if (mode != 0 && (flags & 1)) word += 0x0200;
    if (flags & 2) word += 0x1000;
    // Recorded before the send and whatever its result; iDspPipelineDepth reads it.
    lAngleSynced_c = mode != 0 ? 1 : 0;
    return send(info, {word});
}

extern "C" message_code dspw_syn_table_(dsp_info* info, const uint16_t* table, int16_t n,
                                        uint16_t value) noexcept {
    if (info == nullptr || (n > 0 && table == nullptr)) return bad_argument("dspw_syn_table_()");
    // If the version of a QSM8 cannot be read, the smaller limit applies.
    const bool large = info->iDspType == DSP_TYPE_QSM9 ||
                       (info->iDspType == DSP_TYPE_QSM8 && dspr_pram_internal(info) == MESSAGE_SUCCESS &&
                        dsp_cmp_version(&gparm_c, 10, 7) >= 0);
    const int limit = large ? 4096 : 1024;
    if (n < 0 || n > limit) return msg::kAngleSyncWords;
    const message_code rc = send(info, {0x0111, static_cast<uint16_t>(n), value});
    // An empty table sends the header alone, which is why a null table is accepted when n is 0.
    return rc != MESSAGE_SUCCESS || n == 0 ? rc : dsp_write(info, table, n);
}

extern "C" message_code dspw_thresh_types(dsp_info* info, const dsp_data_mask* mask,
                                          const dsp_thresh_def* d) noexcept {
    if (info == nullptr || mask == nullptr || d == nullptr) return bad_argument("dspw_thresh_types()");
    if (!qsm8_or_later(info)) return msg::kNoFeature;
    uint64_t bits = 0;
    int n8 = 0, n16 = 0;
    // The highest output bit is 38, so the three words below hold them all. The counts are not
    // used here, and a narrow or wide code selects the same bit.
    dsp_mask_out_bits(mask, &bits, &n8, &n16);
    return send(
        info,
        {0x015f, static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16),
         static_cast<uint16_t>(bits >> 32), static_cast<uint16_t>(round_half_up(d->fValues[0] * 16.0)),
         static_cast<uint16_t>(round_half_up(d->fValues[1] * 16.0)),
         static_cast<uint16_t>(clamp_byte(d->fValues[4] * 256.0) * 256 | clamp_byte(d->fValues[2] * 256.0)),
         static_cast<uint16_t>(round_half_up(d->fValues[3] * 16.0)), d->iWords[0], d->iWords[1], 0});
}

extern "C" message_code DspWriteIntFilter(dsp_info* info, uint8_t a, float x, float y) noexcept {
    if (info == nullptr) return bad_argument("DspWriteIntFilter()");
    if (!qsm8_or_later(info) && !qsm7_from(info, 22, 3)) return msg::kNoFeature;
    // The two values go ahead of the command in hundredths, so 1.5 is sent as 150. The low four
    // bits of a end up in the top four bits of the last word: a = 2 gives 0x207f.
    return send(info,
                {0x0058, static_cast<uint16_t>(round_half_up(x * 100.0)),
                 static_cast<uint16_t>(round_half_up(y * 100.0)), static_cast<uint16_t>(a * 4096 + 0x007f)});
}

extern "C" message_code load_dsp_trig(dsp_info* info, const float table_a[4][6], const float table_b[4][6],
                                      const float values[4], int16_t* count, int16_t* buffer) noexcept {
    if (info == nullptr || table_a == nullptr || table_b == nullptr || values == nullptr ||
        count == nullptr || buffer == nullptr)
        return bad_argument("load_dsp_trig()");
    // Other processor types need no waveforms, so the call succeeds without sending.
    if (info->iDspType != DSP_TYPE_QSM6 && info->iDspType != DSP_TYPE_QSM6_2) return MESSAGE_SUCCESS;
    // One buffer serves all four waveforms in turn and must hold DSP_TRIG_WAVE_ENTRIES values;
    // afterwards it contains the last one generated. The command words run 0x010d, 0x020d, 0x040d,
    // 0x080d. A failure stops the loop, with the earlier waveforms already sent.
    for (int k = 0; k < 4; ++k) {
        trig_wform_gen(info, buffer, table_a[k], table_b[k], *count, values[k]);
        message_code rc = send(info, {static_cast<uint16_t>((1u << (8 + k)) + 0x000d)});
        if (rc == MESSAGE_SUCCESS)
            rc = dsp_write(info, reinterpret_cast<const uint16_t*>(buffer), DSP_TRIG_WAVE_ENTRIES);
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    return MESSAGE_SUCCESS;
}

extern "C" message_code DspWriteTaskId(dsp_info* info, const char* name, uint16_t a, uint16_t b,
                                       uint8_t c) noexcept {
    if (info == nullptr || name == nullptr) return bad_argument("DspWriteTaskId()");
    if (!qsm8_or_later(info)) return MESSAGE_SUCCESS;
    uint8_t bytes[16] = {};
    // Copies at most 15 characters, so the 16-byte field ends in at least one zero. Longer names
    // are cut.
    const std::size_t n = strnlen(name, 15);
    std::memcpy(bytes, name, n);
    int k = 0;
    for (const uint16_t w : {uint16_t{0x0038}, uint16_t{c}, uint16_t{0x017f}, a, b}) icmd_c[k++] = w;
    // The first character of each pair goes in the low byte, so "AB" becomes 0x4241. Eight such
    // words follow the five above, 13 in all.
    for (int i = 0; i < 16; i += 2) icmd_c[k++] = static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8);
    return dsp_write(info, icmd_c, k);
}

// Depends on state left by dspw_options and dspw_syn_mode, so it should be asked after they have
// run. Before QSM8 the result runs from 1 to 4: unfolding adds 1 and angle synchronisation adds 2.
// QSM8 and later give 0 or 1, and a null info gives 1.
extern "C" int iDspPipelineDepth(dsp_info* info) noexcept {
    if (info == nullptr) return 1;
    if (qsm8_or_later(info)) return iunfold_c != 0 ? 1 : 0;
    return 1 + (iunfold_c != 0 ? 1 : 0) + (lAngleSynced_c ? 2 : 0);
}
