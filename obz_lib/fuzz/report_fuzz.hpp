// What the report parsers' fuzz targets share: the text split at blanks into
// the groups the parsers take, and one report parsed or refused with one of
// the documented exceptions, never a crash.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

template <class Parser>
int parse_report(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    if (tokens.empty()) return 0; // refused before parsing (std::length_error)
    try {
        Parser parser(tokens);
    } catch (const std::exception&) {
        // A refusal.
    }
    return 0;
}
