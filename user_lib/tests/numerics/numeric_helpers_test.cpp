// The direct DFT, bit and divisor routines, comparators, selection, the
// spectral windows and the kilo counter.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "numeric_helpers.h"

namespace {

// The transform by its definition, in double with the exact exponentials.
std::vector<std::complex<double>> reference_dft(const std::vector<std::complex<double>>& x, int sign,
                                                bool divide) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        // The exponentials repeat after n steps, so k * j is reduced modulo n first. The angle
        // then stays below one turn and loses no accuracy for large products.
        for (std::size_t j = 0; j < n; ++j)
            sum += x[j] * std::polar(1.0, sign * 2 * M_PI * double(k * j % n) / double(n));
        out[k] = divide ? sum / double(n) : sum;
    }
    return out;
}

TEST(DirectDft, MatchesTheDefinitionWithStrides) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    // The lengths cover a single point, a prime, a power of two and an odd composite, since the
    // routine takes any n.
    for (int n : {1, 2, 7, 16, 33}) {
        for (int flags = 0; flags < 4; ++flags) {
            SCOPED_TRACE(testing::Message() << "n " << n << " flags " << flags);
            // Each sample occupies four floats: real part at 4j, imaginary part at 4j + 1 and two
            // unused ones. The call therefore passes in.data() + 1 for the imaginary parts and a
            // stride of 4 for both.
            std::vector<float> in(static_cast<std::size_t>(2 * n * 2)); // interleaved re, im with stride 2
            std::vector<std::complex<double>> x(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) {
                in[static_cast<std::size_t>(4 * j)] = dist(gen);
                in[static_cast<std::size_t>(4 * j + 1)] = dist(gen);
                x[static_cast<std::size_t>(j)] = {in[static_cast<std::size_t>(4 * j)],
                                                  in[static_cast<std::size_t>(4 * j + 1)]};
            }
            // 99 lies far from what the test looks for in the gaps, so a write between the strided
            // results is noticed.
            std::vector<float> re(static_cast<std::size_t>(3 * n), 99.f);
            std::vector<float> im(static_cast<std::size_t>(3 * n), 99.f);
            ASSERT_EQ(dft_complex(in.data(), in.data() + 1, 4, re.data(), im.data(), 3, n, flags), 1u);
            // The reference reads the same flag bits as the library call, so all four flag values
            // are compared with their own sign and scale.
            const auto want =
                reference_dft(x, (flags & DFT_NEGATIVE_EXPONENT) ? -1 : 1, (flags & DFT_DIVIDE_BY_N) != 0);
            // Each result is a sum of n terms in single precision, so the allowed error grows with
            // n.
            const double tol = 1e-5 * n;
            for (int k = 0; k < n; ++k) {
                EXPECT_NEAR(re[static_cast<std::size_t>(3 * k)], want[static_cast<std::size_t>(k)].real(),
                            tol)
                    << k;
                EXPECT_NEAR(im[static_cast<std::size_t>(3 * k)], want[static_cast<std::size_t>(k)].imag(),
                            tol)
                    << k;
                if (k + 1 < n) {
                    EXPECT_EQ(re[static_cast<std::size_t>(3 * k + 1)], 99.f) << "stride respected";
                }
            }
        }
    }
}

TEST(DirectDft, ConstantAndErrors) {
    const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const float zeros[8] = {};
    float re[8];
    float im[8];
    // A result of 1 means success. Eight ones sum to 8 at frequency 0, and the division by n makes
    // that 1; at the other frequencies the terms cancel.
    ASSERT_EQ(dft_complex(ones, zeros, 1, re, im, 1, 8, DFT_DIVIDE_BY_N), 1u);
    EXPECT_NEAR(re[0], 1.0f, 1e-6);
    for (int k = 1; k < 8; ++k) {
        EXPECT_NEAR(re[k], 0.0f, 1e-6);
        EXPECT_NEAR(im[k], 0.0f, 1e-6);
    }
    // A length of 0 is refused with an error code that carries the routine's name as a modifier.
    // The mask removes its slot before the comparison.
    const message_code code = dft_complex(ones, zeros, 1, re, im, 1, 0, 0);
    EXPECT_EQ(code & 0xFF07FFu, 0x6b0071u);
    char text[160];
    message_to_text_r(code, text, sizeof text, 0, nullptr);
    EXPECT_NE(std::string(text).find("<dft_complex()>"), std::string::npos) << text;
}

