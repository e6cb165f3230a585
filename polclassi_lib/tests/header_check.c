/* Every public C header of the classifier driver compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "polclassi.h"

int main(void) {
    static ingest_header header;
    return sizeof header == POLCLASSI_HEADER_SIZE && sizeof(ray_header) == 12 ? 0 : 1;
}
