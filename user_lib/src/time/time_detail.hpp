// Helpers shared by the time functions.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <ctime>

#include "ymds_time.h"

namespace zarn::user::detail {

// The record's date and time of day as a broken-down time (tm_isdst 0).
void tm_from_fields(const ymds_time& t, struct tm& b);

// The local standard offset in minutes west of UTC, after refreshing the
// zone data.
int local_standard_west();

} // namespace zarn::user::detail
