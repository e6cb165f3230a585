/* Every public header of the library, compiled as strict C. */
#include "misc_lib.h"
#include "misc_structs.h"
#include "product_types.h"

int main(void) {
    product_hdr hdr = {0};
    hdr.product_configuration.product_type = 15;
    hdr.product_configuration.product_specific.raw.raw_flags = 1;
    return sizeof hdr == 640 && iProductGeometry(hdr.product_configuration.product_type) == 6 ? 0 : 1;
}
