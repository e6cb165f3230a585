// Ray times of the CfRadial readers: a reference time plus the whole
// seconds of an offset plus the whole milliseconds of its fraction, both
// truncated toward zero (12.3456 gives 12 s and 345 ms).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cmath>
#include <cstdint>

namespace cfr2::detail {

// Offsets beyond this many seconds (or NaN) give no valid time instead of
// an overflow of the calendar.
inline constexpr double kMaxOffsetSeconds = 1.0e10;

inline boost::posix_time::ptime ray_time(const boost::posix_time::ptime& reference, double offset) {
    if (reference.is_special()) return reference;
    if (!(std::fabs(offset) <= kMaxOffsetSeconds))
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    const double whole = std::trunc(offset);
    const double millis = std::trunc((offset - whole) * 1000.0);
    return reference + boost::posix_time::seconds(static_cast<std::int64_t>(whole)) +
           boost::posix_time::milliseconds(static_cast<std::int64_t>(millis));
}

} // namespace cfr2::detail
