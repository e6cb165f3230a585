// Moves, fills, the weighted sum, bit arrays, byte swaps and VAX data.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "string_bytes.h"

namespace {

// Checks the narrowing moves, which keep the low part of each item (0x1281 gives 0x81), and the
// variants that negate it.
TEST(ByteMoves, TakeTheFirstPartOfEachItem) {
    const std::uint16_t words[3] = {0x1281, 0x34FF, 0x5600};
    const std::uint32_t longs[3] = {0x11223344, 0xAABBCC01, 0x000000FF};
    // 0xEE fills the place after the last item, so a move that writes one item too many changes
    // it.
    unsigned char bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};

    movb_2_to_1(words, bytes, 3);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0x81, 0xFF, 0x00, 0xEE}));
    // Negation is modulo 256: 0x81 becomes 0x7F, 0xFF becomes 0x01 and 0 stays 0.
    mneg_2_to_1(words, bytes, 3);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0x7F, 0x01, 0x00, 0xEE}));
    movb_4_to_1(longs, bytes, 3);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0x44, 0x01, 0xFF, 0xEE}));
    // With a count of 2 the third byte keeps the 0xFF of the move before; the first two are -0x44
    // = 0xBC and -0x01 = 0xFF.
    mneg_4_to_1(longs, bytes, 2);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0xBC, 0xFF, 0xFF, 0xEE}));

    std::uint16_t halves[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    movb_4_to_2(longs, halves, 2);
    EXPECT_EQ(halves[0], 0x3344);
    EXPECT_EQ(halves[1], 0xCC01);
    EXPECT_EQ(halves[2], 0xEEEE);
    // The same in 16 bits: 0x10000 - 0x1281 = 0xED7F.
    move_neg_words(words, halves, 3);
    EXPECT_EQ(halves[0], static_cast<std::uint16_t>(-0x1281));
    EXPECT_EQ(halves[2], static_cast<std::uint16_t>(-0x5600));

    movb_2_to_1(words, bytes, 0);
    movb_2_to_1(words, bytes, -5);
    EXPECT_EQ(bytes[0], 0xBC) << "counts of 0 or less do nothing";
}

// In most of these fills the count is one short of the array or zero, so the untouched element
// shows that the fill stopped in time.
TEST(ByteMoves, FillsStopAtTheCount) {
    float f[4] = {0, 0, 0, 0};
    memset_f4(f, 2.5f, 3);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{2.5f, 2.5f, 2.5f, 0}));
    double d[3] = {0, 0, 0};
    memset_f8(d, -1.0, 2);
    EXPECT_EQ(d[1], -1.0);
    EXPECT_EQ(d[2], 0.0);
    std::int16_t s2[3] = {0, 0, 0};
    memset_s2(s2, -7, 3);
    EXPECT_EQ(s2[2], -7);
    std::uint16_t u2[2] = {1, 1};
    memset_u2(u2, 0xFFFF, 0);
    EXPECT_EQ(u2[0], 1);
    std::int32_t s4[2] = {0, 0};
    memset_s4(s4, -100000, 2);
    EXPECT_EQ(s4[1], -100000);
    std::uint32_t u4[2] = {0, 0};
    memset_u4(u4, 0xDEADBEEF, 1);
    EXPECT_EQ(u4[0], 0xDEADBEEFu);
    EXPECT_EQ(u4[1], 0u);
}

TEST(ByteMoves, UniqueSum) {
    const unsigned char two[2] = {1, 2};
    // The weight starts at 12345 and grows by 10007 per byte: 1 * 12345 + 2 * 22352 = 57049.
    EXPECT_EQ(iunique_sum(two, 2), 57049u);
    EXPECT_EQ(iunique_sum(two, 0), 0u);
    EXPECT_EQ(iunique_sum(two, -1), 0u);
    // Independent recomputation over a long run, where weights wrap at 24
    // bits and the sum modulo 2^32.
    std::vector<unsigned char> data(5000);
    // The values run from 255 down to 5 and start over. None is zero, so each weight counts in the
    // sum.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(255 - i % 251);
    // 64 bits hold the full sum, below 5000 * 255 * 2^24, so the modulo 2^32 is taken once, by the
    // cast at the end. The weight first wraps at index 1676, as 12345 + 1676 * 10007 exceeds 2^24.
    std::uint64_t sum = 0;
    std::uint64_t weight = 12345;
    for (unsigned char b : data) {
        sum += weight * b;
        weight = (weight + 10007) % (1u << 24);
    }
    EXPECT_EQ(iunique_sum(data.data(), static_cast<int>(data.size())), static_cast<std::uint32_t>(sum));
}

