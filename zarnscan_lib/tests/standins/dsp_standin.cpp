// The signal-processor library's functions on the rig's processor. A ray
// read takes the processor's ray time on the clock; its first four words
// are the pedestal's azimuth and elevation at its start and at its end,
// then each data type's bins hold ray_word(ray, type).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstring>
#include <string>

#include "binary_angles.h"
#include "data_types.h"
#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_readers.h"
#include "dsp_rom.h"
#include "dsp_start.h"
#include "dsp_tcf.h"
#include "dsp_writers.h"
#include "rig.hpp"

using scantest::rig;

namespace {

// Word 1 holds no type codes, so codes from 32 up skip over it: 31 is in word 0, 32 in word 2 and
// 159 in word 5.
int word_of(int code) {
    return code < 32 ? 0 : code / 32 + 1;
}

// The codes of a mask, as "1 61".
std::string codes(const dsp_data_mask* mask) {
    // Codes come out in ascending order whatever order they were set in, so equal masks log the
    // same text; an empty mask gives an empty string.
    std::string out;
    for (int code = 0; code < 160; ++code) {
        if (lDspMaskTest(mask, code)) out += (out.empty() ? "" : " ") + std::to_string(code);
    }
    return out;
}

} // namespace

// Pure helpers.

extern "C" void DspMaskClearAll(dsp_data_mask* mask) noexcept {
    // Word 1 is not part of the type codes, so its content is carried across the memset.
    const uint32_t kept = mask->word[1];
    std::memset(mask, 0, sizeof *mask);
    mask->word[1] = kept;
}

extern "C" void DspMaskSet(dsp_data_mask* mask, int code) noexcept {
    // Only the low byte counts: 261 is treated as 5, and -1 becomes 255, which the range check
    // then ignores.
    code &= 0xFF;
    // Code 61, for example, sets bit 29 of word 2.
    if (code < 160) mask->word[word_of(code)] |= 1u << (code % 32);
}

extern "C" int lDspMaskTest(const dsp_data_mask* mask, int code) noexcept {
    code &= 0xFF;
    // The range check comes first, so a code of 160 or more answers 0 without indexing past the
    // last word.
    return code < 160 && (mask->word[word_of(code)] & (1u << (code % 32))) != 0;
}

extern "C" void DspMaskClear(dsp_data_mask* mask, int code) noexcept {
    code &= 0xFF;
    if (code < 160) mask->word[word_of(code)] &= ~(1u << (code % 32));
}

extern "C" void DspMaskAnd(dsp_data_mask* a, const dsp_data_mask* b) noexcept {
    // Word 1 of the target keeps its value, here and in DspMaskAndNot.
    for (int w = 0; w < 6; ++w)
        if (w != 1) a->word[w] &= b->word[w];
}

extern "C" void DspMaskAndNot(dsp_data_mask* a, const dsp_data_mask* b) noexcept {
    for (int w = 0; w < 6; ++w)
        if (w != 1) a->word[w] &= ~b->word[w];
}

extern "C" int lDspMaskEmpty(const dsp_data_mask* mask) noexcept {
    // A mask with bits in word 1 alone still counts as empty.
    for (int w = 0; w < 6; ++w)
        if (w != 1 && mask->word[w] != 0) return 0;
    return 1;
}

extern "C" int lDspMaskEqual(const dsp_data_mask* a, const dsp_data_mask* b) noexcept {
    // Masks that differ only in word 1 compare as equal.
    for (int w = 0; w < 6; ++w)
        if (w != 1 && a->word[w] != b->word[w]) return 0;
    return 1;
}

// The widths of the base library's type table.
static void width_mask(dsp_data_mask* mask, int bits) {
    // Unlike DspMaskClearAll this wipes word 1 as well, so the caller may pass an uninitialised
    // mask.
    std::memset(mask, 0, sizeof *mask);
    for (int code = 1; code <= 88; ++code)
        if (idata_resolution(code) == bits) DspMaskSet(mask, code);
}

extern "C" void Dsp1ByteMask(dsp_data_mask* mask) noexcept {
    width_mask(mask, 8);
}

extern "C" void Dsp2ByteMask(dsp_data_mask* mask) noexcept {
    width_mask(mask, 16);
}

