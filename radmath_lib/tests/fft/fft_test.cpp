// The FFTs against FFTW in double precision (an outside reference) for every
// length from 2 to 65536, both kernel signs, scaling, strides and in-place
// use, and bit for bit the constant-geometry stages one by one; the
// real-input and real-output forms against FFTW's r2c and c2r; the
// dispatcher against FFTW at lengths that are not powers of two; the
// cross-correlation against the sum it stands for. The public entries run
// the widest kernel the processor has; the same checks run over each kernel,
// being what a processor without the wider ones runs.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fftw3.h>

#include "detail/fft_core.hpp"
#include "../support/radmath_test_support.hpp"

namespace {

using cd = std::complex<double>;
using zarn::radmath::detail::Kernel;
namespace detail = zarn::radmath::detail;

// The transforms of one kernel, or without one the public entries.
struct Transforms {
    // Left empty by Transforms{}, which is how the plain TESTs reach the public entries; the
    // parameterised tests set it through KernelTest::transforms().
    std::optional<Kernel> kernel;

    // The optional is dereferenced only when it holds a kernel; both branches take the same
    // arguments, so one check function serves the public entry and each kernel.
    message_code complex(const float* re, const float* im, int is, float* ore, float* oim, int os, int order,
                         unsigned flags) const {
        return kernel ? detail::fft_complex(*kernel, re, im, is, ore, oim, os, order, flags)
                      : fft_complex(re, im, is, ore, oim, os, order, flags);
    }
    // Takes 2^order real samples and fills n/2 + 1 bins, so re and im need (n/2) * os + 1 floats
    // each, not n.
    message_code real_input(const float* x, int stride, float* re, float* im, int os, int order,
                            unsigned flags) const {
        return kernel ? detail::fft_real_input(*kernel, x, stride, re, im, os, order, flags)
                      : fft_real_input(x, stride, re, im, os, order, flags);
    }
    // The way back from real_input: reads n/2 + 1 bins at stride is and writes n real samples at
    // stride os.
    message_code real_output(const float* re, const float* im, int is, float* x, int os, int order,
                             unsigned flags) const {
        return kernel ? detail::fft_real_output(*kernel, re, im, is, x, os, order, flags)
                      : fft_real_output(re, im, is, x, os, order, flags);
    }
    // Sizes are given as width then height, for the inputs and the output alike; xo and yo name
    // the output cell that holds lag zero, as direct_xcor below spells out.
    message_code xcor(const float* a, const float* b, int nx, int ny, float* out, int out_nx, int out_ny,
                      int xo, int yo) const {
        return kernel ? detail::fft_real_2d_xcor(*kernel, a, b, nx, ny, out, out_nx, out_ny, xo, yo)
                      : fft_real_2d_xcor(a, b, nx, ny, out, out_nx, out_ny, xo, yo);
    }
};

// The kernels as parameters of tests, which skip one this processor does
// not run.
class KernelTest : public testing::TestWithParam<Kernel> {
protected:
    // why_not gives null for a kernel that can run and otherwise the reason, which becomes the
    // skip message. A skip in SetUp keeps GoogleTest from running the test body, so no unsupported
    // instruction is reached.
    void SetUp() override {
        if (const char* why = detail::why_not(GetParam())) GTEST_SKIP() << why;
    }
    Transforms transforms() const { return {GetParam()}; }
};

// GoogleTest appends this to the test name, where only letters, digits and underscores may stand.
// Whatever is not kSse is called Avx, so a third kernel would need its own name here: duplicate
// names are refused.
std::string kernel_name(const testing::TestParamInfo<Kernel>& info) {
    return info.param == Kernel::kSse ? "Sse" : "Avx";
}

} // namespace

namespace zarn::radmath::detail {
// How GoogleTest prints a kernel.
void PrintTo(Kernel kernel, std::ostream* out) {
    *out << (kernel == Kernel::kSse ? "SSE" : "AVX");
}
} // namespace zarn::radmath::detail

namespace {

// FFTW's transform of x with the kernel sign of flags, scaled as flags say.
std::vector<cd> reference_dft(const std::vector<cd>& x, unsigned flags) {
    // Works on a copy of x because FFTW takes a pointer to non-const input. The casts rely on
    // std::complex<double> having the layout of fftw_complex, two doubles in a row.
    const int n = static_cast<int>(x.size());
    std::vector<cd> in(x), out(x.size());
    // FFTW_ESTIMATE plans without running trial transforms, so the input already in place survives
    // the planning; FFTW_MEASURE would overwrite it.
    fftw_plan plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                                      reinterpret_cast<fftw_complex*>(out.data()),
                                      (flags & FFT_FORWARD) ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    // FFTW leaves both directions unscaled, so the factor 1/n has to be applied here.
    if (flags & FFT_SCALE) {
        for (auto& v : out) v /= n;
    }
    return out;
}

// ||a - b|| / ||b||.
double relative_error(const std::vector<cd>& a, const std::vector<cd>& b) {
    // std::norm is the squared magnitude, hence the single square root at the end. The vector a
    // must be at least as long as b, and b must not be all zeros: 0/0 gives NaN, which fails an
    // EXPECT_LT.
    double num = 0, den = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        num += std::norm(a[i] - b[i]);
        den += std::norm(b[i]);
    }
    return std::sqrt(num / den);
}

