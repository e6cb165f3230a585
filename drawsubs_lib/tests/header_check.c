/* Every public C header of the drawing library, compiled as strict C11 and
   linked against the library: the names must have C linkage. */
#include "drawsubs.h"
#include "drawsubs_export.h"
#include "drawsubs_maps.h"

int main(void) {
    const double origin[2] = {0, 0};
    const double size[2] = {10, 10};
    XYPoint8 p = {11, 5};
    if (DRAWSUBS_FACILITY != 0x680000u) return 1;
    if (drawsubs_lib_translate(0x680009u) != NULL) return 2;
    return inside_test(&p, origin, size) == 4 ? 0 : 3;
}
