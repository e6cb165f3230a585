// Small numeric helpers of the message assembly: angular intervals of the
// rays of a sweep, step scales, message times and angle utilities.
// Angles are degrees, except the step of a regular grid (radians).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "cfradial_file.hpp"

#include <ostrane/volmsg/volume.pb.h>

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <vector>

namespace tzkcfr2pb {

// One ray's angular interval in degrees, as the message's AngInterval.
struct dinterval {
    double start = 0.0;
    double between = 0.0; // middle of the ray
    double stop = 0.0;
};

// A regular angle grid: first value and step; build_scan reads the step
// only, in radians.
struct scale {
    double first = 0.0;
    double step = 0.0;
};

// A message time: whole seconds since 1970-01-01 00:00:00 UTC and
// microseconds, both truncated toward zero.
struct pb_time {
    std::int64_t esec = 0;
    std::int64_t usec = 0;
};

// Replaces `out` by one interval per angle (out[k] for angles[k]).
// regular: ray order[i] gets [i*s, i*s + 0.999999*s] with s the grid step;
// `order` must then hold angles.size() indexes below angles.size()
// (std::out_of_range otherwise). Measured angles: intervals from the gaps to
// the neighbours (gaps of 180 degrees or more are not used), rays without a
// usable gap completed from the mean gap.
void build_scan(const std::vector<double>& angles, const std::vector<std::int32_t>& order,
                cfr2::file::angle_ref ref, std::vector<dinterval>& out, const scale& grid, bool regular);

// start and step rounded to two decimals (halves away from zero), count.
void set_step_scale(tzk::pb::input::StepScale& msg, double start, double step, std::int32_t count);

// (seconds, microseconds) since 1970; not-a-date-time gives
// (9223372036854, 775806), +infinity (9223372036854, 775807), -infinity
// (-9223372036854, -775808).
pb_time to_pb_time(const boost::posix_time::ptime& time);

double rad2deg(double x);         // (x * 180) / pi
double round1p(double x);         // round(10 x) / 10
double round2p(double x);         // round(100 x) / 100
double to_360deg_range(double x); // into [0, 360]; 360 stays 360

// The later of two times; a tie gives a.
pb_time latest(const pb_time& a, const pb_time& b);

// The sector of a sweep: first angle, mean step, count.
struct sector_scale {
    double start = 0.0;
    double step = 0.0;
    std::int32_t count = 0;
};

// The sector (start, mean step, count) of a sweep's scanning angles, snapped
// to a full circle (PPI) or to a half or quarter circle (RHI) when the rays
// cover one. Examples (PPI): 0.5, 1.5, ..., 359.5 => (0, 1, 360);
// 0, 1, ..., 360 => (0, 1, 361). Jumps of 300 degrees or more (the wrap at
// north) are left out of the mean; a single angle gives a NaN step.
// `angles` must not be empty.
sector_scale compute_sector(const std::vector<double>& angles, bool rhi);

// What the ray configuration says of the pulses of a sweep.
struct pulse_values {
    double frequency = 0.0;   // first of the sweep, else 5e9
    double pulse_width = 0.0; // first of the sweep, else 0.002
    double prf = 0.0;         // 1 / first PRT, else that of the Nyquist velocity at 5e9
    double unamb_velocity = 0.0;
};
pulse_values pulses_of(const cfr2::sweep& sw, double nyquist_velocity);

} // namespace tzkcfr2pb
