// The writer commands of burst-pulse tuning, calibration, filters, the
// melting layer, transmitter channels, point clutter, the ray header, I/Q
// selection, the terminal, the LED and noise measurement.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <vector>

#include "detail/messages.hpp"
#include "detail/numbers.hpp"
#include "detail/writer_words.hpp"
#include "dsp_io.h"
#include "dsp_operating.h"
#include "dsp_params.h"
#include "dsp_readers.h"
#include "dsp_writers.h"

// Turns typed arguments into command words and sends them. Short commands go through send, longer
// ones are built in the shared icmd_c, and calibration and point clutter change words of the
// shared soprm_c and hand it to dspw_soprm. Bulk data such as filter bytes, the melting-layer grid
// and extra noise entries goes out in a write of its own from a separate buffer. A processor that
// lacks a feature yields either success with nothing sent or kNoFeature, depending on the command.
// The shared buffers hold one command at a time, so calls must not overlap.
static_assert(DSP_SPECFILT_WORDS == 6, "the base library's spectral-filter record");

namespace msg = zarn::dsp::msg;
using zarn::dsp::detail::clamp_to;
using zarn::dsp::detail::round_half_up;

using namespace zarn::dsp::detail;

namespace {

// Bit b of GPARM word 54 on a processor whose burst pulse can be tuned.
int burst_pulse_bit(dsp_info* info, int bit) {
    if (info == nullptr) return 0;
    const bool tunable = qsm8_or_later(info) || info->iDspType == DSP_TYPE_QSM7;
    // The type is tested first, so an unsuitable processor costs no transfer. A failed GPARM read
    // counts as not tunable, and the callers then send nothing.
    if (!tunable || dspr_pram_internal(info) != MESSAGE_SUCCESS) return 0;
    // Only QSM7 has a version limit, 20.6; on later types the bit in word 54 decides alone.
    if (info->iDspType == DSP_TYPE_QSM7 && dsp_cmp_version(&gparm_c, 20, 6) < 0) return 0;
    return (gparm_c.word[54] >> bit) & 1;
}

// Two bytes a word, the first in the low half.
void pack_bytes(const uint8_t* bytes, std::size_t n, uint16_t* out) {
    // An odd last byte gets a zero high half: 1, 2, 3 become 0x0201 and 0x0003. The output needs
    // (n + 1) / 2 words.
    for (std::size_t i = 0; i < n; i += 2)
        out[i / 2] = static_cast<uint16_t>(bytes[i] | (i + 1 < n ? bytes[i + 1] << 8 : 0));
}

// The environment is read at each call. The whole text must be a positive decimal number: 4096
// counts, while 4k, 0 and -1 fall back to the default.
long long ml_limit() {
    const char* text = std::getenv("ZARN_DSP_ML_MAX_BYTES");
    if (text == nullptr || *text == '\0') return DSP_ML_MAX_BYTES_DEFAULT;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    return *end == '\0' && v > 0 ? v : DSP_ML_MAX_BYTES_DEFAULT;
}

message_code noise_command(dsp_info* info, uint16_t first, int16_t samples, uint16_t prf, int n,
                           const uint16_t* more) {
    // A negative sample count or a zero prf means not given: its word stays 0 and its flag in the
    // opcode stays clear. With first 0x0005, 256 samples and no prf the words are 0x0105, 256, 0;
    // with both given the opcode is 0x0305. Extra words start at index 3, so the command is 3 + n
    // words long.
    icmd_c[0] = first;
    icmd_c[1] = 0;
    icmd_c[2] = 0;
    if (samples >= 0) {
        icmd_c[0] |= 0x0100;
        icmd_c[1] = static_cast<uint16_t>(samples);
    }
    if (prf != 0) {
        icmd_c[0] |= 0x0200;
        icmd_c[2] = static_cast<uint16_t>(idsp_prt(info, prf));
    }
    for (int i = 0; i < n; ++i) icmd_c[3 + i] = more[i];
    return dsp_write(info, icmd_c, 3 + n);
}

} // namespace

