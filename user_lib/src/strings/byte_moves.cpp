// Byte and word moves, fills, the weighted byte sum and bit arrays. Items
// are read and written with memcpy, so buffers of any alignment work.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>

#include "string_bytes.h"

namespace {

// The index counts items of T, not bytes: index 3 of a 4-byte type starts at byte 12.
template <class T>
T load(const void* base, std::size_t index) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(base) + index * sizeof(T), sizeof(T));
    return v;
}

template <class T>
void store(void* base, std::size_t index, T v) {
    std::memcpy(static_cast<unsigned char*>(base) + index * sizeof(T), &v, sizeof(T));
}

// Copies the first part (of type To) of each From item, negated if asked.
template <class From, class To, bool Negate>
void move_items(const void* src, void* dst, int count) {
    if (src == nullptr || dst == nullptr) return;
    // Each item is read before its result is stored, and results are no wider than the source
    // items. With src equal to dst, writing therefore never overtakes reading. A count of zero or
    // less copies nothing.
    for (int i = 0; i < count; ++i) {
        // Takes the bytes at the item's lowest address. On a little-endian host that is the low
        // part, so 0x1234 narrowed to one byte gives 0x34.
        To v =
            load<To>(static_cast<const unsigned char*>(src) + static_cast<std::size_t>(i) * sizeof(From), 0);
        // Unsigned subtraction wraps, which yields the two's complement: 1 becomes 0xFF in a byte,
        // 0 stays 0 and 0x80 stays 0x80.
        if constexpr (Negate) v = static_cast<To>(0u - v);
        store<To>(dst, static_cast<std::size_t>(i), v);
    }
}

template <class T>
void fill(T* a, T value, int count) {
    if (a == nullptr) return;
    for (int i = 0; i < count; ++i) a[i] = value;
}

// Bit n of an array of Unit words.
template <class Unit>
struct BitRef {
    static constexpr int kBits = static_cast<int>(sizeof(Unit) * 8);
    std::size_t index;
    Unit mask;
    // Bit 35 in 16-bit units is index 35 / 16 = 2 and mask 1 << 3 = 8. On a little-endian host the
    // bit number names the same memory bit for every unit size: bit 10 is bit 2 of byte 1 either
    // way.
    explicit BitRef(int bit)
        : index(static_cast<std::size_t>(static_cast<unsigned>(bit)) / kBits),
          mask(static_cast<Unit>(Unit{1} << (static_cast<unsigned>(bit) % kBits))) {}
};

// Reads a whole Unit, so the array must extend to the end of the unit holding the bit, not just to
// its byte.
template <class Unit>
int bit_test(const void* a, int bit) {
    BitRef<Unit> r(bit);
    return (load<Unit>(a, r.index) & r.mask) ? 1 : 0;
}

// Returns the bit's former state, 0 or 1, so a caller can test and change in one call. The whole
// unit is read and written back without locking, so a concurrent change to a neighbouring bit
// could be lost.
template <class Unit>
int bit_put(void* a, int bit, bool on) {
    BitRef<Unit> r(bit);
    Unit w = load<Unit>(a, r.index);
    int before = (w & r.mask) ? 1 : 0;
    w = on ? static_cast<Unit>(w | r.mask) : static_cast<Unit>(w & static_cast<Unit>(~r.mask));
    store<Unit>(a, r.index, w);
    return before;
}

} // namespace

extern "C" {

void movb_2_to_1(const void* src, void* dst, int count) noexcept {
    move_items<std::uint16_t, std::uint8_t, false>(src, dst, count);
}
void movb_4_to_1(const void* src, void* dst, int count) noexcept {
    move_items<std::uint32_t, std::uint8_t, false>(src, dst, count);
}
void movb_4_to_2(const void* src, void* dst, int count) noexcept {
    move_items<std::uint32_t, std::uint16_t, false>(src, dst, count);
}
// Narrowing comes before negation, so only the kept part matters: on a little-endian host 0x0102
// gives 0x02 and then 0xFE.
void mneg_2_to_1(const void* src, void* dst, int count) noexcept {
    move_items<std::uint16_t, std::uint8_t, true>(src, dst, count);
}
void mneg_4_to_1(const void* src, void* dst, int count) noexcept {
    move_items<std::uint32_t, std::uint8_t, true>(src, dst, count);
}
void move_neg_words(const void* src, void* dst, int count) noexcept {
    move_items<std::uint16_t, std::uint16_t, true>(src, dst, count);
}

void memset_f4(float* a, float value, int count) noexcept {
    fill(a, value, count);
}
void memset_f8(double* a, double value, int count) noexcept {
    fill(a, value, count);
}
void memset_s4(std::int32_t* a, std::int32_t value, int count) noexcept {
    fill(a, value, count);
}
void memset_u4(std::uint32_t* a, std::uint32_t value, int count) noexcept {
    fill(a, value, count);
}
void memset_s2(std::int16_t* a, std::int16_t value, int count) noexcept {
    fill(a, value, count);
}
void memset_u2(std::uint16_t* a, std::uint16_t value, int count) noexcept {
    fill(a, value, count);
}

// The weight changes with the position, so the order of the bytes counts: 1, 2 gives 12345 + 2 *
// 22352 = 57049, while 2, 1 gives 47042. A null pointer or a length of zero or less gives 0.
std::uint32_t iunique_sum(const void* bytes, int length) noexcept {
    if (bytes == nullptr) return 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint32_t sum = 0;
    std::uint32_t weight = 12345;
    for (int i = 0; i < length; ++i) {
        sum += weight * p[i];
        // Holding the weight to 24 bits keeps each product with a byte inside 32 bits; only the
        // running sum can wrap, modulo 2^32.
        weight = (weight + 10007) & 0xFFFFFF;
    }
    return sum;
}

// Any nonzero value sets the bit, not just 1.
int bbput_1(void* a, int bit, unsigned char value) noexcept {
    return bit_put<std::uint8_t>(a, bit, value != 0);
}
int bbset_1(void* a, int bit) noexcept {
    return bit_put<std::uint8_t>(a, bit, true);
}
int bbclr_1(void* a, int bit) noexcept {
    return bit_put<std::uint8_t>(a, bit, false);
}
int bbtst_1(const void* a, int bit) noexcept {
    return bit_test<std::uint8_t>(a, bit);
}
int bbput_2(void* a, int bit, unsigned char value) noexcept {
    return bit_put<std::uint16_t>(a, bit, value != 0);
}
int bbset_2(void* a, int bit) noexcept {
    return bit_put<std::uint16_t>(a, bit, true);
}
int bbclr_2(void* a, int bit) noexcept {
    return bit_put<std::uint16_t>(a, bit, false);
}
int bbtst_2(const void* a, int bit) noexcept {
    return bit_test<std::uint16_t>(a, bit);
}
int bbput_4(void* a, int bit, unsigned char value) noexcept {
    return bit_put<std::uint32_t>(a, bit, value != 0);
}
int bbset_4(void* a, int bit) noexcept {
    return bit_put<std::uint32_t>(a, bit, true);
}
int bbclr_4(void* a, int bit) noexcept {
    return bit_put<std::uint32_t>(a, bit, false);
}
int bbtst_4(const void* a, int bit) noexcept {
    return bit_test<std::uint32_t>(a, bit);
}

} // extern "C"
