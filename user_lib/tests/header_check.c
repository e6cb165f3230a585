/* Every public header of the base library, compiled as strict C11 and
   linked against the library: the names must have C linkage. */
#include "message_codes.h"
#include "qor_files.h"
#include "string_bytes.h"
#include "user_lib.h"
#include "user_lib_export.h"
#include "ymds_time.h"
#include "binary_angles.h"
#include "radar_geometry.h"
#include "numeric_helpers.h"
#include "data_types.h"
#include "data_convert.h"
#include "ray_compression.h"
#include "packed_iq.h"
#include "mapped_files.h"
#include "dsp_params.h"
#include "qor_process.h"
#include "qor_ipc.h"
#include "qor_sockets.h"
#include "tty_devices.h"

#include <string.h>

int main(void) {
    char text[160];
    char field[8];
    ymds_time t = {0, 0, 2024, 1, 5};
    message_code code = errno_to_message(2);
    message_to_text_r(0xC80005u, text, sizeof text, 0, NULL);
    if (strcmp(text, "Signal string missing for message #5, Facility #200.") != 0) return 1;
    if (!is_message_errno(code, 2)) return 2;
    spacify_ncpy(field, "AB", 6);
    if (memcmp(field, "AB    ", 6) != 0) return 3;
    shhmmssddmonyyyy_r(&t, text);
    if (strcmp(text, "00:00:00  5 JAN 2024") != 0) return 4;
    return qor_fnmatch("?*.cat", "x.cat") == 1 ? 0 : 5;
}

/* Linked, not run: the angle, data-type and ray names resolve from C. */
int angles_and_rays_from_c(void);
int angles_and_rays_from_c(void) {
    uint16_t words[4] = {0, 0, 0, 7};
    uint16_t packed[6];
    int length = 0;
    data_convert rec;
    latlon8 site = {0.0, 0.0, 0u};
    latlon8 there;
    FillDataConvert(&rec, 1000, 0, 531, 0, 0);
    polar_to_earth(&site, &there, 100.0, 0.0);
    if (compress_words(words, 4, packed, &length) != MESSAGE_SUCCESS || length != 4) return 1;
    if (iBin2FromFDeg(90.0) != 0x4000 || iuser_to_data(DB_DBZ, &rec, -32.0) != 0) return 2;
    return fFloatIQFromPackIQ_(iPackIQFromFloatIQ_(PACKIQ_12BIT, 1.0f), PACKIQ_12BIT) == 1.0f ? 0 : 3;
}

/* Linked, not run: the OS and IPC wrappers resolve from C. */
int os_wrappers_from_c(void);
int os_wrappers_from_c(void) {
    dspBatchSetup batch;
    uint16_t words[DSP_BATCH_WORDS];
    tty_device dev;
    int32_t key = 0;
    memset(&batch, 0, sizeof batch);
    if (dspEncodeBatchOpcode(&batch, words) != DSP_BATCH_WORDS) return 1;
    if (qor_ftok("zarn_antenna", &key) != MESSAGE_SUCCESS) return 2;
    if (lReadAvailFD(0, 0) < 0 || closeTTYDev(&dev) != MESSAGE_SUCCESS) return 3;
    if (CheckSocketAck("Ack", 3) != MESSAGE_SUCCESS || mapmmap(0) != 0) return 4;
    return lqor_process_exists(1) + qor_open_max() > 0 ? 0 : 5;
}
