/* Opening the signal processor: the manual setup "setup_dsp.conf" decides
   how it is reached (2 SCSI generic, 3 driver device, 4 TCP to the
   processor host), the process's single context dsp_c is filled from it,
   and the library keeps its copies of the setup and of the reflectivity
   calibration. Over TCP the open includes the handshake with the host and,
   from then on, the answer to the host's keepalive probes (SIGURG).
   Both builds export these functions; in libdspquery a context never
   becomes open for I/O, so DspSetZcal always gives DSP_LIB_MSG_INFO_ONLY.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_OPEN_H
#define DSP_OPEN_H

#include <stdint.h>

#include "dsp_calib.h"
#include "dsp_export.h"
#include "dsp_lib.h"
#include "dsp_setup.h"
#include "message_codes.h"

DSP_BEGIN_DECLS

/* 1 when the processor host announced that it compresses its replies. */
DSP_API extern uint8_t lServerCompressed_c;

/* The context, or NULL with the reason in *status. Opening an open
   context returns it unchanged without reading the setup again. */
DSP_API dsp_info* DspOpen(message_code* status) DSP_NOEXCEPT;
/* Closes the device or the connection and zeroes the context; 1 when it
   was not open. */
DSP_API message_code DspClose(dsp_info* info) DSP_NOEXCEPT;

/* The library's copies; they keep their contents over DspClose. */
DSP_API dsp_manual_setup* DspGetSetupPointer(void) DSP_NOEXCEPT;
DSP_API dsp_refl_cal* DspGetZcalPointer(void) DSP_NOEXCEPT;
/* The setup's idspprf in Hz. */
DSP_API float fDspDefaultPrf(void) DSP_NOEXCEPT;

/* Replaces the calibration copy and stores it: as "zcalib.conf" in
   ZARN_CONFIG for the devices, on the processor host over TCP. Needs a
   context open for I/O (DSP_LIB_MSG_INFO_ONLY otherwise, the copy
   unchanged). */
DSP_API message_code DspSetZcal(dsp_info* info, const dsp_refl_cal* cal) DSP_NOEXCEPT;
/* Sends one packet: the prefix (without its NUL) and the calibration as
   "dsp_refl_cal" setup text. The tag is kept for callers; the text is
   composed in memory, no file is written. */
DSP_API message_code DspSendZcalSocket(dsp_info* info, const char* prefix, const dsp_refl_cal* cal,
                                       const char* tag, int socket) DSP_NOEXCEPT;

/* The handshake with the processor host named by the setup copy's
   sdevice and iPortNumber: greeting (version 8.05 or later), INFO, the
   host's setup (SETU) and calibration (RCAL). Every reply is awaited for
   at most 6000 ms. */
DSP_API message_code DspOpenSocket(dsp_info* info, dsp_refl_cal* cal) DSP_NOEXCEPT;

/* Reads one reply of the host: "Ack|" and the data, or "AkC|" and the
   data zlib-compressed. Returns the bytes stored (at most size; 0 for a
   reply without "|") or -1, the code in *status (USER_LIB_MSG_DEVICE_TIMEOUT
   no reply in time, DSP_LIB_MSG_HOST_TEXT the host's error text or
   "uncompress() returned %d"). */
DSP_API int ReadSocket(int socket, void* buffer, int size, message_code* status) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_OPEN_H */
