// The main of every test executable: GoogleTest's, except that a run whose
// cases all skipped (no Xvfb, no network namespaces, no locale, no shared
// data) ends with the status that CTest counts as skipped, not as passed.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {
// The SKIP_RETURN_CODE of every suite's CTest entry (the automake value).
constexpr int kSkippedStatus = 77;
} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (rc == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        return kSkippedStatus;
    return rc;
}