TEST(IntegerBits, AgainstPlainLoops) {
    std::mt19937_64 gen(11);
    std::vector<std::uint64_t> values = {0, 1, 2, 3, 0x80000000u, 0xFFFFFFFFu, 0x8000000000000000ull, ~0ull};
    // The random shift spreads the values over all bit lengths. Without it nearly all of them
    // would have their highest bit near the top.
    for (int i = 0; i < 2000; ++i) values.push_back(gen() >> (gen() % 64));
    for (std::uint64_t v : values) {
        // The loop runs upwards and keeps the last set bit, so log ends as the highest one, or -1
        // for the value 0.
        int log = -1;
        for (int b = 0; b < 64; ++b) {
            if ((v >> b) & 1) log = b;
        }
        ASSERT_EQ(ilog_base_two(v), log) << v;
        int bits = 0;
        for (int b = 0; b < 64; ++b) bits += (v >> b) & 1;
        ASSERT_EQ(num_bits_set64(v), bits);
        const auto w = static_cast<std::uint32_t>(v);
        int low = -1;
        // Here the loop runs downwards, so the last bit it keeps is the lowest.
        for (int b = 31; b >= 0; --b) {
            if ((w >> b) & 1) low = b;
        }
        ASSERT_EQ(ilowest_bit_set(w), low);
        // The expected value is the largest power of two not above w: 10 has 28 leading zeros and
        // gives 1 << 3 = 8. Zero is handled apart because __builtin_clz(0) is undefined.
        ASSERT_EQ(ipower_of_two(w), w == 0 ? 0u : 1u << (31 - __builtin_clz(w)));
        ASSERT_EQ(num_bits_set(w), __builtin_popcount(w));
        // The upper half of v serves as second factor, and the full product in 64 bits gives both
        // expected words.
        const auto a = static_cast<std::uint32_t>(v >> 32);
        std::uint32_t lo = 0;
        const std::uint64_t p = static_cast<std::uint64_t>(a) * w;
        ASSERT_EQ(iMpyU64(a, w, &lo), p >> 32);
        ASSERT_EQ(lo, static_cast<std::uint32_t>(p));
    }
    // (2^32 - 1)^2 is 2^64 - 2^33 + 1, whose upper word is 0xFFFFFFFE. The null pointer shows that
    // the lower word may be left out.
    EXPECT_EQ(iMpyU64(0xFFFFFFFFu, 0xFFFFFFFFu, nullptr), 0xFFFFFFFEu);
}

TEST(IntegerBits, DivisorsAndTheKiloCounter) {
    EXPECT_EQ(iEuclidGCD(12, 18), 6u);
    // 0xFFFFFFFF is 0xFFFF * 0x10001, so the smaller number is itself the divisor.
    EXPECT_EQ(iEuclidGCD(0xFFFFFFFFu, 0xFFFFu), 0xFFFFu);
    // A zero argument gives 0 here, not the other number as in the usual definition. The LCM has
    // to allow for that before it divides.
    EXPECT_EQ(iEuclidGCD(0, 5), 0u);
    EXPECT_EQ(iEuclidLCM(4, 6), 12u);
    EXPECT_EQ(iEuclidLCM(0, 6), 0u) << "no division by the gcd of 0";
    EXPECT_EQ(iEuclidLCM(7, 0), 0u);
    // The product 0x300000000 is 0 modulo 2^32, so the result is 0 and not the true multiple
    // 0x30000.
    EXPECT_EQ(iEuclidLCM(0x10000, 0x30000), static_cast<std::uint32_t>(0x10000u * 0x30000u) / 0x10000u)
        << "the product is taken modulo 2^32";

    kilo_counter k{0, 0};
    long long total = 0;
    std::mt19937 gen(3);
    std::uniform_int_distribution<std::int32_t> amount(-5000, 5000);
    for (int i = 0; i < 1000; ++i) {
        const std::int32_t a = amount(gen);
        kilo_count_accum(&k, a);
        total += a;
        // The remainder stays in 0 to 1023 for negative totals too, so whole rounds downwards: a
        // total of -1 is whole -1 with remainder 1023.
        ASSERT_GE(k.remainder, 0);
        ASSERT_LE(k.remainder, 1023);
        ASSERT_EQ(static_cast<long long>(k.whole) * 1024 + k.remainder, total);
    }
}

