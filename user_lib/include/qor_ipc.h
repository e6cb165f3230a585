/* System V IPC by name: keys from files in the ZARN_KEYS directory, named
   shared memory, named message queues of one text a message, semaphore
   clusters of locks and event flags, SIGALRM timers, and sleeps. Results
   are message codes (message_codes.h); "reported" means raised through
   qor_signal.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_QOR_IPC_H
#define USER_LIB_QOR_IPC_H

#include <stdint.h>
#include <sys/types.h>

#include "message_codes.h"
#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Keys ------------------------------------------------------------------ */

/* ftok(ZARN_KEYS value (160 characters kept) directly followed by the name
   (80 kept), 1). 1 and the key; USER_LIB_MSG_DETAILS_SIGNALLED
   (USER_LIB_MSG_VARIABLE_NOT_DEFINED reported) when ZARN_KEYS is unset; the
   errno code with "qor_ftok(<name>)" (USER_LIB_MSG_FTOK_FAILED with the path
   reported) when the key file is missing. */
USER_LIB_API message_code qor_ftok(const char* name, int32_t* key) USER_LIB_NOEXCEPT;

/* Shared memory ----------------------------------------------------------- */

/* Gets or creates (mode 0660) the named segment of at least size bytes and
   attaches it, read-only unless writable. *is_new is nonzero when no other
   process has it attached; a new segment attached writable is zeroed. The
   decision is taken under the lock file "qor_shmem_unmap" of ZARN_FLOCKS,
   which the unmap holds too, so two processes never both find a segment
   new. *real_size is the segment's size. 1; USER_LIB_MSG_DETAILS_SIGNALLED
   when ZARN_FLOCKS is unset (USER_LIB_MSG_VARIABLE_NOT_DEFINED reported); the
   errno code with "shmget <name> (<size> bytes)" or
   "qor_shmem_map(<name>)". */
USER_LIB_API message_code qor_shmem_map(uint32_t size, const char* name, int16_t writable, void** address,
                                        uint32_t* real_size, int32_t* id, int16_t* is_new) USER_LIB_NOEXCEPT;

/* Detaches the segment under the lock file and removes it when no
   attachment remains (*removed = 1 then). The umask is left alone. */
USER_LIB_API message_code qor_shmem_unmap_v(void* address, uint32_t size, int32_t id,
                                            uint8_t* removed) USER_LIB_NOEXCEPT;
USER_LIB_API message_code qor_shmem_unmap(void* address, uint32_t size, int32_t id) USER_LIB_NOEXCEPT;

/* 1 when another process has the named segment attached, else 0. Checking
   a segment that nobody holds removes it. */
USER_LIB_API int lshmem_inuse(const char* name, int16_t verbose) USER_LIB_NOEXCEPT;

/* Message queues ------------------------------------------------------------ */

/* The longest text a queue carries: 507 characters and the NUL. Both ends
   agree on it, so no message can stay stuck in a queue. */
#define MSGQUE_MAX_TEXT 507

/* Queues are created with the mode that ZARN_QUEUE_MODE gives in octal
   (for example "0666"), 0660 when it is unset or not a mode. */

/* Creates the named queue; fails with the errno code (EEXIST) and the name
   when it exists. */
USER_LIB_API message_code msgQueCreate(int32_t* id, const char* name) USER_LIB_NOEXCEPT;
/* Creates the queue, or opens the existing one. */
USER_LIB_API message_code msgQueCreateFind(int32_t* id, const char* name) USER_LIB_NOEXCEPT;
/* Opens the existing queue. */
USER_LIB_API message_code msgQueFind(int32_t* id, const char* name) USER_LIB_NOEXCEPT;
/* Sends the text (cut to MSGQUE_MAX_TEXT characters) with its NUL as one
   message of type 1, waiting while the queue is full. */
USER_LIB_API message_code msgQueSend(int32_t id, const char* text) USER_LIB_NOEXCEPT;
/* Waits for the next non-empty message; *text points into a buffer of the
   process, valid until the next receive (empty after a failure, whose code
   has the modifier "msgQueRecv()"). */
