/* Every public C header of the classifier library compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "polclass_conf.h"
#include "polclass_engine.h"
#include "polclass_kernels.h"
#include "setup_engine.h"
#include "polclass_setup.h"

int main(void) {
    static polclass_setup setup;
    lim_kernel_fn kernel = polclass_kernel_C;
    uint8_t count = 0;
    pelv_task_function copy = PVassignLibFunction(0, &count);
    (void)kernel;
    (void)copy;
    return setup.pQuality == 0 ? 0 : 1;
}
