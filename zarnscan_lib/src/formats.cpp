// A translated format is formatted with the arguments of the original, so a
// translation that asks for other arguments is not used.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/formats.hpp"

#include <clocale>
#include <cstring>
#include <libintl.h>
#include <string>

#include "capi_nls.hpp"

namespace zarnscan::detail {

namespace {

// One letter group a conversion: its length modifiers and its conversion
// character ("d", "lu", ".2f" gives "f"); "!" for what cannot be checked.
std::string signature(const char* format) {
    std::string out;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != '\0' && std::strchr("-+ #0123456789.", *p) != nullptr) ++p;
        std::string lengths;
        while (*p != '\0' && std::strchr("hljztLq", *p) != nullptr) lengths += *p++;
        if (*p == '\0' || *p == '*' || *p == '$' || *p == 'n' ||
            std::strchr("diouxXeEfFgGaAcsp", *p) == nullptr)
            return "!";
        out += lengths + *p + ' ';
    }
    return out;
}

} // namespace

const char* translated(const char* text) noexcept {
    return dcgettext(zarn::capi::kTextDomain, text, LC_MESSAGES);
}

const char* checked_format(const char* original) noexcept {
    const char* t = translated(original);
    if (t == original) return original;
    try {
        return signature(t) == signature(original) ? t : original;
    } catch (...) {
        return original;
    }
}

} // namespace zarnscan::detail
