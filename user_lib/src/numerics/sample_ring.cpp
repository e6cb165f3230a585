// The time-stamped sample ring: points of width doubles with a millisecond
// time each, newest at ring->newest, older ones behind it. A lookup fits
// local least-squares lines through the four points P0..P3 around the
// time and blends the smoothed values of P1 and P2 between their times.
// The ring may live in shared memory; the handle's callbacks guard it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numeric_helpers.h"

namespace {

constexpr std::int32_t kBucketMs = 50;
constexpr std::int64_t kResetGapMs = 60000;

// A point inside the ring's memory: time at 0, valid at 4, values at 8.
class Point {
public:
    Point(rtvec_ring* ring, int index)
        : base_(reinterpret_cast<unsigned char*>(ring + 1) +
                static_cast<std::size_t>(index) * RTVEC_POINT_BYTES(static_cast<std::size_t>(ring->width))) {}

    std::uint32_t time() const {
        std::uint32_t t;
        std::memcpy(&t, base_, sizeof t);
        return t;
    }
    void set_time(std::uint32_t t) { std::memcpy(base_, &t, sizeof t); }
    bool valid() const { return base_[4] != 0; }
    void set_valid(bool v) { base_[4] = v ? 1 : 0; }
    double value(int j) const {
        double v;
        std::memcpy(&v, base_ + 8 + 8 * j, sizeof v);
        return v;
    }
    void set_value(int j, double v) { std::memcpy(base_ + 8 + 8 * j, &v, sizeof v); }

private:
    unsigned char* base_;
};

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Signed difference of two millisecond times of a wrapping clock.
std::int32_t ms_diff(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b);
}

// index and steps both lie in 0..count-1, so one turn back is enough.
int back(const rtvec_ring* r, int index, int steps) {
    const int i = index - steps;
    return i < 0 ? i + r->count : i;
}

// fmod(v, 360) without the call for the usual |v| < 360, where fmod gives
// v itself.
double rem360(double v) {
    return std::fabs(v) < 360.0 ? v : std::fmod(v, 360.0);
}

