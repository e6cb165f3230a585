// The time-stamped sample ring: inserts, jumps and lookups, its edges and
// its callbacks.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "numeric_helpers.h"

namespace {

// A ring in memory of the largest size, with its handle.
class Ring {
public:
    // Counting the buffer in doubles gives it 8-byte alignment, and the + 1 covers a size that is
    // not a multiple of 8. Because it has room for the largest ring, an oversized count or width,
    // cut down by rtvecInitFirst, still fits. The ring must be initialised before the handle is
    // attached to it.
    Ring(int count, int width, rtvec_before_fn before = nullptr, rtvec_after_fn after = nullptr)
        : memory_(RTVEC_RING_BYTES(RTVEC_MAX_POINTS, RTVEC_MAX_VALUES) / 8 + 1) {
        ring_ = reinterpret_cast<rtvec_ring*>(memory_.data());
        rtvecInitFirst(ring_, count, width);
        rtvecAttach(&handle_, ring_, before, after);
    }
    rtvec_ring* ring() { return ring_; }
    const rtvec_handle* handle() const { return &handle_; }
    // The library receives a bare pointer without a length, so v needs at least as many values as
    // the ring is wide.
    void insert(std::uint32_t t, std::vector<double> v) { rtvecInsertPoint(&handle_, t, v.data()); }
    // Filling with -999 first makes a value that the lookup failed to write stand out in the
    // comparison.
    std::uint8_t lookup(std::uint32_t t, std::vector<double>* out) {
        out->assign(static_cast<std::size_t>(ring_->width), -999);
        return rtvecLookupPoint(&handle_, t, out->data());
    }
    // Gives the first value of the point, which is enough for rings of width 1; status may be left
    // null.
    double value_at(std::uint32_t t, std::uint8_t* status = nullptr) {
        std::vector<double> out;
        const std::uint8_t s = lookup(t, &out);
        if (status != nullptr) *status = s;
        return out[0];
    }

private:
    // Owns the bytes that ring_ points into. Use a Ring in place: a copy's ring_ would still point
    // into the original's buffer.
    std::vector<double> memory_;
    rtvec_ring* ring_;
    rtvec_handle handle_{};
};

TEST(SampleRing, InitialisationHoldsCountAndWidth) {
    // Out-of-range sizes are brought to the nearest limit instead of being refused: 1000 points
    // become 500 and 20 values become 16, while below, 1 becomes 3 and 0 becomes 1.
    Ring big(1000, 20);
    EXPECT_EQ(big.ring()->count, 500);
    EXPECT_EQ(big.ring()->width, 16);
    EXPECT_EQ(big.ring()->bucket, 50);
    EXPECT_EQ(big.ring()->newest, 0);
    Ring small(1, 0);
    EXPECT_EQ(small.ring()->count, 3);
    EXPECT_EQ(small.ring()->width, 1);
    static_assert(sizeof(rtvec_ring) == 32, "the header is 32 bytes");
}

TEST(SampleRing, InsertBucketsDropsAndResets) {
    Ring r(10, 1);
    // The bucket is the time divided by 50 ms: 1000 / 50 and 1030 / 50 both give 20, while 1050 /
    // 50 gives 21.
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
    // The newest point is at 1050, so the gap is 68950 ms, past the 60000 ms limit.
    r.insert(70000, {5});
    EXPECT_EQ(r.ring()->newest, 0) << "more than 60 s later: emptied, stored at 0";
    std::uint8_t status = 0;
    EXPECT_EQ(r.value_at(60000, &status), 5);
    EXPECT_EQ(status, RTVEC_SHORT) << "the older points are gone";

    // The ring wraps and overwrites its oldest point.
    Ring three(3, 1);
    // Points are 100 ms apart, so each has its own bucket. Indices run 0, 1, 2, 0, 1, 2, 0, which
    // puts the seventh point back at 0 and leaves the values 4, 5 and 6 at 400, 500 and 600.
    for (int i = 0; i < 7; ++i) three.insert(static_cast<std::uint32_t>(100 * i), {double(i)});
    EXPECT_EQ(three.ring()->newest, 0);
    EXPECT_EQ(three.value_at(350), 4) << "a time before the kept points: the oldest of them";
}

TEST(SampleRing, ShortHistories) {
    Ring r(10, 2);
    std::vector<double> out;
    // An empty ring still writes its output: the -999 filling is replaced by zeros.
    EXPECT_EQ(r.lookup(500, &out), RTVEC_EMPTY);
    EXPECT_EQ(out, (std::vector<double>{0, 0}));

    // With two points nothing is interpolated. A stored point is copied out and RTVEC_SHORT is
    // set, joined by RTVEC_AHEAD when the time lies past the newest.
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
    // The ring keeps 1300, 1400 and 1500, so the steps from 1200 to 1675 cover times before,
    // between and after the points.
    for (std::uint32_t t = 1200; t < 1700; t += 25) {
        std::uint8_t status = 0;
        three.value_at(t, &status);
        EXPECT_NE(status & RTVEC_SHORT, 0) << "a ring of three never interpolates, " << t;
    }
}

TEST(SampleRing, StraightLinesAreFollowed) {
    Ring r(10, 1);
    // The line rises by 0.1 per millisecond from 0 at 1000, so the value expected at t is 0.1 * (t
    // - 1000).
    for (int i = 0; i < 6; ++i) r.insert(static_cast<std::uint32_t>(1000 + 100 * i), {0.1 * 100 * i});
    for (std::uint32_t t = 1250; t <= 1400; t += 10) {
        // Starts at a non-zero value, so the 0 checked below must have been written by the lookup.
        std::uint8_t status = 9;
        EXPECT_NEAR(r.value_at(t, &status), 0.1 * (t - 1000.0), 1e-4) << t;
        EXPECT_EQ(status, 0);
    }
    std::uint8_t status = 0;
    EXPECT_NEAR(r.value_at(1600, &status), 60, 1e-4) << "extrapolated past the newest";
    EXPECT_EQ(status, RTVEC_AHEAD);
}

// The four-point value at time x of a ring whose P3 weighs w, from the
// sums with the count 3 in slope and mean.
double four_point_value(const double (&x)[4], const double (&d)[4], double w, double at) {
    // Weighted least-squares line through four points. x[0] and d[0] are taken as the origin and
    // must be 0, which is why they are absent from the sums. The divisor stays 3 whatever w is.
    // With x = 0, 100, 200, 250, d = 0, 0, 0, 1 and w = 2/3, sx is 466.7, sy 0.667 and the slope
    // about 0.0033, giving about 0.534 at 250.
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
    // The newest interval is 50 ms after one of 100 ms, a ratio of 0.5, and the weight expected is
    // 0.5 / 0.75, about 0.667. Full weight would give about 0.714 instead of 0.534, which the next
    // check tells apart.
    EXPECT_NEAR(v, four_point_value(x, d, 0.5 / 0.75, 250), 1e-5);
    EXPECT_GT(std::fabs(v - four_point_value(x, d, 1.0, 250)), 1e-3) << "the weight matters here";
}

TEST(SampleRing, AnglesUnwrapAcrossNorth) {
    Ring r(10, 2);
    r.ring()->types[0] = RTVEC_ANGLE_360;
    r.ring()->types[1] = RTVEC_ANGLE_180;
    // Unwrapped, the first series reads 357, 359, 361, 363 and the second 177, 179, 181, 183. At
    // 1175 they give 360.5 and 180.5, which fold back to 0.5 and -179.5. A plain average of 359
    // and 1 would point south.
    const double az[] = {357, 359, 1, 3};
    const double signed_az[] = {177, 179, -179, -177};
    for (int i = 0; i < 4; ++i) r.insert(static_cast<std::uint32_t>(1000 + 100 * i), {az[i], signed_az[i]});
    std::vector<double> out;
    EXPECT_EQ(r.lookup(1150, &out), 0);
    EXPECT_NEAR(out[0], 0.0, 1e-9) << "midway between 359 and 1 is north";
    // 180 and -180 are the same direction, so either sign is accepted.
    EXPECT_NEAR(std::fabs(out[1]), 180.0, 1e-9);
    r.lookup(1175, &out);
    EXPECT_NEAR(out[0], 0.5, 1e-4);
    EXPECT_NEAR(out[1], -179.5, 1e-4);

    Ring e(10, 1);
    e.ring()->types[0] = RTVEC_ANGLE_270;
    // The values run from -88 to -92. Halfway between -90 at 1200 and -91 at 1300 lies -90.5, and
    // adding 360 gives 269.5.
    for (int i = 0; i < 5; ++i) e.insert(static_cast<std::uint32_t>(1000 + 100 * i), {-88.0 - i});
    EXPECT_NEAR(e.value_at(1250), 269.5, 1e-4) << "-90.5 is below the elevation range";
}

TEST(SampleRing, JumpMovesEveryPointAndRefolds) {
    Ring r(10, 3);
    r.ring()->types[0] = RTVEC_ANGLE_180;
    r.ring()->types[1] = RTVEC_ANGLE_360;
    r.insert(1000, {170, 350, 5});
    r.insert(1100, {160, 10, 6});
    // Each offset is added to its column, then angles are folded: 170 + 20 = 190 becomes -170, and
    // 350 + 20 = 370 becomes 10. In the newer point 160 + 20 = 180 becomes -180, so the upper end
    // of that range is excluded. The third column has no angle type and is simply increased.
    const double offsets[3] = {20, 20, 1};
    rtvecJumpData(r.handle(), offsets);
    std::vector<double> out;
    r.lookup(1000, &out);
    EXPECT_EQ(out, (std::vector<double>{-170, 10, 6})) << "the lookup before both copies the older point";
    r.lookup(2000, &out);
    EXPECT_EQ(out, (std::vector<double>{-180, 30, 7}));
}

struct Calls {
    int before = 0;
    int after = 0;
    std::uint32_t last_time = 0;
};
// Global because the callbacks are plain functions without a context of their own; the test resets
// it before it builds its ring.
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
    // Checked before the jump, because the before callback runs there too and sets last_time
    // again.
    EXPECT_EQ(g_calls.last_time, 1234u);
    const double offset[1] = {1};
    rtvecJumpData(r.handle(), offset);
    // Insert, dropped insert, lookup and jump make four pairs. Setting up the ring adds none.
    EXPECT_EQ(g_calls.before, 4);
    EXPECT_EQ(g_calls.after, 4);
}

TEST(SampleRing, ClockWrapAndUninitialisedMemory) {
    Ring r(10, 1);
    // 256 ms remain until the 32-bit clock wraps, and 16 ms more follow. The second time is the
    // smaller number, yet it must count as later and not be dropped.
    r.insert(0xFFFFFF00u, {1});
    r.insert(0x00000010u, {2});
    EXPECT_EQ(r.ring()->newest, 1) << "the clock wrapped 272 ms later";
    EXPECT_EQ(r.value_at(0x20u), 2);

    // A fresh shared segment is all zeros: it holds nothing and takes nothing.
    std::vector<double> zeros(64, 0.0);
    // Attached without rtvecInitFirst on purpose, so count and width are still zero when the
    // insert and the lookup run.
    rtvec_handle h{};
    rtvecAttach(&h, reinterpret_cast<rtvec_ring*>(zeros.data()), nullptr, nullptr);
    const double v[1] = {5};
    rtvecInsertPoint(&h, 100, v);
    double out[1] = {7};
    EXPECT_EQ(rtvecLookupPoint(&h, 100, out), RTVEC_EMPTY);
}

} // namespace
