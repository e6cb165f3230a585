/* Every public header of libpolproc, compiled as strict C11 and linked
   against the library: the names must have C linkage and the records
   their published shape. */
#include "polproc.h"

#include <stddef.h>
#include <string.h>

/* The exit status tells which group of checks failed. A later failure overwrites an earlier one,
   so the highest failing number is reported; just the first group returns at once, because the
   rest needs the parser. */
int main(void) {
    conf_par* p = conf_par_new();
    dp_mask_config mask;
    dp_phi_proc_config phase;
    dp_phi_proc* state;
    dp_proc_config driver;
    dp_proc* proc;
    struct dp_dump* d = dp_db_dump_init();
    int rc = 0;
    if (p == NULL || d != &dp_dump || dp_db_ray_count != 0) return 1;
    dp_qpe_set_defaults(p);
    if (p->count != 10 || strcmp(__r_kdp_defaults[2].value, "R(KDP)") != 0) rc = 2;
    memset(&mask, 0, sizeof mask);
    dp_mask_init_config(&mask);
    if (mask.long_gate != 20 || offsetof(dp_mask_config, debug2stderr) != 48) rc = 3;
    /* Hosts compiled against the headers reach fields by offset, so inserting or reordering one
       ahead of these breaks them even though everything still compiles. */
    if (offsetof(conf_par, cursor) != 64 || offsetof(dp_qpe, eqs) != 32 || offsetof(dp_qpe_eq, c) != 40)
        rc = 4;
    memset(&phase, 0, sizeof phase);
    dp_phi_proc_init_config(&phase);
    state = dp_phi_proc_init(&phase, 16);
    if (state == NULL || state->filters[0].order != 20 || offsetof(dp_phi_proc_config, debug2stderr) != 44 ||
        offsetof(dp_phi_proc, solution) != 176 || offsetof(dp_phi_proc, codes) != 200)
        rc = 5;
    dp_phi_proc_uninit(state);
    dp_proc_init_config(&driver);
    proc = dp_proc_init(&driver, 8);
    /* The capacity must equal the 8 gates asked for, and the total size catches fields added at
       the end, which the offsets would miss. */
    if (proc == NULL || proc->capacity != 8 || driver.atten_config.melting_layer != 4.0f ||
        offsetof(dp_proc_config, mask_config) != 76 || offsetof(dp_proc_config, atten_config) != 176 ||
        sizeof(dp_proc_config) != 272 || offsetof(dp_atten_config, b_exp) != 32 ||
        offsetof(dp_atten_config, debug2stderr) != 92 || offsetof(dp_proc, flags) != 88)
        rc = 6;
    dp_proc_uninit(proc);
    conf_par_delete(p);
    return rc;
}
