// What the report parsers' fuzz targets share: the text split at blanks into
// the groups the parsers take, one report parsed, made into a Report and
// dumped, or refused with one of the documented errors. Any other
// exception leaves the target and is a finding.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "obz/conversion.hpp"
#include "obz/report.hpp"

template <class Parser>
int parse_report(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    if (tokens.empty()) return 0; // refused before parsing (std::length_error)
    try {
        Parser parser(tokens);
        (void)parser.source_id();
        std::ostringstream out;
        out << tzk::zarn::obz::Report(parser.tree);
    } catch (const tzk::zarn::BadConversion&) {
    } catch (const std::out_of_range&) {       // a group too short; the calendar's bad day, month or year
    } catch (const boost::bad_lexical_cast&) { // an unreadable time in the report
    }
    return 0;
}
