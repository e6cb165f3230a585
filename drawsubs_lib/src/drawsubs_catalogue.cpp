// The texts of facility 0x68 and the binding of the common text domain.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>

#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "drawsubs.h"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "drawsubs_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, DRAWSUBS_FACILITY);
static_assert(kCatalogue.sorted());

} // namespace

extern "C" const char* drawsubs_lib_translate(std::uint32_t code) noexcept {
    return kCatalogue.translate(code);
}

extern "C" int drawsubs_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(DRAWSUBS_FACILITY, drawsubs_lib_translate);
}
