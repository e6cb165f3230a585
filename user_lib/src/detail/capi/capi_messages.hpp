// A plain-function library's message table made into what its translator
// looks texts up in. The table is the library's .def file of rows
// ZARN_MESSAGE(number, name, text), sorted by number; each library makes
// two things of it:
//
//   // the named constants (detail/messages.hpp), so that no source holds a number
//   #define ZARN_MESSAGE(number, name, text) inline constexpr message_code k##name = DEMO_FACILITY | (number);
//   #include "demo_messages.def"
//   #undef ZARN_MESSAGE
//
//   // the catalogue of its translator (demo_catalogue.cpp)
//   #define ZARN_MESSAGE(number, name, text) {number, text},
//   constexpr zarn::capi::MessageRow kRows[] = {
//   #include "demo_messages.def"
//   };
//   #undef ZARN_MESSAGE
//   constexpr zarn::capi::MessageTable kTable(kRows, DEMO_FACILITY);
//   static_assert(kTable.sorted());
//   const char* demo_translate(std::uint32_t code) { return kTable.translate(code); }
//
// The texts are the message ids of the library's nls/*.po; a test checks
// that the two agree (zarn_catalogue ... TABLE).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <libintl.h>
#include <span>

#include "capi_nls.hpp"
#include "message_codes.h"

namespace zarn::capi {

struct MessageRow {
    std::uint16_t number;
    const char* text;
};

class MessageTable {
public:
    template <std::size_t N>
    constexpr MessageTable(const MessageRow (&rows)[N], std::uint32_t facility) noexcept
        : rows_(rows), facility_(facility & MESSAGE_FACILITY_MASK) {}

    // True when the numbers ascend; the lookup relies on it.
    constexpr bool sorted() const noexcept {
        for (std::size_t i = 1; i < rows_.size(); ++i) {
            if (!(rows_[i - 1].number < rows_[i].number)) return false;
        }
        return true;
    }

    // The text of the code's number (the modifier slot does not matter);
    // null for another facility or a number without text.
    const char* text(std::uint32_t code) const noexcept {
        if ((code & MESSAGE_FACILITY_MASK) != facility_) return nullptr;
        const auto number = static_cast<std::uint16_t>(code & MESSAGE_NUMBER_MASK);
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), number,
                                         [](const MessageRow& r, std::uint16_t n) { return r.number < n; });
        return it != rows_.end() && it->number == number ? it->text : nullptr;
    }

    // text(code) translated through the common text domain (LC_MESSAGES).
    // A text with nothing to translate is returned as it is: the empty one
    // would fetch the catalogue's header, "%s" is all argument.
    const char* translate(std::uint32_t code) const noexcept {
        const char* t = text(code);
        if (t == nullptr || t[0] == '\0' || (t[0] == '%' && t[1] == 's' && t[2] == '\0')) return t;
        return dcgettext(kTextDomain, t, LC_MESSAGES);
    }

private:
    std::span<const MessageRow> rows_;
    std::uint32_t facility_;
};

} // namespace zarn::capi
