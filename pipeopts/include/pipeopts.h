/* Command-line parsers of the pipe programs, over popt.
   The host program defines log_stream_g (its qorlog_stream, set before a
   parser is called); the parsers log their failures there.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef PIPEOPTS_H
#define PIPEOPTS_H

#include <stdint.h>

#include <popt.h>

#include "pipeopts_export.h"

#if defined(__GNUC__)
#define PIPEOPTS_NORETURN __attribute__((noreturn))
#else
#define PIPEOPTS_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PIPEOPTS_PATH_SIZE  360 /* at most 359 characters and a NUL */
#define PIPEOPTS_SEAMS_SIZE 110 /* at most 109 characters and a NUL */

/* What a pipe's command line said. Text fields are always NUL-terminated. */
typedef struct popt_command_line {
    char input_path[PIPEOPTS_PATH_SIZE];  /* --ip, -i */
    char output_path[PIPEOPTS_PATH_SIZE]; /* --op, -o */
    char config_path[PIPEOPTS_PATH_SIZE]; /* --co (input pipes) */
    char table_dir[PIPEOPTS_PATH_SIZE];   /* --to (input pipes) */
    int32_t device;                       /* --device, -d */
    int32_t sequence;                     /* --seq (output pipes) */
    int32_t rerun;                        /* 1 after --rerun, -r (input pipes) */
    char seams[PIPEOPTS_SEAMS_SIZE];      /* --seams, -s: colon-separated (output pipes) */
    int32_t colors;                       /* --colors, -c (output pipes) */
} popt_command_line;

/* Fills cmd from an input pipe's command line and returns 0. Fields whose
   option is absent keep the caller's values, except the four paths (emptied)
   and rerun (0). Ends the process with status 1 when there is no option, on
   any parse failure (logged at error level on log_stream_g) and after
   printing the version for --version. */
PIPEOPTS_API int input_pipe_parser(int argc, char* argv[], popt_command_line* cmd);

/* As input_pipe_parser for an output pipe; cmd is zeroed first, so absent
   options read 0 or empty. --rerun is accepted and ignored. */
PIPEOPTS_API int output_pipe_parser(int argc, char* argv[], popt_command_line* cmd);

/* Prints popt's usage text to standard error, then "error: addl" when error
   is not NULL, and ends the process with status 1 (exitcode is not used). */
PIPEOPTS_API PIPEOPTS_NORETURN void input_pipe_usage(poptContext con, int exitcode, const char* error,
                                                     const char* addl);
PIPEOPTS_API PIPEOPTS_NORETURN void output_pipe_usage(poptContext con, int exitcode, const char* error,
                                                      const char* addl);

#ifdef __cplusplus
}

class qorlog_stream;
/* Defined by the host program. */
extern qorlog_stream* log_stream_g;
#endif

#endif /* PIPEOPTS_H */
