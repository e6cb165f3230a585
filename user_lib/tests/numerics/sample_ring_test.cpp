// The time-stamped sample ring: inserts, jumps and lookups, its edges and
// its callbacks.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "numeric_helpers.h"

namespace {

// A ring in memory of the largest size, with its handle.
class Ring {
public:
    // The memory is always of the largest size, so a count or width above the limits can be passed
    // in and cut by rtvecInitFirst(). A vector of double keeps the ring aligned to 8 bytes. ring_
    // and handle_ point into it, so memory_ must not be resized. Attaching comes after the
    // initialisation.
    Ring(int count, int width, rtvec_before_fn before = nullptr, rtvec_after_fn after = nullptr)
        : memory_(RTVEC_RING_BYTES(RTVEC_MAX_POINTS, RTVEC_MAX_VALUES) / 8 + 1) {
        ring_ = reinterpret_cast<rtvec_ring*>(memory_.data());
        rtvecInitFirst(ring_, count, width);
        rtvecAttach(&handle_, ring_, before, after);
    }
    rtvec_ring* ring() { return ring_; }
    const rtvec_handle* handle() const { return &handle_; }
    void insert(std::uint32_t t, std::vector<double> v) { rtvecInsertPoint(&handle_, t, v.data()); }
    // Fills the output with -999 first, so a value that the lookup leaves unwritten cannot pass
    // for a result.
    std::uint8_t lookup(std::uint32_t t, std::vector<double>* out) {
        out->assign(static_cast<std::size_t>(ring_->width), -999);
        return rtvecLookupPoint(&handle_, t, out->data());
    }
    // Gives the first value only, which is enough for rings of width 1. The status is optional.
    double value_at(std::uint32_t t, std::uint8_t* status = nullptr) {
        std::vector<double> out;
        const std::uint8_t s = lookup(t, &out);
        if (status != nullptr) *status = s;
        return out[0];
    }

private:
    std::vector<double> memory_;
    rtvec_ring* ring_;
    rtvec_handle handle_{};
};

// Sizes out of range are moved to the nearest limit: count to 3 to 500 and width to 1 to 16.
TEST(SampleRing, InitialisationHoldsCountAndWidth) {
    Ring big(1000, 20);
    EXPECT_EQ(big.ring()->count, 500);
    EXPECT_EQ(big.ring()->width, 16);
    EXPECT_EQ(big.ring()->bucket, 50);
    EXPECT_EQ(big.ring()->newest, 0);
    Ring small(1, 0);
    EXPECT_EQ(small.ring()->count, 3);
    EXPECT_EQ(small.ring()->width, 1);
    // The points follow directly behind the header, so its size is part of the memory layout that
    // plain_point() relies on.
    static_assert(sizeof(rtvec_ring) == 32, "the header is 32 bytes");
}

TEST(SampleRing, InsertBucketsDropsAndResets) {
    // A point's bucket is its time divided by 50 ms: 1000 and 1030 are both in bucket 20, and 1050
    // starts bucket 21. Only a new bucket moves newest on.
    Ring r(10, 1);
    r.insert(1000, {1});
    EXPECT_EQ(r.ring()->newest, 0);
    r.insert(1030, {2});
    EXPECT_EQ(r.ring()->newest, 0) << "same 50 ms bucket (20): overwritten";
    EXPECT_EQ(r.value_at(1030), 2);
    r.insert(1050, {3});
    EXPECT_EQ(r.ring()->newest, 1) << "bucket 21: a new point";
    r.insert(990, {4});
    EXPECT_EQ(r.ring()->newest, 1) << "earlier than the newest: dropped";
    EXPECT_EQ(r.value_at(5000), 3);
    // 70000 is 68950 ms after the newest point at 1050.
    r.insert(70000, {5});
    EXPECT_EQ(r.ring()->newest, 0) << "more than 60 s later: emptied, stored at 0";
    std::uint8_t status = 0;
    EXPECT_EQ(r.value_at(60000, &status), 5);
    EXPECT_EQ(status, RTVEC_SHORT) << "the older points are gone";

    // The ring wraps and overwrites its oldest point.
    Ring three(3, 1);
    // The seventh insert lands on index 6 % 3 = 0. The points left are those at 400, 500 and 600
    // ms, with values 4, 5 and 6.
    for (int i = 0; i < 7; ++i) three.insert(static_cast<std::uint32_t>(100 * i), {double(i)});
    EXPECT_EQ(three.ring()->newest, 0);
    EXPECT_EQ(three.value_at(350), 4) << "a time before the kept points: the oldest of them";
}

TEST(SampleRing, ShortHistories) {
    Ring r(10, 2);
    std::vector<double> out;
    // An empty ring still writes its output, zeros for the whole width.
    EXPECT_EQ(r.lookup(500, &out), RTVEC_EMPTY);
    EXPECT_EQ(out, (std::vector<double>{0, 0}));

    r.insert(1000, {1, 10});
    r.insert(1100, {2, 20});
    EXPECT_EQ(r.lookup(1200, &out), RTVEC_AHEAD | RTVEC_SHORT);
    EXPECT_EQ(out, (std::vector<double>{2, 20})) << "after both: the newest point";
    EXPECT_EQ(r.lookup(1050, &out), RTVEC_SHORT);
    EXPECT_EQ(out, (std::vector<double>{2, 20})) << "between: the later point";
    EXPECT_EQ(r.lookup(900, &out), RTVEC_SHORT);
    EXPECT_EQ(out, (std::vector<double>{1, 10})) << "before both: the older point";

    Ring three(3, 1);
    for (int i = 0; i < 6; ++i) three.insert(static_cast<std::uint32_t>(1000 + 100 * i), {double(i)});
    // The fit needs four points and this ring keeps three, at 1300, 1400 and 1500. The times asked
    // lie before, between and after them.
    for (std::uint32_t t = 1200; t < 1700; t += 25) {
        std::uint8_t status = 0;
        three.value_at(t, &status);
        EXPECT_NE(status & RTVEC_SHORT, 0) << "a ring of three never interpolates, " << t;
    }
}

TEST(SampleRing, StraightLinesAreFollowed) {
    Ring r(10, 1);
    for (int i = 0; i < 6; ++i) r.insert(static_cast<std::uint32_t>(1000 + 100 * i), {0.1 * 100 * i});
    // Points on a straight line are fitted exactly whatever the weights, so the result must be the
    // line itself. These times have a point on either side and four points to use, hence status 0.
    for (std::uint32_t t = 1250; t <= 1400; t += 10) {
        std::uint8_t status = 9;
        EXPECT_NEAR(r.value_at(t, &status), 0.1 * (t - 1000.0), 1e-4) << t;
        EXPECT_EQ(status, 0);
    }
    std::uint8_t status = 0;
    // 100 ms past the newest point at 1500 the line reaches 0.1 * 600 = 60.
    EXPECT_NEAR(r.value_at(1600, &status), 60, 1e-4) << "extrapolated past the newest";
    EXPECT_EQ(status, RTVEC_AHEAD);
}

// The four-point value at time x of a ring whose P3 weighs w, from the
// sums with the count 3 in slope and mean.
double four_point_value(const double (&x)[4], const double (&d)[4], double w, double at) {
    // Times and values are measured from P0, so P0 adds nothing to any sum and index 0 is left
    // out.
    const double sx = x[1] + x[2] + w * x[3];
    const double sy = d[1] + d[2] + w * d[3];
    const double sxy = x[1] * d[1] + x[2] * d[2] + w * x[3] * d[3];
    const double sxx = x[1] * x[1] + x[2] * x[2] + w * x[3] * x[3];
    const double slope = (3 * sxy - sx * sy) / (3 * sxx - sx * sx);
    return slope * (at - sx / 3) + sy / 3;
}

TEST(SampleRing, ShortNewestIntervalWeighsLess) {
    Ring r(10, 1);
    r.insert(1000, {0});
    r.insert(1100, {0});
    r.insert(1200, {0});
    r.insert(1250, {1});
    const double x[4] = {0, 100, 200, 250};
    const double d[4] = {0, 0, 0, 1};
    std::uint8_t status = 0;
    const double v = r.value_at(1250, &status);
    EXPECT_EQ(status, RTVEC_AHEAD);
    // The newest interval is 50 ms and the two before it average 100 ms. The ratio 0.5 divided by
    // 0.75 gives P3 a weight of 2/3 and a value near 0.53; full weight would give about 0.71.
    EXPECT_NEAR(v, four_point_value(x, d, 0.5 / 0.75, 250), 1e-5);
    EXPECT_GT(std::fabs(v - four_point_value(x, d, 1.0, 250)), 1e-3) << "the weight matters here";
}

TEST(SampleRing, AnglesUnwrapAcrossNorth) {
    Ring r(10, 2);
    r.ring()->types[0] = RTVEC_ANGLE_360;
    r.ring()->types[1] = RTVEC_ANGLE_180;
    const double az[] = {357, 359, 1, 3};
    const double signed_az[] = {177, 179, -179, -177};
    for (int i = 0; i < 4; ++i) r.insert(static_cast<std::uint32_t>(1000 + 100 * i), {az[i], signed_az[i]});
    std::vector<double> out;
    EXPECT_EQ(r.lookup(1150, &out), 0);
    // Taken from the first point at 357, the others lie at +2, +4 and +6, so the midpoint is 360
    // and folds to 0. Without unwrapping, the fit would run through the drop from 359 to 1.
    EXPECT_NEAR(out[0], 0.0, 1e-9) << "midway between 359 and 1 is north";
    // 180 and -180 are the same direction, so only the size is compared.
    EXPECT_NEAR(std::fabs(out[1]), 180.0, 1e-9);
    r.lookup(1175, &out);
    EXPECT_NEAR(out[0], 0.5, 1e-4);
    EXPECT_NEAR(out[1], -179.5, 1e-4);

    Ring e(10, 1);
    e.ring()->types[0] = RTVEC_ANGLE_270;
    for (int i = 0; i < 5; ++i) e.insert(static_cast<std::uint32_t>(1000 + 100 * i), {-88.0 - i});
    // The fitted value is -90.5. This type keeps angles above -90 and up to 270, so a full turn is
    // added.
    EXPECT_NEAR(e.value_at(1250), 269.5, 1e-4) << "-90.5 is below the elevation range";
}

TEST(SampleRing, JumpMovesEveryPointAndRefolds) {
    Ring r(10, 3);
    r.ring()->types[0] = RTVEC_ANGLE_180;
    r.ring()->types[1] = RTVEC_ANGLE_360;
    r.insert(1000, {170, 350, 5});
    r.insert(1100, {160, 10, 6});
    // The expected values follow by hand: 170 + 20 = 190 becomes -170, and 350 + 20 = 370 becomes
    // 10. The third value is not an angle and only moves by 1.
    const double offsets[3] = {20, 20, 1};
    rtvecJumpData(r.handle(), offsets);
    std::vector<double> out;
    r.lookup(1000, &out);
    EXPECT_EQ(out, (std::vector<double>{-170, 10, 6})) << "the lookup before both copies the older point";
    r.lookup(2000, &out);
    // The jump folds exactly 180 to -180, whereas plain_fold() below keeps 180 for lookups.
    EXPECT_EQ(out, (std::vector<double>{-180, 30, 7}));
}

// The lookup's steps written out one by one, rounding the sums and slopes
// to single precision where the steps say, to compare the library's
// lookup with bit for bit.
struct PlainPoint {
    std::uint32_t time;
    bool valid;
    const unsigned char* values;
    // The values sit in raw bytes, so memcpy reads them without a cast that would break the
    // aliasing rules.
    double value(int j) const {
        double v;
        std::memcpy(&v, values + 8 * j, sizeof v);
        return v;
    }
};
// A point is 8 bytes of time, valid flag and padding, then one double for each value. With width 2
// a point takes 24 bytes, so point 3 starts 32 + 72 = 104 bytes into the ring.
PlainPoint plain_point(const rtvec_ring* r, int i) {
    const auto* p =
        reinterpret_cast<const unsigned char*>(r + 1) + static_cast<std::size_t>(i) * (8 + 8 * r->width);
    std::uint32_t t;
    std::memcpy(&t, p, sizeof t);
    return {t, p[4] != 0, p + 8};
}

// Brings an angle into 0 to 360 and then shifts the upper part down by a turn as the type asks:
// above 180 for one type, above 270 for the other. So 190 becomes -170 for the first and stays 190
// for the second.
double plain_fold(double v, std::uint8_t type) {
    v = std::fmod(v, 360.0);
    if (v < 0) v += 360;
    // Written as a negated test so that NaN, which fails both comparisons, also gives 0.
    if (!(v >= 0 && v <= 360)) return 0;
    if (type == RTVEC_ANGLE_180 && v > 180) v -= 360;
    if (type == RTVEC_ANGLE_270 && v > 270) v -= 360;
    return v;
}

// Finds the points around t, takes four consecutive ones ending at last, and fits straight lines
// to them by least squares. If four are not to be had, it copies the values of the anchor point
// and adds RTVEC_SHORT. The order of the operations and each rounding to float must stay as they
// are, because the test compares the results bit for bit.
std::uint8_t plain_lookup(const rtvec_ring* r, std::uint32_t t, double* out) {
    const int n = r->count;
    // The unsigned difference read as signed stays right across the clock's wrap: 0x10 -
    // 0xFFFFFF00 is 272. It holds for times less than 2^31 ms apart.
    auto signed_diff = [](std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); };
    auto back = [n](int i, int k) { return ((i - k) % n + n) % n; };
    const PlainPoint newest = plain_point(r, r->newest);
    if (!newest.valid) {
        for (int j = 0; j < r->width; ++j) out[j] = 0;
        return RTVEC_EMPTY;
    }
    std::uint8_t status = 0;
    int anchor = r->newest, last = r->newest;
    if (signed_diff(t, newest.time) >= 0) {
        status = RTVEC_AHEAD;
    } else {
        int k = 0;
        // Builds k from its highest bit down, as the largest number of steps back whose point is
        // not earlier than t. This works because times never grow going back. For ten points the
        // steps tried are 8, 4, 2 and 1; the test against n keeps k inside the ring.
        for (int bit = static_cast<int>(std::bit_floor(static_cast<unsigned>(n))); bit > 0; bit >>= 1) {
            const PlainPoint p = plain_point(r, back(r->newest, k | bit));
            if ((k | bit) < n && p.valid && signed_diff(p.time, t) >= 0) k |= bit;
        }
        anchor = back(r->newest, k);
        // One point newer than the anchor becomes P3, so the anchor is P2 and t falls between P1
        // and P2. With the newest point as anchor there is no newer one, and it is P3 itself.
        last = anchor == r->newest ? anchor : (anchor + 1) % n;
    }
    int idx[4];
    idx[3] = last;
    for (int p = 2; p >= 0; --p) {
        idx[p] = back(idx[p + 1], 1);
        // Coming back to the newest point means the ring has been walked round, as it always is
        // with three points. An invalid point means the history is too short.
        if (idx[p] == r->newest || !plain_point(r, idx[p]).valid) {
            for (int j = 0; j < r->width; ++j) out[j] = plain_point(r, anchor).value(j);
            return static_cast<std::uint8_t>(status | RTVEC_SHORT);
        }
    }
    PlainPoint p[4];
    for (int i = 0; i < 4; ++i) p[i] = plain_point(r, idx[i]);
    const double x1 = signed_diff(p[1].time, p[0].time), x2 = signed_diff(p[2].time, p[0].time),
                 x3 = signed_diff(p[3].time, p[0].time);
    double w3 = 1;
    // A newest point that followed quickly counts for less. Its interval is compared with the
    // average of the two before it and has full weight from 75 percent on. The check for equal
    // times avoids a division by zero.
    if (last == r->newest && p[2].time != p[0].time)
        w3 = std::clamp((2.0 * signed_diff(p[3].time, p[2].time) / signed_diff(p[2].time, p[0].time)) / 0.75,
                        0.0, 1.0);
    const bool blend = p[1].time != p[2].time && signed_diff(t, p[2].time) <= 0;
    // g goes from 0 at P1 to 1 at P2. With P1 at 1100, P2 at 1200 and t = 1175 it is 1 - 25/100 =
    // 0.75.
    const double g =
        blend ? std::clamp(1.0 - double(signed_diff(p[2].time, t)) / signed_diff(p[2].time, p[1].time), 0.0,
                           1.0)
              : 0.0;
    for (int j = 0; j < r->width; ++j) {
        const std::uint8_t type = r->types[j];
        double d[4] = {0, 0, 0, 0};
        for (int i = 1; i < 4; ++i) {
            d[i] = p[i].value(j) - p[0].value(j);
            // Differences between angles take the short way round: from 359 to 1 is -358, which
            // becomes 2.
            if (type != RTVEC_PLAIN) {
                d[i] = std::fmod(d[i], 360.0);
                if (d[i] < -180) d[i] += 360;
                if (d[i] > 180) d[i] -= 360;
            }
        }
        // The sums over P1 and P2 are rounded to float before P3 is added with its weight. Summing
        // everything in double would change the last bits.
        const float sx = float(x1 + x2), sy = float(d[1] + d[2]), sxy = float(x1 * d[1] + x2 * d[2]),
                    sxx = float(x1 * x1 + x2 * x2);
        const float sx4 = float(sx + w3 * x3), sy4 = float(sy + w3 * d[3]),
                    sxy4 = float(sxy + w3 * x3 * d[3]), sxx4 = float(sxx + w3 * x3 * x3);
        // Least-squares line through the three points relative to P0. The count stays 3 even when
        // P3 weighs less than 1.
        auto line = [](float sx, float sy, float sxy, float sxx, double x) {
            const float slope = float((3.0 * sxy - double(sx) * sy) / (3.0 * sxx - double(sx) * sx));
            return slope * (x - sx / 3.0) + sy / 3.0;
        };
        // Between P1 and P2 the result mixes two fitted values: the line with P3 taken at P2, and
        // the line without P3 taken at P1. Otherwise the line with P3 is read at t itself.
        double v = blend ? g * line(sx4, sy4, sxy4, sxx4, x2) + (1.0 - g) * line(sx, sy, sxy, sxx, x1)
                         : line(sx4, sy4, sxy4, sxx4, signed_diff(t, p[0].time));
        // The fit was relative to P0, so its value is added back before an angle is folded.
        v += p[0].value(j);
        out[j] = type != RTVEC_PLAIN ? plain_fold(v, type) : v;
    }
    return status;
}

