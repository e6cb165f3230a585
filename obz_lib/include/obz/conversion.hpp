// Conversion of report group text to numbers, read in the "C" notation
// whatever the process locale is.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "obz_export.h"

namespace tzk::zarn {

// Thrown when a group text holds no readable number; what() is
// convert("<text>").
class OBZ_API BadConversion : public std::runtime_error {
public:
    explicit BadConversion(std::string_view text);
};

// Reads one number from the start of `text` (leading white space skipped);
// characters after the number are ignored: "12abc" -> 12, "7.5" -> 7.5.
// Throws BadConversion when no number can be read ("", "abc").
template <class T>
T str2val(std::string_view text);
template <>
OBZ_API unsigned int str2val<unsigned int>(std::string_view text);
template <>
OBZ_API double str2val<double>(std::string_view text);

} // namespace tzk::zarn
