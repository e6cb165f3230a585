// The checks that the processor agrees with the setup, the emptying of the
// processor's output FIFO and the extended parameters after one ray.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "detail/io_state.hpp"
#include "detail/messages.hpp"
#include "detail/open_state.hpp"
#include "detail/writer_words.hpp"
#include "dsp_io.h"
#include "dsp_readers.h"
#include "dsp_start.h"
#include "dsp_tcf.h"
#include "dsp_writers.h"
#include "user_lib_codes.h"

namespace msg = zarn::dsp::msg;
using zarn::dsp::detail::dspdrv_setup_c;
using zarn::dsp::detail::qsm8_or_later;

namespace {

// Compares what the processor reports with the setup held in dspdrv_setup_c, empties the
// processor's output FIFO and reads the extended parameters, after one ray if asked. The two
// checks pass without comparing on processor types they do not cover. Where they use gparm_c,
// dspr_pram_internal has to run first, because the version, bit counts and PRF words are taken
// from that shared block. A null info gives an EINVAL message in the four entry points.
constexpr message_code kFifoTimeout = USER_LIB_MSG_FIFO_TIMEOUT;
// With 100 ms slept in a pass that still finds output, the limit comes to about six seconds of
// waiting before the time-out message.
constexpr int kFifoPasses = 62;
// A processor whose output never runs dry would hold the drain for ever.
constexpr int kMostRaysDrained = 256;

// The pulse widths looked at: iwidcnt held to 1..4.
int widths_checked() {
    // A count of 0 still checks width 0, and a count of 9 stops at 4, which keeps k inside the
    // four-word readback in DspCheckMaskSpacing.
    const int n = dspdrv_setup_c.iwidcnt;
    return n < 1 ? 1 : (n > 4 ? 4 : n);
}

// Adds up the words of the items whose bits are set in h. For example 0x0011 has bits 0 and 4, so
// 4 + 64 = 68 words. Bits 12 to 15 add nothing, so a word with only those set counts as 0.
int ray_words(uint16_t h) {
    static const int kWords[12] = {4, 1, 1, 1, 64, 1, 3, 1, 2, 1, 14, 18};
    int n = 0;
    for (int b = 0; b < 12; ++b)
        if (h & (1u << b)) n += kWords[b];
    return n;
}

} // namespace

extern "C" message_code DspCheckMaskSpacing(dsp_info* info) noexcept {
    if (info == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "DspCheckMaskSpacing()");
    // The order of the tests matters: gparm_c is refreshed before its version is compared. A QSM7
    // whose parameters cannot be read is treated as not covered, and the result is success.
    const bool applies = qsm8_or_later(info) ||
                         (info->iDspType == DSP_TYPE_QSM7 && dspr_pram_internal(info) == MESSAGE_SUCCESS &&
                          dsp_cmp_version(&gparm_c, 23, 5) >= 0);
    if (!applies) return MESSAGE_SUCCESS;
    uint16_t words[4] = {};
    const message_code rc = dspr_rback(info, 10, words, 4);
    if (rc != MESSAGE_SUCCESS) return rc;
    for (int k = 0; k < widths_checked(); ++k) {
        const long setup = dspdrv_setup_c.iRangeMaskSpacing[k];
        // One unit of difference is accepted. With 100 in the setup, 99 and 101 pass, while 98 is
        // reported as 1.00 against 0.98 and ends the check at that width.
        if (std::labs(setup - words[k]) > 1)
            return iMessageMod_va(msg::kRangeMasks, 3, "PW:%d, ZARN:%.2f, DSP:%.2f", k, setup * 0.01,
                                  words[k] * 0.01);
    }
    return MESSAGE_SUCCESS;
}

extern "C" message_code DspCheckPrfLimits(dsp_info* info) noexcept {
    if (info == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "DspCheckPrfLimits()");
    if (info->iDspType < DSP_TYPE_QSM7 || info->iDspType > DSP_TYPE_QSM9 ||
        dspr_pram_internal(info) != MESSAGE_SUCCESS)
        return MESSAGE_SUCCESS;
    for (int k = 0; k < widths_checked(); ++k) {
        // Word 24 packs four bits per pulse width, width 0 lowest: 0x4321 gives 3 for k = 2.
        const int bits = (gparm_c.word[24] >> (4 * k)) & 0xf;
        const int setup_bits = dspdrv_setup_c.ipwbits[k];
        if (bits != setup_bits)
            return iMessageMod_va(msg::kPulseWidthBits, 3, "PW:%d, ZARN:%d, QSM:%d", k, setup_bits, bits);
        const int prf = idsp_prt(info, gparm_c.word[20 + k]);
        const int setup_prf = dspdrv_setup_c.imaxprf[k];
        // A PRF more than 2 Hz off is signalled and the loop goes on, so the result is still
        // success. A mismatch in the bits above is returned at once instead.
        if (std::abs(prf - setup_prf) > 2)
            qor_signal(
                iMessageMod_va(msg::kMaximumPrfs, 3, "PW:%d, ZARN:%d Hz, QSM:%d Hz", k, setup_prf, prf));
    }
    return MESSAGE_SUCCESS;
}

