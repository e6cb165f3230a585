/* Compiles the pipe parsers' header as C. */
#include "pipeopts.h"

int pipeopts_header_check(void);
int pipeopts_header_check(void) {
    popt_command_line cmd;
    cmd.rerun = 0;
    return (int)sizeof cmd.input_path + cmd.rerun;
}
