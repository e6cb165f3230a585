// Texts translated in the suite's common text domain, bound by
// user_lib_nls_init. The empty text stays empty: gettext would answer it
// with the catalogue's header.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <clocale>
#include <libintl.h>

namespace zarn::user::detail {

inline const char* translate_common(const char* text) noexcept {
    if (text == nullptr || *text == '\0') return text;
    return dcgettext("ostrane-wr-common-", text, LC_MESSAGES);
}

} // namespace zarn::user::detail
