// The vector kernels of the line coding, beside the plain code of
// code_line.cpp that calls them where the processor has them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "code_line.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tzkcfr2pb {

// code_along in AVX2, 16 values a step, for processors with it
// (code_line_avx2.cpp): the values done, the last fewer than 16 left.
std::size_t code_line_avx2(const code_line& line, std::span<const short> in, bool swapped,
                           std::uint16_t* out) noexcept;

} // namespace tzkcfr2pb