USER_LIB_API message_code msgQueRecv(int32_t id, char** text) USER_LIB_NOEXCEPT;
USER_LIB_API message_code msgQueRemove(int32_t id) USER_LIB_NOEXCEPT;
/* The number of messages waiting. */
USER_LIB_API message_code msgQueGetData(int32_t id, int16_t* count) USER_LIB_NOEXCEPT;

/* Semaphore clusters --------------------------------------------------------- */

/* A cluster is one of 9 semaphore sets (0-8). An id holds the cluster in
   bits 16-23 and the index in bits 0-15: lock i is semaphore i, event flag
   n semaphore (locks + n). At most 32 locks a cluster. */
#define SEM_MAX_LOCKS 32

/* Creates or joins the set of the name's key with locks + flags semaphores
   (mode 0660) in the cluster of id. 1; USER_LIB_MSG_DETAILS_SIGNALLED after a
   report (cluster above 8, more than 32 locks, other counts than before in
   this process, semget refused); the code of qor_ftok. */
USER_LIB_API message_code create_sem_set(const char* name, uint32_t locks, uint32_t flags,
                                         uint32_t id) USER_LIB_NOEXCEPT;
/* Every lock free (1), every flag clear (0). */
USER_LIB_API message_code init_sem_set(uint32_t id) USER_LIB_NOEXCEPT;
/* Removes the set; this process's record of the cluster is cleared. */
USER_LIB_API message_code kill_sem_set(uint32_t id) USER_LIB_NOEXCEPT;
/* 1 when the id's cluster is 0-8 and created in this process. */
USER_LIB_API int lSemSetCheck(uint32_t id) USER_LIB_NOEXCEPT;

/* Waits for the lock. Several locks of a cluster are taken in rising index
   order; taking one held already, or out of order, is reported and takes
   nothing. A lock counts as held only when the wait succeeded. */
USER_LIB_API void lock_sem(uint32_t id) USER_LIB_NOEXCEPT;
USER_LIB_API void unlock_sem(uint32_t id) USER_LIB_NOEXCEPT;
/* 1 when some process holds the lock; *pid the last process that operated
   on it. */
USER_LIB_API int read_sem(uint32_t id, int32_t* pid) USER_LIB_NOEXCEPT;
/* 1 while this process holds the lock. */
USER_LIB_API int locked_by_me(uint32_t id) USER_LIB_NOEXCEPT;

/* Returns once the flag is set, leaving it set. */
USER_LIB_API void qor_waitef(uint32_t id) USER_LIB_NOEXCEPT;
/* Set / clear the flag; the value before (0 also after a reported failure). */
USER_LIB_API int qor_setef(uint32_t id) USER_LIB_NOEXCEPT;
USER_LIB_API int qor_clref(uint32_t id) USER_LIB_NOEXCEPT;
USER_LIB_API int qor_readef(uint32_t id) USER_LIB_NOEXCEPT;

/* Timers (one SIGALRM timer a process) ---------------------------------- */

/* Sets the flag after ms milliseconds, once (at once below 1). */
USER_LIB_API void schedule_ef(uint32_t id, int ms) USER_LIB_NOEXCEPT;
/* Stops the timer and forgets the schedule. */
USER_LIB_API void cancel_schedule_ef(void) USER_LIB_NOEXCEPT;
/* Runs handler on SIGALRM every ms milliseconds until cancel_schedule_ef. */
USER_LIB_API void schedule_cbf(void (*handler)(int), int ms) USER_LIB_NOEXCEPT;

/* Sleeps ------------------------------------------------------------------ */

/* Sleeps the whole time, also across signals. */
USER_LIB_API void qor_microSleep(int us) USER_LIB_NOEXCEPT;
/* Sleeps to the next boundary of a grid of period_us (whole milliseconds)
   through *next (seconds since 1970), and moves *next to it. */
USER_LIB_API void qor_periodicSleep(int period_us, double* next) USER_LIB_NOEXCEPT;
/* Sleeps us microseconds on the monotonic clock, the last 250 busy. */
USER_LIB_API void qor_microSleepExact(int us) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_QOR_IPC_H */
