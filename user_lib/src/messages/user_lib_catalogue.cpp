// The catalogue of facility 0x6b, the errno facility 0x6a and the binding
// of the common text domain. The texts come from the message table
// (user_lib_messages.def); they are the message ids of nls/*.po.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "detail/capi/capi_messages.hpp"
#include "detail/capi/capi_nls.hpp"
#include "message_codes.h"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "user_lib_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, USER_LIB_FACILITY);
static_assert(kCatalogue.sorted());

const char* user_lib_translate(std::uint32_t code) {
    return kCatalogue.translate(code);
}

const char* errno_translate(std::uint32_t code) {
    if ((code & MESSAGE_FACILITY_MASK) != ERRNO_FACILITY) return nullptr;
    return std::strerror(static_cast<int>(code & MESSAGE_NUMBER_MASK));
}

} // namespace

extern "C" int user_lib_nls_init(void) noexcept {
    zarn::capi::bind_text_domain();
    register_message_translator(USER_LIB_FACILITY, user_lib_translate);
    return register_message_translator(ERRNO_FACILITY, errno_translate);
}
