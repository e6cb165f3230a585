/* The C headers of the loggers, compiled as strict C11 and linked against
   the plain-function logger: the names must have C linkage. */
#include "qorlog_c.h"
#include "qorlog_levels.h"

int main(void) {
    log_level level = QORLOG_CRIT;
    /* Without a logger nothing is written. */
    qorlog_print(QORLOG_INFO, "%s", "header check");
    return level == QORLOG_CRIT ? 0 : 1;
}
