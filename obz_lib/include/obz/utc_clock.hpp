// The clock from which parsers and reports take "now" (today's date, the
// default time of a report). Tests replace it to fix the day.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include "obz_export.h"

namespace tzk::zarn::obz {

using UtcClock = boost::posix_time::ptime (*)();

// The current UTC time with microsecond resolution from the installed clock.
// The system clock throws std::runtime_error "could not convert calendar time
// to UTC time" when the time cannot be converted.
OBZ_API boost::posix_time::ptime utc_now();

// Installs `clock` (null restores the system clock) and returns the previous
// one. Not synchronised: install before parsing starts.
OBZ_API UtcClock set_utc_clock(UtcClock clock) noexcept;

} // namespace tzk::zarn::obz
