/* The numerics library: FFT and convolution, least squares and matrices,
   polynomials and polynomial surfaces, map projections and map regions.
   Its status words are message codes of facility 0x73; the texts come
   from the translator that radmath_lib_nls_init registers.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RADMATH_H
#define RADMATH_H

#include "message_codes.h"
#include "radmath_export.h"

#include "radmath_fft.h"
#include "radmath_lsq.h"
#include "radmath_poly.h"
#include "radmath_projections.h"
#include "radmath_regions.h"

RADMATH_BEGIN_DECLS

/* Binds the text domain "ostrane-wr-common-" to "$ZARN_ROOT/bin/nls/" when
   ZARN_ROOT is set and registers the translator of facility 0x73. Returns
   the registration's result: 0, or -1 when the facility has one. */
RADMATH_API int radmath_lib_nls_init(void) RADMATH_NOEXCEPT;

RADMATH_END_DECLS

#endif /* RADMATH_H */
