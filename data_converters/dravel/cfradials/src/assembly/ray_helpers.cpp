// Ray intervals, step scales, message times and angle utilities.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "ray_helpers.hpp"

#include "angle_fold.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace tzkcfr2pb {
namespace {

using cfr2::detail::fold360;

// A gap of 180 degrees or more is taken as a pass over north, not as a ray's width: from 359.5 to
// 0.5 the difference is -359. A NaN gap is refused too, as the comparison is false.
bool usable(double gap) {
    return std::fabs(gap) < 180.0;
}

// The mean of the signed gaps between rays, used as the width of rays that lack a usable
// neighbour. Without any gap it is NaN, which also keeps close_on_neighbour from joining rays.
struct GapMean {
    double sum = 0.0;
    int count = 0;
    void add(double gap) {
        sum += gap;
        ++count;
    }
    double value() const { return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN(); }
};

// order[i] names the ray at grid position i, so it must hold each ray once for all of them to get
// an interval. With a step of 1 degree, the ray at position 3 gets 3, 3.5 and 3.999999, its stop
// just short of the next start.
void regular_grid(const std::vector<std::int32_t>& order, std::vector<dinterval>& out, double step_rad) {
    const std::size_t n = out.size();
    if (order.size() != n)
        throw std::out_of_range("ray order holds " + std::to_string(order.size()) + " entries for " +
                                std::to_string(n) + " rays");
    const double s = step_rad * 180.0 / std::numbers::pi;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t k = order[i];
        if (k < 0 || static_cast<std::size_t>(k) >= n)
            throw std::out_of_range("ray order entry " + std::to_string(k) + " is not below " +
                                    std::to_string(n));
        const double base = static_cast<double>(i) * s;
        out[static_cast<std::size_t>(k)] = {base, base + 0.5 * s, base + 0.999999 * s};
    }
}

// A completed ray closes on the stop of the ray before it when near enough.
void close_on_neighbour(std::vector<dinterval>& out, std::size_t k, double h) {
    // The difference is taken without folding, so a stop near 360 and a start near 0 are not
    // joined. The callers go upwards through the rays, so the interval of ray k - 1 is already
    // final.
    if (k > 0 && std::fabs(out[k - 1].stop - out[k].start) < h) out[k].start = out[k - 1].stop;
}

// Each ray reaches halfway to its neighbours: for angles 10, 11 and 13 the middle one gets 10.5,
// 11 and 12. The first and last rays, and those beside an unusable gap, are marked and completed
// in a second pass, as the mean gap is known only after the first. Needs at least one angle.
void middle_reference(const std::vector<double>& a, std::vector<dinterval>& out) {
    const std::size_t n = a.size();
    std::vector<bool> marked(n, false);
    GapMean mean;
    marked[0] = true;
    for (std::size_t d = 1; d + 1 < n; ++d) {
        const double p = a[d] - a[d - 1];
        const double q = a[d + 1] - a[d];
        if (usable(p) && usable(q)) {
            // Both limits are midpoints between adjacent angles, so they stay within the range of
            // the angles and need no fold.
            out[d] = {a[d] - p / 2.0, a[d], a[d] + q / 2.0};
        } else {
            marked[d] = true;
        }
        if (usable(p)) mean.add(p);
        if (usable(q) && d + 2 < n) mean.add(q);
    }
    marked[n - 1] = true;
    const double h = mean.value() / 2.0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!marked[k]) continue;
        out[k] = {fold360(a[k] - h), a[k], fold360(a[k] + h)};
        close_on_neighbour(out, k, h);
    }
}