TEST(SampleRing, LookupMatchesThePlainStepsBitForBit) {
    // The fixed seed repeats the same cases on every run, so a failing round can be looked at
    // again.
    std::mt19937 gen(20261217);
    auto uniform = [&gen](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    };
    auto pick = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const int counts[] = {3, 4, 5, 7, 16, 200};
    int compared = 0, interpolated = 0, ahead = 0, short_ones = 0;
    for (int round = 0; round < 300; ++round) {
        const int count = counts[round % 6];
        const int width = pick(1, RTVEC_MAX_VALUES);
        Ring r(count, width);
        r.ring()->bucket = round % 2 == 0 ? 50 : 20;
        for (int j = 0; j < width; ++j) r.ring()->types[j] = static_cast<std::uint8_t>(pick(0, 3));
        // Times near the clock's wrap now and then; steps inside one
        // bucket, equal times, drops and ordinary steps.
        std::uint32_t t = round % 5 == 0 ? 0xFFFFF000u : static_cast<std::uint32_t>(pick(0, 1 << 30));
        const std::uint32_t first = t;
        std::vector<double> v(static_cast<std::size_t>(width));
        // Up to twice the count and a few more, which covers empty rings, partly filled ones and
        // ones that have wrapped.
        const int points = pick(0, 2 * count + 3);
        for (int i = 0; i < points; ++i) {
            for (int j = 0; j < width; ++j) {
                const double scale = r.ring()->types[j] == RTVEC_PLAIN ? 1e3 : 720;
                // Every seventh point holds values too small for a normal double. A lookup that
                // flushed them to zero could give other bits.
                v[static_cast<std::size_t>(j)] =
                    i % 7 == 3 ? uniform(-1, 1) * 1e-310 : uniform(-scale, scale);
            }
            r.insert(t, v);
            // About one step in seven is small and may go backwards. A negative step becomes a
            // large unsigned number, and adding it modulo 2^32 moves t back as intended.
            t += static_cast<std::uint32_t>(pick(0, 6) == 0 ? pick(-30, 30) : pick(0, 250));
        }
        for (int q = 0; q < 40; ++q) {
            // The times asked run from 300 ms before the first point to 300 ms past the last t. t
            // - first is taken modulo 2^32, so this also holds when the clock wrapped.
            const std::uint32_t at =
                first + static_cast<std::uint32_t>(pick(-300, static_cast<int>(t - first) + 300));
            // The two buffers start with different values, so an entry that neither lookup writes
            // shows as a difference.
            std::vector<double> got(static_cast<std::size_t>(width), -1), want(got.size(), -2);
            const std::uint8_t status = rtvecLookupPoint(r.handle(), at, got.data());
            ASSERT_EQ(status, plain_lookup(r.ring(), at, want.data())) << round << " " << q;
            // Comparing bytes tells 0 from -0, which == would not.
            ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
                << round << " " << q;
            // The first few values alone: the same bits, nothing written past them.
            const int n = pick(0, width);
            std::vector<double> first_n(got.size(), -3);
            ASSERT_EQ(rtvecLookupFirst(r.handle(), at, first_n.data(), n), status);
            for (int j = 0; j < width; ++j) {
                const double expected = j < n ? got[static_cast<std::size_t>(j)] : -3.0;
                ASSERT_EQ(std::memcmp(&first_n[static_cast<std::size_t>(j)], &expected, sizeof expected), 0)
                    << round << " " << q << " " << j << " of " << n;
            }
            ++compared;
            interpolated += status == 0;
            ahead += status == RTVEC_AHEAD;
            short_ones += (status & RTVEC_SHORT) != 0;
        }
    }
    // These floors guard the test itself. Of the 12000 lookups more than 1200 must interpolate and
    // more than 600 each must run ahead or fall short; otherwise a changed mix of inputs could
    // leave a path untried.
    EXPECT_GT(interpolated, compared / 10);
    EXPECT_GT(ahead, compared / 20);
    EXPECT_GT(short_ones, compared / 20);
}

