// The catalogue of facility 0x78 and the library's initialisation. The
// English texts are the message ids of the domain's catalogues (nls/*.po).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>

#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "detail/messages.hpp"
#include "polclass_engine.h"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "polclass_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, zarn::polclass::msg::kFacility);
static_assert(kCatalogue.sorted());

const char* polclass_message_text(std::uint32_t code) noexcept {
    return kCatalogue.translate(code);
}

} // namespace

extern "C" int polclass_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(zarn::polclass::msg::kFacility, polclass_message_text);
}