extern "C" float fGasAttenFromCode16(int code) noexcept {
    code &= 0xFFFF;
    // Two linear scales meet at code 10000: 9999 gives 0.09999, 10000 gives 0.1 and 10001 gives
    // 0.1001. The finer step serves the low values.
    return code > 9999 ? (code - 10000) * 0.0001f + 0.1f : code * 0.00001f;
}

extern "C" char* DspStringFromTypeEnum(char* out, int type) noexcept {
    static const char* const kNames[] = {"QSM6", "QSM6_2", "QSM7", "QSM8", "QSM9"};
    // Type 5 is the first name, so type 8 picks index 3, "QSM8". The copy has no bound: the
    // caller's buffer needs at least 8 bytes for "Unknown" and its terminator.
    std::strcpy(out, type >= 5 && type <= 9 ? kNames[type - 5] : "Unknown");
    return out;
}

extern "C" int iDspHeaderCfgSize(int) noexcept {
    // dsp_read places its bins by the same field, so the size told to the caller and the ray's
    // layout agree.
    return rig().dsp.header_bytes;
}

extern "C" dsp_manual_setup* DspGetSetupPointer(void) noexcept {
    // The pointer leads into the current Rig. scantest::reset() destroys that object, so fetch the
    // pointer again afterwards; the same goes for DspGetZcalPointer and DspOpenForIo.
    return &rig().setup;
}

extern "C" dsp_refl_cal* DspGetZcalPointer(void) noexcept {
    return &rig().cal;
}

// Context and queries.

extern "C" dsp_info* DspOpenForIo(message_code* status) noexcept {
    // The status is written on failure too, and a scripted failure returns null with the open
    // flags unchanged.
    const message_code rc = rig().enter("DspOpenForIo");
    *status = rc;
    if (rc != MESSAGE_SUCCESS) return nullptr;
    rig().dsp.info.iOpenFlags = 3;
    return &rig().dsp.info;
}

extern "C" message_code DspClose(dsp_info* info) noexcept {
    const message_code rc = rig().enter("DspClose");
    // A scripted failure leaves the context marked as open.
    if (rc == MESSAGE_SUCCESS) info->iOpenFlags = 0;
    return rc;
}

extern "C" int idsp_type(const dsp_info* info) noexcept {
    rig().enter("idsp_type");
    // Read from the context passed in, not from the rig, so info must not be null.
    return info->iDspType;
}

extern "C" int idsp_bin_max(const dsp_info*) noexcept {
    rig().enter("idsp_bin_max");
    return rig().dsp.bin_max;
}

extern "C" int iDspPwIndexFromPwidth(const dsp_info*, int hundredths) noexcept {
    rig().enter("iDspPwIndexFromPwidth", hundredths);
    return rig().dsp.pw_index;
}

extern "C" float fDspGetZCal(const dsp_info*, const dsp_cal* set, int16_t index, int16_t kind) noexcept {
    // The record is logged by which one it is, since a raw address would differ between runs and
    // could not be compared with expected text.
    rig().enter("fDspGetZCal", set == &rig().cal.Stored ? "Stored" : "other", index, kind);
    return rig().dsp.zcal;
}

extern "C" float fDspRadarConstant(const dsp_info*, int16_t index, uint8_t horizontal) noexcept {
    // An 8-bit integer would be streamed as a character, so it is widened to int to log as a
    // number; the other functions here do the same.
    rig().enter("fDspRadarConstant", index, int{horizontal});
    return rig().dsp.radar_constant[horizontal != 0 ? 1 : 0];
}

extern "C" void dsp_data_set(const dsp_info*, dsp_data_mask* mask) noexcept {
    rig().enter("dsp_data_set");
    *mask = rig().dsp.available;
}

extern "C" void DspDataMaskFromMode(const dsp_info*, dsp_data_mask* mask, int mode,
                                    int polarization) noexcept {
    rig().enter("DspDataMaskFromMode", mode, polarization);
    *mask = rig().dsp.mode_mask;
}

// Start-up and checks.

extern "C" message_code DspResetFifo(dsp_info*) noexcept {
    return rig().enter("DspResetFifo");
}

extern "C" message_code DspCheckByteOrder(dsp_info*) noexcept {
    return rig().enter("DspCheckByteOrder");
}

extern "C" message_code dspw_romload(dsp_info*, const char* path, uint8_t skip_same,
                                     uint8_t missing_ok) noexcept {
    return rig().enter("dspw_romload", path, int{skip_same}, int{missing_ok});
}

