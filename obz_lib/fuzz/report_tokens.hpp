// The groups of a report text as the parsers take them: split at blanks.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> report_tokens(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    return tokens;
}
