// What the writer commands share: the refusal of a bad argument, the test
// for the later processors, sending a few words through the command
// buffer and the block's defaults.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cerrno>
#include <initializer_list>

#include "dsp_io.h"
#include "dsp_operating.h"

namespace zarn::dsp::detail {

inline message_code bad_argument(const char* where) {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

inline bool qsm8_or_later(const dsp_info* info) {
    return info->iDspType == DSP_TYPE_QSM8 || info->iDspType == DSP_TYPE_QSM9;
}

inline message_code send(dsp_info* info, std::initializer_list<uint16_t> words) {
    int n = 0;
    for (const uint16_t w : words) icmd_c[n++] = w;
    return dsp_write(info, icmd_c, n);
}

// The block with its defaults when it has not been filled yet.
inline void ensure_block(dsp_info* info) {
    if (!lSoprmValid_c) dsp_soprm_init(info);
}

} // namespace zarn::dsp::detail
