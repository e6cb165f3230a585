// Strings and tables owned by the C records of the library: malloc'd, so
// that a host that takes a record apart frees them the way the library does.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <string_view>

namespace zarn::polproc::detail {

// A NUL-terminated malloc'd copy, or NULL when memory runs out.
inline char* c_copy(std::string_view text) noexcept {
    auto* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (p == nullptr) return nullptr;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

// Replaces *slot by a copy of text; false (slot unchanged) when memory runs out.
inline bool c_replace(char*& slot, std::string_view text) noexcept {
    char* p = c_copy(text);
    if (p == nullptr) return false;
    std::free(slot);
    slot = p;
    return true;
}

// Grows a table of plain records from used to size entries, the new ones
// value-initialized (zero); false (table unchanged) when memory runs out.
template <class T>
bool c_grow(T*& table, std::uint64_t used, std::uint64_t size) noexcept {
    if (size > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
    auto* grown = static_cast<T*>(std::realloc(table, static_cast<std::size_t>(size) * sizeof(T)));
    if (grown == nullptr) return false;
    for (std::uint64_t i = used; i < size; ++i) grown[i] = T{};
    table = grown;
    return true;
}

} // namespace zarn::polproc::detail
