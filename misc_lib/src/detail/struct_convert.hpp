// The field engine shared by the structure and the product conversion:
// form codes, the derived read and write forms, and the conversion of
// structure arrays by the structure table.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <string_view>

#include "detail/structure_table.hpp"
#include "message_codes.h"

namespace zarn::misc::vcv {

using byte = unsigned char;

// A generation nibble of 0xF: the address is a host variable, used as it is.
inline constexpr std::uint32_t kHostNibble = 0xF;
inline constexpr std::uint32_t kSourceHost = 0x1000;

constexpr std::uint32_t source_generation(std::uint32_t form) {
    return (form >> 8) & 0xF;
}
constexpr std::uint32_t destination_generation(std::uint32_t form) {
    return (form >> 4) & 0xF;
}
constexpr std::uint32_t byte_action(std::uint32_t form) {
    return form & 0xF;
}

// Generations 1 or 2, action 1 or 2, nothing above bit 15.
constexpr bool valid_form(std::uint32_t form) {
    const std::uint32_t g = source_generation(form);
    const std::uint32_t h = destination_generation(form);
    const std::uint32_t b = byte_action(form);
    return (g == 1 || g == 2) && (h == 1 || h == 2) && (b == 1 || b == 2) && (form >> 16) == 0;
}

constexpr bool changes_nothing(std::uint32_t form) {
    return byte_action(form) == 1 && source_generation(form) == destination_generation(form);
}

// A conversion: its form, the form that reads a source field into a host
// value, and the one that writes a host value into the destination.
struct Forms {
    std::uint32_t form;
    std::uint32_t read;
    std::uint32_t write;
};

constexpr Forms derive(std::uint32_t form) {
    const std::uint32_t b = byte_action(form);
    if ((form & kSourceHost) == 0) return {form, (form & 0xF00) | 0x20 | b, 0x201 | (form & 0xF0)};
    return {form, (form & 0xF00) | 0x20 | (b == 2 ? 1u : 2u), 0x1202 | (form & 0xF0)};
}

// The structure header at p: generation and byte order, and the native form.
message_code version(const byte* p, std::int32_t* generation, std::int16_t* big_endian) noexcept;
message_code native_form(const byte* p, std::uint32_t* form, std::int16_t* native) noexcept;

// 1 when the host is big-endian.
int host_big_endian() noexcept;

message_code convert_field(int width, const byte* source, byte* destination, int offset1, int offset2,
                           std::uint32_t form, std::int64_t count) noexcept;

// count structures of s at source (+ its offset in the source generation)
// into destination (+ its offset in the destination generation).
message_code convert_structure(const table::Structure& s, const byte* source, byte* destination, int offset1,
                               int offset2, const Forms& forms, std::int64_t count) noexcept;
message_code convert_by_name(std::string_view name, const byte* source, byte* destination, int offset1,
                             int offset2, const Forms& forms, std::int64_t count) noexcept;

// The sizes of one element of the structure converted last (0 after a
// failure).
struct LastSizes {
    std::int32_t source = 0;
    std::int32_t destination = 0;
};
extern LastSizes g_last_sizes;

// The size of a structure in a generation, 0 when it has no layout there.
inline std::int64_t element_size(const table::Structure& s, std::uint32_t generation) {
    const int n = generation == 1 ? s.gen1_size : s.gen2_size;
    return n < 0 ? 0 : n;
}

} // namespace zarn::misc::vcv