// This and the next two read bits 1, 0 and 2 of GPARM word 54 and return 0 for a null info.
extern "C" int lDspCanAdjustBPFreq(dsp_info* info) noexcept {
    return burst_pulse_bit(info, 1);
}
extern "C" int lDspCanAdjustBPTime(dsp_info* info) noexcept {
    return burst_pulse_bit(info, 0);
}
extern "C" int lDspCanHuntBP(dsp_info* info) noexcept {
    return burst_pulse_bit(info, 2);
}

// Without frequency tuning the call succeeds and sends nothing, so callers need not test the type
// first. The other burst-pulse commands below do the same.
extern "C" message_code dspw_afclevel(dsp_info* info, int16_t level) noexcept {
    if (!lDspCanAdjustBPFreq(info)) return MESSAGE_SUCCESS;
    return send(info, {0x00bf, static_cast<uint16_t>(level)});
}

extern "C" message_code dspw_afcmfclevel(dsp_info* info, uint8_t flag, int16_t level) noexcept {
    if (!lDspCanAdjustBPFreq(info)) return MESSAGE_SUCCESS;
    return send(info, {static_cast<uint16_t>(flag ? 0x30bf : 0x20bf), static_cast<uint16_t>(level)});
}

extern "C" message_code dspw_trigslew(dsp_info* info, float slew) noexcept {
    if (!lDspCanAdjustBPFreq(info)) return MESSAGE_SUCCESS;
    // Signed hundredths in two's complement: -0.5 becomes -50, sent as 0xFFCE.
    return send(info, {0x00df, static_cast<uint16_t>(round_half_up(slew * 100.0))});
}

extern "C" message_code dspw_bphunt(dsp_info* info, uint8_t flag) noexcept {
    if (!lDspCanHuntBP(info)) return MESSAGE_SUCCESS;
    return send(info, {static_cast<uint16_t>(flag ? 0x10ff : 0x00ff)});
}

extern "C" message_code dspw_cal(dsp_info* info, float slope, float zcal, float zdr_offset, float ldr_offset,
                                 float gas_atten, float burst_power_dbm) noexcept {
    if (info == nullptr) return bad_argument("dspw_cal()");
    // The block must be in place before it is edited, because dspw_soprm sends it as a block: the
    // six words set here change and the others go out as they stand.
    ensure_block(info);
    // From QSM7 on the slope argument has no effect and a fixed word is sent. Earlier types take
    // it in 1/4096 steps limited to 12 bits: 0.03 gives 123, and 1.0 would give 4096 and is held
    // at 4095.
    if (qsm8_or_later(info)) {
        soprm_c[2] = 0x0a3d;
    } else if (info->iDspType == DSP_TYPE_QSM7) {
        soprm_c[2] = 0x07ae;
    } else {
        soprm_c[2] = clamp_to<uint16_t>(round_half_up(slope * 4096.0), 0, 4095);
    }
    soprm_c[7] = static_cast<uint16_t>(round_half_up(zcal * 16.0));
    soprm_c[16] = static_cast<uint16_t>(iCode16FromFGasAtten(gas_atten));
    soprm_c[18] = static_cast<uint16_t>(round_half_up(zdr_offset * 16.0));
    soprm_c[20] = static_cast<uint16_t>(round_half_up(ldr_offset * 100.0));
    // Hundredths of a dBm offset by 0x8000, so -10.5 becomes 32768 - 1050 = 31718. NaN is sent as
    // 0, which would otherwise stand for -327.68 dBm.
    soprm_c[29] = std::isnan(burst_power_dbm)
                      ? 0
                      : static_cast<uint16_t>(round_half_up(burst_power_dbm * 100.0) + 0x8000);
    return dspw_soprm(info, 0);
}

extern "C" message_code dspw_ttychar(dsp_info* info, int character) noexcept {
    if (info == nullptr) return bad_argument("dspw_ttychar()");
    // The character sits in the high byte above the opcode: A, 0x41, goes out as 0x4113.
    return send(info, {static_cast<uint16_t>((character & 0xFF) * 256 + 0x13)});
}

