/* Every public C header of the antenna library compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "ant_bite.h"
#include "ant_cmd.h"
#include "ant_global.h"
#include "ant_log.h"
#include "ant_packet.h"
#include "ant_motion.h"
#include "ant_query.h"
#include "ant_sim.h"

int main(void) {
    const double a[3] = {0, 0, 0};
    double r[9];
    position_matrix_compute(r, a);
    return r[0] == 1.0 ? 0 : 1;
}