TEST(IntegerBits, RationalDenominators) {
    // The result is the first denominator up to the limit that brings the product close to a whole
    // number: 3 * 0.3333 = 0.9999.
    EXPECT_EQ(iRationalDenom(10, 0.3333), 3);
    // With a limit of 2 none is close enough, so the nearest one comes back negated. 0.3333 is
    // slightly nearer to 0 than 0.6666 is to 1, hence -1.
    EXPECT_EQ(iRationalDenom(2, 0.3333), -1);
    EXPECT_EQ(iRationalDenom(10, 2.5), 2);
    EXPECT_EQ(iRationalDenom(10, -1.75), 4);
    EXPECT_EQ(iRationalDenom(10, 4.0), 1);
    EXPECT_EQ(iRationalDenom(0, 0.5), 0);
    // The products are 0.45, 0.9 and 1.35, at distances 0.45, 0.1 and 0.35 from a whole number.
    EXPECT_EQ(iRationalDenom(3, 0.45), -2) << "0.9 comes nearest, not the first";
}

TEST(Selection, ComparatorsSortDescending) {
    std::int32_t s4[] = {-1, 5, 3};
    std::qsort(s4, 3, sizeof s4[0], iQsortCmpSINT4);
    EXPECT_EQ(std::vector<std::int32_t>(s4, s4 + 3), (std::vector<std::int32_t>{5, 3, -1}));
    std::uint8_t u1[] = {1, 200, 7};
    std::qsort(u1, 3, 1, iQsortCmpUINT1);
    EXPECT_EQ(std::vector<int>(u1, u1 + 3), (std::vector<int>{200, 7, 1}));
    // -56 has the same bits as the unsigned 200 above. It must sort last here and first there,
    // which tells the two byte comparators apart.
    std::int8_t s1[] = {1, -56, 7};
    std::qsort(s1, 3, 1, iQsortCmpSINT1);
    EXPECT_EQ(std::vector<int>(s1, s1 + 3), (std::vector<int>{7, 1, -56}));
    std::uint16_t u2[] = {1, 0xFFFF, 7};
    std::qsort(u2, 3, 2, iQsortCmpUINT2);
    EXPECT_EQ(u2[0], 0xFFFF);
    std::int16_t s2[] = {1, -1, 7};
    std::qsort(s2, 3, 2, iQsortCmpSINT2);
    EXPECT_EQ(s2[2], -1);
    std::uint32_t u4[] = {1, 0x80000000u, 7};
    std::qsort(u4, 3, 4, iQsortCmpUINT4);
    EXPECT_EQ(u4[0], 0x80000000u);
    double f8[] = {0.5, -2, 9};
    std::qsort(f8, 3, 8, iQsortCmpFLT8);
    EXPECT_EQ(f8[0], 9);
    const float nan = NAN;
    const float one = 1;
    // NaN is neither above nor below 1, and the comparator reports that as equal.
    EXPECT_EQ(iQsortCmpFLT4(&nan, &one), 0);
    EXPECT_EQ(iQsortCmpFLT4(&one, &one), 0);
}

