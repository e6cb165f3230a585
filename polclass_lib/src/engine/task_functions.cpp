// The task functions of the classifier: memberships, rule strengths, class
// assignments, the preference index, textures and offsets along a ray, and
// the copy of the first input; and the two functions of raw stored codes.
//
// Observations are single precision, parameters double precision. A value
// named as single precision below is a float variable: the expression is
// evaluated as C evaluates it and rounded once on assignment.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine/task_functions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zarn::polclass::detail {

namespace {

double trapezoid(double x, double a, double b, double c, double d) {
    // The ramps use strict limits, so a vertical edge (a equal to b, or c equal to d) leaves no x
    // for its ramp and no division by zero. With corners 0, 10, 20 and 40, both x = 5 and x = 30
    // give 0.5. A NaN fails all three tests and gives 0.
    if (b <= x && x <= c) return 1.0;
    if (a < x && x < b) return (x - a) / (b - a);
    if (c < x && x < d) return (d - x) / (d - c);
    return 0.0;
}

// 1 / (1 + r^s) with the square ratio r; the centre gives r = 0 whatever
// the width, so that a zero width has the limit 1 there and not 0/0.
double beta(float d2, float w2, double s) {
    const float r = d2 == 0.0f ? 0.0f : d2 / w2;
    return 1.0 / (1.0 + std::pow(static_cast<double>(r), s));
}

double clamp_low_high(double v, double lo, double hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi; // the upper limit is applied last and wins
    return v;
}

float mbf_trapezoid(const float* v, const std::uint16_t* in, const std::uint16_t*, const std::int32_t*,
                    const double* D) {
    return static_cast<float>(trapezoid(v[in[0]], D[0], D[1], D[2], D[3]));
}

// The second input moves the corners of the trapezoid. It is first held within D[4] to D[5], so
// the quadratic is not evaluated outside that range. Corner s then becomes D[s] plus the
// polynomial with coefficients D[6 + 4s] to D[8 + 4s]; D[9], D[13] and D[17] are not read. With
// D[0] = 10, coefficients 1, 0.5 and 0, and z = 4, the first corner is 10 + 1 + 2 = 13.
float mbf_trapezoid_2d(const float* v, const std::uint16_t* in, const std::uint16_t*, const std::int32_t*,
                       const double* D) {
    float z = v[in[1]];
    if (z < D[4]) z = static_cast<float>(D[4]);
    if (z > D[5]) z = static_cast<float>(D[5]);
    const float z2 = z * z;
    double p[4];
    for (int s = 0; s < 4; ++s) p[s] = D[s] + D[6 + 4 * s] + D[7 + 4 * s] * z + D[8 + 4 * s] * z2;
    return static_cast<float>(trapezoid(v[in[0]], p[0], p[1], p[2], p[3]));
}

float mbf_beta(const float* v, const std::uint16_t* in, const std::uint16_t*, const std::int32_t*,
               const double* D) {
    const float d = v[in[0]] - D[0];
    const float w = static_cast<float>(D[1]);
    return static_cast<float>(beta(d * d, w * w, D[2]));
}

// Centre, width and exponent each follow a fourth-degree polynomial in h, the distance of the
// second input from D[3], limited to D[4] on either side. Each has a base value in D[0] to D[2],
// four coefficients and then its own lower and upper limit: the centre uses D[5] to D[10], the
// width D[11] to D[16], the exponent D[17] to D[22].
float mbf_beta_2d(const float* v, const std::uint16_t* in, const std::uint16_t*, const std::int32_t*,
                  const double* D) {
    const double x = v[in[0]];
    float h = v[in[1]] - D[3];
    if (h < -D[4]) h = static_cast<float>(-D[4]);
    if (h > D[4]) h = static_cast<float>(D[4]);
    const float h2 = h * h;
    const float h3 = h2 * h;
    const float h4 = h2 * h2;
    const double m = clamp_low_high(D[0] + D[5] * h + D[6] * h2 + D[7] * h3 + D[8] * h4, D[9], D[10]);
    const double w = clamp_low_high(D[1] + D[11] * h + D[12] * h2 + D[13] * h3 + D[14] * h4, D[15], D[16]);
    const double b = clamp_low_high(D[2] + D[17] * h + D[18] * h2 + D[19] * h3 + D[20] * h4, D[21], D[22]);
    // At the centre the ratio is 0 whatever the width (no 0/0 at zero width).
    const float q = x == m ? 0.0f : static_cast<float>((x - m) / w);
    const float q2 = q * q;
    return static_cast<float>(1.0 / (1.0 + std::pow(static_cast<double>(q2), b)));
}

float beta_single(float x, float m, float w, float s) {
    const float d = x - m;
    const float d2 = d * d;
    const float r = d2 == 0.0f ? 0.0f : d2 / (w * w);
    // The power rounded once from double: powf's own error would grow with s.
    const float p = static_cast<float>(std::pow(static_cast<double>(r), static_cast<double>(s)));
    return 1.0f / (1.0f + p);
}

// The sign of y selects the curve: p[0] to p[2] when y is not negative, p[3] to p[5] when it is.
// The mode says how y and z change the first curve: with p[1] = 2 and y = 0.5 the width is 2.5 in
// modes 0 and 5 and 1.5 in modes 2 and 3, while mode 1 moves the centre and uses z as the smallest
// width. For negative y, modes above 1 skip the curve and take full membership.
float mbf_beta_ml(const float* v, const std::uint16_t* in, const std::uint16_t* st, const std::int32_t* I,
                  const double* D) {
    const float x = v[in[0]];
    const float y = v[in[1]];
    const float z = v[in[2]];
    const unsigned mode = static_cast<unsigned>(I[0]) & 0xFFu;
    float p[6];
    for (int k = 0; k < 6; ++k) p[k] = static_cast<float>(D[k]);
    float mu;
    float sign;
    // Written as a negation so that a NaN in y takes the first branch; rs_hybrid tests its second
    // input in the same way.
    if (!(y < 0.0f)) {
        float m = p[0];
        float w = p[1];
        if (mode == 0 || mode == 5) {
            w = p[1] + y;
        } else if (mode == 1) {
            m = p[0] + y;
            w = z > p[1] ? z : p[1];
        } else if (mode == 2 || mode == 3) {
            w = p[1] - y;
        }
        mu = beta_single(x, m, w, p[2]);
        sign = 1.0f;
    } else {
        mu = mode <= 1 ? beta_single(x, p[3], z > p[4] ? z : p[4], p[5]) : 1.0f;
        sign = -1.0f;
    }
    // The sign tells the reader on which side of zero y was; rs_hybrid selects its weights by such
    // a sign. An st[1] of 54 asks for the plain membership.
    return st[1] == 54 ? mu : sign * mu;
}

// The second trapezoid, over D[4] to D[7], is written out so that the product is formed before the
// division. An I[0] of 0 returns the complement: a first membership of 0.8 with y halfway up its
// ramp gives 0.4, or 0.6 as complement, and a y outside the trapezoid gives a complement of 1.
float mbf_trapezoid_product(const float* v, const std::uint16_t* in, const std::uint16_t*,
                            const std::int32_t* I, const double* D) {
    const double mx = trapezoid(v[in[0]], D[0], D[1], D[2], D[3]);
    const double y = v[in[1]];
    double mu = 0.0;
    if (D[5] <= y && y <= D[6])
        mu = mx;
    else if (D[4] < y && y < D[5])
        mu = mx * (y - D[4]) / (D[5] - D[4]);
    else if (D[6] < y && y < D[7])
        mu = mx * (D[7] - y) / (D[7] - D[6]);
    return static_cast<float>(I[0] != 0 ? mu : 1.0 - mu);
}

float rs_mean(const float* v, const std::uint16_t* in, const std::uint16_t* st, const std::int32_t*,
              const double*) {
    const unsigned n = st[4];
    if (n == 0) return 0.0f;
    float s = 0.0f;
    for (unsigned i = 0; i < n; ++i) s += v[in[i]];
    return s / static_cast<float>(n);
}

// The first two inputs are factors and the others form a weighted sum, so n must be at least 2. A
// negative second input selects the second weight set, which starts at D[n], and its magnitude
// then joins the sum instead of the product. D[0], D[1] and D[n] are not read. With n = 5, weights
// 0.5, 0.25 and 0.25 in the first set and all inputs at 1, the strength is 1.
float rs_hybrid(const float* v, const std::uint16_t* in, const std::uint16_t* st, const std::int32_t*,
                const double* D) {
    const unsigned n = st[4];
    const float f0 = v[in[0]];
    const float f1 = v[in[1]];
    float s;
    float f;
    if (!(f1 < 0.0f)) {
        f = f0 * f1;
        s = 0.0f;
        for (unsigned i = 2; i < n; ++i) s = static_cast<float>(s + D[i] * v[in[i]]);
    } else {
        f = f0;
        s = static_cast<float>(-f1 * D[n + 1]);
        for (unsigned i = 2; i < n; ++i) s = static_cast<float>(s + D[n + i] * v[in[i]]);
    }
    return s * f;
}

float rs_weighted_mean(const float* v, const std::uint16_t* in, const std::uint16_t* st, const std::int32_t*,
                       const double* D) {
    const unsigned n = st[4];
    if (n == 0) return 0.0f;
    float s = 0.0f;
    float w = 0.0f;
    for (unsigned i = 0; i < n; ++i) {
        s = static_cast<float>(s + D[i] * v[in[i]]);
        w = static_cast<float>(w + D[i]);
    }
    // Without a positive weight total the sum is returned undivided, which avoids 0 / 0 when all
    // weights are zero.
    return w > 0.0f ? s / w : s;
}

float rs_product(const float* v, const std::uint16_t* in, const std::uint16_t* st, const std::int32_t*,
                 const double*) {
    // With no inputs the result stays 1, whereas the two means return 0.
    float p = 1.0f;
    for (unsigned i = 0; i < st[4]; ++i) p *= v[in[i]];
    return p;
}

// The class of the largest rule strength above its threshold: strict
// comparisons in single precision (a strength equal to its threshold does
// not qualify), so equal strengths go to the lower class and NaN never wins.
template <class Threshold>
int winner(const float* v, const std::uint16_t* in, unsigned n, const double* D, Threshold threshold) {
    // Starting at 0 means that a strength must be positive to win, even where the threshold is
    // negative.
    float best = 0.0f;
    int win = -1;
    for (unsigned i = 0; i < n; ++i) {
        // The strengths are consecutive slots starting at in[0]; the later entries of in are not
        // used here, unlike in the rule functions.
        const float r = v[in[0] + i];
        if (r > best && r > static_cast<float>(D[threshold(i)])) {
            best = r;
            win = static_cast<int>(i);
        }
    }
    return win;
}

// I[0] is the result when no class qualifies, and class w has its result in I[w + 1].
float assign_max_rs(const float* v, const std::uint16_t* in, const std::uint16_t* st, const std::int32_t* I,
                    const double* D) {
    const int w = winner(v, in, st[4], D, [](unsigned i) { return i; });
    return static_cast<float>(w < 0 ? I[0] : I[w + 1]);
}

// Classes from 4 upwards share the threshold D[4] and the result I[5], so a win of class 5 reads
// I[5] and not I[6].
float assign_max_rs_merged(const float* v, const std::uint16_t* in, const std::uint16_t* st,
                           const std::int32_t* I, const double* D) {
    const int w = winner(v, in, st[4], D, [](unsigned i) { return std::min(i, 4u); });
    return static_cast<float>(w < 0 ? I[0] : I[std::min(w, 4) + 1]);
}

// Class 0 is tested against D[0] and the others against D[1]. Class 1 yields I[2]; a win of any
// other class yields I[1].
float assign_melt_max_rs(const float* v, const std::uint16_t* in, const std::uint16_t* st,
                         const std::int32_t* I, const double* D) {
    const int w = winner(v, in, st[4], D, [](unsigned i) { return i == 0 ? 0u : 1u; });
    return static_cast<float>(w < 0 ? I[0] : w == 1 ? I[2] : I[1]);
}

float assign_preferred(const float* v, const std::uint16_t* in, const std::uint16_t* st,
                       const std::int32_t* I, const double*) {
    const unsigned n = st[4];
    if (n == 0) return 0.0f;
    float s = 0.0f;
    float p = 0.0f;
    float m = 0.0f;
    for (unsigned i = 0; i < n; ++i) {
        const float r = v[in[i]];
        s += r;
        if (static_cast<std::int64_t>(i) == I[0])
            p = r;
        else if (r > m)
            m = r;
    }
    if (!(s > 0.0f)) return 0.0f;
    if (I[1] == 0) return p / s;
    // This equals p / (p + m). With strengths 0.6, 0.3 and 0.1 and class 0 preferred, the share
    // above is 0.6 and this index 0.6 / 0.9 = 0.667. If no other class has a positive strength, m
    // is 0, the quotient is infinite and the index becomes 1.
    return static_cast<float>(1.0 - 1.0 / (1.0 + static_cast<double>(p) / m));
}

// Here v is indexed by gate: st[4] is the centre, st[7] the number of gates and I[0] the half
// width, cut off at both ends of the ray. Gates that are not flagged valid or do not exceed D[0]
// are left out of the mean.
float derived_texture(const float* v, const std::uint16_t* valid, const std::uint16_t* st,
                      const std::int32_t* I, const double* D) {
    const long j = st[4];
    const long n = st[7];
    const long w = I[0];
    const bool phase = st[0] == 24;
    const float c = v[j];
    float sum = 0.0f;
    long count = 0;
    for (long g = std::max(0L, j - w); g < std::min(n, j + w + 1); ++g) {
        if (valid[g] == 0 || !(v[g] > D[0])) continue;
        float x = v[g];
        if (phase) {
            // Angles are brought within half a turn of the centre before averaging: with c = 170 a
            // neighbour of -170 counts as 190, 20 degrees away and not 340.
            if (x - c > 180.0f)
                x -= 360.0f;
            else if (x - c < -180.0f)
                x += 360.0f;
        }
        sum += x;
        ++count;
    }
    // A window averaging exactly 0 is taken as empty (a NaN mean is not 0).
    if (count > 0) {
        const float mean = sum / static_cast<float>(count);
        if (mean != 0.0f) return std::fabs(mean - c);
    }
    return static_cast<float>(std::fabs(-D[0] - c));
}

float derived_offset(const float* v, const std::uint16_t*, const std::uint16_t* st, const std::int32_t*,
                     const double* D) {
    return static_cast<float>(v[st[4]] + D[0]);
}

float copy_input(const float* v, const std::uint16_t* in, const std::uint16_t*, const std::int32_t*,
                 const double*) {
    // Slot number 0 stands for no input. Since this function also serves unlisted type codes, it
    // accepts missing arrays.
    if (v == nullptr || in == nullptr || in[0] == 0) return 0.0f;
    return v[in[0]];
}

std::uint16_t raw_offset(const std::uint16_t* codes, const std::uint16_t* in, const std::uint16_t* st,
                         const std::int32_t* I) {
    // The sum is held in 32 bits so that the division sees it whole: 65000 + 1000 gives 660 after
    // division, whereas without division 66000 is cut to 464.
    const std::int32_t r = codes[in[0]] + I[0];
    return static_cast<std::uint16_t>(st[1] > 88 ? r : r / 100);
}

// The running window of the raw-code texture, shared by the process.
struct RawWindow {
    std::int32_t sum = 0;
    std::uint16_t count = 0;
};
RawWindow g_window;

// Phase codes wrap at 65536, so a code more than 49152 away from the running mean is moved by a
// full turn: with mean 60000, code 1000 becomes 66536. An empty window has no mean and leaves the
// code as it is.
std::int32_t unwrap_code(std::int32_t code, const RawWindow& w) {
    if (w.count == 0) return code;
    const std::int32_t mean = w.sum / w.count;
    if (mean - code > 49152) return code + 65536;
    if (mean - code < -49152) return code - 65536;
    return code;
}

// The mean comes from a window kept between calls, so the gates of a ray must be taken in
// ascending order without another ray in between. Gates up to w rebuild the window, so a ray begun
// at gate 0 starts afresh. Code 0 is never counted.
std::uint16_t raw_texture(const std::uint16_t* codes, const std::uint16_t* in, const std::uint16_t* st,
                          const std::int32_t* I) {
    const long w = I[0];
    const long j = in[0];
    const long n = st[7];
    const bool phase = st[0] == 24;
    RawWindow& win = g_window;
    auto enter = [&](std::int32_t code) {
        win.sum += phase ? unwrap_code(code, win) : code;
        ++win.count;
    };
    auto leave = [&](std::int32_t code) {
        win.sum -= phase ? unwrap_code(code, win) : code;
        --win.count;
    };
    // Sliding needs the gate before the window: a stale window of another
    // ray must not make gate w read before the ray.
    if (w < j && j < n - w && win.count > 2 * w) {
        // The window slides only while it is full, with 2w + 1 codes. The new code enters before
        // the old one leaves, so that unwrap_code still has a mean to compare with, even at w = 0.
        if (codes[j + w] != 0) enter(codes[j + w]);
        if (codes[j - w - 1] != 0) leave(codes[j - w - 1]);
    } else {
        win = RawWindow{};
        for (long g = std::max(0L, j - w); g < std::min(n, j + w + 1); ++g)
            if (codes[g] != 0) enter(codes[g]);
    }
    const std::int32_t m = win.count == 0 ? 0 : win.sum / win.count;
    std::int32_t c = codes[j];
    if (phase) {
        if (m - c > 49152)
            c += 65536;
        else if (m - c < -49152)
            c -= 65536;
    }
    std::int32_t r = std::abs(m - c);
    if (st[1] > 89 && st[0] == 9) r += 32768;
    return static_cast<std::uint16_t>(r);
}

} // namespace

