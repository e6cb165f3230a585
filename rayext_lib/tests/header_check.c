/* The public C header of the plug-in loader compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include <stddef.h>

#include "rayext.h"

int main(void) {
    xh_release(NULL);
    return xh_get_header(NULL, NULL, NULL) == -1 && sizeof(xh_navdata) == 96 ? 0 : 1;
}
