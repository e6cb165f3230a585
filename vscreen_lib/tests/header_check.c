/* Every public header of the screen library, compiled as strict C11 and
   linked against the library: the names must have C linkage. */
#include "vscreen.h"
#include "vscreen_export.h"

int main(void) {
    XVisualInfo v = {0};
    int r = 0, g = 0, b = 0;
    v.depth = 16;
    v.red_mask = 0xF800;
    v.green_mask = 0x07E0;
    v.blue_mask = 0x001F;
    VscreenPrivateComputePixelShifts(&v, &r, &g, &b);
    if (r != 8 || g != 3 || b != -3) return 1;
    if (VSCREEN_FACILITY != 0x690000u) return 2;
    return sizeof(vscreen_font_info) == 13 * 4 && sizeof vsi_c / sizeof vsi_c[0] == 10 ? 0 : 3;
}
