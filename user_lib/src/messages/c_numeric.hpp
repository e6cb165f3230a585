// Formats numbers in the "C" locale whatever the process's locale is, for
// the current thread only (uselocale), for the life of the object.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <clocale>
#include <locale.h>

namespace zarn::user::detail {

class CNumericScope {
public:
    CNumericScope() noexcept : old_(c_locale() != nullptr ? ::uselocale(c_locale()) : nullptr) {}
    ~CNumericScope() {
        if (old_ != nullptr) ::uselocale(old_);
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    static locale_t c_locale() noexcept {
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }
    locale_t old_;
};

} // namespace zarn::user::detail
