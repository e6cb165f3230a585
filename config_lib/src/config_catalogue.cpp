// The catalogue of facility 0x67 and the library's initialisation. The
// English texts are the message ids of the domain's catalogues (nls/*.po).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "config_lib.h"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "config_lib_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, CONFIG_LIB_FACILITY);
static_assert(kCatalogue.sorted());

} // namespace

extern "C" const char* config_lib_translate(std::uint32_t code) noexcept {
    return kCatalogue.translate(code);
}

extern "C" int config_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(CONFIG_LIB_FACILITY, config_lib_translate);
}
