// Small numeric helpers of the message assembly: angular intervals of the
// rays of a sweep, step scales, message times and angle utilities.
// Angles are degrees, except the step of a regular grid (radians).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "cfr2file.hpp"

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

} // namespace tzkcfr2pb