extern "C" message_code dspw_plotmonitor(dsp_info* info, int16_t flag) noexcept {
    if (info == nullptr) return bad_argument("dspw_plotmonitor()");
    if (info->iDspType < DSP_TYPE_QSM7) return MESSAGE_SUCCESS;
    return send(info, {static_cast<uint16_t>(flag ? 0x0033 : 0x0053)});
}

// The table must hold DSP_FILT_WORDS words. It follows the opcode in a second write and is held
// back if the opcode could not be sent.
extern "C" message_code dspw_filt(dsp_info* info, const uint16_t* table) noexcept {
    if (info == nullptr || table == nullptr) return bad_argument("dspw_filt()");
    const message_code rc = send(info, {0x0028});
    return rc != MESSAGE_SUCCESS ? rc : dsp_write(info, table, DSP_FILT_WORDS);
}

extern "C" message_code dspw_filt3D(dsp_info* info, uint32_t index, const dsp_filt3d* d) noexcept {
    if (info == nullptr) return bad_argument("dspw_filt3D()");
    if (!qsm8_or_later(info)) return msg::kNoFeature;
    // An index above 4095 selects the one-word form, and d is not looked at. Within range, a null
    // d sends the usual header with zero count and parameters and no data after it.
    if (index > 4095) return send(info, {0x0068});
    const auto i = static_cast<uint16_t>(index);
    if (d == nullptr) return send(info, {0x00d8, i, 0, 0, 0, 0, 0, 0x0048});
    // The count is limited to 0 to DSP_FILT3D_MAX_BYTES before it enters the header, so the
    // header, the packed buffer and the second write agree on one length.
    const int count =
        d->iCount < 0 ? 0 : (d->iCount > DSP_FILT3D_MAX_BYTES ? DSP_FILT3D_MAX_BYTES : d->iCount);
    message_code rc = send(info, {0x00d8, i, static_cast<uint16_t>(count), d->iParams[0], d->iParams[1],
                                  d->iParams[2], d->iParams[3], 0x0048});
    if (rc != MESSAGE_SUCCESS || count == 0) return rc;
    // The filter goes from a buffer of its own size, not the command buffer.
    uint16_t packed[(DSP_FILT3D_MAX_BYTES + 1) / 2];
    // An odd count is padded to a whole word: 5 bytes make 3 words, while the header still says 5.
    pack_bytes(d->iBytes, static_cast<std::size_t>(count), packed);
    return dsp_write(info, packed, (count + 1) / 2);
}

