// The processor's terminal-output stream: words read ahead into a small
// buffer, decoded one operation a call.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dsp_io.h"
#include "dsp_readers.h"

extern "C" {
// Up to 20 words read ahead, with iTTYPtr_c at the next unread one and iTTYCount_c counting those
// left. They carry over between calls and are not tied to a dsp_info.
DSP_API uint16_t iTTYBuf_c[20] = {};
DSP_API int32_t iTTYPtr_c = 0;
}

namespace {

// The operand bytes of the last 0xC0 operation.
uint8_t operand_c[2] = {0, 0};

// n words: the buffered ones first, then read directly.
message_code take(dsp_info* info, uint16_t* out, int n) {
    int i = 0;
    for (; i < n && iTTYCount_c > 0 && iTTYPtr_c >= 0 && iTTYPtr_c < 20; ++i) {
        out[i] = iTTYBuf_c[iTTYPtr_c++];
        --iTTYCount_c;
    }
    iTTYCount_c = iTTYCount_c < 0 ? 0 : iTTYCount_c;
    // An operation may be longer than the buffer: after its opcode, a plot of 500 samples finds at
    // most 19 words buffered and reads the other 481 or more straight into out.
    while (i < n) {
        int want = n - i;
        // An address off the 4-byte grid reads one word on its own first.
        if ((reinterpret_cast<std::uintptr_t>(out + i) & 3) != 0) want = 1;
        int got = 0;
        const message_code rc = dsp_read(info, out + i, want, &got);
        if (rc != MESSAGE_SUCCESS) return rc;
        i += want;
    }
    return MESSAGE_SUCCESS;
}

} // namespace

extern "C" message_code dspr_ttyop(dsp_info* info, dsp_tty_op* op) noexcept {
    if (info == nullptr || op == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "dspr_ttyop()");
    // The buffer is refilled only when empty, because a refill overwrites it from the start. If
    // nothing is waiting, kind 0 says so.
    if (iTTYCount_c <= 0) {
        int count = 0;
        const message_code rc = DspReadAvail(info, iTTYBuf_c, 20, 20, &count);
        if (rc != MESSAGE_SUCCESS) return rc;
        iTTYPtr_c = 0;
        iTTYCount_c = count;
        if (count == 0) {
            op->kind = 0;
            return MESSAGE_SUCCESS;
        }
    }
    uint16_t w = 0;
    message_code rc = take(info, &w, 1);
    if (rc != MESSAGE_SUCCESS) return rc;
    switch (w >> 8) {
    case 0x90: {
        uint16_t more[3] = {};
        rc = take(info, more, 3);
        if (rc != MESSAGE_SUCCESS) return rc;
        const uint16_t words[4] = {w, more[0], more[1], more[2]};
        op->kind = 4;
        for (int k = 0; k < 16; ++k) {
            // Two bits a state, four states in the low byte of each word, the opcode word
            // included: k = 6 takes bits 4 and 5 of words[1].
            const uint16_t state = (words[k / 4] >> (2 * (k % 4))) & 3;
            op->u.states[k].state = state;
            op->u.states[k].on = state != 0 ? 1 : 0;
        }
        return MESSAGE_SUCCESS;
    }
    case 0xA0:
        op->kind = 3;
        op->u.plot.code = w & 0xF;
        // The plot carries the operand bytes kept from the last 0xC0 operation, so the order of
        // operations matters.
        std::memcpy(op->u.plot.operand, operand_c, 2);
        rc = take(info, op->u.plot.samples, 500);
        for (auto& s : op->u.plot.samples) s &= 0x0FFF;
        return rc;
    case 0xC0: {
        uint16_t next = 0;
        rc = take(info, &next, 1);
        if (rc != MESSAGE_SUCCESS) return rc;
        // Stored only after the second word has arrived, so a failed read keeps the earlier pair
        // whole.
        operand_c[0] = static_cast<uint8_t>(w & 0xFF);
        operand_c[1] = static_cast<uint8_t>(next & 0xFF);
        return MESSAGE_SUCCESS;
    }
    case 0x80:
        op->kind = 2;
        op->u.flag = w & 1;
        return MESSAGE_SUCCESS;
    case 0x00:
        if ((w & 0x80) == 0) {
            op->kind = 1;
            op->u.character = static_cast<uint8_t>(w);
        } else {
            op->kind = -1;
        }
        return MESSAGE_SUCCESS;
    default:
        op->kind = -1;
        return MESSAGE_SUCCESS;
    }
}
