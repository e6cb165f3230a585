// Two processor commands that the signal-processor library's headers do
// not declare yet; the declarations are those it is getting. They are
// weak, so that the library links against a processor library without
// them, and processor_commands() says whether they are there. Remove this
// file once dsp_start.h declares them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <stdint.h>

#include "dsp_lib.h"
#include "message_codes.h"

extern "C" {
__attribute__((weak)) message_code dsp_set_prf(dsp_info* info, int16_t index, uint8_t send,
                                               float prf) noexcept;
__attribute__((weak)) message_code dsp_set_polarization(dsp_info* info, int16_t polarization,
                                                        uint8_t send) noexcept;
}

namespace zarnscan::detail {

inline bool pending_commands_present() noexcept {
    return &dsp_set_prf != nullptr && &dsp_set_polarization != nullptr;
}

} // namespace zarnscan::detail
