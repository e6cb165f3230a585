/* Binary angles: Bin2 (16 bits, 65536 units a turn) and Bin4 (32 bits,
   2^32 units a turn) to and from degrees and radians, their mid-points and
   sector tests, the BCD angle word, and the latitude and longitude texts.
   Rounding is floor(v + 0.5) (halves up); the radian constants derive from
   pi = 3.14159265358979. Pure and reentrant; nothing is reported.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_BINARY_ANGLES_H
#define USER_LIB_BINARY_ANGLES_H

#include <stdint.h>

#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* To degrees and radians ------------------------------------------------ */

/* Degrees 0 to 360: a / 182.04444444444445. */
USER_LIB_API double fPDegFromBin2(uint16_t a) USER_LIB_NOEXCEPT;
/* As fPDegFromBin2, less 360 above 180: -180 < result <= 180. */
USER_LIB_API double fDegFromBin2(uint16_t a) USER_LIB_NOEXCEPT;
/* As fPDegFromBin2, less 360 above 270: -90 < result <= 270. */
USER_LIB_API double fElDegFromBin2(uint16_t a) USER_LIB_NOEXCEPT;
/* Degrees 0 to 360: a / 11930464.711111112; the two others as for Bin2. */
USER_LIB_API double fPDegFromBin4(uint32_t a) USER_LIB_NOEXCEPT;
USER_LIB_API double fDegFromBin4(uint32_t a) USER_LIB_NOEXCEPT;
USER_LIB_API double fElDegFromBin4(uint32_t a) USER_LIB_NOEXCEPT;
/* a read as signed, / 10430.378350470464 (Bin2) or / 683565275.5764323 (Bin4). */
USER_LIB_API double fRadianFromBin2(uint16_t a) USER_LIB_NOEXCEPT;
USER_LIB_API double fRadianFromBin4(uint32_t a) USER_LIB_NOEXCEPT;

/* From degrees and radians ---------------------------------------------- */

/* floor(x * 182.04444444444445 + 0.5) kept in 16 bits, so negative angles
   and angles past a turn wrap (-5 gives 0xFC72). Not a number or an
   infinity gives 0. */
USER_LIB_API uint16_t iBin2FromFDeg(double deg) USER_LIB_NOEXCEPT;
/* floor(x * 10430.378350470464 + 0.5) kept in 16 bits, as iBin2FromFDeg. */
USER_LIB_API uint16_t iBin2FromRadian(double rad) USER_LIB_NOEXCEPT;
/* d = x modulo 360 (plus 360 when negative), then 2 * floor(d *
   5965232.355555556 + 0.5) in 32 bits: bit 0 is always clear. Not a number
   or an infinity gives 0. */
USER_LIB_API uint32_t iBin4FromFDeg(double deg) USER_LIB_NOEXCEPT;
/* As iBin4FromFDeg with the turn 6.28318530717958 and the factor
   341782637.7882162. */
USER_LIB_API uint32_t iBin4FromRadian(double rad) USER_LIB_NOEXCEPT;
/* BCD angle word: bits 12-13 hundreds of degrees, 8-11 tens, 4-7 units,
   0-3 tenths; the Bin2 of that angle. */
USER_LIB_API uint16_t iBin2FromBcd(uint16_t bcd) USER_LIB_NOEXCEPT;

/* Mid-points and sectors (all differences taken in 16 bits) -------------- */

/* The mid-point along the shorter arc: a + ((int16)(b - a) >> 1). */
USER_LIB_API uint16_t iBin2NarrowMidPt(uint16_t a, uint16_t b) USER_LIB_NOEXCEPT;
/* The mid-point going forward from a: a + (uint16)(b - a) / 2. */
USER_LIB_API uint16_t iBin2OrderedMidPt(uint16_t a, uint16_t b) USER_LIB_NOEXCEPT;
/* 1 when (b - a) <= (c - a): c lies at or beyond b going forward from a,
   that is b lies on the forward arc from a to c; else 0. */
USER_LIB_API int16_t lbin2_in_a_row(uint16_t a, uint16_t b, uint16_t c) USER_LIB_NOEXCEPT;
/* 0 when b lies strictly inside the forward sector from a to c (b equal to
   a is not inside, nor b equal to c); otherwise 1 when b is nearer past the
   end ((b - c) < (a - b)), else -1. */
USER_LIB_API int binside(uint16_t a, uint16_t b, uint16_t c) USER_LIB_NOEXCEPT;
/* As binside, but both ends of the sector count as inside. */
USER_LIB_API int binEncompased(uint16_t a, uint16_t b, uint16_t c) USER_LIB_NOEXCEPT;

/* Latitude and longitude texts ------------------------------------------ */

/* Writes the 10-character text of the latitude, "%3d %4.1f'S" of the whole
   degrees and the minutes rounded to a tenth, with 'N' in place of 'S' when
   deg is not negative (" 33 30.0'S", " 60 10.5'N"); 90 or more, or not a
   number, shows 90 degrees and 0.0 minutes. Copies at most len bytes of the
   text and its terminator into dst (no terminator when len <= 10); returns
   dst. */
USER_LIB_API char* sLatFromDegrees(char* dst, int len, double deg) USER_LIB_NOEXCEPT;
USER_LIB_API char* sLatFromRadian(char* dst, int len, double rad) USER_LIB_NOEXCEPT;
/* As the latitude with the limit 180 and 'W' or 'E' ("180  0.0'E"). */
USER_LIB_API char* sLonFromDegrees(char* dst, int len, double deg) USER_LIB_NOEXCEPT;
USER_LIB_API char* sLonFromRadian(char* dst, int len, double rad) USER_LIB_NOEXCEPT;

/* Reads degrees from text such as "45 30 00 W" (-45.5) or "12\xB0" "30'"
   (12.5): at most 79 characters are read; the pieces between blanks, the
   degree sign 0xB0, apostrophes and double quotes are degrees, minutes and
   seconds (a missing piece counts 0; a letter ends the number it touches,
   so "45N" is 45); negative when the text holds W, S, w or s. NULL gives 0. */
USER_LIB_API double fDegFromText(const char* text) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_BINARY_ANGLES_H */