// Each ray runs from its own angle to that of the next. For 358, 359 and 0, the first ray gets
// 358, 358.5 and 359; the second meets a gap of -359 and is completed with the mean gap of 1. The
// last ray has no successor and is always completed that way.
void start_reference(const std::vector<double>& a, std::vector<dinterval>& out) {
    const std::size_t n = a.size();
    std::vector<bool> marked(n, false);
    GapMean mean;
    for (std::size_t d = 0; d + 1 < n; ++d) {
        const double q = a[d + 1] - a[d];
        if (usable(q)) {
            out[d] = {a[d], fold360(a[d] + q / 2.0), fold360(a[d] + q)};
            mean.add(q);
        } else {
            marked[d] = true;
        }
    }
    marked[n - 1] = true;
    const double g = mean.value();
    const double h = g / 2.0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!marked[k]) continue;
        out[k] = {a[k], fold360(a[k] + h), fold360(a[k] + g)};
        close_on_neighbour(out, k, h);
    }
}

// The mirror of start_reference: each ray runs from the angle before it to its own, so here the
// first ray has no neighbour to take a limit from.
void end_reference(const std::vector<double>& a, std::vector<dinterval>& out) {
    const std::size_t n = a.size();
    std::vector<bool> marked(n, false);
    GapMean mean;
    marked[0] = true;
    for (std::size_t d = 1; d < n; ++d) {
        const double p = a[d] - a[d - 1];
        if (usable(p)) {
            out[d] = {a[d - 1], a[d - 1] + p / 2.0, a[d]};
            mean.add(p);
        } else {
            marked[d] = true;
        }
    }
    const double g = mean.value();
    const double h = g / 2.0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!marked[k]) continue;
        out[k] = {fold360(a[k] - g), fold360(a[k] - h), a[k]};
        close_on_neighbour(out, k, h);
    }
}

} // namespace

// With `regular`, the intervals come from `order` and grid.step (in radians), and `angles` gives
// only the number of rays; otherwise `order` and `grid` are not read.
void build_scan(const std::vector<double>& angles, const std::vector<std::int32_t>& order,
                cfr2::file::angle_ref ref, std::vector<dinterval>& out, const scale& grid, bool regular) {
    out.clear();
    const std::size_t n = angles.size();
    if (n == 0) return;
    using ref_t = cfr2::file::angle_ref;
    // An unknown reference leaves `out` empty, without an error; a caller must expect fewer
    // intervals than angles.
    if (!regular && ref != ref_t::start && ref != ref_t::middle && ref != ref_t::end) return;
    // The helpers write by index, so `out` needs its full size first.
    out.assign(n, dinterval{});
    if (regular) {
        regular_grid(order, out, grid.step);
    } else if (ref == ref_t::middle) {
        middle_reference(angles, out);
    } else if (ref == ref_t::start) {
        start_reference(angles, out);
    } else {
        end_reference(angles, out);
    }
}

void set_step_scale(tzk::pb::input::StepScale& msg, double start, double step, std::int32_t count) {
    msg.set_start(round2p(start));
    msg.set_step(round2p(step));
    msg.set_count(count);
}

pb_time to_pb_time(const boost::posix_time::ptime& time) {
    // The special times have no usable distance from the epoch, so they are handled before the
    // subtraction. Their pairs are the 64-bit microsecond counts 2^63 - 2, 2^63 - 1 and -2^63,
    // split at a million.
    if (time.is_not_a_date_time()) return {9223372036854, 775806};
    if (time.is_pos_infinity()) return {9223372036854, 775807};
    if (time.is_neg_infinity()) return {-9223372036854, -775808};
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    const std::int64_t micros = (time - epoch).total_microseconds();
    // Division truncates toward zero, so before 1970 both parts are zero or negative: -1.5 s
    // becomes -1 and -500000.
    return {micros / 1000000, micros % 1000000};
}

double rad2deg(double x) {
    return (x * 180.0) / std::numbers::pi;
}

double round1p(double x) {
    return std::round(10.0 * x) / 10.0;
}

double round2p(double x) {
    return std::round(100.0 * x) / 100.0;
}

double to_360deg_range(double x) {
    return fold360(x);
}

