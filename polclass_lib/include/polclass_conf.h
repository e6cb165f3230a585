/* The classifier configuration file "pelvane.conf" in the ZARN_CONFIG
   directory: the limits functions of the two kernels, the file names, and
   the load, save and check of a polclass_setup.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLCLASS_CONF_H
#define POLCLASS_CONF_H

#include <stdint.h>

#include "message_codes.h"
#include "polclass_export.h"
#include "polclass_setup.h"

POLCLASS_BEGIN_DECLS

/* What a load, save or check is asked to do. */
typedef struct polclass_command_line {
    uint8_t bLoadFile;     /* read the file after the factory defaults */
    uint8_t bRepair;       /* repair after loading; save on an old version or when nothing was loaded */
    uint8_t bQuiet;        /* no notices 53, 54 and 60 */
    uint8_t bObsoleteFile; /* "polclass.conf" instead of "pelvane.conf" */
    uint8_t ucMode;        /* 5: melting-layer product ("MLHGT", no file read) */
    uint32_t uiBand;       /* 1: S band, else C band */
} polclass_command_line;

#define POLCLASS_DIR_SIZE  360 /* directory and file-name buffers */
#define POLCLASS_NAME_SIZE 16  /* configuration-name buffer */

/* lim_toplevel over polclass_kernel_C / polclass_kernel_S (lim_limits_fn):
   the limits functions handed to the setup engine's file functions. */
POLCLASS_API message_code polclass_limits_C(const char* structName, void* record, uint32_t op,
                                            void* io) POLCLASS_NOEXCEPT;
POLCLASS_API message_code polclass_limits_S(const char* structName, void* record, uint32_t op,
                                            void* io) POLCLASS_NOEXCEPT;

/* Fills the buffers given (each may be NULL): the directory (360 bytes,
   zero-filled: ZARN_CONFIG, or "/etc/ostrane/zarnsnb/" when it is unset,
   which is signalled as USER_LIB_MSG_VARIABLE_NOT_DEFINED), the file name
   (360 bytes: "pelvane.conf", or "polclass.conf" for bObsoleteFile) and the
   configuration name (16 bytes: "MLHGT" in mode 5, else "pelvane"). Returns
   1, or 0 when ZARN_CONFIG is longer than 336 characters (signalled as
   POLCLASS_MSG_NAMES_FAILED unless bQuiet; the other buffers are then not
   touched). */
POLCLASS_API int ConstructConfNames(const polclass_command_line* cmd, char* confName, char* fileName,
                                    char* dirName) POLCLASS_NOEXCEPT;

/* Clears the record and stores the band's factory defaults (the
   melting-layer block's too); unless bLoadFile is 0 or the mode is 5, reads
   the file leniently; with bRepair, repairs out-of-limit items (reported on
   standard error). Returns 1, or 0 when a step failed (signalled). */
POLCLASS_API int LoadPolclassSetup(polclass_setup* setup, const polclass_command_line* cmd) POLCLASS_NOEXCEPT;

/* Stamps the configuration name ("pelvane" or "MLHGT") and the versions
   "10.1", ".0", "16" into the record and writes it whole (op 6) to path, or
   to the file of ConstructConfNames in ZARN_CONFIG (a relative directory
   too) when path is NULL. Returns 1, 0 when the names cannot be built, or
   the engine's failure. */
POLCLASS_API message_code SavePolclassSetup(polclass_setup* setup, const polclass_command_line* cmd,
                                            const char* path) POLCLASS_NOEXCEPT;

/* Tests the record's limits (reported on standard output) and its
   versions. Returns 1 (versions match), 2 (they match and character 10 of
   the configuration name is '*'), 3 (they differ), or 0 with *detail 1
   when the test failed, 0 with *detail 0 when a save that the request asked
   for failed. With bRepair and not bLoadFile a match is saved (notice
   POLCLASS_MSG_GENERATED); with bRepair a mismatch is signalled
   (POLCLASS_MSG_VERSION_MISMATCH) and saved (notice
   POLCLASS_MSG_UPGRADED). */
POLCLASS_API int CheckPolclassSetup(polclass_setup* setup, const polclass_command_line* cmd,
                                    uint8_t* detail) POLCLASS_NOEXCEPT;

POLCLASS_END_DECLS

#endif /* POLCLASS_CONF_H */
