// Locale-free number text of the setup engine.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine/number_text.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace zarn::config::detail {

locale_t c_locale() noexcept {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

std::size_t format_g(char* out, double value, int precision) noexcept {
    // to_chars with a precision formats as printf's %g in the "C" locale.
    const auto [end, ec] =
        std::to_chars(out, out + kNumberChars, value, std::chars_format::general, precision);
    if (ec != std::errc()) return 0;
    for (char* p = out; p != end; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    return static_cast<std::size_t>(end - out);
}

bool parse_number(const char* text, double* value, const char** end) noexcept {
    char* stop = nullptr;
    const locale_t c = c_locale();
    // Without a locale object (no memory) strtod still reads the common
    // case right in a process that never set its numeric locale.
    const double v = c != nullptr ? ::strtod_l(text, &stop, c) : std::strtod(text, &stop);
    if (end != nullptr) *end = stop;
    if (stop == text) return false;
    *value = v;
    return true;
}

} // namespace zarn::config::detail
