/* Every public header of the base library, compiled as strict C11 and
   linked against the library: the names must have C linkage. */
#include "message_codes.h"
#include "qor_files.h"
#include "string_bytes.h"
#include "user_lib.h"
#include "user_lib_export.h"
#include "ymds_time.h"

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
