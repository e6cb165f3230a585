/* The public interface of librawscan_vesk, the second build of the raw-scan
   library. Include this header instead of rawscan.h when linking
   librawscan_vesk: it selects that build's layouts (the shorter moment
   scale) and its functions, then includes the shared headers.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_VESK_H
#define RAWSCAN_VESK_H

#if defined(RAWSCAN_RAY_H) && !defined(RAWSCAN_VESK)
#error "rawscan_vesk.h must be included before the other raw-scan headers"
#endif
#ifndef RAWSCAN_VESK
#define RAWSCAN_VESK 1
#endif

#include "rawscan.h"

#endif /* RAWSCAN_VESK_H */
