#include "radmath_test_support.hpp"
