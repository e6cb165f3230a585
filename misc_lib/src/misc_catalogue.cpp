// The catalogue of facility 0xcc and the library's initialisation. The
// English texts are the message ids of the domain's catalogues (nls/*.po).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>

#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "misc_lib.h"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "misc_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, MISC_FACILITY);
static_assert(kCatalogue.sorted());

const char* misc_lib_translate(std::uint32_t code) noexcept {
    return kCatalogue.translate(code);
}

} // namespace

extern "C" int misc_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(MISC_FACILITY, misc_lib_translate);
}
