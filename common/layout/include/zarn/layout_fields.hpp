// The one accessor of the suite's packed records: a field (its offset,
// the width of one value and the count of values) read and written by
// memcpy, so that a record from a file or a peer may sit at any alignment.
// The fields themselves are named in zarn/layout.hpp, which the build makes
// from the structure catalogue; a field named there is checked against the
// width of the type it is read as when the program is compiled.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace zarn::layout {

// A field of a record: count values of width bytes each from offset on. A
// member structure is a field whose width is the structure's size.
struct Field {
    std::size_t offset = 0;
    std::size_t width = 0;
    std::size_t count = 1;

    constexpr std::size_t bytes() const noexcept { return width * count; }
    constexpr std::size_t end() const noexcept { return offset + bytes(); }
    // Value i of a run.
    constexpr Field operator[](std::size_t i) const noexcept { return {offset + i * width, width, 1}; }
};

// Where a value of type T lies: a named field, which must be exactly as wide
// as T (checked while compiling), or an offset worked out at run time.
template <class T>
struct At {
    std::size_t offset;

    consteval At(Field f) : offset(f.offset) {
        if (f.bytes() != sizeof(T)) throw "the field is not as wide as the type it is read or written as";
    }
    constexpr explicit At(std::size_t at) noexcept : offset(at) {}
};

// Bytes of a record: a named field, or an offset and a length.
struct Bytes {
    std::size_t offset;
    std::size_t size;

    consteval Bytes(Field f) : offset(f.offset), size(f.bytes()) {}
    constexpr Bytes(std::size_t at, std::size_t n) noexcept : offset(at), size(n) {}
};

// The bytes from the start of field first to the end of field last.
constexpr Bytes span(Field first, Field last) noexcept {
    return Bytes(first.offset, last.end() - first.offset);
}

template <class T>
T get(const void* record, std::type_identity_t<At<T>> at) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(record) + at.offset, sizeof v);
    return v;
}
template <class T>
T get(const void* record, std::size_t offset = 0) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(record) + offset, sizeof v);
    return v;
}

template <class T>
void put(void* record, std::type_identity_t<At<T>> at, T v) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(static_cast<unsigned char*>(record) + at.offset, &v, sizeof v);
}
template <class T>
void put(void* record, std::size_t offset, T v) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(static_cast<unsigned char*>(record) + offset, &v, sizeof v);
}

// Copies a field of one record into a field of the same size of another.
inline void copy(void* to, Bytes t, const void* from, Bytes f) noexcept {
    assert(t.size == f.size);
    std::memcpy(static_cast<unsigned char*>(to) + t.offset,
                static_cast<const unsigned char*>(from) + f.offset, t.size);
}

// The bytes of a field inside a record, or from an offset on.
inline unsigned char* bytes_of(void* record, Bytes b) noexcept {
    return static_cast<unsigned char*>(record) + b.offset;
}
inline const unsigned char* bytes_of(const void* record, Bytes b) noexcept {
    return static_cast<const unsigned char*>(record) + b.offset;
}
inline unsigned char* bytes_of(void* record, std::size_t offset) noexcept {
    return static_cast<unsigned char*>(record) + offset;
}
inline const unsigned char* bytes_of(const void* record, std::size_t offset) noexcept {
    return static_cast<const unsigned char*>(record) + offset;
}

} // namespace zarn::layout