// The samples are doubles; callers round them to float and build their reference from the rounded
// values, so that input rounding does not count as transform error.
std::vector<cd> random_signal(int n, unsigned seed) {
    rmtest::Random r(seed);
    std::vector<cd> x(static_cast<std::size_t>(n));
    for (auto& v : x) v = cd(r.uniform(-1, 1), r.uniform(-1, 1));
    return x;
}

// The transforms run in single precision, inputs rounded to float: the
// error of a radix-2 FFT grows with log2 n times the float epsilon.
double single_precision_bound(int order) {
    // Order 1 is allowed 3.6e-7 and order 16 is allowed 2.16e-6. The 2 added to the order keeps
    // the bound from getting too tight at the shortest lengths.
    return 1.2e-7 * (order + 2);
}

// Compares unit-stride, out-of-place transforms with FFTW through the relative error over the
// whole spectrum, not bin by bin, since a small bin may carry an error that is large for its own
// size.
void check_matches_fftw(const Transforms& t) {
    for (int order = 1; order <= 16; ++order) {
        const int n = 1 << order;
        const auto x = random_signal(n, order);
        std::vector<float> re(n), im(n);
        std::vector<cd> xf(n);
        for (int j = 0; j < n; ++j) {
            re[j] = static_cast<float>(x[j].real());
            im[j] = static_cast<float>(x[j].imag());
            xf[j] = cd(re[j], im[j]);
        }
        // The four values are the combinations of two bits: 1 is FFT_FORWARD and 2 is FFT_SCALE,
        // so 0 is the unscaled backward kernel and 3 the scaled forward one.
        for (unsigned flags : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE("n " + std::to_string(n) + " flags " + std::to_string(flags));
            std::vector<float> ore(n), oim(n);
            // ASSERT_EQ returns from this helper only, which is enough here because the calling
            // tests do nothing after it.
            ASSERT_EQ(t.complex(re.data(), im.data(), 1, ore.data(), oim.data(), 1, order, flags),
                      MESSAGE_SUCCESS);
            std::vector<cd> got(n);
            for (int j = 0; j < n; ++j) got[j] = cd(ore[j], oim[j]);
            EXPECT_LT(relative_error(got, reference_dft(xf, flags)), single_precision_bound(order));
        }
    }
}

TEST(FftComplex, MatchesFftwForEveryLengthAndFlag) {
    check_matches_fftw({});
}

// The constant-geometry stages one by one as described, in single precision
// with the workspace's table of 2^table_order entries: the transforms give
// these very bits, whichever kernels the processor runs.
std::vector<float> pease_stages(const std::vector<float>& re, const std::vector<float>& im, int order,
                                unsigned flags, int table_order) {
    // N must be at least n, or N >> j would reach zero in the late stages and each twiddle index
    // with it, and at least 4 for the quarter-turn offset of the cosine.
    const long n = 1L << order, N = 1L << table_order, half = n / 2;
    // Three quarters of a turn are enough: the twiddle index stays below N/2, and the cosine is
    // read N/4 further on, so the highest index stays below 3N/4.
    std::vector<float> sine(static_cast<std::size_t>(3 * N / 4 + 1));
    // The order of rounding matters for the bits: the angle is rounded to float first, its sine is
    // taken in double, and the result is rounded to float again. Taking the sine of the unrounded
    // angle could change last bits.
    for (long i = 0; i <= 3 * N / 4; ++i) {
        sine[i] =
            static_cast<float>(std::sin(static_cast<double>(static_cast<float>(i * 6.28318530717958 / N))));
    }
    // Uses cos(x) = sin(x + a quarter turn), so both factors come from one table.
    const float* cosine = sine.data() + N / 4;
    const bool scaled = (flags & FFT_SCALE) != 0;
    const float c = 1.0f / static_cast<float>(n);
    const float sign = (flags & FFT_FORWARD) ? -1.0f : 1.0f;
    std::vector<float> a(2 * n), b(2 * n);
    // The first stage joins the bit reversal with the butterflies whose twiddle is 1. As 2i is
    // even, its reversal has a clear top bit, so f stays below half. For order 3, i = 0, 1, 2, 3
    // gives f = 0, 2, 1, 3, pairing inputs 0 and 4, 2 and 6, 1 and 5, 3 and 7. Scaling happens
    // here, once, and not at the end.
    for (long i = 0; i < half; ++i) {
        const long f = ibitrev(static_cast<int>(2 * i), static_cast<unsigned>(order));
        const float sr = re[f] + re[f + half], si = im[f] + im[f + half];
        const float dr = re[f] - re[f + half], di = im[f] - im[f + half];
        a[2 * i] = scaled ? sr * c : sr;
        a[2 * i + 1] = scaled ? si * c : si;
        a[2 * (i + half)] = scaled ? dr * c : dr;
        a[2 * (i + half) + 1] = scaled ? di * c : di;
    }
    // The buffers swap roles at each stage: stage 2 reads a and writes b, stage 3 reads b and
    // writes a. A stage cannot run in place, because its outputs land on cells that later
    // butterflies still read.
    for (int j = 2; j <= order; ++j) {
        const std::vector<float>& src = j % 2 == 0 ? a : b;
        std::vector<float>& dst = j % 2 == 0 ? b : a;
        for (long m = 0; m < half; ++m) {
            // Picks the twiddle from a table that may be finer than the transform. For order 3 and
            // N = 8, stage 2 gives t = 0, 0, 2, 2 and stage 3 gives 0, 1, 2, 3; with N = 65536 the
            // same angles lie 8192 times further along.
            const long t = (m >> (order - j)) * (N >> j);
            const float wc = cosine[t], ws = sign * sine[t];
            // Each butterfly reads the neighbouring complex values 2m and 2m + 1 and writes m and
            // m + half. This pattern is the same in each stage; only the twiddle index changes.
            const float ur = src[4 * m], ui = src[4 * m + 1], vr = src[4 * m + 2], vi = src[4 * m + 3];
            const float wr = vr * wc - vi * ws, wi = vi * wc + vr * ws;
            dst[2 * m] = ur + wr;
            dst[2 * m + 1] = ui + wi;
            dst[2 * (m + half)] = ur - wr;
            dst[2 * (m + half) + 1] = ui - wi;
        }
    }
    // The last stage wrote b for an even order and a for an odd one. Order 1 skips the loop
    // altogether, and its result is still in a from the first stage.
    return order % 2 == 1 ? a : b;
}

