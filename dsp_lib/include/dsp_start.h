/* Start-up of a processor: the checks that it agrees with the setup, the
   emptying of its output FIFO and the extended parameters after one ray.
   Only libdsp-zarn has these functions.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_START_H
#define DSP_START_H

#include <stdint.h>

#include "dsp_export.h"
#include "dsp_lib.h"
#include "dsp_readers.h"
#include "message_codes.h"

DSP_BEGIN_DECLS

DSP_API message_code DspCheckMaskSpacing(dsp_info* info) DSP_NOEXCEPT;
DSP_API message_code DspCheckPrfLimits(dsp_info* info) DSP_NOEXCEPT;
DSP_API message_code DspResetFifo(dsp_info* info) DSP_NOEXCEPT;
/* run set: the processor first produces one ray. block may be NULL (a
   fresh GPARM is read). */
DSP_API message_code dspr_exParm_now(dsp_info* info, uint8_t run, const gparm* block,
                                     dsp_ex_parm* out) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_START_H */