// Runs before and after an operation, also on its early returns.
class Guard {
public:
    Guard(const rtvec_handle* h, std::uint32_t t, const double* values) : h_(h) {
        if (h_->before != nullptr) h_->before(h_, t, values);
    }
    ~Guard() {
        if (h_->after != nullptr) h_->after();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    const rtvec_handle* h_;
};

// Brings an angle back into the range of its type once (after a jump).
double refold(double v, std::uint8_t type) {
    switch (type) {
    case RTVEC_ANGLE_360:
        if (v >= 360) return v - 360;
        if (v < 0) return v + 360;
        break;
    case RTVEC_ANGLE_180:
        if (v >= 180) return v - 360;
        if (v < -180) return v + 360;
        break;
    case RTVEC_ANGLE_270:
        if (v >= 270) return v - 360;
        if (v < -90) return v + 360;
        break;
    default:
        break;
    }
    return v;
}

// An angle difference into -180..180.
double unwrap(double d) {
    d = rem360(d);
    if (d < -180) d += 360;
    if (d > 180) d -= 360;
    return d;
}

// An estimated angle into the range of its type; 0 when it cannot be.
double wrap(double v, std::uint8_t type) {
    v = rem360(v);
    if (v < 0) v += 360;
    if (!(v >= 0 && v <= 360)) return 0.0;
    if (type == RTVEC_ANGLE_180 && v > 180) v -= 360;
    if (type == RTVEC_ANGLE_270 && v > 270) v -= 360;
    return v;
}

// A least-squares line over P0 (at the origin, adding zeros) and the
// points whose sums are given, with the count 3 in slope and mean. The
// parts that come from the times alone are the same for every value.
struct Line {
    float sx;
    double den;    // 3 Sxx - Sx Sx
    double mean_x; // Sx / 3
    double at(float sy, float sxy, double x) const {
        const auto slope = static_cast<float>((3.0 * sxy - static_cast<double>(sx) * sy) / den);
        return slope * (x - mean_x) + sy / 3.0;
    }
};

Line line_of(float sx, float sxx) {
    return {sx, 3.0 * sxx - static_cast<double>(sx) * sx, sx / 3.0};
}

struct Fit {
    int index[4]; // P0 (oldest) to P3
    double x[4];  // times relative to T0
    double w3;    // weight of P3
    bool blend;   // between T1 and T2: blend the smoothed values
    double g;     // weight of the four-point value at T2
    double t_rel; // the time looked up, relative to T0
    Line three;   // P0 to P2
    Line four;    // P0 to P3, P3 weighted by w3
};

void set_lines(Fit& f) {
    const auto sx = static_cast<float>(f.x[1] + f.x[2]);
    const auto sxx = static_cast<float>(f.x[1] * f.x[1] + f.x[2] * f.x[2]);
    f.three = line_of(sx, sxx);
    f.four =
        line_of(static_cast<float>(sx + f.w3 * f.x[3]), static_cast<float>(sxx + f.w3 * f.x[3] * f.x[3]));
}

double estimate(rtvec_ring* r, const Fit& f, int j) {
    const std::uint8_t type = j < RTVEC_MAX_VALUES ? r->types[j] : 0;
    const double base = Point(r, f.index[0]).value(j);
    double d[4] = {0, 0, 0, 0};
    for (int p = 1; p < 4; ++p) {
        d[p] = Point(r, f.index[p]).value(j) - base;
        if (type != RTVEC_PLAIN) d[p] = unwrap(d[p]);
    }
    const double x1 = f.x[1];
    const double x2 = f.x[2];
    const double x3 = f.x[3];
    const auto sy = static_cast<float>(d[1] + d[2]);
    const auto sxy = static_cast<float>(x1 * d[1] + x2 * d[2]);
    const auto sy4 = static_cast<float>(sy + f.w3 * d[3]);
    const auto sxy4 = static_cast<float>(sxy + f.w3 * x3 * d[3]);
    double v;
    if (f.blend) {
        v = f.g * f.four.at(sy4, sxy4, x2) + (1.0 - f.g) * f.three.at(sy, sxy, x1) + base;
    } else {
        v = f.four.at(sy4, sxy4, f.t_rel) + base;
    }
    return type != RTVEC_PLAIN ? wrap(v, type) : v;
}

double clamp01(double v) {
    return v < 0 ? 0.0 : (v > 1 ? 1.0 : v);
}

// A ring not yet initialised (a fresh shared segment is all zeros) holds
// nothing and takes nothing.
bool usable(const rtvec_ring* r) {
    return r->count >= RTVEC_MIN_POINTS && r->count <= RTVEC_MAX_POINTS && r->width >= 1 &&
           r->width <= RTVEC_MAX_VALUES && r->newest >= 0 && r->newest < r->count;
}

} // namespace

extern "C" void rtvecInitFirst(rtvec_ring* ring, int count, int width) noexcept {
    if (ring == nullptr) return;
    count = clamp(count, RTVEC_MIN_POINTS, RTVEC_MAX_POINTS);
    width = clamp(width, 1, RTVEC_MAX_VALUES);
    std::memset(ring, 0, RTVEC_RING_BYTES(count, width));
    ring->bucket = kBucketMs;
    ring->count = count;
    ring->width = width;
}

extern "C" void rtvecAttach(rtvec_handle* h, rtvec_ring* ring, rtvec_before_fn before,
                            rtvec_after_fn after) noexcept {
    if (h == nullptr) return;
    h->ring = ring;
    h->before = before;
    h->after = after;
}

extern "C" void rtvecInsertPoint(const rtvec_handle* h, std::uint32_t t, const double* values) noexcept {
    if (h == nullptr || h->ring == nullptr || values == nullptr) return;
    const Guard guard(h, t, values);
    rtvec_ring* r = h->ring;
    if (!usable(r)) return;
    int index = r->newest;
    Point newest(r, r->newest);
    if (newest.valid()) {
        const std::int64_t diff = ms_diff(t, newest.time());
        if (diff > kResetGapMs || diff < -kResetGapMs) {
            for (int i = 0; i < r->count; ++i) Point(r, i).set_valid(false);
            index = 0;
        } else if (diff < 0) {
            return;
        } else if (t / kBucketMs != newest.time() / kBucketMs) {
            index = (r->newest + 1) % r->count;
        }
    }
    Point p(r, index);
    for (int j = 0; j < r->width; ++j) p.set_value(j, values[j]);
    p.set_time(t);
    p.set_valid(true);
    r->newest = index;
}