extern "C" message_code dspr_gparm(dsp_info*, gparm* copy, int flags) noexcept {
    const message_code rc = rig().enter("dspr_gparm", flags);
    // The block is copied only on success and only if the caller wants it; the log shows the flags
    // alone.
    if (rc == MESSAGE_SUCCESS && copy != nullptr) *copy = rig().dsp.block;
    return rc;
}

extern "C" message_code ReadTrigLoad(dsp_info*, int16_t* buffer) noexcept {
    // Whether the block passed is all zero.
    bool zero = true;
    // This check must come before the loop below, which zeroes the buffer and would make every
    // call log "zero".
    for (int i = 0; i < 64; ++i) zero = zero && buffer[i] == 0;
    // The real one makes its waveforms there: a whole one is written,
    // so that a shorter buffer shows under the address sanitizer.
    for (int i = 0; i < DSP_TRIG_WAVE_ENTRIES; ++i) buffer[i] = 0;
    return rig().enter("ReadTrigLoad", zero ? "zero" : "block");
}

extern "C" message_code DspCheckMaskSpacing(dsp_info*) noexcept {
    return rig().enter("DspCheckMaskSpacing");
}

extern "C" message_code DspCheckPrfLimits(dsp_info*) noexcept {
    return rig().enter("DspCheckPrfLimits");
}

extern "C" message_code dspr_exParm(dsp_info*, dsp_ex_parm* out) noexcept {
    // The answer is copied out even when the scripted result is a failure, unlike in dspr_gparm.
    const message_code rc = rig().enter("dspr_exParm");
    *out = rig().dsp.ex;
    return rc;
}

// Programming.

extern "C" message_code DspWritePwInfo(dsp_info*) noexcept {
    return rig().enter("DspWritePwInfo");
}

extern "C" message_code dspw_options(dsp_info*, uint16_t mode, uint16_t samples, uint16_t flags, uint8_t d,
                                     uint8_t e, int16_t unfold, uint8_t f, int16_t g) noexcept {
    return rig().enter("dspw_options", mode, samples, scantest::hex(flags), int{d}, int{e}, unfold, int{f},
                       g);
}

extern "C" message_code dspw_tsOpts(dsp_info*, uint16_t word) noexcept {
    return rig().enter("dspw_tsOpts", scantest::hex(word));
}

extern "C" message_code dsp_set_prf(dsp_info*, int16_t index, uint8_t send, float prf) noexcept {
    // Floats are logged in the stream's default format, so index 0, send 1 and a rate of 1000.0f
    // read "dsp_set_prf(0,1,1000)".
    return rig().enter("dsp_set_prf", index, int{send}, prf);
}

extern "C" message_code dsp_set_polarization(dsp_info*, int16_t polarization, uint8_t send) noexcept {
    return rig().enter("dsp_set_polarization", polarization, int{send});
}

extern "C" message_code dspw_phaseSeq(dsp_info*, int16_t type, int n, const uint16_t* table) noexcept {
    // Only the presence of a table is logged, not its contents.
    return rig().enter("dspw_phaseSeq", type, n, table == nullptr ? "none" : "table");
}

extern "C" message_code dspw_cal(dsp_info*, float slope, float zcal, float zdr_offset, float ldr_offset,
                                 float gas_atten, float burst_power_dbm) noexcept {
    return rig().enter("dspw_cal", slope, zcal, zdr_offset, ldr_offset, gas_atten, burst_power_dbm);
}

extern "C" message_code dspw_thresh(dsp_info*, uint16_t m1, uint16_t m2, uint16_t m3, uint16_t m4,
                                    uint16_t m5, float t1, float t2, float t3, float t4) noexcept {
    using scantest::hex;
    return rig().enter("dspw_thresh", hex(m1), hex(m2), hex(m3), hex(m4), hex(m5), t1, t2, t3, t4);
}

extern "C" message_code dspw_thresh_types(dsp_info*, const dsp_data_mask* mask,
                                          const dsp_thresh_def* def) noexcept {
    using scantest::hex;
    // The log takes two words and five values from def, after the mask's codes; def must not be
    // null.
    const float* v = def->fValues;
    return rig().enter("dspw_thresh_types", codes(mask), hex(def->iWords[0]), hex(def->iWords[1]), v[0], v[1],
                       v[2], v[3], v[4]);
}

