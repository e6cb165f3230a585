/* Processes: starting programs (plain, with an argument vector, with
   pipes, as a daemon), ending and probing processes, switching the
   effective user between the "operator" account, the real user and root,
   the process priority, the system clock, and the help manuals in an
   outside viewer. Results are message codes (message_codes.h).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_QOR_PROCESS_H
#define USER_LIB_QOR_PROCESS_H

#include <stdint.h>
#include <sys/types.h>

#include "message_codes.h"
#include "user_lib_export.h"
#include "ymds_time.h"

USER_LIB_BEGIN_DECLS

/* Starting programs ---------------------------------------------------- */

/* Forks and runs path with the argument vector {path, arg}. 1 and the
   child's pid in *pid; the errno code with "qor_fork_process()" when the
   fork fails. A child that cannot run the program reports the errno code
   with the path and ends with status 1. */
USER_LIB_API message_code qor_fork_process(pid_t* pid, const char* path, const char* arg) USER_LIB_NOEXCEPT;

/* The same with the caller's NULL-terminated vector: the child's pid, or
   -1 (the code in *code, "qor_fork_execv()"). */
USER_LIB_API pid_t qor_fork_execv(const char* path, char* const argv[], message_code* code) USER_LIB_NOEXCEPT;

/* Runs path with the first 12 entries of args, then "-pipe", then the
   child's input descriptor number (when to_child is given) and its output
   descriptor number (when from_child is given). *to_child receives the end
   the caller writes to the child, *from_child the end it reads from. The
   child's pid; -1 when the fork fails; 0 when a pipe cannot be made (the
   errno code with the path in *code, nothing left open). */
USER_LIB_API pid_t qor_fork_execv_pipe(const char* path, char* const args[], int* to_child, int* from_child,
                                       message_code* code) USER_LIB_NOEXCEPT;

/* Starts path with {path, arg} as a daemon (new session, descriptors on
   /dev/null) and waits, in steps of 20 ms and at most 5 s, for the
   intermediate child of its own to end; only that child is reaped. 1; the
   errno code of a failed set-up or fork; USER_LIB_MSG_PROCESS_START_FAILED
   with the path when the intermediate child does not end in time (it is then
   killed). */
USER_LIB_API message_code qor_fork_daemon(const char* path, const char* arg) USER_LIB_NOEXCEPT;

/* Makes the calling process a daemon: forks, the parent exits with status
   0, the child starts a new session in "/", with the file-creation mask 0
   and descriptors 0-2 on /dev/null (all others closed). 1 in the daemon;
   USER_LIB_MSG_NO_DAEMON_STDIO when descriptors 0-2 cannot be reopened; the
   errno code of a failed fork (in the caller). */
USER_LIB_API message_code qor_daemon_init(void) USER_LIB_NOEXCEPT;

/* Sends SIGKILL to a pid above 1 (1 and below: nothing, 1). */
USER_LIB_API message_code qor_kill_process(pid_t pid) USER_LIB_NOEXCEPT;
/* 1 when the process exists; 0 for a pid of 1 or less, for no such
   process, and (reported) for a probe refused. */
USER_LIB_API int lqor_process_exists(pid_t pid) USER_LIB_NOEXCEPT;

/* Identity ------------------------------------------------------------- */

/* Switch the effective user and group, keeping root as the saved ids
   where the system allows: to the "operator" account and the "users"
   group, to the real user and group, or to root. 1;
   USER_LIB_MSG_NO_OPERATOR_LOOKUP / USER_LIB_MSG_NO_USERS_LOOKUP when the
   account / group is unknown; USER_LIB_MSG_NO_USERS_GID /
   USER_LIB_MSG_NO_OPERATOR_UID when the group / user switch is refused;
   USER_LIB_MSG_NO_ROOT_UID when root is refused. */
USER_LIB_API message_code qor_run_as_operator(void) USER_LIB_NOEXCEPT;
USER_LIB_API message_code qor_run_as_real(void) USER_LIB_NOEXCEPT;
USER_LIB_API message_code qor_run_as_root(void) USER_LIB_NOEXCEPT;

/* Sets the system clock to the record's time (switching to root for it
   when refused, and back to the operator). 1 or the errno code with
   "SetTimeYmds()". */
USER_LIB_API message_code SetTimeYmds(const ymds_time* t) USER_LIB_NOEXCEPT;

/* Sets the process's nice value (switching to root for it when refused,
   and back to the operator). 1 or the errno code with
   "qor_setpriority(<p>)". */
USER_LIB_API message_code qor_setpriority(int priority) USER_LIB_NOEXCEPT;

/* The most descriptors a process may have open (257 when unknown). */
USER_LIB_API int qor_open_max(void) USER_LIB_NOEXCEPT;

/* argv[0] cut to size - 1 characters into out, or empty when argc < 1. */
USER_LIB_API void get_process_name(char* out, int size, int argc, char* const argv[]) USER_LIB_NOEXCEPT;

/* Help manuals ------------------------------------------------------------ */

/* Web browsers tried in order for the manuals; an empty row ends the list.
   Only the first text of a row is used. */
USER_LIB_API extern const char* commands_list[4][6];

/* Opens manual type 0-9 (the document path below it may be NULL) in a
   viewer found in PATH: xdg-open for the two directory types, else the
   first browser of commands_list, with ".html" added. The viewer runs
   with the real user and group. Ends the viewer started before. The
   viewer's pid; 0 after an error line on standard error (unknown type, no
   ZARN_ROOT, no viewer found); -1 when the fork fails. */
USER_LIB_API pid_t helpStart(int type, const char* doc) USER_LIB_NOEXCEPT;

/* Sends SIGTERM to the running viewer and forgets it: the result of the
   signal call, or 0 when none runs. */
USER_LIB_API int helpExit(void) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_QOR_PROCESS_H */
