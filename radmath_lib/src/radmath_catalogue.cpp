// The texts of facility 0x73 and the binding of the common text domain. The
// texts come from the message table (radmath_messages.def); they are the
// message ids of nls/*.po.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>

#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "radmath.h"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "radmath_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, RADMATH_FACILITY);
static_assert(kCatalogue.sorted());

// The modifier slot never changes the text: the table looks at the number
// and the facility only.
const char* radmath_lib_translate(std::uint32_t code) {
    return kCatalogue.translate(code);
}

} // namespace

extern "C" int radmath_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(RADMATH_FACILITY, radmath_lib_translate);
}
