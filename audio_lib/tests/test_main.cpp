// The tests' own main: the library exports the server's main, which would
// otherwise be taken instead of GoogleTest's.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
