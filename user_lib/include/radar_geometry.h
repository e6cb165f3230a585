/* Radar geometry over a 4/3 earth (effective radius 8495 km), the
   unambiguous range and Nyquist intervals of a PRF and the dual-PRF cases,
   the names of the map projection types and of the earth models, and
   great-circle range and azimuth on a spherical earth of 6371 km.
   Distances and heights are km, angles radians, wavelengths integers in
   hundredths of a cm, PRFs integers in Hz. pi is 3.14159265358979.
   Pure and reentrant; nothing is reported.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_RADAR_GEOMETRY_H
#define USER_LIB_RADAR_GEOMETRY_H

#include <stdint.h>

#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* An earth point in radians (north and east positive); flags bit 0 set
   marks a point that is not valid. */
typedef struct latlon8 {
    double lat;
    double lon;
    uint32_t flags;
} latlon8;

#define LATLON8_INVALID 0x1u

/* Range (km) and azimuth (radians clockwise from north) from a site. */
typedef struct polar8 {
    double range;
    double azimuth;
} polar8;

/* A spherical triangle of two given sides a and b (arcs in radians) and
   their included angle C; the solver fills the other three. */
typedef struct sas_triangle {
    double angle_a; /* result, opposite side a */
    double angle_c; /* given, between sides a and b */
    double angle_b; /* result, opposite side b */
    double side_a;  /* given */
    double side_c;  /* result, opposite angle C */
    double side_b;  /* given */
} sas_triangle;

/* 4/3 earth: e earth range, s slant range, h height, h0 radar height,
   theta elevation ------------------------------------------------------ */

/* r * r / 16990: the drop of the surface below the tangent plane. */
USER_LIB_API double fearthcurve(double r) USER_LIB_NOEXCEPT;
/* sqrt(e^2 (1 + d/8495) + d^2) with d = h - h0. */
USER_LIB_API double fslr_from_ear_hgt(double e, double h, double h0) USER_LIB_NOEXCEPT;
/* pi/2 when e <= 0; else atan((h - h0)/e - e/16990). */
USER_LIB_API double felv_from_ear_hgt(double e, double h, double h0) USER_LIB_NOEXCEPT;
/* |e| / max(0.001, cos(|e|/8495 + theta)), theta above pi/2 taken as pi - theta. */
USER_LIB_API double fslr_from_ear_elv(double e, double theta) USER_LIB_NOEXCEPT;
/* (tan theta + |e|/16990) |e| + h0, theta above pi/2 taken as pi - theta and
   tan theta held at +-4999.999933293495 within 0.0002 of +-pi/2. */
USER_LIB_API double fhgt_from_ear_elv(double e, double theta, double h0) USER_LIB_NOEXCEPT;
/* s cos(s/8495 + theta). */
USER_LIB_API double fear_from_slr_elv(double s, double theta) USER_LIB_NOEXCEPT;
/* (sin theta + s/16990) s + h0. */
USER_LIB_API double fhgt_from_slr_elv(double s, double theta, double h0) USER_LIB_NOEXCEPT;
/* 8495 (sqrt(sin^2 theta + p) - sin theta), p = (2 + q) q with
   q = (h - h0)/8495, and p = 0 when q < 0. */
USER_LIB_API double fslr_from_hgt_elv(double h, double theta, double h0) USER_LIB_NOEXCEPT;
/* sqrt(s^2 - e^2) - e^2/16990 + h0; not a number when s < e. */
USER_LIB_API double fhgt_from_slr_ear(double s, double e, double h0) USER_LIB_NOEXCEPT;
/* The elevation at which slant range s reaches height h: 0 when
   2 s (h0 + 8495) is 0, else acos(x) - pi/2 held to -pi/2..pi/2. */
USER_LIB_API double felv_from_slr_hgt(double s, double h, double h0) USER_LIB_NOEXCEPT;

/* Range and velocity ----------------------------------------------------- */

/* Dual-PRF cases: 0 single PRF; 1, 2, 3 for the ratios 3:2, 4:3, 5:4. A
   mode word of 2 halves the Nyquist interval. */

/* 299792.5 / (2 prf) km; 0 when prf <= 0. */
USER_LIB_API double fambiguous_range(int prf) USER_LIB_NOEXCEPT;
/* wavelength * prf / 40000 m/s, times 2, 3 or 4 for case 1, 2 or 3, then
   halved when mode is 2. */
USER_LIB_API double fNyquistVelocity(int prf, uint16_t dual_case, int wavelength,
                                     uint16_t mode) USER_LIB_NOEXCEPT;
/* wavelength * prf / 40000 m/s, halved when mode is 2. */
USER_LIB_API double fNyquistWidth(int prf, int wavelength, uint16_t mode) USER_LIB_NOEXCEPT;
/* The PRF of a Nyquist velocity: v * 40000 / wavelength, divided by 3 for
   case 2, times 0.25 for case 3 and 0.5 for case 1, then doubled when mode
   is 2. */
