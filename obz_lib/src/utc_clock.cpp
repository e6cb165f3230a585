// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/utc_clock.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace tzk::zarn::obz {

namespace {

boost::posix_time::ptime system_utc() {
    return boost::posix_time::microsec_clock::universal_time();
}

UtcClock installed_clock = &system_utc;

} // namespace

boost::posix_time::ptime utc_now() {
    return installed_clock();
}

// Hands back the clock that was in force so that the caller can restore it later. Null puts the
// system clock back, so utc_now() never calls through a null pointer.
UtcClock set_utc_clock(UtcClock clock) noexcept {
    UtcClock previous = installed_clock;
    installed_clock = clock != nullptr ? clock : &system_utc;
    return previous;
}

} // namespace tzk::zarn::obz
