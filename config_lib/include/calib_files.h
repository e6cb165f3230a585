/* The calibration files of ZARN_CONFIG: the reflectivity calibration
   "zcalib.conf" (setup text of dsp_refl_cal), reloaded when it changes, and
   the fixed-column tables "TRIGGER1.DAT" and "SIGGEN_CAL.DAT", whose names
   are appended to the value of ZARN_CONFIG directly (it ends in "/").
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_CALIB_FILES_H
#define CONFIG_LIB_CALIB_FILES_H

#include <stdint.h>

#include "config_lib_export.h"
#include "dsp_calib.h"
#include "message_codes.h"
#include "ymds_time.h"

CONFIG_LIB_BEGIN_DECLS

/* Clears the record, stores in *stamp (when given) the modification time of
   the file it loads, or -1 when there is none, then loads "zcalib.conf". */
CONFIG_LIB_API message_code zcal_load(dsp_refl_cal* cal, int32_t* stamp) CONFIG_LIB_NOEXCEPT;

/* zcal_load when the file's modification time differs from *stamp;
   otherwise 1 and the record as it was. */
CONFIG_LIB_API message_code zcal_load_if_changed(dsp_refl_cal* cal, int32_t* stamp) CONFIG_LIB_NOEXCEPT;

/* The trigger table: per pulse width the start times and widths of six
   triggers, a last row of four values, and two numbers (the second's bits
   0-5 the trigger polarities, bit 15 a flag). The reader zeroes all of them
   first. A line with text past its columns, or longer than 80 characters,
   is refused (CONFIG_LIB_MSG_BAD_INPUT_TEXT, modifier the path and line),
   never read on as the next line. */
CONFIG_LIB_API message_code trigger_load(float starts[4][6], float widths[4][6], float last[4],
                                         uint16_t* second, int16_t* first) CONFIG_LIB_NOEXCEPT;
CONFIG_LIB_API message_code trigger_save(const float starts[4][6], const float widths[4][6],
                                         const float last[4], const uint16_t* second,
                                         const int16_t* first) CONFIG_LIB_NOEXCEPT;

/* The measured output of the test signal generator: table[k] is the value
   of level first_level - k. */
typedef struct siggen_cal {
    ymds_time date; /* zero when the file has none */
    char ID[40];    /* "No siggen file", "No ID in file" or the file's ID */
    int32_t first_level;
    float table[128];
} siggen_cal;

/* Reads "SIGGEN_CAL.DAT"; a missing file gives 1 and the identity table
   (every level looks itself up). */
CONFIG_LIB_API message_code siggen_cal_load(siggen_cal* cal) CONFIG_LIB_NOEXCEPT;

/* The table's value of level, or the level itself outside the table. */
CONFIG_LIB_API float fsiggen_cal_lookup(const siggen_cal* cal, int32_t level) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_CALIB_FILES_H */
