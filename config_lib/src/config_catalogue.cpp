// The catalogue of facility 0x67 and the library's initialisation. The
// English texts are the message ids of the domain's catalogues (nls/*.po).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdlib>
#include <libintl.h>
#include <string>

#include "config_lib.h"
#include "detail/config_messages.hpp"

namespace {

constexpr const char* kTextDomain = "ostrane-wr-common-";

constexpr const char* kTexts[] = {
#define CONFIG_LIB_MESSAGE_TEXT(number, name, text) text,
    CONFIG_LIB_MESSAGES(CONFIG_LIB_MESSAGE_TEXT)
#undef CONFIG_LIB_MESSAGE_TEXT
};

// The table's numbers run from 1 without a gap.
constexpr bool numbered_in_order() {
    unsigned expected = 1;
    bool ok = true;
#define CONFIG_LIB_MESSAGE_CHECK(number, name, text) ok = ok && (number) == expected++;
    CONFIG_LIB_MESSAGES(CONFIG_LIB_MESSAGE_CHECK)
#undef CONFIG_LIB_MESSAGE_CHECK
    return ok;
}
static_assert(numbered_in_order());

} // namespace

extern "C" const char* config_lib_translate(std::uint32_t code) noexcept {
    if ((code & MESSAGE_FACILITY_MASK) != CONFIG_LIB_FACILITY) return nullptr;
    const unsigned number = code & MESSAGE_NUMBER_MASK;
    if (number < 1 || number > std::size(kTexts)) return nullptr;
    return dcgettext(kTextDomain, kTexts[number - 1], LC_MESSAGES);
}

extern "C" int config_lib_nls_init(void) noexcept {
    if (const char* root = std::getenv("ZARN_ROOT")) {
        try {
            const std::string dir = std::string(root) + "/bin/nls/";
            bindtextdomain(kTextDomain, dir.c_str());
        } catch (...) {
            // Without memory the texts stay untranslated.
        }
    }
    return register_message_translator(CONFIG_LIB_FACILITY, config_lib_translate);
}
