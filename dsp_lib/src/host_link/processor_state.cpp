// The process's processor context, its copy of the last GPARM reply and
// whether the processor host compresses; all zero until the processor is
// opened.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include "dsp_lib.h"
#include "dsp_open.h"

static_assert(sizeof(dsp_data_mask) == 24);
static_assert(sizeof(dsp_info) == 92);
static_assert(sizeof(gparm) == 128);

extern "C" {
DSP_API dsp_info dsp_c = {};
DSP_API gparm gparm_c = {};
DSP_API uint8_t lServerCompressed_c = 0;
}