pb_time latest(const pb_time& a, const pb_time& b) {
    // Comparing seconds first and then microseconds also orders times before 1970, as both parts
    // carry the sign.
    if (a.esec > b.esec || (a.esec == b.esec && a.usec >= b.usec)) return a;
    return b;
}

namespace {

constexpr double kSpeedOfLight = 2.997925e8; // the rounded value consumers expect
constexpr double kDefaultFrequency = 5e9;
constexpr double kDefaultPulseWidth = 0.002;
// Differences this large, such as 359 to 0, are left out of the mean step.
constexpr double kJumpLimit = 300.0;

} // namespace

// Takes the mean step, rounds the sector to whole degrees when it is near, then fits it to a full
// circle (or, for `rhi`, to 180 or 90 degrees). With 360 rays from 0.2 at a step of 1.001, the
// total of 360.36 becomes 360 and the result is start 0, step 1. `angles` must not be empty.
sector_scale compute_sector(const std::vector<double>& angles, bool rhi) {
    const auto n = static_cast<std::int32_t>(angles.size());
    double sum = 0.0;
    int counted = 0;
    for (std::size_t j = 1; j < angles.size(); ++j) {
        const double d = angles[j] - angles[j - 1];
        if (std::fabs(d) < kJumpLimit) {
            sum += d;
            ++counted;
        }
    }
    sector_scale s;
    s.count = n;
    s.start = angles.front();
    // With one ray, or jumps only, the step is NaN; the comparisons below are then all false, and
    // start and step stay as they are.
    s.step = counted != 0 ? sum / counted : std::numeric_limits<double>::quiet_NaN();

    double total = s.step * n;
    const double whole = std::round(total);
    // Rounds only where this moves the total by less than one step.
    if (std::fabs(s.step) > std::fabs(total - whole)) {
        s.step = whole / n;
        total = whole;
    }
    const double step = std::fabs(s.step);
    if (!rhi) {
        // The start may lie just below 360 as well as near 0, since both are the same direction.
        if (std::fabs(total - 360.0) < step / 2 &&
            (std::fabs(s.start) < step || std::fabs(s.start - 360.0) < step)) {
            s.start = 0.0;
            s.step = 360.0 / n;
        }
    } else if (std::fabs(total - 180.0) < step && std::fabs(s.start) < step) {
        s.start = 0.0;
        s.step = 180.0 / n;
    } else if (std::fabs(total - 90.0) < step && std::fabs(s.start) < step) {
        s.start = 0.0;
        s.step = 90.0 / n;
    }
    return s;
}

// The first entry of each list in the sweep wins; an empty list falls back to a default or to
// `nyquist_velocity`.
pulse_values pulses_of(const cfr2::sweep& sw, double nyquist_velocity) {
    pulse_values p;
    p.frequency = sw.frequencies.empty() ? kDefaultFrequency : sw.frequencies.front();
    p.pulse_width = sw.pulse_widths.empty() ? kDefaultPulseWidth : sw.pulse_widths.front();
    // Consumers expect the PRF of the default frequency, whatever the file's.
    p.prf = 4.0 * kDefaultFrequency * nyquist_velocity / kSpeedOfLight;
    // A PRT of zero would divide by zero, so the PRF derived from the velocity stays.
    if (!sw.prts.empty() && sw.prts.front() != 0.0) p.prf = 1.0 / sw.prts.front();
    p.unamb_velocity = nyquist_velocity;
    // The sweep's own Nyquist velocity comes first, then c * PRF / (4 * frequency), then the
    // argument. A PRT of 0.001 and a frequency of 5e9 give a PRF of 1000 and about 14.99.
    if (!sw.nyquist_velocities.empty())
        p.unamb_velocity = sw.nyquist_velocities.front();
    else if (!sw.prts.empty() && !sw.frequencies.empty())
        p.unamb_velocity = kSpeedOfLight * p.prf / (4.0 * sw.frequencies.front());
    return p;
}

} // namespace tzkcfr2pb
