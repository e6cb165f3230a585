// AssignValue rounds half up into integer fields; bool, float and double.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "assign_value.hpp"

namespace {

// Pins how AssignValue turns a double into a field of each type. assigned() starts from a zero
// field and returns what was stored, so each expectation shows one conversion. The cases go from
// rounding, through values too large for the field, to bool and the floating types.
template <class T>
T assigned(double v) {
    T field{};
    AssignValue(&field, v);
    return field;
}

TEST(AssignValue, RoundsHalfUp) {
    EXPECT_EQ(assigned<unsigned char>(254.5), 255);
    EXPECT_EQ(assigned<unsigned char>(0.49), 0);
    EXPECT_EQ(assigned<int>(2.5), 3);
    // Half up means towards plus infinity: -2.5 + 0.5 is -2, while -2.6 + 0.5 is -2.1, whose floor
    // is -3.
    EXPECT_EQ(assigned<int>(-2.5), -2);
    EXPECT_EQ(assigned<int>(-2.6), -3);
    EXPECT_EQ(assigned<short>(-0.5), 0);
    EXPECT_EQ(assigned<unsigned short>(65534.7), 65535);
    EXPECT_EQ(assigned<unsigned int>(4294967294.5), 4294967295u);
    EXPECT_EQ(assigned<signed char>(-127.5), -127);
}

TEST(AssignValue, KeepsTheLowBitsOfWhatDoesNotFit) {
    EXPECT_EQ(assigned<signed char>(255), -1);
    // 300 - 256 = 44.
    EXPECT_EQ(assigned<unsigned char>(300), 44);
    EXPECT_EQ(assigned<unsigned int>(-1), 4294967295u);
    EXPECT_EQ(assigned<int>(std::numeric_limits<double>::quiet_NaN()), 0);
    // Saturates at the int maximum instead of keeping low bits.
    EXPECT_EQ(assigned<int>(1e300), 2147483647);
}

TEST(AssignValue, BoolFloatAndDouble) {
    EXPECT_FALSE(assigned<bool>(-0.0));
    EXPECT_TRUE(assigned<bool>(0.001));
    // NaN compares unequal to zero, so it counts as true.
    EXPECT_TRUE(assigned<bool>(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(assigned<float>(0.1), 0.1f);
    EXPECT_TRUE(std::isinf(assigned<float>(1e300)));
    EXPECT_EQ(assigned<float>(3.40282356e38), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isinf(assigned<float>(3.4028235677973366e38))) << "half a unit above rounds to even";
    EXPECT_EQ(assigned<double>(0.1), 0.1);
    // A null field must be tolerated; surviving the call is the whole check.
    AssignValue(static_cast<int*>(nullptr), 1);
}

} // namespace
