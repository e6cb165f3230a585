// Numbers read the way "%f" and "%d" read them (leading white space
// skipped, the longest prefix that is a number), always in the "C" locale
// whatever the process's locale is.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

namespace zarn::polproc::detail {

// False, out untouched, when text is NULL or holds no number at its start.
bool read_float(const char* text, float& out) noexcept;
bool read_double(const char* text, double& out) noexcept;
// Also false for a number outside the 32-bit range.
bool read_int(const char* text, std::int32_t& out) noexcept;

} // namespace zarn::polproc::detail
