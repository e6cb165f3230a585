// Level expansion: 4-bit or 8-bit level numbers into 8-, 16- or 32-bit
// values through a table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "detail/messages.hpp"
#include "ray_compression.h"

namespace {

// Both entry points check the output size, pick the element type from it and run one template loop
// over the input. An unsupported size is signalled here, while null pointers return silently with
// the output untouched. The tables differ: the 4-bit one holds entries of the output type and may
// be null, the 8-bit one holds 32-bit integers and is required.
bool size_ok(int size) {
    if (size == 8 || size == 16 || size == 32) return true;
    qor_signal_va(zarn::user::msg::kBadLevelizeSize, 1, size);
    return false;
}

template <class T>
void expand4(const std::uint8_t* in, int n, const void* table, T* out) {
    T entries[16];
    // The table comes untyped, so the copy asks no alignment of it. All 16 entries are read, even
    // for a small n.
    if (table != nullptr) std::memcpy(entries, table, sizeof entries);
    for (int k = 0; k < n; ++k) {
        const std::uint8_t byte = in[k / 2];
        // The low half of a byte comes first: 0xA3 gives level 3, then level 10.
        const unsigned level = (k & 1) ? byte >> 4 : byte & 0xFu;
        out[k] = table != nullptr ? entries[level] : static_cast<T>(level);
    }
}

template <class T>
void expand8(const std::uint8_t* in, unsigned n, const std::int32_t* table, T* out) {
    // The cast keeps the low bits only: 300 becomes 44 in an 8-bit output.
    for (unsigned k = 0; k < n; ++k) out[k] = static_cast<T>(table[in[k]]);
}

} // namespace

extern "C" void unlevelize_4bit(const std::uint8_t* in, int n, const void* table, int size,
                                void* out) noexcept {
    if (!size_ok(size) || n <= 0 || in == nullptr || out == nullptr) return;
    switch (size) {
    case 8:
        expand4(in, n, table, static_cast<std::uint8_t*>(out));
        break;
    case 16:
        expand4(in, n, table, static_cast<std::uint16_t*>(out));
        break;
    default:
        expand4(in, n, table, static_cast<std::uint32_t*>(out));
        break;
    }
}

extern "C" void unlevelize_8bit(const std::uint8_t* in, unsigned n, const std::int32_t* table, int size,
                                void* out) noexcept {
    if (!size_ok(size) || in == nullptr || table == nullptr || out == nullptr) return;
    switch (size) {
    case 8:
        expand8(in, n, table, static_cast<std::uint8_t*>(out));
        break;
    case 16:
        expand8(in, n, table, static_cast<std::uint16_t*>(out));
        break;
    default:
        expand8(in, n, table, static_cast<std::uint32_t*>(out));
        break;
    }
}
