// The catalogue of facility 0x65 and the library's initialisation. The
// English texts are the message ids of the domain's catalogues (nls/*.po).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "dsp_lib.h"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "dsp_lib_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, DSP_FACILITY);
static_assert(kCatalogue.sorted());

const char* dsp_lib_translate(std::uint32_t code) noexcept {
    return kCatalogue.translate(code);
}

} // namespace

extern "C" int dsp_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(DSP_FACILITY, dsp_lib_translate);
}