// Runs each length with a small and a large twiddle table, since a wrong table step would go
// unnoticed where the step is 1.
void check_stages_bit_for_bit(const Transforms& t) {
    // A workspace of the transform's own size, and the largest one, whose
    // table is read at a step of 2^(16 - order).
    for (const bool largest : {false, true}) {
        for (int order = 1; order <= 16; ++order) {
            const int n = 1 << order;
            // Lengths 2 and 4 use a table of 8 entries, so even the small-table pass reads at a
            // step above 1 for order 2.
            const int table_order = largest ? 16 : std::max(order, 3);
            rmtest::Random r(order + (largest ? 50 : 0));
            std::vector<float> re(n), im(n), in(3 * n);
            for (int j = 0; j < n; ++j) {
                // Every seventh real part is up to 1e30, next to values below 1. Additions of such
                // unequal terms round heavily, so a changed order of operations is likely to show
                // in the bits.
                re[j] = static_cast<float>(r.uniform(-1, 1) * (j % 7 == 0 ? 1e30 : 1));
                im[j] = static_cast<float>(r.uniform(-1, 1));
                // The same signal at stride 3, for the strided call below; the third float of each
                // group stays 0.
                in[3 * j] = re[j];
                in[3 * j + 1] = im[j];
            }
            // Releasing first keeps a workspace left by an earlier length or test from being used
            // in place of the size requested next.
            ASSERT_EQ(fft_initmem(-1), MESSAGE_SUCCESS);
            ASSERT_EQ(fft_initmem(table_order), MESSAGE_SUCCESS);
            for (unsigned flags : {0u, 1u, 2u, 3u}) {
                SCOPED_TRACE("n " + std::to_string(n) + " flags " + std::to_string(flags) + " table " +
                             std::to_string(table_order));
                // The result is interleaved, real part at 2j and imaginary part at 2j + 1, while
                // the transforms under test write the two parts to separate arrays.
                const auto want = pease_stages(re, im, order, flags, table_order);
                std::vector<float> ore(n), oim(n), sre(2 * n), sim(2 * n);
                ASSERT_EQ(t.complex(re.data(), im.data(), 1, ore.data(), oim.data(), 1, order, flags),
                          MESSAGE_SUCCESS);
                // Strided in and out as well.
                ASSERT_EQ(t.complex(in.data(), in.data() + 1, 3, sre.data(), sim.data(), 2, order, flags),
                          MESSAGE_SUCCESS);
                // memcmp tells -0 from +0, which == would treat as equal. Mismatches are counted,
                // not reported singly, because the longest length alone makes 262144 comparisons.
                int differ = 0;
                for (int j = 0; j < n; ++j) {
                    differ += std::memcmp(&ore[j], &want[2 * j], sizeof(float)) != 0;
                    differ += std::memcmp(&oim[j], &want[2 * j + 1], sizeof(float)) != 0;
                    differ += std::memcmp(&sre[2 * j], &want[2 * j], sizeof(float)) != 0;
                    differ += std::memcmp(&sim[2 * j], &want[2 * j + 1], sizeof(float)) != 0;
                }
                EXPECT_EQ(differ, 0);
            }
        }
    }
    // Leaves no workspace behind, so later tests do not inherit the largest table.
    EXPECT_EQ(fft_initmem(-1), MESSAGE_SUCCESS);
}