extern "C" void rtvecJumpData(const rtvec_handle* h, const double* offsets) noexcept {
    if (h == nullptr || h->ring == nullptr || offsets == nullptr) return;
    const Guard guard(h, 0, offsets);
    rtvec_ring* r = h->ring;
    if (!usable(r)) return;
    for (int i = 0; i < r->count; ++i) {
        Point p(r, i);
        if (!p.valid()) continue;
        for (int j = 0; j < r->width; ++j) p.set_value(j, refold(p.value(j) + offsets[j], r->types[j]));
    }
}

extern "C" std::uint8_t rtvecLookupPoint(const rtvec_handle* h, std::uint32_t t, double* out) noexcept {
    return rtvecLookupFirst(h, t, out, RTVEC_MAX_VALUES);
}

extern "C" std::uint8_t rtvecLookupFirst(const rtvec_handle* h, std::uint32_t t, double* out,
                                         int n) noexcept {
    if (h == nullptr || h->ring == nullptr || out == nullptr) return RTVEC_EMPTY;
    const Guard guard(h, t, out);
    rtvec_ring* r = h->ring;
    if (!usable(r)) return RTVEC_EMPTY;
    // The width is read under the guard: the ring may be shared.
    n = clamp(n, 0, r->width);
    const Point newest(r, r->newest);
    if (!newest.valid()) {
        for (int j = 0; j < n; ++j) out[j] = 0.0;
        return RTVEC_EMPTY;
    }

    std::uint8_t status = 0;
    int anchor = r->newest;
    int last = r->newest;
    if (ms_diff(t, newest.time()) >= 0) {
        status = RTVEC_AHEAD;
    } else {
        // The oldest point not before t: the largest k back from the newest
        // whose point is valid and not before t, by halving.
        int k = 0;
        for (int bit = static_cast<int>(ipower_of_two(static_cast<std::uint32_t>(r->count))); bit > 0;
             bit >>= 1) {
            const int kk = k | bit;
            if (kk >= r->count) continue;
            const Point p(r, back(r, r->newest, kk));
            if (p.valid() && ms_diff(p.time(), t) >= 0) k = kk;
        }
        anchor = back(r, r->newest, k);
        last = anchor == r->newest ? anchor : (anchor + 1) % r->count;
    }

    Fit f{};
    f.index[3] = last;
    for (int p = 2; p >= 0; --p) {
        f.index[p] = back(r, f.index[p + 1], 1);
        if (f.index[p] == r->newest || !Point(r, f.index[p]).valid()) {
            const Point a(r, anchor);
            for (int j = 0; j < n; ++j) out[j] = a.value(j);
            return static_cast<std::uint8_t>(status | RTVEC_SHORT);
        }
    }

    std::uint32_t times[4];
    for (int p = 0; p < 4; ++p) times[p] = Point(r, f.index[p]).time();
    for (int p = 0; p < 4; ++p) f.x[p] = ms_diff(times[p], times[0]);
    f.t_rel = ms_diff(t, times[0]);
    f.w3 = 1.0;
    if (last == r->newest && times[2] != times[0]) {
        const double ratio = (2.0 * ms_diff(times[3], times[2]) / ms_diff(times[2], times[0])) / 0.75;
        f.w3 = clamp01(ratio);
    }
    f.blend = times[1] != times[2] && ms_diff(t, times[2]) <= 0;
    if (f.blend) {
        const double h_frac = static_cast<double>(ms_diff(times[2], t)) / ms_diff(times[2], times[1]);
        f.g = clamp01(1.0 - h_frac);
    }
    set_lines(f);
    for (int j = 0; j < n; ++j) out[j] = estimate(r, f, j);
    return status;
}
