// PackIQ: every word of both formats against the formulas of the formats,
// encoding edges, rounding, byte swaps and the decoding tables.
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "packed_iq.h"

namespace {

// The value of a word by the formats' definitions.
float value12(std::uint16_t w) {
    // The top four bits are the exponent, bit 11 is the sign and the low 11 bits are the mantissa.
    const int e = w >> 12;
    if (e == 0) {
        // With exponent 0 the low 12 bits are a plain two's complement number in steps of about
        // 2^-24, so 0xFFF is -1 step.
        const int m = (w & 0x800) ? int(w & 0xFFF) - 4096 : int(w & 0xFFF);
        return static_cast<float>(m * std::pow(2.0, 20) / 17592186030000.0);
    }
    // From exponent 1 on, a leading mantissa bit is implied: positive words give 2048 to 4095,
    // negative ones -4096 to -2049. For 0xF7FF, e is 15 and m is 4095, which gives 4095 * 2^-10 =
    // 3.9990234375.
    const int m = (w & 0x800) ? int(w & 0x7FF) - 4096 : 2048 + int(w & 0x7FF);
    return static_cast<float>(m * std::pow(2.0, e) * std::pow(2.0, -25));
}

float value11(std::uint16_t w) {
    // Without this case the formula below would give word 0 the value 1024 / 1099511627000, about
    // 2^-30, and the format would have no zero.
    if (w == 0) return 0.0f;
    const int e = w >> 11;
    // Five exponent bits leave one bit less for the mantissa than in the 12-bit format: 1024 to
    // 2047, or -2048 to -1025. The word 0xFBFF has e 31 and m 2047, about 3.998.
    const int m = (w & 0x400) ? int(w & 0x3FF) - 2048 : 1024 + int(w & 0x3FF);
    return static_cast<float>(static_cast<float>(m * std::pow(2.0, e)) / 1099511627000.0);
}

std::uint16_t swap(std::uint16_t w) {
    // The shift works on an int, so the cast is what drops the bits above 16: 0xF7FF becomes
    // 0xFFF7. Swapping twice restores the word.
    return static_cast<std::uint16_t>((w << 8) | (w >> 8));
}

TEST(PackedIq, EveryWordDecodesByItsFormula) {
    std::vector<std::uint16_t> words(65536);
    for (unsigned w = 0; w < 65536; ++w) words[w] = static_cast<std::uint16_t>(w);
    std::vector<float> table(65536);
    std::vector<float> computed(65536);
    for (int flags = 0; flags < 4; ++flags) {
        SCOPED_TRACE(flags);
        vecFloatIQFromPackIQ_(table.data(), words.data(), 65536, flags);
        vecFloatIQFromPackIQ_comp(computed.data(), words.data(), 65536, flags);
        for (unsigned w = 0; w < 65536; ++w) {
            const auto stored = static_cast<std::uint16_t>(w);
            // The formulas know only the unswapped layout, so the stored word is put back in order
            // before they are applied.
            const std::uint16_t plain = (flags & PACKIQ_SWAP) ? swap(stored) : stored;
            const float want = (flags & PACKIQ_12BIT) ? value12(plain) : value11(plain);
            ASSERT_EQ(computed[w], want) << std::hex << w;
            ASSERT_EQ(table[w], want) << std::hex << w;
            ASSERT_EQ(fFloatIQFromPackIQ_(stored, flags), want) << std::hex << w;
            // Each word is the code of its own value.
            ASSERT_EQ(iPackIQFromFloatIQ_(flags, want), stored) << std::hex << w;
        }
    }
}

TEST(PackedIq, EncodingEdges) {
    const int f12 = PACKIQ_12BIT;
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, 0.0f), 0x0000);
    // The linear region's largest positive word is 2047 steps, so 2^-13, which is 2048 steps, is
    // the first value to need exponent 1.
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, std::ldexp(1.0f, -13)), 0x1000);
    EXPECT_EQ(fFloatIQFromPackIQ_(0x1000, f12), std::ldexp(1.0f, -13));
    // In steps of 2^-10 this is 4095.6, which would round to 4096, one more than a positive
    // mantissa holds. The encoder stays at the largest word instead of carrying into the sign bit.
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, 3.9996f), 0xF7FF) << "rounds to 4";
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, 10.0f), 0xF7FF);
    // The negative side reaches one step further than the positive one, so -4 has an exact code
    // while +4 saturates.
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, -4.0f), 0xF800);
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, -1e9f), 0xF800);
    EXPECT_EQ(fFloatIQFromPackIQ_(0xF800, f12), -4.0f);
    EXPECT_EQ(fFloatIQFromPackIQ_(0xF7FF, f12), 3.9990234375f);
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, 5.96e-8f), 1) << "R(0.99992)";
    EXPECT_EQ(fFloatIQFromPackIQ_(1, f12), static_cast<float>(1048576.0 / 17592186030000.0));
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, -3.0e-8f), 0xFFF) << "R(-0.503) is -1";
    EXPECT_EQ(iPackIQFromFloatIQ_(f12, NAN), 0);

    EXPECT_EQ(iPackIQFromFloatIQ_(0, 0.0f), 0);
    EXPECT_EQ(iPackIQFromFloatIQ_(0, -0.0f), 0);
    // The top steps here are 2^-9 wide: 3.9990 is 2047.49 of them and rounds down to the largest
    // word, whereas 3.99999 on the next line would round up past it.
    EXPECT_EQ(iPackIQFromFloatIQ_(0, 3.9990f), 0xFBFF);
    EXPECT_EQ(iPackIQFromFloatIQ_(0, 3.99999f), 0xFBFF) << "rounds to 4";
    EXPECT_EQ(iPackIQFromFloatIQ_(0, 4.0f), 0xFBFF);
    EXPECT_EQ(iPackIQFromFloatIQ_(0, -4.0f), 0xFC00);
    EXPECT_EQ(fFloatIQFromPackIQ_(0xFC00, 0), -4.0f);
    EXPECT_NEAR(fFloatIQFromPackIQ_(0xFBFF, 0), 3.998046877, 1e-6);
    EXPECT_EQ(iPackIQFromFloatIQ_(0, std::ldexp(1.0f, -31)), 0) << "below 2^-30";
    EXPECT_EQ(iPackIQFromFloatIQ_(0, -std::ldexp(1.0f, -31)), 0);
    EXPECT_EQ(iPackIQFromFloatIQ_(0, 1e-40f), 0) << "denormal";
    EXPECT_EQ(iPackIQFromFloatIQ_(0, NAN), 0);

    EXPECT_EQ(iPackIQFromFloatIQ_(PACKIQ_12BIT | PACKIQ_SWAP, 10.0f), 0xFFF7);
    EXPECT_EQ(iPackIQFromFloatIQ_(PACKIQ_SWAP, -4.0f), 0x00FC);
    EXPECT_EQ(fFloatIQFromPackIQ_(0xFFF7, PACKIQ_12BIT | PACKIQ_SWAP), 3.9990234375f);

    const float in[3] = {1.0f, -1.5f, 0.25f};
    // The fourth word lies beyond the count of 3 and has to keep its filler.
    std::uint16_t out[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    vecPackIQFromFloatIQ_(out, in, 3, f12);
    // Exact equality is fair here because all three inputs have codes of their own in the 12-bit
    // format.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fFloatIQFromPackIQ_(out[i], f12), in[i]);
    EXPECT_EQ(out[3], 0xEEEE);
}