extern "C" message_code dspw_ML(dsp_info* info, const void* mapped_grid, const char* grid_path, int, int,
                                const dsp_ml_def* d, const uint16_t* angles1,
                                const uint16_t* angles2) noexcept {
    if (info == nullptr || d == nullptr) return bad_argument("dspw_ML()");
    if (info->iDspType != DSP_TYPE_QSM9) return msg::kNoFeature;
    // Widened to 64 bits before multiplying, since the product of rows, columns and cell bytes can
    // pass 32 bits and would then slip under the limit.
    const std::uint64_t r = d->iRows, k = d->iColumns, m = d->iCellBytes;
    const std::uint64_t size = r * k * m;
    // Words per cell: its bytes rounded up to words, plus one for the column angle. Each row adds
    // one word for its own angle. Two rows of three 3-byte cells give size 18, g = 3 and words = 2
    // * (3 * 3 + 1) = 20.
    const std::uint64_t g = (m + 1) / 2 + 1;
    const std::uint64_t words = r * (k * g + 1);
    const auto limit = static_cast<std::uint64_t>(ml_limit());
    // Both the raw grid and the message built from it, two bytes a word, must fit the limit, and
    // this is settled before either is allocated. An empty grid skips the test and sends only the
    // header.
    if (size != 0 && (size > limit || 2 * words > limit))
        return iMessageMod_va(msg::kImpossibleMix, 1, "dspw_ML(): a grid of %llu bytes is above %llu",
                              static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
    if (size != 0 && (angles1 == nullptr || angles2 == nullptr)) return bad_argument("dspw_ML()");
    std::vector<uint8_t> grid;
    try {
        grid.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return errno_to_message_va(ENOMEM, 1, "%s", "dspw_ML()");
    }
    // With iGridFlag set the encoder is skipped and the cells go out as zeros.
    if (size != 0 && d->iGridFlag == 0) {
        const dsp_ml_geometry geometry{d->iScanType,
                                       static_cast<int16_t>(d->iRows),
                                       static_cast<int16_t>(d->iColumns),
                                       static_cast<int16_t>(d->iCellBytes),
                                       d->iReserved,
                                       d->iFirstBinM,
                                       d->iBinStepCM};
        // Encoding comes before the header is sent, so an encoder failure leaves the processor
        // without a started command. 1 means success here; any other value is returned as the
        // message code.
        const int rc = dspEncodeML(grid_path, mapped_grid, &geometry, 0, angles1, angles2, grid.data());
        if (rc != 1) return static_cast<message_code>(rc);
    }
    // The bin step is kept in centimetres but sent in whole metres, rounded towards zero: 1250
    // goes out as 12. The angles and cells follow in a separate write.
    message_code rc =
        send(info, {0x0138, static_cast<uint16_t>(d->iScanType), d->iRows, d->iColumns, d->iCellBytes,
                    static_cast<uint16_t>(d->iReserved), static_cast<uint16_t>(d->iFirstBinM),
                    static_cast<uint16_t>(d->iBinStepCM / 100), static_cast<uint16_t>(d->iNinth),
                    static_cast<uint16_t>(d->iGridFlag), 0x021f});
    if (rc != MESSAGE_SUCCESS || size == 0) return rc;
    std::vector<uint16_t> out;
    try {
        out.assign(words, 0);
    } catch (const std::bad_alloc&) {
        return errno_to_message_va(ENOMEM, 1, "%s", "dspw_ML()");
    }
    // Each row is its angle, then for every column that column's angle and the packed cell.
    // Stepping by g - 1 after the column angle must match the size worked out above, or out would
    // be overrun or left short.
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < r; ++i) {
        out[at++] = angles1[i];
        for (std::uint64_t j = 0; j < k; ++j) {
            out[at++] = angles2[j];
            pack_bytes(&grid[(i * k + j) * m], m, &out[at]);
            at += g - 1;
        }
    }
    return dsp_write(info, out.data(), static_cast<int>(out.size()));
}

extern "C" message_code dspw_filterSpecs(dsp_info* info, uint16_t word, const dspSpecFilt* filter) noexcept {
    if (info == nullptr || filter == nullptr) return bad_argument("dspw_filterSpecs()");
    if (!qsm8_or_later(info)) return msg::kNoFeature;
    icmd_c[0] = 0x00d8;
    // The record fills words 1 to 6, which is why the fixed 0x001f stands at 7; the assertion at
    // the top guards this spacing.
    dspEncodeSpecFilt(icmd_c + 1, filter);
    icmd_c[7] = 0x001f;
    icmd_c[8] = word;
    return dsp_write(info, icmd_c, 9);
}

extern "C" message_code dspw_burstPulseOpts(dsp_info* info, uint16_t word) noexcept {
    if (info == nullptr) return bad_argument("dspw_burstPulseOpts()");
    return send(info, {0x01df, word});
}

