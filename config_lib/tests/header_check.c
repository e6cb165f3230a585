/* Every public C header of the setup library compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "ant_setup.h"
#include "config_lib.h"
#include "device_setup.h"
#include "dsp_calib.h"
#include "dsp_setup.h"
#include "misc_setup.h"
#include "rtdisp_setup.h"
#include "setup_engine.h"
#include "setup_files.h"
#include "site_setup.h"

int main(void) {
    lim_line_table* table = 0;
    lim_text_buffer text = {"x = 1\n", 6};
    lim_kernel_fn kernel = 0;
    lim_limits_fn limits = setup_limits;
    message_code (*load)(zarn_setup*) = zarnload;
    void (*convert)(dsp_manual_setup*, const dsp_manual_setup722*) = dspManualSetup_from_legacy;
    (void)table;
    (void)text;
    (void)kernel;
    (void)limits;
    (void)load;
    (void)convert;
    return slim_actual_item("a", "b", 0, 0)[0] == 'a' ? 0 : 1;
}