TEST(BitArrays, SetClearPutAndTestReturnThePreviousState) {
    // One row per unit size, so the same steps run on 8, 16 and 32-bit units. The operations
    // return the bit's state, and those that change it return the state from before.
    struct Ops {
        int (*put)(void*, int, unsigned char);
        int (*set)(void*, int);
        int (*clr)(void*, int);
        int (*tst)(const void*, int);
        int unit_bits;
    };
    const Ops units[] = {{bbput_1, bbset_1, bbclr_1, bbtst_1, 8},
                         {bbput_2, bbset_2, bbclr_2, bbtst_2, 16},
                         {bbput_4, bbset_4, bbclr_4, bbtst_4, 32}};
    for (const Ops& u : units) {
        SCOPED_TRACE(u.unit_bits);
        std::uint32_t words[4] = {0, 0, 0, 0};
        // For 8-bit units this is bit 11, in byte 1; for 16-bit units bit 19, in byte 2; for
        // 32-bit units bit 35, in byte 4. The mask in that byte is 0x08 in the three cases.
        const int bit = u.unit_bits + 3; // bit 3 of the second unit
        EXPECT_EQ(u.set(words, bit), 0);
        EXPECT_EQ(u.tst(words, bit), 1);
        EXPECT_EQ(u.set(words, bit), 1);
        unsigned char bytes[16];
        std::memcpy(bytes, words, sizeof bytes);
        EXPECT_EQ(bytes[u.unit_bits / 8], 0x08) << "bit 0 is the least significant bit of its unit";
        EXPECT_EQ(u.put(words, bit, 0), 1);
        EXPECT_EQ(u.tst(words, bit), 0);
        // A nonzero value sets the bit, not just 1: the clear that follows finds it set.
        EXPECT_EQ(u.put(words, 0, 200), 0);
        EXPECT_EQ(u.clr(words, 0), 1);
        EXPECT_EQ(u.clr(words, 0), 0);
        // Bit 127 is the last of the 16 bytes, so it lands in the top bit of byte 15 whatever the
        // unit size.
        EXPECT_EQ(u.set(words, 127), 0);
        std::memcpy(bytes, words, sizeof bytes);
        EXPECT_EQ(bytes[15], 0x80);
    }
}

TEST(ByteSwaps, ExchangeBytes) {
    EXPECT_EQ(iSwapS2(0x1234), 0x3412);
    EXPECT_EQ(iSwapS2(0x7FFF1234), 0x7FFF3412) << "upper half unchanged";
    // -2 is 0xFFFFFFFE; the low half 0xFFFE turns into 0xFEFF and the upper half stays.
    EXPECT_EQ(iSwapS2(-2), static_cast<int>(0xFFFFFEFFu));
    std::uint16_t u2 = 0xA1B2;
    SwapU2(&u2);
    EXPECT_EQ(u2, 0xB2A1);
    std::int16_t s2 = 0x0180;
    SwapS2(&s2);
    EXPECT_EQ(s2, static_cast<std::int16_t>(0x8001));
    std::uint32_t u4 = 0x11223344;
    SwapU4(&u4);
    EXPECT_EQ(u4, 0x44332211u);
    std::int32_t s4 = 0x01020304;
    SwapS4(&s4);
    EXPECT_EQ(s4, 0x04030201);
    float f = 1.0f; // 0x3F800000
    SwapF4(&f);
    std::uint32_t bits;
    // The swapped pattern is no longer 1.0 but a tiny denormal, so the bits are compared and not
    // the float value.
    std::memcpy(&bits, &f, 4);
    EXPECT_EQ(bits, 0x0000803Fu);

    std::uint16_t a2[3] = {0x0102, 0x0304, 0x0506};
    // The count is one less than the array, so the last element must keep its order.
    SwapU2Array(a2, 2);
    EXPECT_EQ(a2[1], 0x0403);
    EXPECT_EQ(a2[2], 0x0506);
    std::int16_t sa2[2] = {0x0102, 0x0304};
    SwapS2Array(sa2, 2);
    EXPECT_EQ(sa2[0], 0x0201);
    std::uint32_t a4[2] = {0x01020304, 0x05060708};
    SwapU4Array(a4, 1);
    EXPECT_EQ(a4[0], 0x04030201u);
    EXPECT_EQ(a4[1], 0x05060708u);
    std::int32_t sa4[1] = {0x01020304};
    SwapS4Array(sa4, 1);
    EXPECT_EQ(sa4[0], 0x04030201);
    const std::int16_t src[2] = {0x0102, 0x7F80};
    // The 9 lies past the count and must survive the copy.
    std::int16_t dst[3] = {0, 0, 9};
    SwapS2cpy(dst, src, 2);
    EXPECT_EQ(dst[0], 0x0201);
    EXPECT_EQ(dst[1], static_cast<std::int16_t>(0x807F));
    EXPECT_EQ(dst[2], 9);
}

