// Test support of the numerics library: its message codes written out (the
// tests do not take them from the table they check), numpy and scipy
// through the system's python3, and a small random source.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "radmath.h"
#include "zarn/test/messages.hpp"
#include "zarn/test/support.hpp"

namespace rmtest {

inline constexpr std::uint32_t kFftBadSize = 0x730012;
inline constexpr std::uint32_t kLsqBadOrder = 0x730019;
inline constexpr std::uint32_t kNoFit = 0x73001A;
inline constexpr std::uint32_t kPinBadArgument = 0x73001B;
inline constexpr std::uint32_t kBadProjection = 0x73001C;
inline constexpr std::uint32_t kOffMap = 0x73001D;
inline constexpr std::uint32_t kRescaleNoFixed = 0x73001F;
inline constexpr std::uint32_t kUnderspecified = 0x730020;
inline constexpr std::uint32_t kZeroMapWidth = 0x730021;
inline constexpr std::uint32_t kZeroPixelWidth = 0x730022;
inline constexpr std::uint32_t kBadPolyOrder = 0x730026;
inline constexpr std::uint32_t kZeroDivisor = 0x730027;
inline constexpr std::uint32_t kEinval = 0x6a0000 | 22;

// The code without its modifier slot.
inline std::uint32_t bare(std::uint32_t code) {
    return code & ~MESSAGE_SLOT_MASK;
}

// The numbers one python3 script prints, one a line (numpy and scipy
// imported as np and scipy).
std::vector<double> python_numbers(const std::string& script);

// Numbers as a Python list literal, to the last bit.
std::string py_list(const std::vector<double>& v);

// Uniform numbers from a fixed seed.
class Random {
public:
    explicit Random(unsigned seed = 12345) : gen_(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }

private:
    std::mt19937 gen_;
};

} // namespace rmtest