struct Calls {
    int before = 0;
    int after = 0;
    std::uint32_t last_time = 0;
};
// The callbacks are plain functions with no pointer for user data, so the counts have to be
// global. The test clears them before it starts.
Calls g_calls;

void count_before(const rtvec_handle*, std::uint32_t t, const double*) {
    ++g_calls.before;
    g_calls.last_time = t;
}
void count_after() {
    ++g_calls.after;
}

TEST(SampleRing, CallbacksRunAroundEveryOperation) {
    g_calls = {};
    Ring r(10, 1, count_before, count_after);
    r.insert(1000, {1});
    r.insert(900, {2}); // dropped: still guarded
    std::vector<double> out;
    r.lookup(1234, &out);
    EXPECT_EQ(g_calls.last_time, 1234u);
    const double offset[1] = {1};
    rtvecJumpData(r.handle(), offset);
    // Two inserts, one lookup and one jump make four pairs; initialising and attaching make none.
    EXPECT_EQ(g_calls.before, 4);
    EXPECT_EQ(g_calls.after, 4);
}

TEST(SampleRing, ClockWrapAndUninitialisedMemory) {
    Ring r(10, 1);
    r.insert(0xFFFFFF00u, {1});
    // As a plain unsigned number 0x10 is far smaller than the time before it. Only the wrapped
    // difference of 272 ms shows it to be later, so the point is not dropped.
    r.insert(0x00000010u, {2});
    EXPECT_EQ(r.ring()->newest, 1) << "the clock wrapped 272 ms later";
    EXPECT_EQ(r.value_at(0x20u), 2);

    // A fresh shared segment is all zeros: it holds nothing and takes nothing.
    std::vector<double> zeros(64, 0.0);
    rtvec_handle h{};
    // The ring is attached without rtvecInitFirst(), so its count is 0. An insert has to notice
    // that before it computes a place modulo the count, and the lookup afterwards still finds
    // nothing.
    rtvecAttach(&h, reinterpret_cast<rtvec_ring*>(zeros.data()), nullptr, nullptr);
    const double v[1] = {5};
    rtvecInsertPoint(&h, 100, v);
    double out[1] = {7};
    EXPECT_EQ(rtvecLookupPoint(&h, 100, out), RTVEC_EMPTY);
}

} // namespace
