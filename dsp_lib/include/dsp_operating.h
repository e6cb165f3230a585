/* The operating-parameter block soprm_c and its SOPRM command, the
   output-type bits of a data mask, the PROC command that starts ray
   processing, the batch-mode commands, simulated pulses and the physical
   target simulator. Only libdsp-zarn has these functions.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_OPERATING_H
#define DSP_OPERATING_H

#include <stdint.h>

#include "dsp_export.h"
#include "dsp_lib.h"
#include "message_codes.h"

DSP_BEGIN_DECLS

struct dspBatchSetup;  /* the batch-mode record */
struct dspPhysTargSim; /* one target of the physical target simulator */

/* The library's defaults into soprm_c (GPARM is made valid first). */
DSP_API void dsp_soprm_init(dsp_info* info) DSP_NOEXCEPT;
/* ORs the output-type bit of every code of the mask into *bits and counts
   the 8-bit and 16-bit codes; nothing is cleared first. */
DSP_API void dsp_mask_out_bits(const dsp_data_mask* mask, uint64_t* bits, int* count8,
                               int* count16) DSP_NOEXCEPT;
/* Sends soprm_c (thresholdsOnly: the opcode word 0x0002, else 0x0102);
   lSoprmValid_c is set whatever the outcome: it says the block is filled. */
DSP_API message_code dspw_soprm(dsp_info* info, uint8_t thresholdsOnly) DSP_NOEXCEPT;
/* The PROC command: a extra 8-bit item, mask the data types, e 3 a
   time-series transfer chosen by b, c and d. */
DSP_API message_code dspw_proc_send(dsp_info* info, uint16_t a, const dsp_data_mask* mask, uint8_t b, int c,
                                    int d, int e) DSP_NOEXCEPT;

/* Only in the BATCH major mode (DSP_LIB_MSG_CUSTOM_OPCODE_MODE otherwise). */
DSP_API message_code dspw_batchSetup(dsp_info* info, const struct dspBatchSetup* batch) DSP_NOEXCEPT;
DSP_API message_code dspr_batchSetup(dsp_info* info, struct dspBatchSetup* batch) DSP_NOEXCEPT;

DSP_API message_code dspw_sim_init(dsp_info* info, int16_t flag) DSP_NOEXCEPT;
/* n pulses of (I, Q) float pairs; *done 1 when no simulated pulse remains. */
DSP_API message_code dspw_sim_pulse(dsp_info* info, int n, int v, int w, const float* pulses,
                                    uint16_t* done) DSP_NOEXCEPT;
/* The configured simulated pulses; the remaining ones through remaining. */
DSP_API int iDspGetSimInfo(int* remaining) DSP_NOEXCEPT;

DSP_API int lDspHasTargSim(dsp_info* info) DSP_NOEXCEPT;
DSP_API message_code dspw_targSimEnable(dsp_info* info, uint8_t on) DSP_NOEXCEPT;
DSP_API message_code dspw_targSimDefine(dsp_info* info, int k,
                                        const struct dspPhysTargSim* target) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_OPERATING_H */
