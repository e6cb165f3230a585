/* Signal-processor parameter words: the batch-mode and spectral clutter
   filter records packed into the processor's unsigned 16-bit words and
   back, and the melting-layer table of a scan resampled from an image
   file. Reentrant, no state.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_DSP_PARAMS_H
#define USER_LIB_DSP_PARAMS_H

#include <stdint.h>

#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Batch mode: word 0 availability (bit 0), then the fields as
   word / 10000, / 100, / 10000, / 100, / 20, unchanged, / 100 (four). */
/* lAvailable and iWinType are unsigned, as the setup items of these
   records read them. */
typedef struct dspBatchSetup {
    uint32_t lAvailable;
    float fLoPrfScl;
    float fLoPrfOff;
    float fSampsScl;
    float fSampsOff;
    float fMaxUnfoldKM;
    int32_t iLoPrfAvgSide;
    float fdBOverRefl;
    float fdBOverVel;
    float fdBOverWid;
    float fdBAddNseThr;
} dspBatchSetup;

/* Spectral clutter filter: words 0-3 signed, word 4 in microseconds of
   clutter width (fClutWidthMS = word * 0.001), word 5 unsigned. */
typedef struct dspSpecFilt {
    int32_t iType;
    int32_t iMinWidth;
    int32_t iSlopePts;
    int32_t iEdgePts;
    float fClutWidthMS;
    uint32_t iWinType;
} dspSpecFilt;

#define DSP_BATCH_WORDS    11
#define DSP_SPECFILT_WORDS 6

/* Clears the record and decodes words 0 to count - 1 (at most 11). */
USER_LIB_API void dspDecodeBatchOpcode(dspBatchSetup* out, const uint16_t* words,
                                       int count) USER_LIB_NOEXCEPT;
/* Writes the 11 words; returns 11. */
USER_LIB_API int dspEncodeBatchOpcode(const dspBatchSetup* in, uint16_t* words) USER_LIB_NOEXCEPT;
/* Clears the record and decodes the six words. */
USER_LIB_API void dspDecodeSpecFilt(dspSpecFilt* out, const uint16_t* words) USER_LIB_NOEXCEPT;
/* Writes the six words. */
USER_LIB_API void dspEncodeSpecFilt(uint16_t* words, const dspSpecFilt* in) USER_LIB_NOEXCEPT;

/* The leading fields of the processor's melting-layer command that the
   table needs; the rest of the command belongs to the caller. */
typedef struct dsp_ml_geometry {
    int16_t iScanType; /* 2 RHI sector, 4 PPI full, 7 RHI full */
    int16_t iOuterCount;
    int16_t iInnerCount;
    int16_t iBinCount;
    int16_t iReserved;  /* not read here */
    int16_t iFirstBinM; /* range of bin 0, metres */
    int32_t iBinStepCM; /* distance between bins, centimetres */
} dsp_ml_geometry;

/* Fills out (outer count * inner count * bin count bytes, 0-253) by
   bilinear resampling of the melting-layer image: the mapped image when
   given (the whole file, header included), else the file at path, opened
   and given back through the mapped-file registry. A mapped image that the
   registry handed out is checked against its size like a file; another is
   taken as holding what its header says. Outer and inner angles are 16-bit
   binary angles (azimuth outer for scan types 2 and 7, elevation outer for
   4). 1 when written or when the outer count is 0 or less; 0, writing
   nothing, for another scan type, no image, or an image whose header does
   not fit its size. */
USER_LIB_API int dspEncodeML(const char* path, const void* image, const dsp_ml_geometry* geometry, int unused,
                             const uint16_t* outer, const uint16_t* inner, uint8_t* out) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_DSP_PARAMS_H */
