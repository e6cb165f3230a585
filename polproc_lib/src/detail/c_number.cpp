// Prefix number reads in the "C" locale, through strtof_l, strtod_l and strtol_l with one C
// locale object for the process.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/c_number.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace zarn::polproc::detail {
namespace {

// Created on first use, with thread-safe initialization, and kept until the process ends. If
// creation fails the result stays NULL, and the readers below return false.
locale_t c_locale() noexcept {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

bool read_float(const char* text, float& out) noexcept {
    if (text == nullptr || c_locale() == nullptr) return false;
    char* end = nullptr;
    const float v = ::strtof_l(text, &end, c_locale());
    // strtof_l leaves end at text when it converts nothing; trailing text is accepted, so "0.017
    // x" reads as 0.017.
    if (end == text) return false;
    out = v;
    return true;
}

bool read_double(const char* text, double& out) noexcept {
    if (text == nullptr || c_locale() == nullptr) return false;
    char* end = nullptr;
    const double v = ::strtod_l(text, &end, c_locale());
    if (end == text) return false;
    out = v;
    return true;
}

bool read_int(const char* text, std::int32_t& out) noexcept {
    if (text == nullptr || c_locale() == nullptr) return false;
    char* end = nullptr;
    const int saved_errno = errno;
    // strtol_l sets errno on overflow but never clears it, so it is zeroed first and the caller's
    // value put back afterwards.
    errno = 0;
    const long v = ::strtol_l(text, &end, 10, c_locale());
    const bool overflow = errno == ERANGE;
    errno = saved_errno;
    // Where long has 64 bits, "3000000000" converts without ERANGE and is caught by the range
    // test.
    if (end == text || overflow || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

} // namespace zarn::polproc::detail
