// Numbers as text in the "C" notation whatever the process locale is: whole
// texts read into numbers, and doubles written with 17 significant digits.
//
//   read_number<double>(" 12.5 ")  -> 12.5     read_number<int>("+3")      -> 3
//   read_number<double>("-.5")     -> -0.5     read_number<double>("1e3")  -> 1000
//   read_number<double>("1,5"), ("12abc"), (""), ("+-1"), ("inf"), ("nan"),
//   ("0x10"), ("1e999")            -> nullopt
//   read_number<unsigned>("-1")    -> nullopt  read_number<int>("2147483648") -> nullopt
//   number_text(0.1)               -> "0.10000000000000001"
//   number_text(-0.0)              -> "-0"     number_text(2.5, 6)         -> "2.5"
//   all_digits("0042") -> true, all_digits("") -> true, all_digits("4a") -> false
//   all_blank(" \t") -> true, all_blank("") -> true, all_blank(" a ") -> false
//
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarn::common {

// The number the whole text holds: blanks (" \t\n\v\f\r") around it, one
// sign before it (no minus for an unsigned type), decimal digits, and for
// float and double a fraction and an exponent. Values outside the type's
// range are refused. T: float, double, and the standard integer types.
template <class T>
std::optional<T> read_number(std::string_view text) noexcept;

// The shortest text "%.<digits>g" gives in the "C" locale; 17 digits read
// back as the same double.
std::string number_text(double value, int digits = 17);

// True when every character of the text is a decimal digit (also when the
// text is empty).
bool all_digits(std::string_view text) noexcept;

// True when every character of the text is a blank (" \t\n\v\f\r"; also
// when the text is empty).
bool all_blank(std::string_view text) noexcept;

} // namespace zarn::common