extern "C" message_code DspResetFifo(dsp_info* info) noexcept {
    if (info == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "DspResetFifo()");
    // The older types have no status loop here; they get two resets, 300 ms apart.
    if (!qsm8_or_later(info)) {
        const message_code rc = dspw_reset(info, 0, 0, 0);
        if (rc != MESSAGE_SUCCESS) return rc;
        zarn::dsp::detail::wait_ms(300);
        return dspw_reset(info, 0, 0, 0);
    }
    // Success needs two passes that find the output empty: the first sends the reset, and a later
    // one shows that it is empty after the reset too.
    bool reset_sent = false;
    for (int pass = 0; pass < kFifoPasses; ++pass) {
        // The host's buffers are emptied on each pass before the status is asked for, so that
        // words already handed over do not linger there.
        message_code rc = DspResetKernelFifos(info, 2);
        if (rc != MESSAGE_SUCCESS) return rc;
        uint16_t status = 0;
        rc = dspr_status(info, &status);
        if (rc != MESSAGE_SUCCESS) return rc;
        if ((status & 2) == 0) {
            if (reset_sent) return MESSAGE_SUCCESS;
            // The reset command, then a word to push it through.
            icmd_c[0] = 0x000c;
            icmd_c[1] = 0x0000;
            rc = dsp_write(info, icmd_c, 2);
            if (rc != MESSAGE_SUCCESS) return rc;
            reset_sent = true;
        } else {
            zarn::dsp::detail::wait_ms(100);
        }
    }
    return iMessageMod_va(kFifoTimeout, 1, "%s", "DspResetFifo");
}

extern "C" message_code dspr_exParm_now(dsp_info* info, uint8_t run, const gparm* block,
                                        dsp_ex_parm* out) noexcept {
    if (info == nullptr || out == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "dspr_exParm_now()");
    if (!run) return dspr_exParm(info, out);
    gparm fresh{};
    // The block read here lives in fresh until the function returns, so the pointer set to it
    // stays valid throughout.
    if (block == nullptr) {
        const message_code rc = dspr_gparm(info, &fresh, 2);
        if (rc != MESSAGE_SUCCESS) return rc;
        block = &fresh;
    }
    const uint16_t h = block->word[42];
    int bins = block->word[1];
    const int pw = block->word[25];
    dsp_data_mask mask{};
    int words = ray_words(h);
    // No counted header item is asked for, so one data type is switched on to make the ray carry
    // something. Two bins share a word, rounded up: 5 bins give 3 words.
    if (words == 0) {
        DspMaskSet(&mask, 1);
        words = (bins + 1) / 2;
        // Without bins the ray would be empty, so a range mask is generated and written first. If
        // the generator sets flag 4, the bin count is read back from the processor and replaces
        // the assumed 25 words.
        if (bins == 0) {
            uint16_t range_mask[512];
            const int flags = range_mask_gen(info, range_mask, 50, pw, 1.0f, 0.25f);
            message_code rc = dspw_range_mask(info, range_mask, 0);
            if (rc != MESSAGE_SUCCESS) return rc;
            words = 25;
            if (flags & 4) {
                rc = dspr_gparm(info, &fresh, 2);
                if (rc != MESSAGE_SUCCESS) return rc;
                bins = fresh.word[1];
                words = (bins + 1) / 2;
            }
        }
    }
    // One ray of what the header word asks for.
    message_code rc = dspw_proc(info, 0, &mask, 0, 1);
    if (rc != MESSAGE_SUCCESS) return rc;
    if (words > 0) {
        uint16_t ray[4096];
        // The request is capped at the size of the buffer; a longer ray is taken in further reads.
        // The drain ends at a read that fails or brings nothing, and such a failure is not passed
        // to the caller.
        const int n = words > 4096 ? 4096 : words;
        int got = 0;
        for (int r = 0; r < kMostRaysDrained; ++r)
            if (dsp_read(info, ray, n, &got) != MESSAGE_SUCCESS || got <= 0) break;
    }
    return dspr_exParm(info, out);
}
