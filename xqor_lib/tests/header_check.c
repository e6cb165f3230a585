/* Every public header of the dialog library, compiled as strict C. */
#include "xqor.h"
#include "xqor_attach.h"

int main(void) {
    xsfolb_rec rec;
    char* name = pstridx(pstrcat("mode", "btn"), 12);
    return sizeof rec == 31 * sizeof(void*) && name[8] == '2' ? 0 : 1;
}
