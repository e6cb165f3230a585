// The underlay screen cache as the overlay drawing uses it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::drawsubs::detail {

// The screen of the cached picture of that name (its use count raised), or
// 0 on a miss. The first lookup of the process clears the cache.
int cached_underlay(const char* name);

// Enters a picture read after a miss: the first free entry, else entry 0,
// whose screen is destroyed.
void cache_underlay(const char* name, int unit);

} // namespace zarn::drawsubs::detail
