// The texts of facility 0x72 and the binding of the common text domain. The
// texts come from the message table (maps_messages.def); they are the
// message ids of nls/*.po.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>

#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "zaredir.h"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "maps_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, ZAREDIR_FACILITY);
static_assert(kCatalogue.sorted());

const char* maps_lib_translate(std::uint32_t code) {
    return kCatalogue.translate(code);
}

} // namespace

extern "C" int maps_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(ZAREDIR_FACILITY, maps_lib_translate);
}
