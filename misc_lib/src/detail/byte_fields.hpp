// Fields of packed records, read and written at their byte offsets: the
// records come from files and peers, so nothing assumes their alignment.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstring>

namespace zarn::misc::detail {

using byte = unsigned char;

template <typename T>
T get(const void* base, std::size_t offset) noexcept {
    T v;
    std::memcpy(&v, static_cast<const byte*>(base) + offset, sizeof v);
    return v;
}

template <typename T>
void put(void* base, std::size_t offset, T v) noexcept {
    std::memcpy(static_cast<byte*>(base) + offset, &v, sizeof v);
}

} // namespace zarn::misc::detail
