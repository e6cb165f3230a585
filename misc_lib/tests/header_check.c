/* Every public header of the library, compiled as strict C. */
#include "arenas.h"
#include "beam_product.h"
#include "color_scales.h"
#include "data_maps.h"
#include "header_builders.h"
#include "image_filters.h"
#include "ingest_files.h"
#include "misc_lib.h"
#include "misc_structs.h"
#include "product_files.h"
#include "product_geometry.h"
#include "product_types.h"
#include "product_views.h"
#include "raw_writer.h"
#include "reproject.h"
#include "warning_texts.h"
#include "wind_height.h"

/* Returns 0 only if the struct sizes and one geometry lookup hold, so a changed layout shows up as
   exit status 1. For example, product_hdr must take 640 bytes, and rpj_grid 24 bytes without its
   points. */
int main(void) {
    product_hdr hdr = {0};
    hdr.product_configuration.product_type = 15;
    hdr.product_configuration.product_specific.raw.raw_flags = 1;
    scale_label legend[16];
    return sizeof hdr == 640 && iProductGeometry(hdr.product_configuration.product_type) == 6 &&
                   sizeof legend == 16 * 24 && sizeof(level_threshold_table) == 1026 * 4 &&
                   sizeof(rpj_grid) == 24
               ? 0
               : 1;
}
