/* Every public C header of the setup library compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "ant_setup.h"
#include "bitex_setup.h"
#include "calib_files.h"
#include "color_setup.h"
#include "config_lib.h"
#include "device_setup.h"
#include "dsp_calib.h"
#include "dsp_param_setup.h"
#include "dsp_setup.h"
#include "misc_setup.h"
#include "pom_headers.h"
#include "rtdisp_setup.h"
#include "setup_change.h"
#include "setup_engine.h"
#include "setup_files.h"
#include "site_setup.h"

/* Takes library functions into pointers whose parameter and return types are written out, so the C
   compiler can diagnose a declaration that no longer agrees with them. The void casts only mark
   the variables as used. One function is really called, and the first character of its result
   decides the exit status, 0 for 'a'. */
int main(void) {
    lim_line_table* table = 0;
    /* The length 6 counts the newline but not the closing NUL. */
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
    {
        int (*change)(const char*, const char*, const char*, const char*) = setupChangeLog;
        float (*lookup)(const siggen_cal*, int32_t) = fsiggen_cal_lookup;
        message_code (*menu)(const char*, pom_save_sends_list*) = menu_load_pom_headers;
        (void)change;
        (void)lookup;
        (void)menu;
    }
    return slim_actual_item("a", "b", 0, 0)[0] == 'a' ? 0 : 1;
}
