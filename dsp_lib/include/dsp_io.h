/* Moving words to and from the signal processor over its three transports
   (SCSI generic, the driver device, TCP to the processor host), the
   command buffer in which commands are composed and the library's cached
   knowledge of the processor, reset at every authorisation.
   Only libdsp-zarn has these functions; libdspquery has none of them.
   Words are 16-bit in the host's byte order; counts are in words.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_IO_H
#define DSP_IO_H

#include <stdint.h>

#include "dsp_export.h"
#include "dsp_lib.h"
#include "message_codes.h"
#include "ymds_time.h"

DSP_BEGIN_DECLS

/* The default path of the driver device; ZARN_DSP_DRIVER names another. */
#define DSP_DRIVER_PATH "/dev/snb/qsm-user"

/* Largest data bytes of one SCSI command; longer transfers go in pieces. */
#define DSP_SCSI_PIECE 4000

DSP_API extern uint16_t soprm_c[30];   /* the operating-parameter block */
DSP_API extern int16_t lgparm_valid_c; /* GPARM made valid */
/* The unfolding mode last given to dspw_options (4-7: custom trigger
   tables 0-3); angle synchronisation on; the pulse width and the
   polarization in force are known. */
DSP_API extern int16_t iunfold_c;
DSP_API extern uint8_t lAngleSynced_c;
DSP_API extern int16_t lpw_setting_valid_c;
DSP_API extern int16_t lpol_setting_valid_c;
DSP_API extern int16_t lSoprmValid_c; /* soprm_c filled */
DSP_API extern int32_t iTTYCount_c;   /* terminal words held */
DSP_API extern uint16_t icmd_c[40];   /* the command buffer */

/* Makes an open context ready for commands (bit 1 of iOpenFlags). The
   devices are opened and locked for this process (USER_LIB_MSG_DEVICE_TAKEN
   when another holds them); over SCSI the processor's product id is checked
   against the setup's type (DSP_LIB_MSG_TYPE_MISMATCH). A failure may leave
   the descriptor in the context for DspClose. */
DSP_API message_code DspAuthorizeIo(dsp_info* info) DSP_NOEXCEPT;
/* DspOpen and DspAuthorizeIo; on failure the context is closed again. */
DSP_API dsp_info* DspOpenForIo(message_code* status) DSP_NOEXCEPT;

/* One SCSI generic command of n data bytes; direction nonzero: data from
   the processor. The result is the command's status. */
DSP_API message_code linux_scsi_command(int fd, void* buffer, int n, int16_t direction,
                                        const uint8_t block[6]) DSP_NOEXCEPT;

DSP_API message_code dsp_write(dsp_info* info, const uint16_t* words, int n) DSP_NOEXCEPT;
/* *count: the words read, also after a failure part-way. */
DSP_API message_code dsp_read(dsp_info* info, uint16_t* buffer, int n, int* count) DSP_NOEXCEPT;
/* Bit 0 of *word: output data available. */
DSP_API message_code dspr_status(dsp_info* info, uint16_t* word) DSP_NOEXCEPT;
/* Reads what the processor has, at most max words, piece words a read. */
DSP_API message_code DspReadAvail(dsp_info* info, uint16_t* buffer, int max, int piece,
                                  int* count) DSP_NOEXCEPT;
/* The processor host's time over TCP, the local clock otherwise. */
DSP_API message_code DspGetTimeFull(dsp_info* info, full_time_spec* time, int flag) DSP_NOEXCEPT;
/* The driver device's I/O timeout, held to 0..20000 ms; 1 elsewhere. */
DSP_API message_code DspSetTimeoutMS(dsp_info* info, int ms) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_IO_H */
