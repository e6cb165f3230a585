// The texts of facility 0x69 and the binding of the common text domain.
// The English texts are the message ids of the domain's catalogues.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#include "detail/screen_state.hpp"

namespace {

constexpr const char* kTextDomain = "ostrane-wr-common-";
constexpr const char* kCatalogueDir = "/bin/nls/";

// Indexed by message number; 0 and numbers past the table have no text.
constexpr const char* kTexts[] = {nullptr,
#define VSCREEN_MESSAGE_TEXT(number, name, text) text,
                                  VSCREEN_MESSAGE_ROWS(VSCREEN_MESSAGE_TEXT)
#undef VSCREEN_MESSAGE_TEXT
};
constexpr std::uint32_t kTextCount = sizeof kTexts / sizeof kTexts[0];

// The rows must be numbered 1, 2, 3, ... for the table above to index them.
#define VSCREEN_MESSAGE_CHECK(number, name, text) static_assert((name & MESSAGE_NUMBER_MASK) == (number));
VSCREEN_MESSAGE_ROWS(VSCREEN_MESSAGE_CHECK)
#undef VSCREEN_MESSAGE_CHECK
static_assert(kTextCount == VSCREEN_BADLIMITS - VSCREEN_FACILITY + 1);

const char* vscreen_lib_translate(std::uint32_t code) {
    if ((code & MESSAGE_FACILITY_MASK) != VSCREEN_FACILITY) return nullptr;
    const std::uint32_t number = code & MESSAGE_NUMBER_MASK;
    if (number == 0 || number >= kTextCount) return nullptr;
    return dcgettext(kTextDomain, kTexts[number], LC_MESSAGES);
}

} // namespace

extern "C" int vscreen_lib_nls_init(void) noexcept {
    if (const char* root = std::getenv("ZARN_ROOT"); root != nullptr) {
        const std::size_t n = std::strlen(root) + std::strlen(kCatalogueDir) + 1;
        if (auto* dir = static_cast<char*>(std::malloc(n)); dir != nullptr) {
            std::strcpy(dir, root);
            std::strcat(dir, kCatalogueDir);
            bindtextdomain(kTextDomain, dir);
            std::free(dir);
        }
    }
    return register_message_translator(VSCREEN_FACILITY, vscreen_lib_translate);
}