TEST(VaxData, UnsignedIntegersAreLittleEndianAtAnyAlignment) {
    // The 2-byte value starts at offset 1 and the 4-byte value at offset 3, both odd. The 0xFF at
    // either end guards against writes outside the two fields.
    unsigned char buf[8] = {0xFF, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};
    EXPECT_EQ(GetVaxUint2(buf + 1), 0x1234);
    EXPECT_EQ(GetVaxUint4(buf + 3), 0x12345678u);
    PutVaxUint2(buf + 1, 0xBEEF);
    EXPECT_EQ(buf[1], 0xEF);
    EXPECT_EQ(buf[2], 0xBE);
    PutVaxUint4(buf + 3, 0xCAFEF00D);
    EXPECT_EQ(GetVaxUint4(buf + 3), 0xCAFEF00Du);
    EXPECT_EQ(buf[7], 0xFF);
}

// VAX F of an IEEE single in the VAX range: the exponent is two higher (the
// VAX fraction is 0.1f, the IEEE one 1.f, and the biases differ by one) and
// the 16-bit halves of the word are exchanged.
std::vector<int> vax_bytes_of(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    // Adds 2 to the exponent field: 1.0f is 0x3F800000 and becomes 0x40800000, stored as 80 40 00
    // 00. This holds for normal floats with an exponent field up to 253; beyond that the sum would
    // run into the sign bit.
    u += 2u << 23;
    return {static_cast<int>((u >> 16) & 0xFF), static_cast<int>(u >> 24), static_cast<int>(u & 0xFF),
            static_cast<int>((u >> 8) & 0xFF)};
}

std::vector<int> put(float v) {
    unsigned char b[4];
    PutVaxFlt4(b, v);
    return {b[0], b[1], b[2], b[3]};
}

TEST(VaxData, FloatsAgreeWithTheIeeeRelation) {
    EXPECT_EQ(put(1.0f), (std::vector<int>{0x80, 0x40, 0, 0}));
    EXPECT_EQ(put(-1.0f), (std::vector<int>{0x80, 0xC0, 0, 0}));
    EXPECT_EQ(put(3.0f), (std::vector<int>{0x40, 0x41, 0, 0}));
    const float values[] = {0.5f,      1.5f,    -2.75f,      3.14159265f,    1e-30f,
                            -6.02e23f, 1.0e37f, 123456.789f, 1.17549435e-38f /* smallest normal float */};
    for (float v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(put(v), vax_bytes_of(v));
        unsigned char b[4];
        PutVaxFlt4(b, v);
        // Exact equality is right here: both formats carry 24 significant bits, so nothing is
        // rounded on the way there or back.
        EXPECT_EQ(GetVaxFlt4(b), v);
    }
    const unsigned char zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(GetVaxFlt4(zero), 0.0f);
}

TEST(VaxData, FloatsOutsideTheVaxRange) {
    const std::vector<int> zero{0, 0, 0, 0};
    // Exponent and fraction bits all ones, which is (1 - 2^-24) * 2^127. The most negative value
    // differs in the sign bit, the top bit of the second byte.
    const std::vector<int> largest{0xFF, 0x7F, 0xFF, 0xFF};
    const std::vector<int> most_negative{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(put(0.0f), zero);
    // The sign is dropped, because on a VAX a set sign with a zero exponent is a reserved operand
    // and not a zero.
    EXPECT_EQ(put(-0.0f), zero);
    EXPECT_EQ(put(std::numeric_limits<float>::quiet_NaN()), zero);
    EXPECT_EQ(put(1e-39f), zero) << "below 2^-128";
    // 3.0e38 has the exponent field 254, and 254 + 2 does not fit in 8 bits, so the value is held
    // at the largest one instead of wrapping.
    EXPECT_EQ(put(3.0e38f), largest) << "above the largest VAX value";
    EXPECT_EQ(put(std::numeric_limits<float>::infinity()), largest);
    EXPECT_EQ(put(-std::numeric_limits<float>::infinity()), most_negative);
    // 2^-128 itself is a float denormal and the smallest VAX value.
    EXPECT_EQ(put(std::ldexp(1.0f, -128)), (std::vector<int>{0x80, 0x00, 0, 0}));
    // Exponent field 1 and fraction 0.5 give 0.5 * 2^(1 - 128) = 2^-128, which a float can hold
    // exactly as a denormal.
    const unsigned char smallest[4] = {0x80, 0x00, 0, 0};
    EXPECT_EQ(GetVaxFlt4(smallest), std::ldexp(1.0f, -128));
}

} // namespace