extern "C" message_code dspw_setTXChannelAll(dsp_info* info, uint8_t mask, int enable, uint8_t mode,
                                             int flagA, int flagB, float frequency, float second, float power,
                                             int flagC) noexcept {
    if (info == nullptr) return bad_argument("dspw_setTXChannelAll()");
    // Bits 1 and 2 carry the mode, so it should stay within 0 to 3; a larger one runs into flagA
    // at bit 3. Enabled, mode 2 and flagC give 0x25, and with mask 0x40 the word is 0x2540.
    const unsigned flags =
        (enable ? 1u : 0u) | (mode * 2u) | (flagA ? 8u : 0u) | (flagB ? 16u : 0u) | (flagC ? 32u : 0u);
    // The frequency is split into whole tenths and ten-thousandths of a tenth: 60.25 gives 602 and
    // 5000. Truncation towards zero gives both parts the same sign, so adding them restores
    // negative values too.
    const double f10 = static_cast<double>(frequency) * 10.0;
    const double fi = std::trunc(f10);
    const double si = std::trunc(static_cast<double>(second));
    // Negative values pass through int64_t because converting a negative double directly to
    // uint16_t is undefined; the integer step wraps it to two's complement.
    return send(info, {0x01ff, static_cast<uint16_t>((flags & 0xFF) * 256 + mask),
                       static_cast<uint16_t>(static_cast<int64_t>(fi)),
                       static_cast<uint16_t>(static_cast<int64_t>((f10 - fi) * 10000.0)),
                       static_cast<uint16_t>(static_cast<int64_t>(si)),
                       static_cast<uint16_t>(static_cast<int64_t>((second - si) * 1000.0)),
                       static_cast<uint16_t>(static_cast<int64_t>(power * 100.0))});
}

// This and the next two set one mask bit each, 0x01, 0x40 or 0x10, and pass zeros for the settings
// they do not cover; enable goes along each time.
extern "C" message_code dspw_setTXChannelMode(dsp_info* info, int enable, uint8_t mode) noexcept {
    return dspw_setTXChannelAll(info, 0x01, enable, mode, 0, 0, 0, 0, 0, 0);
}
extern "C" message_code dspw_setTXChannelPower(dsp_info* info, int enable, float power) noexcept {
    return dspw_setTXChannelAll(info, 0x40, enable, 0, 0, 0, 0, 0, power, 0);
}
extern "C" message_code dspw_setTXChannelFreq(dsp_info* info, int enable, float frequency) noexcept {
    return dspw_setTXChannelAll(info, 0x10, enable, 0, 0, 0, frequency, 0, 0, 0);
}

extern "C" message_code dspw_pointClutter(dsp_info* info, int flags, int a, float b) noexcept {
    if (info == nullptr) return bad_argument("dspw_pointClutter()");
    ensure_block(info);
    // Both words are cleared first, so without flag bit 0 the feature goes out as zeros and the
    // other flags have no effect.
    soprm_c[22] = 0;
    soprm_c[23] = 0;
    if (flags & 1) {
        const auto bb = clamp_to<uint16_t>(round_half_up(b), 0, 63);
        const auto aa = static_cast<uint16_t>(a < 0 ? 0 : (a > 7 ? 7 : a));
        // b takes bits 3 to 8 and a bits 0 to 2, both limited to fit: b = 10 and a = 3 give 0x8000
        // + 80 + 3 = 0x8053.
        soprm_c[22] = static_cast<uint16_t>(0x8000 | bb * 8 | aa);
        if (flags & 2) soprm_c[23] = (flags & 4) ? 0xc000 : 0x8000;
    }
    return dspw_soprm(info, 0);
}

extern "C" message_code dspw_header_cfg(dsp_info* info, uint32_t configuration) noexcept {
    if (info == nullptr) return bad_argument("dspw_header_cfg()");
    if (info->iDspType < DSP_TYPE_QSM7) return MESSAGE_SUCCESS;
    // Tested against the wanted configuration itself, so an unsupported one is reported; types
    // before QSM7 have already returned success with nothing sent.
    if (!lDspHasHeaderCfg(info, static_cast<int>(configuration))) return msg::kNoFeature;
    return send(info,
                {0x005f, static_cast<uint16_t>(configuration), static_cast<uint16_t>(configuration >> 16)});
}