// Rule and assignment codes report one input here because their real number comes from st[4].
// Unlisted codes, 0 among them, fall back to copy_input, so the returned pointer is never null.
// wire passes no inputCount.
pelv_task_function task_function(std::uint8_t code, std::uint8_t* inputCount) {
    std::uint8_t count = 1;
    pelv_task_function f = copy_input;
    switch (code) {
    case 10:
        f = mbf_trapezoid;
        break;
    case 11:
        f = mbf_trapezoid_2d, count = 2;
        break;
    case 12:
        f = mbf_beta;
        break;
    case 13:
        f = mbf_beta_2d, count = 2;
        break;
    case 14:
        f = mbf_beta_ml, count = 3;
        break;
    case 15:
        f = mbf_trapezoid_product, count = 2;
        break;
    case 20:
        f = rs_mean;
        break;
    case 21:
        f = rs_hybrid;
        break;
    case 22:
        f = rs_weighted_mean;
        break;
    case 23:
        f = rs_product;
        break;
    case 30:
        f = assign_max_rs;
        break;
    case 31:
        f = assign_max_rs_merged;
        break;
    case 32:
        f = assign_preferred;
        break;
    case 34:
        f = assign_melt_max_rs;
        break;
    case 41:
        f = derived_texture;
        break;
    case 42:
        f = derived_offset;
        break;
    default:
        break;
    }
    if (inputCount != nullptr) *inputCount = count;
    return f;
}

pelv_raw_function raw_function(std::uint8_t flag, std::uint8_t* inputCount) {
    if (inputCount != nullptr) *inputCount = 1;
    return flag == 1 ? raw_texture : raw_offset;
}

} // namespace zarn::polclass::detail
