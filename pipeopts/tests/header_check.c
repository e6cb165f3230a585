/* The pipe parsers' header, compiled as strict C11 and linked against the
   library: the names must have C linkage. */
#include "pipeopts.h"

/* The host program's logger, which the parsers use; none is called here. */
void* log_stream_g = 0;

int main(void) {
    popt_command_line cmd;
    cmd.rerun = 0;
    return (int)(sizeof cmd.input_path != PIPEOPTS_PATH_SIZE) + cmd.rerun;
}
