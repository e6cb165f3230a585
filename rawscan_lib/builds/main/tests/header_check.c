/* librawscan's public headers as a C11 program sees them: moment scales of
   152 bytes with the threshold fields, and the entries only it has. */
#include "../../../tests/header_check.h"

#include <string.h>

static void set_thresholds(rmoment_scale* scale) {
    scale->filter_text[0] = '\0';
    scale->log_threshold = scale->csr_threshold = scale->sqi_threshold = 0.0;
    scale->signal_threshold = scale->pmi_threshold = 0.0;
}

int main(void) {
    sweepconf* pointing = sweepconf_new_pointing(NULL, 4);
    raw_sweep_schedule schedule;
    int ok;
    memset(&schedule, 0, sizeof schedule);
    if (pointing == NULL) return 7;
    ok = sweepconf_get_type(pointing) == 4 && schedule.angles == NULL;
    sweepconf_unref(pointing);
    if (!ok) return 8;
    return check_headers(152, set_thresholds);
}
