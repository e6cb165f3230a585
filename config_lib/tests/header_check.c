/* Every public C header of the setup library compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "config_lib.h"
#include "setup_engine.h"
#include "setup_files.h"

int main(void) {
    lim_line_table* table = 0;
    lim_text_buffer text = {"x = 1\n", 6};
    lim_kernel_fn kernel = 0;
    lim_limits_fn limits = setup_limits;
    (void)table;
    (void)text;
    (void)kernel;
    (void)limits;
    return slim_actual_item("a", "b", 0, 0)[0] == 'a' ? 0 : 1;
}
