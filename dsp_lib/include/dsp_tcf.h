/* Processor settings as words the processor takes and as text an operator
   reads: the threshold-control flags (a 16-bit truth table over four test
   slots), the names of processor types, major modes, polarizations and
   transmit-phase modes, the trigger waveform table and the range mask.

   Threshold-control word (TCF): bit i is the pass result when the tests of
   the slots k with bit k of i set pass. 0xFFFF is "All Pass", 0 "All Fail";
   slot k alone is 0xAAAA, 0xCCCC, 0xF0F0, 0xFF00 for k = 0-3.
   Order word: nibble k names the test of slot k: 0 none, 1 LOG, 2 CSR,
   3 SQI, 4 SIG, 5 PMI; 0 means the legacy order 0x4321.

     dsp_string_from_tcf(0x8888, 0)  "LOG & CSR"
     dsp_string_from_tcf(0xFF88, 0)  "(LOG & CSR) or SIG"
     dsp_tcf_from_string("PMI & LOG")  TCF 0x8888, order 0x51
     dsp_tcf_from_string("(LOG | CSR) & SQI")  0xEAEA: parentheses do not group
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_TCF_H
#define DSP_TCF_H

#include <stdint.h>

#include "dsp_lib.h"
#include "message_codes.h"

DSP_BEGIN_DECLS

/* Threshold control --------------------------------------------------- */

/* Bit i of the TCF, where bit k of i is bit (nibble k of order) of passed;
   bit t of passed (t = 1-5) is the pass flag of test t, bit 0 is ignored. */
DSP_API int lDspThreshTest(int tcf, int order, int passed) DSP_NOEXCEPT;

/* OR over the first count terms (bits 0-3 a slot set) of the AND of their
   slot words; terms without slots add nothing. The low 16 bits are the TCF
   (the upper ones are all set once a term counted); 0 for count <= 0. */
DSP_API int iDspThreshEvalSumOfProds(int count, const int32_t* terms) DSP_NOEXCEPT;

/* Factors a TCF into the fewest products (at most four; among equals the
   co-lexicographically first set of the fifteen products): the number of
   terms, their slot sets in terms[0..n-1]; 0 when no such sum gives the
   word (always for 0 and for words with bit 0). terms[0..3] are zeroed. */
DSP_API int iDspThreshMakeSumOfProds(int tcf, int32_t terms[4]) DSP_NOEXCEPT;

/* The TCF re-expressed in the legacy order for older processors: tests
   without a legacy slot (PMI) drop out of every product. The TCF itself
   for orders 0 and 0x4321; -1 when a non-zero TCF loses everything. */
DSP_API int iDspThreshForceLegacy(int tcf, int order) DSP_NOEXCEPT;

/* Parses a threshold expression (at most 127 characters, case does not
   matter): "All Pass", "All Fail", "None", or products of test names
   joined by "&"/"AND", sums joined by "|"/"OR", words apart by blanks or
   parentheses. Stores the TCF and the order word through the pointers that
   are not NULL. 1, or DSP_LIB_MSG_TCF_SYNTAX with TCF 0xFFFF on a syntax
   error. */
DSP_API message_code dsp_tcf_from_string(const char* text, uint16_t* tcf, uint16_t* order) DSP_NOEXCEPT;

/* The text of a TCF (low 16 bits) in a static buffer of the library,
   overwritten by the next call; "??? or ??? or ???" when it cannot be
   factored. */
DSP_API const char* dsp_string_from_tcf(int tcf, int order) DSP_NOEXCEPT;

/* Names ---------------------------------------------------------------- */

/* Major-mode name into out (16 characters or more): "PPP", "FFT", "RPHASE",
   "KNMI", "DPRT-1", "DPRT-2", "BATCH" for 0-6; 12-15 the name of entry
   mode-12 of names, a table of four names of 16 characters each such as
   sUserPModeNames of the setup (at most 15 characters), when names is not
   NULL and that name is not empty, else "USER1".."USER4"; else "???". */
DSP_API char* DspStringFromPMode(char* out, int mode, const char* names) DSP_NOEXCEPT;
/* "H", "V", "Alt", "H+V", else "XXX" (low byte). */
DSP_API char* DspStringFromPol(char* out, int polarization) DSP_NOEXCEPT;
/* "QSM6" ... "QSM9", else "Unknown" (8 characters or more). */
DSP_API char* DspStringFromTypeEnum(char* out, int type) DSP_NOEXCEPT;
/* "Fixed", "Random", "Custom", "SZ8/64", else "XXXXXX" (low byte). */
DSP_API char* DspStringFromPhaseMod(char* out, int mode) DSP_NOEXCEPT;

/* Trigger waveform and range masks ------------------------------------- */

#define DSP_TRIG_WAVE_ENTRIES 2049
#define DSP_RANGE_MASK_WORDS  512

/* Fills the 2049 entries of the trigger waveform table for six outputs:
   entry 0 the index of the last sample of a period (bit 15 from flags),
   entries 1-2048 samples of fdsp_trig_wave_res microseconds, sample 1024
   at time 0; flags bits 0-5 are the outputs' idle levels. Starts, widths
   and the period in microseconds. */
DSP_API void trig_wform_gen(const dsp_info* info, int16_t* table, const float starts[6],
                            const float widths[6], int flags, float period) DSP_NOEXCEPT;

/* Makes a range selection (km) fit the 8192-bit mask of pulse width pw:
   returns 1 when the start moved, 2 when the spacing changed, 4 when the
   count changed (or-ed). */
DSP_API int range_mask_check(const dsp_info* info, float* start, int* count, float* spacing,
                             int pw) DSP_NOEXCEPT;

/* Zeroes the 512 words of mask, checks the selection and sets one bit per
   selected range: the check's flags, with 4 set when a range fell beyond
   the mask. */
DSP_API int range_mask_gen(const dsp_info* info, uint16_t* mask, int count, int pw, float start,
                           float spacing) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_TCF_H */