TEST(FftComplex, BitForBitTheStagesOneByOne) {
    check_stages_bit_for_bit({});
}

using FftComplexKernels = KernelTest;

TEST_P(FftComplexKernels, MatchesFftwForEveryLengthAndFlag) {
    check_matches_fftw(transforms());
}

TEST_P(FftComplexKernels, BitForBitTheStagesOneByOne) {
    check_stages_bit_for_bit(transforms());
}

// Makes one instance of the suite's tests per kernel in kFftKernels, with a name ending in /Sse or
// /Avx; those the processor lacks are reported as skipped.
INSTANTIATE_TEST_SUITE_P(Each, FftComplexKernels, testing::ValuesIn(detail::kFftKernels), kernel_name);

TEST(FftComplex, StridesAndInPlace) {
    const int order = 5, n = 32;
    const auto x = random_signal(n, 7);
    // The filler 99 marks floats that belong to no sample, so that a stray write into a gap can be
    // seen.
    std::vector<float> in(3 * n, 99.0f), out(2 * n, 99.0f);
    std::vector<cd> xf(n);
    for (int j = 0; j < n; ++j) {
        in[3 * j] = static_cast<float>(x[j].real());
        in[3 * j + 1] = static_cast<float>(x[j].imag());
        xf[j] = cd(in[3 * j], in[3 * j + 1]);
    }
    // Taken before any transform runs, so it still holds for the in-place call, which overwrites
    // the input.
    const auto want = reference_dft(xf, FFT_FORWARD);
    // Real and imaginary parts interleaved at stride 3 in, stride 2 out.
    ASSERT_EQ(fft_complex(in.data(), in.data() + 1, 3, out.data(), out.data() + 1, 2, order, FFT_FORWARD),
              MESSAGE_SUCCESS);
    std::vector<cd> got(n);
    for (int j = 0; j < n; ++j) got[j] = cd(out[2 * j], out[2 * j + 1]);
    EXPECT_LT(relative_error(got, want), single_precision_bound(order));
    for (int j = 0; j < n; ++j) EXPECT_EQ(in[3 * j + 2], 99.0f); // the gaps stay untouched

    // Reuses the input of the call above, so this comparison also fails if the out-of-place
    // transform altered its input.
    ASSERT_EQ(fft_complex(in.data(), in.data() + 1, 3, in.data(), in.data() + 1, 3, order, FFT_FORWARD),
              MESSAGE_SUCCESS);
    for (int j = 0; j < n; ++j) got[j] = cd(in[3 * j], in[3 * j + 1]);
    EXPECT_LT(relative_error(got, want), single_precision_bound(order));
}

// With n = 1 the transform is the sample itself, and both the kernel sign and the scale 1/n = 1
// drop out; the comparison can therefore be exact.
TEST(FftComplex, OnePointIsCopiedWhateverTheFlags) {
    for (unsigned flags : {0u, 1u, 2u, 3u}) {
        const float re = 2.5f, im = -1.5f;
        float ore = 0, oim = 0;
        ASSERT_EQ(fft_complex(&re, &im, 1, &ore, &oim, 1, 0, flags), MESSAGE_SUCCESS);
        EXPECT_EQ(ore, 2.5f);
        EXPECT_EQ(oim, -1.5f);
    }
}

TEST(FftComplex, SizesAndWorkspace) {
    std::vector<float> re(8, 1.0f), im(8, 0.0f);
    // A smaller request after a larger one also succeeds, and the transform of 8 points that
    // follows has to work after it.
    EXPECT_EQ(fft_initmem(10), MESSAGE_SUCCESS);
    EXPECT_EQ(fft_initmem(3), MESSAGE_SUCCESS);
    EXPECT_EQ(fft_complex(re.data(), im.data(), 1, re.data(), im.data(), 1, 3, 1), MESSAGE_SUCCESS);
    // Bin 0 is the plain sum of the inputs, here eight ones, as flag 1 asks for no scaling.
    EXPECT_FLOAT_EQ(re[0], 8.0f);
    EXPECT_EQ(fft_initmem(-1), MESSAGE_SUCCESS);
    EXPECT_EQ(fft_initmem(-1), MESSAGE_SUCCESS); // nothing left to release
    // The largest order is 16. Above it the result is kFftBadSize, from the workspace call and the
    // transform alike, whereas a negative order or a null pointer gives kEinval.
    EXPECT_EQ(fft_initmem(17), rmtest::kFftBadSize);
    EXPECT_EQ(fft_complex(re.data(), im.data(), 1, re.data(), im.data(), 1, 17, 1), rmtest::kFftBadSize);
    EXPECT_EQ(rmtest::bare(fft_complex(re.data(), im.data(), 1, re.data(), im.data(), 1, -1, 1)),
              rmtest::kEinval);
    EXPECT_EQ(rmtest::bare(fft_complex(nullptr, im.data(), 1, re.data(), im.data(), 1, 3, 1)),
              rmtest::kEinval);
    // The workspace comes back for the next transform.
    EXPECT_EQ(fft_complex(re.data(), im.data(), 1, re.data(), im.data(), 1, 2, 0), MESSAGE_SUCCESS);
}