TEST(Selection, KthSmallestAgreesWithSorting) {
    // k counts from 0, so k = 1 asks for the second smallest.
    float four[] = {4, 1, 3, 2};
    EXPECT_EQ(fKthSmallest(four, 4, 1), 2.f);
    // The selection reorders its array, so the next call gets a fresh one.
    float again[] = {4, 1, 3, 2};
    EXPECT_EQ(fKthSmallest(again, 4, 9), 4.f) << "k held to n - 1";
    float one[] = {5};
    EXPECT_EQ(fKthSmallest(one, 0, 0), 5.f) << "n below 1 taken as 1";

    std::mt19937 gen(5);
    for (int n = 1; n <= 40; ++n) {
        std::vector<std::int32_t> v(static_cast<std::size_t>(n));
        for (auto& x : v) x = static_cast<std::int32_t>(gen() % 10) - 5; // many equal values
        // k runs one step past both ends, and the expected index is held to 0 and n - 1.
        for (int k = -1; k <= n; ++k) {
            auto work = v;
            auto sorted = v;
            std::sort(sorted.begin(), sorted.end());
            const int kk = std::clamp(k, 0, n - 1);
            ASSERT_EQ(iKthSmallest(work.data(), n, k), sorted[static_cast<std::size_t>(kk)]) << n << " " << k;
            // Sorting what the selection left behind shows that no value was lost or doubled.
            std::sort(work.begin(), work.end());
            ASSERT_EQ(work, sorted) << "only reordered";
        }
    }
    float with_nan[] = {3, NAN, 1, 2, NAN};
    (void)fKthSmallest(with_nan, 5, 2); // must stay inside the array
}

TEST(SpectralWindows, CoefficientsAndPower) {
    double c[3] = {9, 9, 9};
    // For a window a0 + a1 cos the factor is 1 + (a1^2 / 2) / a0^2, here 1 + 0.1058 / 0.2916 =
    // 1.36283. It does not depend on n.
    EXPECT_DOUBLE_EQ(fSetWindowCoefficients(1, 64, c), 1.3628257887517146);
    EXPECT_EQ(c[0], 0.54);
    EXPECT_EQ(c[1], -0.46);
    EXPECT_EQ(c[2], 0.0);
    EXPECT_DOUBLE_EQ(fSetWindowCoefficients(2, 64, c), 1.7267573696145126);
    // The coefficient array may be null when only the power factor is wanted.
    EXPECT_DOUBLE_EQ(fSetWindowCoefficients(4, 64, nullptr), 1.5);
    // An unknown type falls back to the rectangular window, a0 = 1 and factor 1.
    EXPECT_DOUBLE_EQ(fSetWindowCoefficients(9, 64, c), 1.0);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_DOUBLE_EQ(fSetWindowCoefficients(3, 3, c), 1.0) << "three samples: rectangular";

    // Each formula's power factor is the mean of w^2 over the mean of w, squared.
    for (int type : {1, 2, 3, 4}) {
        const int n = 4096;
        const double power = fSetWindowCoefficients(type, n, c);
        double sum = 0;
        double sum2 = 0;
        for (int i = 0; i < n; ++i) {
            const double w = fWindowValue(n, c, i);
            sum += w;
            sum2 += w * w;
        }
        EXPECT_NEAR(power, (sum2 / n) / ((sum / n) * (sum / n)), 1e-6) << type;
    }
    fSetWindowCoefficients(2, 64, c);
    // Positions outside the window give the value where both cosines are 1, which is the plain sum
    // of the coefficients.
    EXPECT_DOUBLE_EQ(fWindowValue(64, c, 64), 0.42 - 0.5 + 0.08);
    EXPECT_DOUBLE_EQ(fWindowValue(64, c, -1), 0.42 - 0.5 + 0.08);
    // For 64 samples the middle lies between 31 and 32. There the cosines are -1 and 1, so the sum
    // is 0.42 + 0.5 + 0.08.
    EXPECT_NEAR(fWindowValue(64, c, 31.5), 1.0, 1e-12) << "the middle";
    EXPECT_EQ(fWindowDepthDB(1), -42);
    EXPECT_EQ(fWindowDepthDB(3), -57);
    EXPECT_EQ(fWindowDepthDB(0), -13);
}

} // namespace
