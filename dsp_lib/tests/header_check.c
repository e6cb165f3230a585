/* Every public C header of the signal-processor library compiles as strict C.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include "dsp_io.h"
#include "dsp_lib.h"
#include "dsp_open.h"
#include "dsp_operating.h"
#include "dsp_readers.h"
#include "dsp_rom.h"
#include "dsp_start.h"
#include "dsp_tcf.h"
#include "dsp_writers.h"

int main(void) {
    dsp_data_mask mask;
    char name[16];
    Dsp1ByteMask(&mask);
    return lDspMaskTest(&mask, 1) && idsp_struct_size() == (int)sizeof(dsp_info) &&
                   DspStringFromTypeEnum(name, DSP_TYPE_QSM9)[0] == 'Q' && DspClose(&dsp_c) == 1 &&
                   sizeof icmd_c == 80
               ? 0
               : 1;
}