TEST(FftComplex, BitReversal) {
    struct Case {
        int value;
        unsigned bits;
        int want;
    };
    // 6 is 110 in three bits and reverses to 011, which is 3. The bit count acts modulo 32: 32
    // behaves as 0 and gives 0, and 33 behaves as 1 and keeps the lowest bit.
    for (const Case& c : {Case{1, 3, 4}, Case{6, 3, 3}, Case{0b10110, 5, 0b01101}, Case{5, 0, 0},
                          Case{1, 32, 0}, Case{1, 33, 1}, Case{0x12345, 20, 0xA2C48}}) {
        EXPECT_EQ(ibitrev(c.value, c.bits), c.want) << c.value << " " << c.bits;
    }
}

TEST(DftOrFft, OtherLengthsGoThroughTheDirectSum) {
    // None of these is a power of two. This entry takes the length itself, not its order.
    for (int n : {3, 12, 100}) {
        const auto x = random_signal(n, n);
        std::vector<float> re(n), im(n), ore(n), oim(n);
        std::vector<cd> xf(n);
        for (int j = 0; j < n; ++j) {
            re[j] = static_cast<float>(x[j].real());
            im[j] = static_cast<float>(x[j].imag());
            xf[j] = cd(re[j], im[j]);
        }
        const auto want = reference_dft(xf, FFT_FORWARD | FFT_SCALE);
        // Flags 3 is FFT_FORWARD | FFT_SCALE, the pair the reference was computed with.
        ASSERT_EQ(dft_or_fft_complex(re.data(), im.data(), 1, ore.data(), oim.data(), 1, n, 3),
                  MESSAGE_SUCCESS);
        std::vector<cd> got(n);
        for (int j = 0; j < n; ++j) got[j] = cd(ore[j], oim[j]);
        EXPECT_LT(relative_error(got, want), 1e-6) << n;
        // In place as well: the direct sum works on a copy.
        ASSERT_EQ(dft_or_fft_complex(re.data(), im.data(), 1, re.data(), im.data(), 1, n, 3),
                  MESSAGE_SUCCESS);
        for (int j = 0; j < n; ++j) got[j] = cd(re[j], im[j]);
        EXPECT_LT(relative_error(got, want), 1e-6) << n << " in place";
    }
    std::vector<float> re(16, 1.0f), im(16, 0.0f);
    // 131072 is 2^17, a power of two beyond the longest transform, and is refused instead of going
    // to the direct sum. The arrays hold 16 floats, so the refusal has to come before any sample
    // is read.
    EXPECT_EQ(dft_or_fft_complex(re.data(), im.data(), 1, re.data(), im.data(), 1, 131072, 1),
              rmtest::kFftBadSize);
    // 16 is a power of two within range; its bin 0 is the unscaled sum of sixteen ones.
    EXPECT_EQ(dft_or_fft_complex(re.data(), im.data(), 1, re.data(), im.data(), 1, 16, 1), MESSAGE_SUCCESS);
    EXPECT_FLOAT_EQ(re[0], 16.0f);
}

TEST(FftReal, ImpulseAndItsInverse) {
    const float x[4] = {1, 0, 0, 0};
    float re[3], im[3], back[4];
    // Four samples give three bins, 0 to n/2. A unit impulse at index 0 has the value 1 in each of
    // them.
    ASSERT_EQ(fft_real_input(x, 1, re, im, 1, 2, 1), MESSAGE_SUCCESS);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(re[k], 1.0f);
        EXPECT_NEAR(im[k], 0.0f, 1e-7);
    }
    // Flags 2 is the scaled backward kernel, the inverse of the unscaled forward transform above.
    ASSERT_EQ(fft_real_output(re, im, 1, back, 1, 2, 2), MESSAGE_SUCCESS);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(back[j], x[j], 1e-7) << j;
    // The scale of the real forms is 2/n, not 1/n, so the ones become 2/4 = 0.5.
    ASSERT_EQ(fft_real_input(x, 1, re, im, 1, 2, 3), MESSAGE_SUCCESS);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(re[k], 0.5f);
    // One sample: copied, the workspace untouched.
    float one_re = 0, one_im = 5;
    const float sample = 3.0f;
    // The scale flag has no effect at this length: 2/n would double the sample, but 3 is expected
    // back. The imaginary part starts at 5 to show that it is set to zero.
    ASSERT_EQ(fft_real_input(&sample, 1, &one_re, &one_im, 1, 0, 3), MESSAGE_SUCCESS);
    EXPECT_EQ(one_re, 3.0f);
    EXPECT_EQ(one_im, 0.0f);
}

