// The catalogue binding every plain-function library's _lib_nls_init makes:
//
//   extern "C" int demo_lib_nls_init(void) noexcept {
//       return zarn::capi::nls_init(DEMO_FACILITY, demo_translate);
//   }
//
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstdlib>
#include <libintl.h>
#include <string>

#include "message_codes.h"

namespace zarn::capi {

// The one text domain of all the suite's catalogues.
inline constexpr const char* kTextDomain = "ostrane-wr-common-";

// When ZARN_ROOT is set, binds the text domain to the directory its value
// names directly followed by "/bin/nls/" (no separator added or removed);
// otherwise the domain keeps the system's directory. The domain is not made
// the default one.
inline void bind_text_domain() noexcept {
    const char* root = std::getenv("ZARN_ROOT");
    if (root == nullptr) return;
    try {
        const std::string dir = std::string(root) + "/bin/nls/";
        bindtextdomain(kTextDomain, dir.c_str());
    } catch (...) {
        // Without memory the texts stay untranslated.
    }
}

// Binds the text domain and registers the translator of the library's
// facility: 0, or -1 when the facility has one already.
inline int nls_init(std::uint32_t facility, message_translator translator) noexcept {
    bind_text_domain();
    return register_message_translator(facility, translator);
}

} // namespace zarn::capi
