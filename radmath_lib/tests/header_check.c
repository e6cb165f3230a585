/* Every public header of libradmath, compiled as strict C11 and linked
   against the library: the names must have C linkage and the records
   their published shape. */
#include "radmath.h"
#include "radmath_export.h"

#include <stddef.h>

int main(void) {
    mpj_projection8 p = {0};
    latlon8 q = {0.1, 0.2, 0};
    double xy[2];
    unsigned char visible = 0;
    poly8 a = {1, {1.0, 1.0}};
    poly8 sq;
    if (RADMATH_FACILITY != 0x730000u) return 1;
    if (offsetof(xypoly_surface, coef) != 8 || offsetof(xypoly_terms, term) != 8) return 2;
    if (offsetof(mpj_projection8, ref) != 8 || sizeof(mpj_region8) != 5 * 24 + 4 * 8 + 10 * 8 + 2 * 8)
        return 3;
    if (offsetof(lsq_sums, sum_wx) != 16 || sizeof(poly8) != 104) return 4;
    if (mpj_earth_to_map(&p, &q, xy, &visible) != MESSAGE_SUCCESS || visible != 1) return 5;
    poly_mpy(&a, &a, &sq);
    if (sq.order != 2 || sq.coef[1] != 2.0) return 6;
    return ixypolyNumTerms(4) == 15 ? 0 : 7;
}