// Checks the real forms in both directions against one FFTW spectrum: forward, conjugate and
// scaled, then back to the samples with and without scaling.
void check_real_matches_fftw(const Transforms& t) {
    for (int order = 1; order <= 16; ++order) {
        SCOPED_TRACE(order);
        const int n = 1 << order;
        const int bins = n / 2 + 1;
        rmtest::Random r(100 + order);
        std::vector<float> x(2 * n);
        std::vector<double> xd(n);
        for (int j = 0; j < n; ++j) {
            x[2 * j] = static_cast<float>(r.uniform(-1, 1)); // every second float: stride 2
            // The filler in the odd places is a million times larger than the samples, so a read
            // at the wrong stride would swamp the error bound.
            x[2 * j + 1] = 1e6f;
            xd[j] = x[2 * j];
        }
        std::vector<cd> reference(bins);
        // The input xd is needed again below as the expected output of the way back; an
        // out-of-place r2c plan made with FFTW_ESTIMATE leaves it as it was.
        fftw_plan p = fftw_plan_dft_r2c_1d(n, xd.data(), reinterpret_cast<fftw_complex*>(reference.data()),
                                           FFTW_ESTIMATE);
        fftw_execute(p);
        fftw_destroy_plan(p);

        std::vector<float> re(bins), im(bins);
        ASSERT_EQ(t.real_input(x.data(), 2, re.data(), im.data(), 1, order, FFT_FORWARD), MESSAGE_SUCCESS);
        std::vector<cd> got(bins);
        for (int k = 0; k < bins; ++k) got[k] = cd(re[k], im[k]);
        EXPECT_LT(relative_error(got, reference), single_precision_bound(order));
        // The conjugate kernel gives the conjugate spectrum, scaled by 2/n.
        ASSERT_EQ(t.real_input(x.data(), 2, re.data(), im.data(), 1, order, FFT_SCALE), MESSAGE_SUCCESS);
        std::vector<cd> conj(bins);
        for (int k = 0; k < bins; ++k) {
            got[k] = cd(re[k], im[k]);
            // For real input, changing the sign of the kernel conjugates each bin, so a second
            // FFTW plan is not needed.
            conj[k] = std::conj(reference[k]) * (2.0 / n);
        }
        EXPECT_LT(relative_error(got, conj), single_precision_bound(order));

        // Back again: FFTW's c2r (kernel +, unscaled) is 2 n/2 times ours with
        // flags 2, which inverts the forward transform.
        std::vector<float> fre(bins), fim(bins), y(n);
        // The way back starts from FFTW's spectrum, not from the one computed above, so an error
        // in real_input cannot cancel one in real_output.
        for (int k = 0; k < bins; ++k) {
            fre[k] = static_cast<float>(reference[k].real());
            fim[k] = static_cast<float>(reference[k].imag());
        }
        ASSERT_EQ(t.real_output(fre.data(), fim.data(), 1, y.data(), 1, order, FFT_SCALE), MESSAGE_SUCCESS);
        std::vector<cd> gy(n), want(n);
        for (int j = 0; j < n; ++j) {
            // The real samples go into complex vectors with zero imaginary parts only so that
            // relative_error can be used.
            gy[j] = y[j];
            want[j] = xd[j];
        }
        EXPECT_LT(relative_error(gy, want), single_precision_bound(order));
        // Without scaling the samples come back n/2 times too large: for n = 8, four times the
        // input.
        ASSERT_EQ(t.real_output(fre.data(), fim.data(), 1, y.data(), 1, order, 0), MESSAGE_SUCCESS);
        for (int j = 0; j < n; ++j) gy[j] = y[j], want[j] = xd[j] * (n / 2.0);
        EXPECT_LT(relative_error(gy, want), single_precision_bound(order));
    }
}

TEST(FftReal, MatchesFftwR2cAndC2rForEveryLength) {
    check_real_matches_fftw({});
}

using FftRealKernels = KernelTest;

TEST_P(FftRealKernels, MatchesFftwR2cAndC2rForEveryLength) {
    check_real_matches_fftw(transforms());
}

INSTANTIATE_TEST_SUITE_P(Each, FftRealKernels, testing::ValuesIn(detail::kFftKernels), kernel_name);

// The sum the cross-correlation stands for.
std::vector<double> direct_xcor(const std::vector<float>& a, const std::vector<float>& b, int nx, int ny,
                                int out_nx, int out_ny, int xo, int yo) {
    // Cell (c, i) holds the sum of b(x, y) times a shifted by c - xo columns and i - yo rows, so
    // lag zero lies at c = xo, i = yo. Rows are stored one after another, out_nx cells each.
    std::vector<double> out(static_cast<std::size_t>(out_nx) * out_ny);
    for (int i = 0; i < out_ny; ++i) {
        for (int c = 0; c < out_nx; ++c) {
            double s = 0;
            for (int y = 0; y < ny; ++y) {
                for (int x = 0; x < nx; ++x) {
                    // Samples of a outside its rectangle count as zero. There is no wrap-around,
                    // so an FFT version that pads too little would differ from this sum.
                    const int ax = x + c - xo, ay = y + i - yo;
                    if (ax >= 0 && ax < nx && ay >= 0 && ay < ny)
                        s += double(a[ay * nx + ax]) * b[y * nx + x];
                }
            }
            out[i * out_nx + c] = s;
        }
    }
    return out;
}

