// The reader commands: GPARM and its validation with the internal-parameter
// handshake, the read-back blocks and their decoders, the walk, formats,
// views and PRF from GPARM, the FIFO resets and the byte-order check.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "commands/challenge.hpp"
#include "detail/io_state.hpp"
#include "detail/messages.hpp"
#include "detail/open_state.hpp"
#include "dsp_io.h"
#include "dsp_params.h"
#include "dsp_readers.h"
#include "qor_ipc.h"
#include "qor_sockets.h"

// Sends one or more command words with dsp_write, reads the reply with dsp_read and decodes it
// into the caller's variables. Block readers go through dspr_rback, which puts the block number
// into the command; readers of GPARM words go through dspr_pram_internal, which validates the
// shared gparm_c once and records that in lgparm_valid_c. Where a reader has a neutral result, it
// stores that before any transfer, so the outputs are defined even if the type lacks the feature
// or the read fails. A null info is turned down as EINVAL before anything is sent.
static_assert(DSP_SPECFILT_WORDS == 6, "the base library's spectral-filter record");
// Where the scan engine reads the extended parameters.
static_assert(offsetof(dsp_ex_parm, fC) == 28);
static_assert(offsetof(dsp_ex_parm, iG) == 53);
static_assert(offsetof(dsp_ex_parm, iW) == 104);
static_assert(offsetof(dsp_ex_parm, fX) == 108);
static_assert(offsetof(dsp_ex_parm, fY) == 112);
// dspr_Classifiers copies 12 reply words straight over six of these entries, which fits only at
// four bytes each: 6 * 4 = 12 * 2 = 24.
static_assert(sizeof(enum_convert) == 4);

using namespace zarn::dsp::detail;
namespace msg = zarn::dsp::msg;

