// The catalogue of facility 0x64 and the library's initialisation. Looking
// up the texts of 0x64000f and 0x640023 also raises an alert each time, so
// that an operator console hears of them whoever shows the text.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "ant_global.h"
#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "config_lib.h"
#include "detail/messages.hpp"

namespace {

#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr zarn::capi::MessageRow kRows[] = {
#include "antenna_messages.def"
};
#undef ZARN_MESSAGE

constexpr zarn::capi::MessageTable kCatalogue(kRows, ANTENNA_FACILITY);
static_assert(kCatalogue.sorted());

} // namespace

extern "C" const char* antenna_lib_translate(std::uint32_t code) noexcept {
    namespace msg = zarn::antenna::msg;
    const std::uint32_t plain = code & ~MESSAGE_SLOT_MASK;
    if (plain == msg::kBiteConfig || plain == msg::kShutDown) send_alert_code(plain);
    return kCatalogue.translate(code);
}

extern "C" int antenna_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(ANTENNA_FACILITY, antenna_lib_translate);
}

extern "C" void ant_main_nls_init(void) noexcept {
    antenna_lib_nls_init();
    config_lib_nls_init();
    user_lib_nls_init();
}