TEST(FftXcor, SelfCorrelationPeaksInTheCentre) {
    const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<float> out(25, -1.0f);
    // Offsets of 2 in a 5 by 5 output cover the lags -2 to 2 both ways, all those at which two 3
    // by 3 arrays overlap. The centre is cell 2 * 5 + 2 = 12.
    ASSERT_EQ(fft_real_2d_xcor(a.data(), a.data(), 3, 3, out.data(), 5, 5, 2, 2), MESSAGE_SUCCESS);
    EXPECT_NEAR(out[12], 285.0f, 1e-3); // 1 + 4 + ... + 81
    const auto want = direct_xcor(a, a, 3, 3, 5, 5, 2, 2);
    for (int i = 0; i < 25; ++i) EXPECT_NEAR(out[i], want[i], 1e-3) << i;
}

void check_xcor_matches_direct_sum(const Transforms& t) {
    struct Case {
        int nx, ny, out_nx, out_ny, xo, yo;
    };
    // The second case has yo = 7 and a height of 3, so its output rows stand for the lags -7 to 0.
    // Rows 0 to 4 have no overlap and must come out as zero, which wrapped-around terms would
    // spoil. The third is the smallest possible case.
    for (const Case& c :
         {Case{5, 4, 6, 5, 3, 2}, Case{7, 3, 3, 8, 0, 7}, Case{1, 1, 1, 1, 0, 0}, Case{16, 9, 9, 9, 4, 4},
          // Rows and columns of 128 and 64 points, which the AVX stages serve.
          Case{40, 37, 33, 29, 16, 14}}) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny));
        rmtest::Random r(c.nx * 31 + c.ny);
        std::vector<float> a(c.nx * c.ny), b(c.nx * c.ny);
        for (auto& v : a) v = static_cast<float>(r.uniform(-1, 1));
        for (auto& v : b) v = static_cast<float>(r.uniform(-1, 1));
        std::vector<float> out(c.out_nx * c.out_ny);
        ASSERT_EQ(t.xcor(a.data(), b.data(), c.nx, c.ny, out.data(), c.out_nx, c.out_ny, c.xo, c.yo),
                  MESSAGE_SUCCESS);
        const auto want = direct_xcor(a, b, c.nx, c.ny, c.out_nx, c.out_ny, c.xo, c.yo);
        // The tolerance is absolute because cells without overlap are exactly zero in the direct
        // sum, where a relative error has no meaning.
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], want[i], 1e-4) << i;
    }
}

TEST(FftXcor, MatchesTheDirectSumAtEveryLag) {
    check_xcor_matches_direct_sum({});
}

using FftXcorKernels = KernelTest;

TEST_P(FftXcorKernels, MatchesTheDirectSumAtEveryLag) {
    check_xcor_matches_direct_sum(transforms());
}

INSTANTIATE_TEST_SUITE_P(Each, FftXcorKernels, testing::ValuesIn(detail::kFftKernels), kernel_name);

