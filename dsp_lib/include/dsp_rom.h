/* The processor's ROM file in Intel HEX, the calibration reflectivity and
   the radar constant of a pulse width. Both builds have these functions
   except fDspGetZCal, which only libdsp-zarn has.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_ROM_H
#define DSP_ROM_H

#include <stdint.h>
#include <stdio.h>

#include "dsp_calib.h"
#include "dsp_export.h"
#include "dsp_lib.h"

DSP_BEGIN_DECLS

/* One record: 0 data (or an address record applied to *base), 1 end, 2
   junk, 3 checksum. data holds up to 32 bytes; *count and *address are
   set to 0 first. */
DSP_API int intelHexDecode(const char* text, uint8_t* data, int* count, uint32_t* address,
                           uint32_t* base) DSP_NOEXCEPT;
/* Writes n bytes from address start as data records of at most 32 bytes,
   with an extended linear address record whenever the upper 16 bits
   change from *upper. */
DSP_API void intelHexEncode(const uint8_t* data, int n, uint32_t start, uint32_t* upper,
                            FILE* file) DSP_NOEXCEPT;
DSP_API uint32_t intelHexCS(uint32_t value, uint8_t byte) DSP_NOEXCEPT;

/* The calibration reflectivity (dBZ) of pulse width index (0-3): kind 1
   vertical, other kinds horizontal; kind 3 for a single horizontal
   channel. The context is not used. libdsp-zarn only. */
DSP_API float fDspGetZCal(const dsp_info* info, const dsp_cal* set, int16_t index, int16_t kind) DSP_NOEXCEPT;
DSP_API float fDspRadarConstant(const dsp_info* info, int16_t index, uint8_t horizontal) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_ROM_H */