USER_LIB_API double fPrfFromNyquistVelocity(int dual_case, int wavelength, int mode,
                                            double velocity) USER_LIB_NOEXCEPT;
/* The low PRF of a case: high * 2/3 (case 1), * 3 * 0.25 (case 2), * 4/5
   (case 3), else high. */
USER_LIB_API double fPrfLowFromHighCase(int high, uint16_t dual_case) USER_LIB_NOEXCEPT;
/* 0 when either PRF is 0 or less; with r = low/high: 0 above 0.9, 3 above
   0.775, 2 above 0.708, else 1. */
USER_LIB_API int iPrfCaseFromHighLow(double high, double low) USER_LIB_NOEXCEPT;

/* Projection names (the type's low 8 bits; 0 to 8, others invalid) ------ */

/* "AED", "MERCATOR", "POLSTEREO", "UTM", "PERSPECTIVE", "EDC", "GNOMONIC",
   "GAUSS", "LAMBERT"; "???" for an invalid type. Constant texts. */
USER_LIB_API const char* sProjectionName16(int type) USER_LIB_NOEXCEPT;
/* "AED", "MER", "PSG", "UTM", "PER", "EDC", "GNO", "GAU", "LAM"; "XXX". */
USER_LIB_API const char* sProjectionName3(int type) USER_LIB_NOEXCEPT;
/* "Azimuthal Eqdist" ... "Lambert Conic"; "INVALID". */
USER_LIB_API const char* sProjectionName32(int type) USER_LIB_NOEXCEPT;
/* The projection library's names: "aeqd", "merc", "stere", "tmerc",
   "nsper", "eqc", "gnom", "tmerc", "lcc"; "none". */
USER_LIB_API const char* sProj4Name(int type) USER_LIB_NOEXCEPT;
/* The names translated in the text domain "ostrane-wr-common-". */
USER_LIB_API const char* sProjectionName16_nls(int type) USER_LIB_NOEXCEPT;
USER_LIB_API const char* sProjectionName3_nls(int type) USER_LIB_NOEXCEPT;
USER_LIB_API const char* sProjectionName32_nls(int type) USER_LIB_NOEXCEPT;
/* 0 only for UTM (3). */
USER_LIB_API int16_t lProjectionHasRefLat(int type) USER_LIB_NOEXCEPT;
/* 1 only for the Lambert conic (8). */
USER_LIB_API int16_t lProjectionHasStdPar(int type) USER_LIB_NOEXCEPT;
/* The first type whose 16-character name equals name exactly ("POLSTERIO"
   also gives 2); -1 otherwise, also for NULL. */
USER_LIB_API int iProjectionFromName16(const char* name) USER_LIB_NOEXCEPT;
/* The first type whose projection library name equals name ("tmerc" gives
   3); -1 otherwise. */
USER_LIB_API int iProjectionFromProj4(const char* name) USER_LIB_NOEXCEPT;

/* Earth models: 0 "sphere" 6371 km, 1 "bessel", 2 "GRS80", 3 "intl",
   4 "WGS84" -------------------------------------------------------------- */

/* Copies the model's name into name (at least 7 bytes; NULL skips it),
   stores its inverse flattening (0 for the sphere; NULL skips it) and
   returns its equatorial radius in km; an index outside 0 to 4 gives the
   sphere. */
USER_LIB_API double fGetEllipseByIndex(char* name, double* inv_flattening, int index) USER_LIB_NOEXCEPT;
/* The index whose name equals name exactly (case-sensitive), else -1. */
USER_LIB_API int iGetEllipseByName(const char* name) USER_LIB_NOEXCEPT;

/* Spherical earth of 6371 km --------------------------------------------- */

/* Fills the angles A and B and the side c from the sides a, b and the
   included angle C (Napier's analogies; the degenerate C = 0 and C = pi
   decided by the sides). */
USER_LIB_API void solve_sas_triangle(sas_triangle* t) USER_LIB_NOEXCEPT;
/* The earth point at the polar point's range and azimuth from the site. A
   range of 0 copies the site, flag word included; a negative range goes the
   opposite way; otherwise the flag word is 0 and the longitude within -pi
   to pi. */
USER_LIB_API void EarthFromPolar(const latlon8* site, const polar8* p, latlon8* out) USER_LIB_NOEXCEPT;
USER_LIB_API void polar_to_earth(const latlon8* site, latlon8* out, double range,
                                 double azimuth) USER_LIB_NOEXCEPT;
/* Range and azimuth (0 to 2 pi) of target from site. */
USER_LIB_API void PolarFromEarth(const latlon8* site, const latlon8* target, polar8* out) USER_LIB_NOEXCEPT;
/* Range and azimuth of q from p and the azimuth of p from q. */
USER_LIB_API void earth_to_polar(const latlon8* p, const latlon8* q, double* range, double* azimuth,
                                 double* back_azimuth) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_RADAR_GEOMETRY_H */