TEST(PackedIq, RoundsToTheNearestWord) {
    // A fixed seed makes a failing value come up again on the next run.
    std::mt19937 gen(17);
    // Drawing the exponent evenly gives small magnitudes as many samples as large ones, from 2^-30
    // up to 4, the end of both formats' range.
    std::uniform_real_distribution<float> magnitude(-30, 2);
    for (int i = 0; i < 200000; ++i) {
        const float x = std::ldexp(gen() % 2 ? 1.0f : -1.0f, 0) * std::pow(2.0f, magnitude(gen));
        for (int flags : {0, PACKIQ_12BIT}) {
            const float y = fFloatIQFromPackIQ_(iPackIQFromFloatIQ_(flags, x), flags);
            // Half a step of the mantissa: 11 bits (12-bit format) or 10
            // bits; the 12-bit format is linear below 2^-13, the 11-bit
            // format ends at 2^-30.
            const double step = flags ? std::max(std::fabs(x) * std::ldexp(1.0, -11), std::ldexp(1.0, -24))
                                      : std::fabs(x) * std::ldexp(1.0, -10);
            // Next to 2^-30 the neighbouring code is zero, much further away than one mantissa
            // step, so the half-step bound does not apply.
            if (!flags && std::fabs(x) < std::ldexp(1.0, -29)) continue;
            // The linear region holds its ends: from -2048 to -2049 steps
            // the word stays -2048 steps.
            if (flags && x < -std::ldexp(2048.0, -24) && x > -0.0001221299) {
                // An input of -2048.8 steps is nearer to -2049 but still decodes as -2048, an
                // error above half a step, so the expected word is compared directly.
                ASSERT_EQ(y, fFloatIQFromPackIQ_(0x0800, PACKIQ_12BIT)) << x;
                continue;
            }
            // The small extra terms allow for float rounding and for the scale constants, which
            // differ from 2^44 and 2^40 by less than one part in 10^9.
            ASSERT_LE(std::fabs(y - x), step / 2 * (1 + 1e-6) + std::fabs(x) * 2e-9)
                << x << " flags " << flags;
        }
    }
}

TEST(PackedIq, TablesAreSafeToMakeConcurrently) {
    std::vector<std::uint16_t> words(4096);
    // The largest value is 4095 * 16 + 3 = 65523, so the words spread over the whole 16-bit range
    // without wrapping.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(i * 16 + 3);
    std::vector<std::vector<float>> results(4, std::vector<float>(words.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value because it changes while the threads run. Each
        // thread writes only to its own result vector, sized beforehand, and the shared words are
        // only read.
        threads.emplace_back([&, t] {
            vecFloatIQFromPackIQ_(results[static_cast<std::size_t>(t)].data(), words.data(), 4096,
                                  PACKIQ_SWAP);
        });
    }
    // The results may be read only once every thread has finished writing.
    for (auto& th : threads) th.join();
    std::vector<float> want(words.size());
    vecFloatIQFromPackIQ_comp(want.data(), words.data(), 4096, PACKIQ_SWAP);
    for (const auto& r : results) EXPECT_EQ(r, want);
}

} // namespace
