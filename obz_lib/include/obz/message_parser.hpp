// Base of the weather-station report parsers: keeps the report's groups,
// today's UTC date and the observation tree that a parser builds.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/property_tree/ptree.hpp>

#include "obz_export.h"

namespace tzk::zarn {

// One object per report; all work happens in the constructor. Throws
// std::length_error for an empty token list and std::runtime_error when the
// clock cannot be read as UTC.
class OBZ_API MessageParser {
public:
    // Identifier of the reporting station, and its key in the station tree.
    virtual std::string source_id() const;
    virtual std::string source_id_name() const;
    virtual ~MessageParser();

    boost::property_tree::ptree tree; // the observation tree
    std::vector<std::string> tokens;  // the report's groups
    boost::gregorian::date date;      // today, moved back to the report's day by the parsers

protected:
    // Copies `tokens`, takes today's UTC date and puts all tokens, joined by
    // single blanks, under "message". Only the derived parsers are built.
    explicit MessageParser(const std::vector<std::string>& tokens);

    // Steps `date` back, from today, to the last day whose day of month is
    // the two-digit `day_text`: 28 from a 2 March clock gives 28 February.
    // Throws BadConversion for a text that is no number and
    // boost::gregorian::bad_day_of_month outside 1..31.
    void move_to_report_day(std::string_view day_text);
};

} // namespace tzk::zarn
