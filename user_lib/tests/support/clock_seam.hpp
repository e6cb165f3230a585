// Seams of the base library's time tests: a clock the library reads
// through gettimeofday, settable by the test, and a time zone scope.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "zarn/test/support.hpp"

namespace usertest {

// The clock the library reads through gettimeofday: the real one unless a
// time is set.
namespace fake_clock {
void set(long sec, long usec);
void clear();
} // namespace fake_clock

// TZ set for the life of the object (and the C library told of it).
class ZoneScope {
public:
    explicit ZoneScope(const char* zone);
    ~ZoneScope();

private:
    zarn::test::EnvScope env_;
};

} // namespace usertest
