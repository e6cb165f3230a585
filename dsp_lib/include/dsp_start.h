/* Start-up of a processor: the start-up sequence, the ROM file loader,
   the trigger waveforms of the oldest processors, the radiate-safe changes
   of pulse width, PRF and polarization, the checks that it agrees with the setup, the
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

/* Opens for I/O and prepares the processor; NULL only when the open
   failed, otherwise the context whatever *status says. */
DSP_API dsp_info* DspStart(message_code* status) DSP_NOEXCEPT;
/* Loads "path" (Intel HEX) into a QSM7. skip_same: return 1 when the file
   holds the running version; missing_ok: a missing file is no failure. */
DSP_API message_code dspw_romload(dsp_info* info, const char* path, uint8_t skip_same,
                                  uint8_t missing_ok) DSP_NOEXCEPT;
/* The trigger waveforms of "TRIGGER1.DAT" into a QSM6 or QSM6_2, each
   made in buffer (2049 words, DSP_TRIG_WAVE_ENTRIES; the last waveform left in
   it); other types return 1 and leave buffer alone. */
DSP_API message_code ReadTrigLoad(dsp_info* info, int16_t* buffer) DSP_NOEXCEPT;

/* Pulse width and PRF, and polarization, changed with radiate dropped
   through the antenna library while the transmitter switches. send: also
   tell the processor (otherwise only the pedestal). */
DSP_API message_code dsp_set_prf(dsp_info* info, int16_t index, uint8_t send, float prf) DSP_NOEXCEPT;
DSP_API message_code dsp_set_polarization(dsp_info* info, int16_t polarization, uint8_t send) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_START_H */
