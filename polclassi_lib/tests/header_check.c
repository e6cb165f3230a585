/* Every public C header of the classifier driver compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "polclassi.h"

int main(void) {
    const ingest_header* header = 0;
    return PelvMakeDatafile(header, 0) != 0 && POLCLASSI_HEADER_SIZE == 4884 ? 0 : 1;
}
