/* Every public header of the map library, compiled as strict C. */
#include "zaredir.h"

int main(void) {
    layer_dir layers = {0};
    return sizeof layers == 768 && GetOverlayInvPath(0, "x") != MESSAGE_SUCCESS ? 0 : 1;
}