// SSE against AVX: the same bits from every entry at every length and flag,
// with a workspace of the transform's size and the largest one, strided and
// at unit stride, spikes of 1e30 that overflow included.
TEST(FftKernels, SseAndAvxGiveTheSameBits) {
    // The comparison needs both kernels, so one that cannot run skips the whole test.
    for (const Kernel k : detail::kFftKernels) {
        if (const char* why = detail::why_not(k)) GTEST_SKIP() << why;
    }
    const Transforms sse{Kernel::kSse}, avx{Kernel::kAvx};
    // Holds the outputs of one kernel for one length and flag value: a and b from the complex
    // transform, c from real_input, d from real_output.
    struct Run {
        std::vector<float> a, b, c, d;
    };
    // The sizes are compared first because memcmp reads x.size() floats from both vectors.
    // Comparing bits also lets two equal NaN patterns match, which == would never do.
    const auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
    };
    for (const bool largest : {false, true}) {
        for (int order = 1; order <= 16; ++order) {
            const int n = 1 << order, bins = n / 2 + 1;
            rmtest::Random r(order + (largest ? 70 : 30));
            // Real parts at 3j, imaginary parts at 3j + 1 and the filler 7 at 3j + 2; both kernels
            // read this one array.
            std::vector<float> in(3 * n, 7.0f);
            for (int j = 0; j < n; ++j) {
                in[3 * j] = static_cast<float>(r.uniform(-1, 1) * (j % 11 == 0 ? 1e30 : 1));
                in[3 * j + 1] = static_cast<float>(r.uniform(-1, 1));
            }
            ASSERT_EQ(fft_initmem(-1), MESSAGE_SUCCESS);
            ASSERT_EQ(fft_initmem(largest ? 16 : order), MESSAGE_SUCCESS);
            for (unsigned flags : {0u, 1u, 2u, 3u}) {
                SCOPED_TRACE("n " + std::to_string(n) + " flags " + std::to_string(flags) +
                             (largest ? " largest table" : ""));
                // Uses EXPECT_EQ because the ASSERT macros return without a value and so cannot
                // stand in a lambda that returns a Run.
                const auto run = [&](const Transforms& t) {
                    // The vectors start as zeros, so the gaps of the strided outputs are equal in
                    // both runs unless a kernel writes into them, and comparing whole vectors
                    // covers the gaps too.
                    Run o{std::vector<float>(2 * n), std::vector<float>(2 * n), std::vector<float>(2 * bins),
                          std::vector<float>(2 * n)};
                    // Complex at unit stride (real and imaginary parts apart) and strided.
                    EXPECT_EQ(
                        t.complex(in.data(), in.data() + 1, 3, o.a.data(), o.a.data() + n, 1, order, flags),
                        MESSAGE_SUCCESS);
                    EXPECT_EQ(
                        t.complex(in.data(), in.data() + 1, 3, o.b.data(), o.b.data() + 1, 2, order, flags),
                        MESSAGE_SUCCESS);
                    EXPECT_EQ(t.real_input(in.data(), 3, o.c.data(), o.c.data() + 1, 2, order, flags),
                              MESSAGE_SUCCESS);
                    // Takes the first n/2 + 1 complex values of the same input as a spectrum. They
                    // need not come from a real signal, since only the agreement of the kernels is
                    // tested.
                    EXPECT_EQ(t.real_output(in.data(), in.data() + 1, 3, o.d.data(), 2, order, flags),
                              MESSAGE_SUCCESS);
                    return o;
                };
                const Run s = run(sse), v = run(avx);
                EXPECT_TRUE(same(s.a, v.a)) << "complex";
                EXPECT_TRUE(same(s.b, v.b)) << "complex, strided";
                EXPECT_TRUE(same(s.c, v.c)) << "real input";
                EXPECT_TRUE(same(s.d, v.d)) << "real output";
            }
        }
    }
    EXPECT_EQ(fft_initmem(-1), MESSAGE_SUCCESS);
    // The cross-correlation over rows and columns long enough for AVX.
    rmtest::Random r(5);
    // Inputs of 40 by 37 and outputs of 33 by 29, the shape of the last case in
    // check_xcor_matches_direct_sum, so these dimensions are also checked against the direct sum.
    std::vector<float> a(40 * 37), b(40 * 37), xs(33 * 29), xv(33 * 29);
    for (auto& v : a) v = static_cast<float>(r.uniform(-1, 1));
    for (auto& v : b) v = static_cast<float>(r.uniform(-1, 1));
    ASSERT_EQ(sse.xcor(a.data(), b.data(), 40, 37, xs.data(), 33, 29, 16, 14), MESSAGE_SUCCESS);
    ASSERT_EQ(avx.xcor(a.data(), b.data(), 40, 37, xv.data(), 33, 29, 16, 14), MESSAGE_SUCCESS);
    EXPECT_TRUE(same(xs, xv)) << "cross-correlation";
}

TEST(FftXcor, RefusesWhatWouldReachOutsideItsBuffers) {
    std::vector<float> a(9, 1.0f), out(25);
    // Padded lengths are 8 here: offsets beyond them would index outside.
    EXPECT_EQ(rmtest::bare(fft_real_2d_xcor(a.data(), a.data(), 3, 3, out.data(), 5, 5, 9, 2)),
              rmtest::kEinval);
    // A negative offset is refused like one that is too large; the next two calls do the same for
    // an empty width and a null input.
    EXPECT_EQ(rmtest::bare(fft_real_2d_xcor(a.data(), a.data(), 3, 3, out.data(), 5, 5, 2, -1)),
              rmtest::kEinval);
    EXPECT_EQ(rmtest::bare(fft_real_2d_xcor(a.data(), a.data(), 0, 3, out.data(), 5, 5, 0, 0)),
              rmtest::kEinval);
    EXPECT_EQ(rmtest::bare(fft_real_2d_xcor(a.data(), nullptr, 3, 3, out.data(), 5, 5, 0, 0)),
              rmtest::kEinval);
    // A width of 65536 already fills the longest transform and leaves no room for padding, hence
    // kFftBadSize and not kEinval. The input holds 9 floats, so this must be decided before any of
    // it is read.
    EXPECT_EQ(fft_real_2d_xcor(a.data(), a.data(), 65536, 1, out.data(), 2, 1, 0, 0), rmtest::kFftBadSize);
}

} // namespace