extern "C" int range_mask_gen(const dsp_info*, uint16_t* mask, int count, int pw, float start,
                              float spacing) noexcept {
    rig().enter("range_mask_gen", count, pw, start, spacing);
    // The whole 512-word mask is cleared whatever count is, so the caller's array must be that
    // long.
    std::memset(mask, 0, 512 * sizeof *mask);
    mask[0] = 0x5A5A; // shows that the written mask is this one
    return 0;
}

extern "C" message_code dspw_range_mask(dsp_info*, const uint16_t* mask, uint8_t averaging) noexcept {
    // Only the first word is logged: a mask filled by range_mask_gen shows as 0x5a5a.
    return rig().enter("dspw_range_mask", scantest::hex(mask[0]), int{averaging});
}

extern "C" message_code dspw_filt(dsp_info*, const uint16_t* table) noexcept {
    // The processor takes DSP_FILT_WORDS words whatever its bin count.
    return rig().enter("dspw_filt", scantest::hex(table[0]), scantest::hex(table[DSP_FILT_WORDS - 1]));
}

extern "C" message_code dspw_syn_mode(dsp_info*, int16_t mode, int flags) noexcept {
    return rig().enter("dspw_syn_mode", mode, flags);
}

extern "C" message_code dspw_pointClutter(dsp_info*, int flags, int a, float b) noexcept {
    return rig().enter("dspw_pointClutter", flags, a, b);
}

extern "C" message_code dspw_header_cfg(dsp_info*, uint32_t configuration) noexcept {
    return rig().enter("dspw_header_cfg", configuration);
}

extern "C" message_code DspSetDefaultNoise(dsp_info*) noexcept {
    return rig().enter("DspSetDefaultNoise");
}

extern "C" message_code DspWriteTaskId(dsp_info*, const char* name, uint16_t a, uint16_t b,
                                       uint8_t c) noexcept {
    return rig().enter("DspWriteTaskId", name, a, b, int{c});
}

extern "C" message_code dspw_proc(dsp_info*, uint16_t a, const dsp_data_mask* mask, uint8_t b,
                                  int c) noexcept {
    return rig().enter("dspw_proc", a, codes(mask), int{b}, c);
}

// Rays.

extern "C" message_code dsp_read(dsp_info*, uint16_t* buffer, int n, int* count) noexcept {
    scantest::Rig& r = rig();
    const message_code rc = r.enter("dsp_read", n);
    // The start angles must be taken before the clock moves, as elapse_us turns the pedestal.
    const uint16_t az0 = iBin2FromFDeg(r.pedestal.az.deg), el0 = iBin2FromFDeg(r.pedestal.el.deg);
    // Time passes even if the read fails. The default 100 ms is 100000 us, in which an axis
    // slewing at 20 degrees per second covers up to 2 degrees.
    r.elapse_us(static_cast<std::int64_t>(r.dsp.ray_ms * 1000));
    *count = 0;
    // A failed or too short read leaves the buffer alone and uses up no ray number, so ray_word
    // values stay consecutive over the successful reads.
    if (rc != MESSAGE_SUCCESS || n < 4) return rc;
    ++r.dsp.rays;
    // Words that no data type covers stay zero.
    std::memset(buffer, 0, static_cast<std::size_t>(n) * sizeof *buffer);
    buffer[0] = az0;
    buffer[1] = el0;
    buffer[2] = iBin2FromFDeg(r.pedestal.az.deg);
    buffer[3] = iBin2FromFDeg(r.pedestal.el.deg);
    // Bytes to 16-bit words: the default 8 bytes are just the four angle words. A larger header
    // has zeros after them.
    const int header_words = r.dsp.header_bytes / 2;
    // The test on bins also protects the division below; with no bins the ray is header only.
    for (int w = header_words; w < n && r.dsp.bins > 0; ++w) {
        // With a 4-word header and 100 bins, words 4 to 103 fall in slot 0 and word 104 starts
        // slot 1. Slots beyond the type list are skipped.
        const std::size_t slot = static_cast<std::size_t>((w - header_words) / r.dsp.bins);
        if (slot < r.dsp.types.size()) buffer[w] = scantest::ray_word(r.dsp.rays, r.dsp.types[slot]);
    }
    *count = n;
    return rc;
}
