// Image and ray filters: random images with no data and special values
// against numpy/scipy (masked weighted sums, weighted class counts, the
// angle of summed unit vectors), and the worked examples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../algorithm_support.hpp"
#include "image_filters.h"
#include "zarn/test/support.hpp"

namespace {

using misc_test::numbers;
using misc_test::py_list;

// Returns just the weights in use: the buffer has the maximum length, and the call tells how much
// of it counts. The lower bound of 0 keeps the start value -1 from turning into a huge size.
std::vector<std::int32_t> window(double width, std::uint32_t max_len = 31) {
    std::vector<std::int32_t> w(max_len, -1);
    std::int32_t len = -1;
    make_triangular_window(width, max_len, &len, w.data());
    w.resize(static_cast<std::size_t>(std::max(len, 0)));
    return w;
}

TEST(TriangularWindow, WorkedExamplesAndCuts) {
    std::vector<std::int32_t> w(9, -1);
    std::int32_t len = -1;
    EXPECT_DOUBLE_EQ(make_triangular_window(3.0, 9, &len, w.data()), 3.0);
    ASSERT_EQ(len, 3) << "0, 114, 284, 114, 0 loses its zero ends";
    EXPECT_EQ(std::vector<std::int32_t>(w.begin(), w.begin() + 3),
              (std::vector<std::int32_t>{114, 284, 114}));
    // 20 is first limited to 10, and as a window needs a middle weight, the even length drops to
    // 9.
    EXPECT_DOUBLE_EQ(make_triangular_window(20.0, 10, &len, w.data()), 9.0)
        << "cut to the largest odd length";
    EXPECT_EQ(len, 9);
    // A width below one returns unchanged but still produces a usable window, one weight of 512
    // that leaves data as it is.
    EXPECT_DOUBLE_EQ(make_triangular_window(-2.0, 9, &len, w.data()), -2.0);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(w[0], 512);
    // The reset makes the next check meaningful: with a maximum of 0 even the single weight must
    // not be written.
    w[0] = -1;
    make_triangular_window(5.0, 0, &len, w.data());
    EXPECT_EQ(len, 0);
    EXPECT_EQ(w[0], -1);
    make_triangular_window(0.4, 9, &len, w.data());
    EXPECT_EQ(len, 1);
    EXPECT_EQ(w[0], 512);
}

TEST(TriangularWindow, EveryWidthSumsTo512) {
    for (std::uint32_t max_len : {1u, 2u, 9u, 64u}) {
        // The widths run two past the maximum to reach the cut as well. Steps of 0.25 are exact in
        // binary, so no rounding builds up.
        for (double width = 0.0; width <= max_len + 2.0; width += 0.25) {
            SCOPED_TRACE(std::to_string(width) + " of " + std::to_string(max_len));
            const auto w = window(width, max_len);
            ASSERT_FALSE(w.empty());
            EXPECT_EQ(w.size() % 2, 1u);
            EXPECT_LE(w.size(), max_len);
            // The filters rely on this sum: two windows together weigh 512 * 512 = 262144, which
            // is the 18-bit shift of the simple filter.
            EXPECT_EQ(std::accumulate(w.begin(), w.end(), 0), 512);
            EXPECT_TRUE(std::equal(w.begin(), w.end(), w.rbegin())) << "symmetric";
            EXPECT_GT(w.front(), 0) << "no zero ends";
        }
    }
}

// Images ---------------------------------------------------------------------

struct Image {
    // Rows are stride apart in the vector, and only the first nx entries of each belong to the
    // image.
    int nx, ny, stride;
    std::vector<std::uint16_t> v; // stride * ny
};

// Draws about 25 % zeros for no data, 7 % special values from special_from to top, and ordinary
// values below special_from for the rest.
Image random_image(std::mt19937& gen, int nx, int ny, int top, int special_from) {
    // Three extra columns per row stay 0, so a filter that steps by nx where it needs the stride
    // gives other results.
    Image im{nx, ny, nx + 3, {}};
    im.v.assign(static_cast<std::size_t>(im.stride * ny), 0);
    std::uniform_int_distribution<int> value(1, special_from - 1);
    std::uniform_int_distribution<int> special(special_from, top);
    std::uniform_int_distribution<int> kind(0, 99);
    for (int y = 0; y < ny; ++y) {
        for (int x = 0; x < nx; ++x) {
            const int k = kind(gen);
            im.v[static_cast<std::size_t>(y * im.stride + x)] =
                static_cast<std::uint16_t>(k < 25   ? 0
                                           : k < 32 ? special(gen)
                                                    : value(gen));
        }
    }
    return im;
}

// The reference functions of the filters, written from their definitions.
constexpr const char* kReference = R"(
import numpy as np
from scipy.ndimage import correlate, correlate1d
def img(flat, nx, ny, stride): return np.array(flat, dtype=np.int64).reshape(ny, stride)[:, :nx]
def outputs(res, centre, special, nx, ny, step, stride):
    out = {}
    for y in range(step // 2, ny, step):
        for x in range(step // 2, nx, step):
            i = (y // step) * (stride // step) + x // step
            out[i] = int(centre[y, x]) if special[y, x] else int(res[y, x])
    return ' '.join('%d:%d' % kv for kv in sorted(out.items()))
def test(w, z, f): return (w != 0) & (w > (((z + w) * f) >> 8))
def average(flat, nx, ny, stride, step, kx, ky, thr, f, word):
    v = img(flat, nx, ny, stride)
    valid, zero = (v > 0) & (v < thr), v == 0
    rows = lambda a: correlate1d(a, kx, axis=1, mode='constant') >> (2 if word else 0)
    cols = lambda a: correlate1d(a, ky, axis=0, mode='constant')
    s, w, z = cols(rows(v * valid)), cols(rows(valid * 1)), cols(rows(zero * 1))
    ok = test(w, z, f)
    res = np.where(ok, np.maximum((s + w // 2) // np.where(ok, w, 1), 1), 0)
    if word: res = np.minimum(res, thr - 1)
    return outputs(res, v, v >= thr, nx, ny, step, stride)
def majority(flat, nx, ny, stride, step, kx, ky, thr, f):
    v = img(flat, nx, ny, stride)
    K = np.outer(ky, kx)
    valid, zero = (v > 0) & (v < thr), v == 0
    w, z = correlate(valid * 1, K, mode='constant'), correlate(zero * 1, K, mode='constant')
    C = int(v[v < thr].max())
    counts = np.array([correlate((valid & (v == c)) * 1, K, mode='constant') for c in range(1, C + 1)])
    res = np.where(test(w, z, f) & (C > 0), np.argmax(counts, axis=0) + 1, 0)
    return outputs(res, v, v >= thr, nx, ny, step, stride)
sine = np.floor(512 * np.sin(2 * np.pi * np.arange(320) / 256) + 0.5).astype(np.int64)
def velocity(flat, nx, ny, stride, step, kx, ky, f):
    v = img(flat, nx, ny, stride)
    K = np.outer(ky, kx)
    valid, zero = (v > 0) & (v < 255), v == 0
    sn = correlate(np.where(valid, sine[v], 0), K, mode='constant')
    cs = correlate(np.where(valid, sine[np.minimum(v + 64, 319)], 0), K, mode='constant')
    w, z = correlate(valid * 1, K, mode='constant'), correlate(zero * 1, K, mode='constant')
    code = np.mod(np.arctan2(sn, cs) * 256 / (2 * np.pi), 256)
    res = np.where(test(w, z, f), np.floor(code + 0.5).astype(np.int64) % 256, -1)
    res = np.where(test(w, z, f) & (sn == 0) & (cs == 0), 32, res)
    return outputs(res, np.full_like(v, -2), v == 255, nx, ny, step, stride)
def simple(flat, nx, ny, stride, kx, ky):
    v = img(flat, nx, ny, stride)
    res = (correlate(v, np.outer(ky, kx), mode='constant') + 0x20000) >> 18
    return outputs(res, v, v < 0, nx, ny, 1, stride)
)";

using Outputs = std::vector<std::pair<long long, long long>>;

// Reads "index:value" pairs separated by spaces, as the reference functions print them; an empty
// line gives an empty list.
Outputs parse_outputs(const std::string& line) {
    Outputs out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t colon = line.find(':', pos);
        std::size_t end = line.find(' ', colon);
        // No space follows the last pair, so it ends with the line, and the next position lies
        // past the end and stops the loop.
        if (end == std::string::npos) end = line.size();
        out.emplace_back(std::stoll(line.substr(pos, colon - pos)),
                         std::stoll(line.substr(colon + 1, end - colon - 1)));
        pos = end + 1;
    }
    return out;
}

// The step thins the output to one value per step by step block. The fraction counts in 256ths:
// the weight of valid data must exceed that share of the weight of valid and zero data together,
// so 128 asks for more than half.
struct FilterCase {
    int step;
    std::vector<std::int32_t> kx, ky;
    int fraction;
};

// The last case has an uneven x window, which shows a mirrored order of weights that the symmetric
// ones would hide. Its y window is a single row.
std::vector<FilterCase> filter_cases() {
    return {{1, window(5), window(3), 0},
            {1, window(3), window(7), 128},
            {2, window(5), window(5), 64},
            {3, window(9), window(3), 200},
            {1, {100, 300, 112}, {512}, 0}};
}

// The order must match the leading parameters of the Python functions average, majority and
// velocity; callers append what differs.
std::string args(const Image& im, const FilterCase& c) {
    return py_list(im.v) + ", " + std::to_string(im.nx) + ", " + std::to_string(im.ny) + ", " +
           std::to_string(im.stride) + ", " + std::to_string(c.step) + ", " + py_list(c.kx) + ", " +
           py_list(c.ky);
}

// Runs one filter on a copy of the image in its own pixel type and collects the outputs it wrote,
// with their positions. Entries still holding the marker count as not written, so positions are
// compared as well as values. For bytes the cast reduces the marker to 0xEE.
template <class T, class Run>
Outputs ours(const Image& im, Run run) {
    std::vector<T> in(im.v.begin(), im.v.end());
    std::vector<T> out(im.v.size(), static_cast<T>(0xEEEE));
    // 48 bytes for each row, plus the three that shift the start of the work area.
    std::vector<std::uint8_t> work(static_cast<std::size_t>(im.ny) * 48 + 3);
    run(in.data(), out.data(), work.data() + 3); // an unaligned work area
    Outputs got;
    // Going upwards through the output gives the pairs in the same order as the sorted Python
    // dictionary.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != static_cast<T>(0xEEEE)) got.emplace_back(static_cast<long long>(i), out[i]);
    }
    return got;
}

TEST(ImageFilters, AveragesAndMajorityAgainstScipy) {
    std::mt19937 gen(17);
    std::string script = kReference;
    std::vector<Outputs> got;
    for (const FilterCase& c : filter_cases()) {
        // The size grows with the step, so that thinned outputs still contain a number of rows and
        // columns.
        const int nx = 20 + c.step * 3;
        const int ny = 15 + c.step;
        const auto w = [](std::size_t n) { return static_cast<int>(n); };
        const Image bytes = random_image(gen, nx, ny, 255, 250);
        // The parameters are auto pointers so that the same form of lambda fits both byte and word
        // images.
        got.push_back(ours<std::uint8_t>(bytes, [&](auto* in, auto* out, void* work) {
            two_dim_byte_filter(nx, ny, c.step, w(c.kx.size()), w(c.ky.size()), c.kx.data(), c.ky.data(), 250,
                                in, out, work, bytes.stride, c.fraction);
        }));
        // Each script line is added right after its own result; the comparison below pairs them by
        // position only.
        script += "print(average(" + args(bytes, c) + ", 250, " + std::to_string(c.fraction) + ", False))\n";

        // Word images take the True branch of the reference, where row sums lose two bits before
        // the column pass and results are capped at 59999, one below the special values.
        const Image words = random_image(gen, nx, ny, 65535, 60000);
        got.push_back(ours<std::uint16_t>(words, [&](auto* in, auto* out, void* work) {
            two_dim_word_filter(nx, ny, c.step, w(c.kx.size()), w(c.ky.size()), c.kx.data(), c.ky.data(),
                                60000, in, out, work, words.stride, c.fraction);
        }));
        script += "print(average(" + args(words, c) + ", 60000, " + std::to_string(c.fraction) + ", True))\n";

        // Classes are 1 to 8. The one with the largest weight wins, and argmax returns the first
        // maximum, so a tie goes to the lower class.
        const Image classes = random_image(gen, nx, ny, 255, 9);
        got.push_back(ours<std::uint8_t>(classes, [&](auto* in, auto* out, void* work) {
            two_dim_plv1_filter(nx, ny, c.step, w(c.kx.size()), w(c.ky.size()), c.kx.data(), c.ky.data(), 9,
                                in, out, work, classes.stride, c.fraction);
        }));
        script += "print(majority(" + args(classes, c) + ", 9, " + std::to_string(c.fraction) + "))\n";
    }
    const Image plain = random_image(gen, 30, 20, 255, 255);
    // The lengths 5 and 7 are written out in the call below and have to match these two windows.
    const FilterCase simple{1, window(5), window(7), 0};
    got.push_back(ours<std::uint8_t>(plain, [&](auto* in, auto* out, void* work) {
        TwoDByteFilterSimple(30, 20, 5, 7, simple.kx.data(), simple.ky.data(), in, out, work, plain.stride);
    }));
    // This filter has no special values or weight test. The reference takes 0 and 255 as plain
    // numbers, adds half of 262144 and shifts by 18.
    script += "print(simple(" + py_list(plain.v) + ", 30, 20, " + std::to_string(plain.stride) + ", " +
              py_list(simple.kx) + ", " + py_list(simple.ky) + "))\n";

    const auto lines = zarn::test::python_lines(script);
    ASSERT_EQ(lines.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Three results were stored per case, so the index splits into filter and case; the simple
        // filter comes last, as filter 0 of case 5.
        SCOPED_TRACE("filter " + std::to_string(i % 3) + " of case " + std::to_string(i / 3));
        const Outputs want = parse_outputs(lines[i]);
        // The number of outputs is checked first, so the loop below cannot run past the shorter
        // list.
        ASSERT_EQ(got[i].size(), want.size()) << "outputs written";
        for (std::size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(got[i][k], want[k]) << "output " << k;
        }
    }
}

TEST(ImageFilters, VelocityPhasesWithinOneCode) {
    std::mt19937 gen(23);
    std::string script = kReference;
    std::vector<Outputs> got;
    for (const FilterCase& c : filter_cases()) {
        const int nx = 21;
        const int ny = 16;
        // Velocities clustered around a random phase, so that the mean is
        // meaningful and some windows fold across code 0.
        Image im = random_image(gen, nx, ny, 255, 255);
        const int centre = std::uniform_int_distribution<int>(0, 255)(gen);
        // 30 codes are about 42 degrees of the full circle, narrow enough for the vectors not to
        // cancel.
        std::uniform_int_distribution<int> spread(-30, 30);
        for (auto& v : im.v) {
            // No data and special pixels stay as drawn. The others wrap into 1 to 254: a sum of
            // 260 gives 7, and a sum of -30 gives 225; adding 254 is needed because the remainder
            // of a negative number is negative in C++.
            if (v != 0 && v != 255)
                v = static_cast<std::uint16_t>(((centre + spread(gen)) % 254 + 254) % 254 + 1);
        }
        got.push_back(ours<std::uint8_t>(im, [&](auto* in, auto* out, void* work) {
            two_dim_vel_filter(nx, ny, c.step, static_cast<int>(c.kx.size()), static_cast<int>(c.ky.size()),
                               c.kx.data(), c.ky.data(), in, out, work, im.stride, c.fraction);
        }));
        script += "print(velocity(" + args(im, c) + ", " + std::to_string(c.fraction) + "))\n";
    }
    const auto lines = zarn::test::python_lines(script);
    ASSERT_EQ(lines.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Outputs want = parse_outputs(lines[i]);
        ASSERT_EQ(got[i].size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            // The position must match exactly; the tolerance applies to the code alone.
            ASSERT_EQ(got[i][k].first, want[k].first);
            const long long a = got[i][k].second;
            const long long b = want[k].second; // -1 no output, -2 special, else the rounded code
            // The reference marks the two cases that need no tolerance with negative numbers: too
            // little data must give 0, and a special centre must give 255.
            if (b < 0) {
                EXPECT_EQ(a, b == -1 ? 0 : 255) << "output " << k;
                continue;
            }
            // One code either way, then 0 stored as 1 and 255 as 254.
            bool near = false;
            // The codes form a circle, so neighbours are taken modulo 256 before the reserved
            // codes are replaced. For 255 the candidates 254, 255 and 0 become 254, 254 and 1, so
            // either 254 or 1 passes.
            for (long long d = -1; d <= 1; ++d) {
                long long c = ((b + d) % 256 + 256) % 256;
                c = c == 0 ? 1 : c == 255 ? 254 : c;
                near = near || c == a;
            }
            EXPECT_TRUE(near) << "output " << k << ": " << a << " vs " << b;
        }
    }
}

TEST(ImageFilters, WorkedExamples) {
    const auto k = window(3.0);
    std::vector<std::uint8_t> work(5 * 48);
    // One 100 among zeros: 80656 of 262144 is valid.
    std::vector<std::uint8_t> in(25, 0);
    in[12] = 100;
    std::vector<std::uint8_t> out(25, 0xEE);
    // Only the middle weight meets data, 284 * 284 = 80656. Half of 262144 is 131072, so a
    // fraction of 128 rejects the pixel.
    two_dim_byte_filter(5, 5, 1, 3, 3, k.data(), k.data(), 250, in.data(), out.data(), work.data(), 5, 128);
    EXPECT_EQ(out[12], 0);
    // With a fraction of 0 the same weight is enough, and the sum is divided by the valid weight
    // alone, so the zeros around do not pull 100 down.
    two_dim_byte_filter(5, 5, 1, 3, 3, k.data(), k.data(), 250, in.data(), out.data(), work.data(), 5, 0);
    EXPECT_EQ(out[12], 100);
    // A special centre passes among valid neighbours.
    std::vector<std::uint8_t> full(25, 40);
    // 252 lies above the threshold of 250, so it is copied at its own place and left out of the
    // averages next to it.
    full[12] = 252;
    two_dim_byte_filter(5, 5, 1, 3, 3, k.data(), k.data(), 250, full.data(), out.data(), work.data(), 5, 0);
    EXPECT_EQ(out[12], 252);
    EXPECT_EQ(out[11], 40) << "the special value counts nowhere";
    // Nothing for an empty image or a step of 0.
    std::fill(out.begin(), out.end(), 0xEE);
    // Both calls share the refilled buffer, and neither may change a single marker.
    two_dim_byte_filter(0, 5, 1, 3, 3, k.data(), k.data(), 250, full.data(), out.data(), work.data(), 5, 0);
    two_dim_vel_filter(5, 5, 0, 3, 3, k.data(), k.data(), full.data(), out.data(), work.data(), 5, 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 0xEE; }));
}

TEST(RayFilters, VelocityPhases) {
    // The middle weight is 0, so the result at the centre comes from the two neighbours alone.
    const std::int32_t k[] = {256, 0, 256}; // the two neighbours, equal weights
    struct Case {
        std::uint8_t a, b, want;
    };
    // 250 and 6 average across the fold to code 0, which is stored as 1 because 0 means no data.
    // 64 and 192 are opposite and cancel, which gives the fixed code 32. In the last case the 0
    // does not take part, so 40 remains.
    for (const Case c : {Case{250, 6, 1}, Case{64, 192, 32}, Case{10, 20, 15}, Case{250, 250, 250},
                         Case{254, 2, 1}, Case{0, 40, 40}}) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        const std::uint8_t ray[] = {c.a, 0, c.b};
        std::uint8_t out[3] = {};
        one_dim_vel_filter(3, 3, k, ray, out, 0);
        EXPECT_EQ(out[1], c.want);
        // The same through the 2-D filter with a y window of one row.
        std::vector<std::uint8_t> work(48);
        // One row with the full weight of 512 scales both vector sums alike, so the angle must be
        // the same as in the ray filter.
        const std::int32_t one[] = {512};
        std::uint8_t out2[3] = {};
        two_dim_vel_filter(3, 1, 1, 3, 1, k, one, ray, out2, work.data(), 3, 0);
        EXPECT_EQ(out2[1], c.want);
    }
    // The centre has weight 0 in this window and its 255 still passes, so the special value is
    // decided by the pixel and not by the sums.
    const std::uint8_t special[] = {40, 255, 40};
    std::uint8_t out[3] = {};
    one_dim_vel_filter(3, 3, k, special, out, 0);
    EXPECT_EQ(out[1], 255);
    const std::uint8_t empty[] = {0, 0, 40};
    one_dim_vel_filter(3, 3, k, empty, out, 128);
    EXPECT_EQ(out[1], 0) << "256 of 512 is not more than half";
}

TEST(RayFilters, FirFilters) {
    const std::int32_t k[] = {128, 256, 128};
    // Three outputs, two bytes apart, need up to six bytes.
    std::uint8_t out8[6];
    std::fill(std::begin(out8), std::end(out8), 0xEE);
    const std::uint8_t bytes[] = {0, 100, 0};
    // The three results land at 0, 2 and 4. The single 100 reaches a weight of 256 at best, half
    // of 512, and that is not accepted.
    byte_fir_filter(3, k, 3, bytes, out8, 2);
    EXPECT_EQ(out8[0], 0) << "weight 128 of data";
    EXPECT_EQ(out8[2], 0) << "weight 256 is not enough";
    EXPECT_EQ(out8[1], 0xEE) << "every out_step bytes";
    const std::uint8_t pair[] = {100, 201, 0};
    byte_fir_filter(3, k, 3, pair, out8, 1);
    // The weights present add up to 384, so that is the divisor, and 192 is half of it for
    // rounding; the result is 167.
    EXPECT_EQ(out8[1], (128 * 100 + 256 * 201 + 192) / 384);
    const std::uint16_t words[] = {65534, 65534, 1};
    std::uint16_t out16[3];
    uint16_fir_filter(3, k, 3, words, out16);
    // A 1 is ordinary data here, so all three weights count and the divisor is 512: 25165440 / 512
    // gives 49151.
    EXPECT_EQ(out16[1], (128LL * 65534 + 256LL * 65534 + 128 + 256) / 512);
    // In signed data -32768 stands for no data, and 0 would be an ordinary value.
    const std::int16_t signed_words[] = {-5, -6, -6, -32768};
    std::int16_t outs[4];
    word_fir_filter(3, k, 4, signed_words, outs);
    EXPECT_EQ(outs[1], -5) << "-5.75 truncated toward zero";
    EXPECT_EQ(outs[3], -32768) << "no data around the end";
    // No sample lies before the start of the ray, so the weights are 256 and 128. The quotient
    // -5.33 is cut to -5 like the one above.
    EXPECT_EQ(outs[0], (256 * -5 + 128 * -6) / 384);
}

TEST(RayFilters, WeakRunsAndPlatformMotion) {
    struct Case {
        std::vector<std::uint8_t> in, want;
    };
    // With the limit of 2 passed below, one or two weak codes (127 or 128) beside data turn to 0,
    // while a run of three stays. The last case shows the borders of the rule: 129 is not weak,
    // and a 128 that follows a 0 is kept.
    const Case cases[] = {
        {{5, 128, 128, 40, 0}, {5, 0, 0, 40, 0}},
        {{5, 128, 128, 128, 40}, {5, 128, 128, 128, 40}},
        {{5, 40, 128}, {5, 40, 0}},
        {{127, 6, 129, 0, 128, 7}, {0, 6, 129, 0, 128, 7}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.in.size());
        // The input uses every second byte and the output every third. The bytes between hold 9
        // and 0xEE, so a mixed-up stride shows in the results.
        std::vector<std::uint8_t> strided(c.in.size() * 2, 9);
        for (std::size_t i = 0; i < c.in.size(); ++i) strided[i * 2] = c.in[i];
        std::vector<std::uint8_t> out(c.in.size() * 3, 0xEE);
        vct_filter(2, n, strided.data(), 2, out.data(), 3);
        for (std::size_t i = 0; i < c.in.size(); ++i) EXPECT_EQ(out[i * 3], c.want[i]) << i;
        EXPECT_EQ(out[1], 0xEE);
    }
    std::uint8_t bins[] = {255, 0, 10, 254};
    // The sum wraps in eight bits and a result of 0 is stored as 1, since 0 means no data: 255 + 1
    // gives 1. A 0 in the input stays 0.
    PlatformMotionCorrection1(bins, 1, 4);
    EXPECT_EQ(std::vector<int>(bins, bins + 4), (std::vector<int>{1, 0, 11, 255}));
    // Works on the result of the first call: 1 - 11 wraps to 246, and 11 - 11 would be 0 and
    // becomes 1.
    PlatformMotionCorrection1(bins, -11, 4);
    EXPECT_EQ(std::vector<int>(bins, bins + 4), (std::vector<int>{246, 0, 1, 244}));
    std::uint16_t words[] = {65535, 0, 3};
    // The same rule in 16 bits: 65535 + 1 wraps to 0 and is stored as 1.
    PlatformMotionCorrection2(words, 1, 3);
    EXPECT_EQ(std::vector<int>(words, words + 3), (std::vector<int>{1, 0, 4}));
    PlatformMotionCorrection2(words, 70000, 3); // wraps in 16 bits: +4464
    // The bin held 4 after the call before, and 4 + 4464 gives 4468.
    EXPECT_EQ(words[2], 4468);
}

} // namespace
