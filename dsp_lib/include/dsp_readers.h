/* The reading half of the processor's command set: GPARM with the
   internal-parameter handshake, the read-back blocks and their decoders,
   the walk, the terminal-output stream, formats and views, the current
   PRF, the FIFO resets and the byte-order check.
   Only libdsp-zarn has these functions.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_READERS_H
#define DSP_READERS_H

#include <stdint.h>

#include "data_types.h"
#include "dsp_export.h"
#include "dsp_lib.h"
#include "message_codes.h"
#include "ymds_time.h"

DSP_BEGIN_DECLS

struct dspSpecFilt; /* the spectral-filter record of the base library */

/* Read-back blocks. */
#define DSP_RBACK_MASK_SPACING 10
#define DSP_RBACK_UIQ_BITS     11
#define DSP_RBACK_EX_PARM      13
#define DSP_RBACK_ADC          14
#define DSP_RBACK_FILTERS      15
#define DSP_RBACK_CLASS_LAYOUT 16
#define DSP_RBACK_CLASS_NAMES  17
#define DSP_RBACK_TX_CHANNELS  18

/* The extended parameters of read-back block 13; the values' meanings
   are the processor's. The scan engine reads value C at byte 28, byte G
   at 53, word W at 104 and values X and Y at 108 and 112. */
typedef struct dsp_ex_parm {
    char sIdentity[17]; /* 16 characters and a NUL */
    float fA, fB, fC;
    ymds_time Time;
    float fD, fE;
    uint8_t iF, iG;
    uint16_t iH;
    uint32_t iI;
    uint8_t iJ, iK, iL, iM;
    float fN;
    uint8_t iRawO[8];
    uint32_t iP;
    float fQ, fR, fS;
    float fT, fU, fV;
    uint32_t iW;
    float fX, fY;
    float fZ1, fZ2, fZ3, fZ4;
    uint32_t iZ5;
    uint16_t iZ6;
} dsp_ex_parm;

/* One terminal operation. kind: 0 nothing, 1 character, 2 flag, 3 plot,
   4 state array, -1 unknown. */
typedef struct dsp_tty_op {
    int32_t kind;
    union {
        uint8_t character;
        uint16_t flag;
        struct {
            uint16_t code;
            uint8_t operand[2];
            uint16_t samples[500];
        } plot;
        struct {
            uint16_t on;
            uint16_t state;
        } states[16];
    } u;
} dsp_tty_op;

/* The terminal words read ahead, the next one's index and how many wait. */
DSP_API extern uint16_t iTTYBuf_c[20];
DSP_API extern int32_t iTTYPtr_c;

/* flags bit 1: the variant word 0x0029. A copy other than gparm_c gets
   the 128 bytes. */
DSP_API message_code dspr_gparm(dsp_info* info, gparm* copy, int flags) DSP_NOEXCEPT;
DSP_API message_code dspr_rback(dsp_info* info, int block, uint16_t* buffer, int n) DSP_NOEXCEPT;
/* Makes gparm_c valid (once until a writer clears lgparm_valid_c). */
DSP_API message_code dspr_pram_internal(dsp_info* info) DSP_NOEXCEPT;
DSP_API message_code dspr_exParm(dsp_info* info, dsp_ex_parm* out) DSP_NOEXCEPT;
/* layout: six entries; names: at least nameBytes rounded up to even. */
DSP_API message_code dspr_Classifiers(dsp_info* info, const dsp_data_mask* mask, int nameBytes,
                                      enum_convert* layout, char* names) DSP_NOEXCEPT;
DSP_API message_code dspr_uiqBits(dsp_info* info, uint16_t out[4]) DSP_NOEXCEPT;
DSP_API message_code dspr_walk(dsp_info* info, uint16_t out[16]) DSP_NOEXCEPT;
/* Eight records; record 0 stays zero. */
DSP_API message_code dspr_filterSpecs(dsp_info* info, struct dspSpecFilt* filters) DSP_NOEXCEPT;
DSP_API message_code dspr_txchannels(dsp_info* info, int second, int* mode, int* f1, int* f2, int* f3,
                                     float* valueA, float* valueB, float* valueC) DSP_NOEXCEPT;
DSP_API message_code dspr_getADC(dsp_info* info, float* values, int n) DSP_NOEXCEPT;
DSP_API message_code dspr_ttyop(dsp_info* info, dsp_tty_op* op) DSP_NOEXCEPT;
DSP_API message_code dspr_formats(dsp_info* info, uint32_t* formats, uint32_t* modes) DSP_NOEXCEPT;
DSP_API message_code dspr_viewspecs(dsp_info* info, int* bins) DSP_NOEXCEPT;
DSP_API message_code dspr_prf(dsp_info* info, float* prf, int* pw) DSP_NOEXCEPT;
/* bits: 1 toward the processor, 2 from it. */
DSP_API message_code DspResetKernelFifos(dsp_info* info, int bits) DSP_NOEXCEPT;
DSP_API message_code DspCheckByteOrder(dsp_info* info) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_READERS_H */