extern "C" message_code dspw_uiqBits(dsp_info* info, const uint64_t* mask1, const uint64_t* mask2,
                                     const uint64_t* mask3) noexcept {
    if (info == nullptr) return bad_argument("dspw_uiqBits()");
    int n = 0;
    icmd_c[n++] = 0x0198;
    // Each mask goes out as four words, low word first, and a null mask as zeros, so the command
    // is 14 words long whichever masks are given.
    for (const uint64_t* m : {mask1, mask2, mask3}) {
        const uint64_t v = m != nullptr ? *m : 0;
        for (int i = 0; i < 4; ++i) icmd_c[n++] = static_cast<uint16_t>(v >> (16 * i));
    }
    icmd_c[n++] = 0x013f;
    return dsp_write(info, icmd_c, n);
}

extern "C" message_code dspw_led(dsp_info* info, int16_t flag) noexcept {
    if (info == nullptr) return bad_argument("dspw_led()");
    return send(info, {static_cast<uint16_t>(flag ? 0x0112 : 0x0012)});
}

extern "C" message_code dspw_noise_sample(dsp_info* info, int16_t samples, uint16_t prf) noexcept {
    if (info == nullptr) return bad_argument("dspw_noise_sample()");
    message_code rc = noise_command(info, 0x0005, samples, prf, 0, nullptr);
    if (rc != MESSAGE_SUCCESS) return rc;
    // Read afresh with dspr_gparm, because dspr_pram_internal would return at once on an already
    // valid GPARM and miss the outcome of this measurement.
    rc = dspr_gparm(info, nullptr, 2);
    if (rc != MESSAGE_SUCCESS) return rc;
    const uint16_t w = gparm_c.word[8];
    // The first set bit in this order wins: a word with bits 0 and 1 both set reports the missing
    // trigger.
    if (w & 1) return msg::kNoiseNoTrigger;
    if (w & 2) return msg::kNoiseSecondBang;
    if (w & (1u << 14)) return msg::kNoiseLinear;
    return MESSAGE_SUCCESS;
}

extern "C" message_code DspWriteNoiseValues(dsp_info* info, int16_t samples, uint16_t prf, uint16_t v0,
                                            uint16_t v1, uint16_t v2, uint16_t v3) noexcept {
    if (info == nullptr) return bad_argument("DspWriteNoiseValues()");
    if (!qsm8_or_later(info)) return msg::kNoFeature;
    const uint16_t values[4] = {v0, v1, v2, v3};
    // The noise command with 0x0400 added and the four values after the prf word, seven words in
    // all. Samples and prf may be left out as in noise_command.
    return noise_command(info, 0x0405, samples, prf, 4, values);
}

// Each array must hold n entries. Entries 1 to n - 1 go first as plain triples, and entry 0
// travels last inside the command: n = 3 sends six words, then the seven-word command.
extern "C" message_code DspWriteNoiseHybrid(dsp_info* info, int16_t samples, uint16_t prf, int n,
                                            const uint16_t* a1, const uint16_t* a2, const uint16_t* a3,
                                            uint16_t value) noexcept {
    if (info == nullptr || n < 1 || a1 == nullptr || a2 == nullptr || a3 == nullptr)
        return bad_argument("DspWriteNoiseHybrid()");
    if (info->iDspType != DSP_TYPE_QSM9) return msg::kNoFeature;
    if (n > 1) {
        // The entries may pass the command buffer: a buffer of their own.
        std::vector<uint16_t> entries;
        try {
            entries.reserve(3 * static_cast<std::size_t>(n - 1));
        } catch (const std::bad_alloc&) {
            return errno_to_message_va(ENOMEM, 1, "%s", "DspWriteNoiseHybrid()");
        }
        for (int e = 1; e < n; ++e) entries.insert(entries.end(), {a1[e], a2[e], a3[e]});
        const message_code rc = dsp_write(info, entries.data(), static_cast<int>(entries.size()));
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    const uint16_t last[4] = {a1[0], a2[0], a3[0], value};
    return noise_command(info, 0x0405, samples, prf, 4, last);
}

extern "C" message_code DspSetDefaultNoise(dsp_info* info) noexcept {
    if (info == nullptr) return bad_argument("DspSetDefaultNoise()");
    if (!qsm8_or_later(info)) return msg::kNoFeature;
    return send(info, {0x0805, 0x0000, 0x0000});
}
