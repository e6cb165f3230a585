/* Compiles the C headers of the loggers as C. */
#include "qorlog_c.h"
#include "qorlog_levels.h"

int qorlog_header_check(void);
int qorlog_header_check(void) {
    log_level level = QORLOG_CRIT;
    return (int)level;
}