namespace {

constexpr uint16_t kGparm = 0x0009;
// The GPARM opcode with bit 5 added, sent when dspr_gparm is given flag 2; the validation below
// and the noise measurement read GPARM this way.
constexpr uint16_t kGparmVariant = 0x0029;
constexpr uint16_t kWalk = 0x0004;
constexpr uint16_t kChallenge = 0x0FFF;

message_code bad_argument(const char* where) {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

// The number of words that dsp_read reports stays in here, so callers judge a reply by the
// returned code alone. The reply buffer must have room for count words.
message_code command_and_read(dsp_info* info, const uint16_t* words, int n, uint16_t* reply, int count) {
    message_code rc = dsp_write(info, words, n);
    if (rc != MESSAGE_SUCCESS) return rc;
    int got = 0;
    return dsp_read(info, reply, count, &got);
}

// Goes through int16_t so that the word counts as two's complement: 0xFF9C becomes -100, where a
// direct conversion would give 65436.
float s16(uint16_t w) {
    return static_cast<float>(static_cast<int16_t>(w));
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

// The 64 words land in the shared gparm_c whether or not a copy is wanted, and the copy is written
// only after a good read. Passing &gparm_c itself is allowed and skips the copy. The call does not
// set lgparm_valid_c, so it does not stand in for dspr_pram_internal.
extern "C" message_code dspr_gparm(dsp_info* info, gparm* copy, int flags) noexcept {
    if (info == nullptr) return bad_argument("dspr_gparm()");
    const uint16_t word = (flags & 2) != 0 ? kGparmVariant : kGparm;
    const message_code rc = command_and_read(info, &word, 1, gparm_c.word, 64);
    if (rc == MESSAGE_SUCCESS && copy != nullptr && copy != &gparm_c) *copy = gparm_c;
    return rc;
}

extern "C" message_code dspr_rback(dsp_info* info, int block, uint16_t* buffer, int n) noexcept {
    if (info == nullptr || (n > 0 && buffer == nullptr)) return bad_argument("dspr_rback()");
    // The block number fills the high byte above the opcode 0x16, so block 3 goes out as 0x0316;
    // the second word tells the processor how many words to return.
    const uint16_t words[2] = {static_cast<uint16_t>(block * 256 + 0x16), static_cast<uint16_t>(n)};
    return command_and_read(info, words, 2, buffer, n);
}

// Call this before using gparm_c. The first GPARM read must come before the version test, which
// looks at gparm_c. The flag is set only after the last step succeeds, so a failure anywhere makes
// the next call start again from the first read, while later calls after a success cost no
// transfer.
extern "C" message_code dspr_pram_internal(dsp_info* info) noexcept {
    if (info == nullptr) return bad_argument("dspr_pram_internal()");
    if (lgparm_valid_c) return MESSAGE_SUCCESS;
    message_code rc = dspr_gparm(info, nullptr, 2);
    if (rc != MESSAGE_SUCCESS) return rc;
    const int type = info->iDspType;
    // From QSM7 on the type alone decides; an earlier type takes part only if its version is 26.0
    // or later.
    const bool handshake = type >= DSP_TYPE_QSM7 || dsp_cmp_version(&gparm_c, 26, 0) >= 0;
    if (handshake) {
        uint16_t challenge[4] = {};
        rc = dsp_write(info, &kChallenge, 1);
        if (rc != MESSAGE_SUCCESS) return rc;
        qor_microSleep(50000);
        int got = 0;
        rc = dsp_read(info, challenge, 4, &got);
        if (rc != MESSAGE_SUCCESS) return rc;
        // Each 32-bit value arrives low word first: 0x5678 then 0x1234 make 0x12345678. Widening
        // to uint32_t before the shift keeps a high word of 0x8000 or more out of the sign bit of
        // an int. The answer splits its two results in the same order.
        const ChallengeResponse r = challenge_response(challenge[0] | (uint32_t{challenge[1]} << 16),
                                                       challenge[2] | (uint32_t{challenge[3]} << 16));
        const uint16_t answer[8] = {static_cast<uint16_t>(r.first),
                                    static_cast<uint16_t>(r.first >> 16),
                                    static_cast<uint16_t>(r.second),
                                    static_cast<uint16_t>(r.second >> 16),
                                    1,
                                    0,
                                    0,
                                    0};
        rc = dsp_write(info, answer, 8);
        if (rc != MESSAGE_SUCCESS) return rc;
        // Read again after the answer, so that gparm_c holds what the processor reports once the
        // exchange is complete and not the words from before it.
        rc = dspr_gparm(info, nullptr, 2);
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    lgparm_valid_c = 1;
    return MESSAGE_SUCCESS;
}

extern "C" message_code dspr_exParm(dsp_info* info, dsp_ex_parm* out) noexcept {
    if (info == nullptr || out == nullptr) return bad_argument("dspr_exParm()");
    *out = dsp_ex_parm{};
    // NaN keeps a missing reading apart from a real 0. All five keep it on older types and after a
    // failed read; fQ, fT, fU and fV also keep it on a processor other than QSM9.
    out->fE = out->fQ = out->fT = out->fU = out->fV = kNaN;
    if (info->iDspType <= DSP_TYPE_QSM7) return msg::kNoFeature;
    uint16_t w[52] = {};
    const message_code rc = dspr_rback(info, DSP_RBACK_EX_PARM, w, 52);
    if (rc != MESSAGE_SUCCESS) return rc;
    // Two 7-bit characters a word, the low byte first: 0x4241 gives A then B. The loop fills 16
    // characters and adds no terminator of its own.
    for (int i = 0; i < 8; ++i) {
        out->sIdentity[2 * i] = static_cast<char>(w[i] & 0x7F);
        out->sIdentity[2 * i + 1] = static_cast<char>((w[i] >> 8) & 0x7F);
    }
    // Whole units in one word and thousandths in the next: 12 and 345 give 12.345.
    out->fA = static_cast<float>(w[8] + w[9] / 1000.0);
    out->fB = static_cast<float>(w[10] + w[11] / 1000.0);
    out->fC = static_cast<float>(w[26] / 1000.0);
    // w[14] is the high half of the seconds and w[13] the low. The cast to time_t comes before the
    // multiplication because a plain int product would overflow once w[14] reaches 0x8000.
    YmdsFromTime_t(&out->Time, static_cast<time_t>(w[14]) * 65536 + w[13], w[12], 1);
    out->fD = static_cast<float>(w[27] * 0.002);
    out->fE = static_cast<float>(s16(w[28]) * 0.01);
    out->iF = static_cast<uint8_t>(w[15]);
    out->iG = static_cast<uint8_t>(w[16]);
    out->iH = w[17];
    out->iI = w[18] + (uint32_t{w[19]} << 16);
    out->iJ = static_cast<uint8_t>(w[20]);
    out->iK = static_cast<uint8_t>(w[21]);
    out->iL = static_cast<uint8_t>(w[22]);
    out->iM = static_cast<uint8_t>(w[23]);
    out->fN = static_cast<float>(w[24] + w[25] / 65536.0);
    // Words 29 to 32 are copied as raw bytes in host order, without scaling; decoding resumes at
    // w[33].
    std::memcpy(out->iRawO, &w[29], 8);
    out->iP = w[33] + (uint32_t{w[34]} << 16);
    // Words 35 to 41, 45 and 46 are decoded for QSM9 only. Elsewhere their fields keep the values
    // set at the top, so a caller must not take fR, fS, fZ1 or fZ2 there as measurements.
    const bool qsm9 = info->iDspType == DSP_TYPE_QSM9;
    if (qsm9) {
        out->fQ = static_cast<float>(s16(w[38]) * 0.01);
        out->fR = static_cast<float>(w[39] + w[40] * 0.001);
        out->fS = static_cast<float>(w[41] * 0.001);
        out->fT = static_cast<float>(s16(w[35]) * 0.01);
        out->fU = static_cast<float>(s16(w[36]) * 0.01);
        out->fV = static_cast<float>(s16(w[37]) * 0.01);
        out->fZ1 = static_cast<float>(s16(w[45]) * 0.01);
        out->fZ2 = static_cast<float>(s16(w[46]) * 0.001);
    }
    out->iW = w[42];
    out->fX = static_cast<float>(s16(w[43]) * 0.01);
    out->fY = static_cast<float>(s16(w[44]) * 0.001);
    // Signed sixteenths: 0xFFF0 is -16 and gives -1.0.
    out->fZ3 = static_cast<float>(s16(w[47]) * 0.0625);
    out->fZ4 = static_cast<float>(s16(w[48]) / 100.0);
    out->iZ5 = w[49] + (uint32_t{w[50]} << 16);
    out->iZ6 = w[51];
    return MESSAGE_SUCCESS;
}

extern "C" message_code dspr_Classifiers(dsp_info* info, const dsp_data_mask* mask, int nameBytes,
                                         enum_convert* layout, char* names) noexcept {
    if (info == nullptr || mask == nullptr || layout == nullptr) return bad_argument("dspr_Classifiers()");
    // A code of 255 marks an entry as unused. It is stored first, so it is what the caller finds
    // when the type has no classifiers, when neither mask bit 55 nor 56 is set, or when the layout
    // read fails.
    for (int i = 0; i < 6; ++i) layout[i] = enum_convert{255, 0, 0, 0};
    if (info->iDspType <= DSP_TYPE_QSM7) return msg::kNoFeature;
    if (!lDspMaskTest(mask, 55) && !lDspMaskTest(mask, 56)) return MESSAGE_SUCCESS;
    uint16_t w[12] = {};
    message_code rc = dspr_rback(info, DSP_RBACK_CLASS_LAYOUT, w, 12);
    if (rc != MESSAGE_SUCCESS) return rc;
    std::memcpy(layout, w, sizeof w);
    // The cast bounds the count: at most 65535 / 2 = 32767 words, which fits the 32768 of packed.
    // An odd last byte is dropped, so 33 bytes ask for 16 words and fill 32 characters.
    const int count = static_cast<uint16_t>(nameBytes) / 2;
    // names may be null only if no name words are wanted; the layout has already been filled when
    // this is tested.
    if (count > 0 && names == nullptr) return bad_argument("dspr_Classifiers()");
    uint16_t packed[32768];
    rc = dspr_rback(info, DSP_RBACK_CLASS_NAMES, packed, count);
    if (rc != MESSAGE_SUCCESS) return rc;
    for (int i = 0; i < count; ++i) {
        names[2 * i] = static_cast<char>(packed[i] & 0x7F);
        names[2 * i + 1] = static_cast<char>((packed[i] >> 8) & 0x7F);
    }
    return rc;
}

// Null arguments are left to dspr_rback, which turns them down because n is 4.
extern "C" message_code dspr_uiqBits(dsp_info* info, uint16_t out[4]) noexcept {
    return dspr_rback(info, DSP_RBACK_UIQ_BITS, out, 4);
}

extern "C" message_code dspr_walk(dsp_info* info, uint16_t out[16]) noexcept {
    if (info == nullptr || out == nullptr) return bad_argument("dspr_walk()");
    return command_and_read(info, &kWalk, 1, out, 16);
}

// The caller supplies eight entries. The block carries seven records of six words, decoded into
// entries 1 to 7, and entry 0 stays cleared: k = 2 reads from w[12] into filters[3].
extern "C" message_code dspr_filterSpecs(dsp_info* info, dspSpecFilt* filters) noexcept {
    if (info == nullptr || filters == nullptr) return bad_argument("dspr_filterSpecs()");
    for (int k = 0; k < 8; ++k) filters[k] = dspSpecFilt{};
    if (info->iDspType <= DSP_TYPE_QSM7) return msg::kNoFeature;
    uint16_t w[42] = {};
    const message_code rc = dspr_rback(info, DSP_RBACK_FILTERS, w, 42);
    if (rc != MESSAGE_SUCCESS) return rc;
    for (int k = 0; k < 7; ++k) dspDecodeSpecFilt(&filters[k + 1], &w[6 * k]);
    return rc;
}

extern "C" message_code dspr_txchannels(dsp_info* info, int second, int* mode, int* f1, int* f2, int* f3,
                                        float* valueA, float* valueB, float* valueC) noexcept {
    if (info == nullptr || mode == nullptr || f1 == nullptr || f2 == nullptr || f3 == nullptr ||
        valueA == nullptr || valueB == nullptr || valueC == nullptr)
        return bad_argument("dspr_txchannels()");
    *mode = *f1 = *f2 = *f3 = -1;
    *valueA = *valueB = *valueC = -500.0f;
    // Both channels come in one reply, six words each, so the block is read whole and second only
    // picks the half to decode. Until the read succeeds the outputs hold -1 and -500.
    uint16_t w[12] = {};
    const message_code rc = dspr_rback(info, DSP_RBACK_TX_CHANNELS, w, 12);
    if (rc != MESSAGE_SUCCESS) return rc;
    // A first word of 0x2C gives mode 2, f1 = 1, f2 = 0 and f3 = 1. valueA adds tenths and
    // hundred-thousandths, so 605 and 1234 give 60.51234; dspw_setTXChannelAll splits its
    // frequency on the same scale.
    const uint16_t* c = &w[second != 0 ? 6 : 0];
    *mode = (c[0] >> 1) & 3;
    *f1 = (c[0] >> 3) & 1;
    *f2 = (c[0] >> 4) & 1;
    *f3 = (c[0] >> 5) & 1;
    *valueA = static_cast<float>(s16(c[1]) / 10.0 + s16(c[2]) / 100000.0);
    *valueB = static_cast<float>(s16(c[3]) + s16(c[4]) / 1000.0);
    *valueC = static_cast<float>(s16(c[5]) / 100.0);
    return rc;
}

extern "C" message_code dspr_getADC(dsp_info* info, float* values, int n) noexcept {
    if (info == nullptr || (n > 0 && values == nullptr)) return bad_argument("dspr_getADC()");
    uint16_t w[6] = {};
    const message_code rc = dspr_rback(info, DSP_RBACK_ADC, w, 6);
    if (rc != MESSAGE_SUCCESS) return rc;
    // Six words are read whatever n is; n only limits how many are stored, and entries from 6 on
    // are left untouched. Each is in signed thousandths, so -1500 becomes -1.5.
    for (int i = 0; i < n && i < 6; ++i) values[i] = static_cast<float>(s16(w[i]) / 1000.0);
    return rc;
}

extern "C" message_code dspr_formats(dsp_info* info, uint32_t* formats, uint32_t* modes) noexcept {
    if (info == nullptr || formats == nullptr || modes == nullptr) return bad_argument("dspr_formats()");
    *formats = 1;
    *modes = 1;
    const message_code rc = dspr_pram_internal(info);
    if (rc != MESSAGE_SUCCESS) return rc;
    const uint16_t* g = gparm_c.word;
    if (g[9] & (1u << 9)) *formats |= 2;
    if (g[9] & (1u << 14)) *formats |= 4;
    if (g[58] & (1u << 4)) *formats |= 8;
    // Bits 0 to 3 of word 17 move to mode bits 1 to 4, and bits 8 to 11 of word 54 to mode bits 12
    // to 15. For b = 2 these are 0x8 and 0x4000. Bits 5 and 6 come from single flags below.
    for (int b = 0; b < 4; ++b) {
        if (g[17] & (1u << b)) *modes |= 2u << b;
        if (g[54] & (1u << (8 + b))) *modes |= 0x1000u << b;
    }
    if (g[54] & (1u << 5)) *modes |= 0x20;
    if (g[58] & (1u << 7)) *modes |= 0x40;
    return rc;
}

extern "C" message_code dspr_viewspecs(dsp_info* info, int* bins) noexcept {
    if (info == nullptr || bins == nullptr) return bad_argument("dspr_viewspecs()");
    *bins = 255;
    // The two later types are settled without a transfer. QSM7 needs its version, 23.2 or above
    // for the larger number, so only there can the call fail, and 255 then stands.
    if (info->iDspType == DSP_TYPE_QSM8 || info->iDspType == DSP_TYPE_QSM9) {
        *bins = 1023;
    } else if (info->iDspType == DSP_TYPE_QSM7) {
        const message_code rc = dspr_pram_internal(info);
        if (rc != MESSAGE_SUCCESS) return rc;
        if (dsp_cmp_version(&gparm_c, 23, 2) >= 0) *bins = 1023;
    }
    return MESSAGE_SUCCESS;
}

extern "C" message_code dspr_prf(dsp_info* info, float* prf, int* pw) noexcept {
    if (info == nullptr || prf == nullptr || pw == nullptr) return bad_argument("dspr_prf()");
    *prf = 1.0f;
    *pw = 0;
    // Once GPARM is valid this makes no new read, so both results reflect the last GPARM received.
    // The defaults stored before it leave prf at 1 and not 0 after a failure, which a caller can
    // still divide by.
    const message_code rc = dspr_pram_internal(info);
    if (rc != MESSAGE_SUCCESS) return rc;
    *pw = gparm_c.word[25] & 3;
    *prf = fDspPrfFromPrtIn(info, gparm_c.word[27]);
    return rc;
}

extern "C" message_code DspResetKernelFifos(dsp_info* info, int bits) noexcept {
    if (info == nullptr) return bad_argument("DspResetKernelFifos()");
    // Bit 0 resets the FIFO towards the processor, bit 1 the one from it, each with its own
    // control call. If the first fails, the second is not tried.
    if (info->iIoInterface == kInterfaceDriver) {
        if ((bits & 1) && device_ops().control(info->iDspFd, 0x5201, 0) != 0)
            return errno_to_message_va(errno, 1, "%s", "DspResetKernelFifos(-->DSP)");
        if ((bits & 2) && device_ops().control(info->iDspFd, 0x5202, 0) != 0)
            return errno_to_message_va(errno, 1, "%s", "DspResetKernelFifos(<--DSP)");
        return MESSAGE_SUCCESS;
    }
    // The remote side gets the same bits as decimal text, for example "RKFF|3|" for both, and the
    // call waits for its acknowledgement. The longest int needs 18 characters with the terminator,
    // within the 32 here.
    if (info->iIoInterface == kInterfaceTcp) {
        char request[32];
        std::snprintf(request, sizeof request, "RKFF|%d|", bits);
        const message_code rc = WriteSocketString(info->iDspFd, request, 0);
        return rc == MESSAGE_SUCCESS ? ReadSocketAck(info->iDspFd, 0, reply_timeout_ms()) : rc;
    }
    return MESSAGE_SUCCESS;
}

extern "C" message_code DspCheckByteOrder(dsp_info* info) noexcept {
    if (info == nullptr) return bad_argument("DspCheckByteOrder()");
    if (!dspdrv_setup_c.lCheckByteOrder) return MESSAGE_SUCCESS;
    uint16_t status = 0;
    message_code rc = dspr_status(info, &status);
    if (rc != MESSAGE_SUCCESS) return rc;
    // Bit 0 of the status means that output is waiting. Words left from an earlier command would
    // be taken for the reply to a probe, so the test gives up before sending one.
    if (status & 1) return msg::kByteOrderUnknown;
    uint16_t walk[16] = {};
    int got = 0;
    // On a link that swaps bytes, 0x0400 arrives as the walk command 0x0004, and the first reply
    // word 0x0001 comes back as 0x0100. The second probe is sent only if the first brought no
    // reply.
    for (const uint16_t probe : {kWalk, static_cast<uint16_t>(0x0400)}) {
        rc = dsp_write(info, &probe, 1);
        if (rc != MESSAGE_SUCCESS) return rc;
        qor_microSleep(100000);
        // The status is polled before reading, so a probe the processor does not recognise leads
        // on to the next one and not to a read with nothing to fetch.
        rc = dspr_status(info, &status);
        if (rc != MESSAGE_SUCCESS) return rc;
        if (status & 1) {
            rc = dsp_read(info, walk, 16, &got);
            if (rc != MESSAGE_SUCCESS) return rc;
            if (probe == kWalk)
                return got == 16 && walk[0] == 0x0001 ? MESSAGE_SUCCESS : msg::kByteOrderUnknown;
            return got == 16 && walk[0] == 0x0100 ? msg::kByteOrderSwapped : msg::kByteOrderUnknown;
        }
    }
    return msg::kByteOrderUnknown;
}
