// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/message_parser.hpp"

#include <algorithm>
#include <stdexcept>

#include "detail/tree_values.hpp"
#include "obz/conversion.hpp"
#include "obz/utc_clock.hpp"

namespace tzk::zarn {

namespace {

// Sets up what the report parsers share: the tokens, today's UTC date and the blank-joined text
// under "message". A derived parser then has move_to_report_day step that date back to the
// reported day.
std::string joined(const std::vector<std::string>& tokens) {
    if (tokens.empty()) throw std::length_error("weather report without groups");
    std::size_t size = tokens.size() - 1;
    for (const std::string& t : tokens) size += t.size();
    std::string text;
    text.reserve(size);
    for (const std::string& t : tokens) {
        // The address test keeps the blank after an empty first token: "" and "A" give " A".
        if (!text.empty() || &t != &tokens.front()) text += ' ';
        text += t;
    }
    return text;
}

} // namespace

MessageParser::MessageParser(const std::vector<std::string>& tokens_in)
    : tokens(tokens_in), date(obz::utc_now().date()) {
    obz::detail::put_text(tree, "message", joined(tokens));
}

std::string MessageParser::source_id() const {
    return {};
}

std::string MessageParser::source_id_name() const {
    return {};
}

MessageParser::~MessageParser() = default;

// Stops at the nearest such day not after `date`: from 3 March, "28" gives 28 February. The clamp
// keeps 65537 from wrapping to day 1 in the cast.
void MessageParser::move_to_report_day(std::string_view day_text) {
    // greg_day refuses a day outside 1..31 with the calendar library's error.
    const boost::gregorian::greg_day day(
        static_cast<unsigned short>(std::min(str2val<unsigned int>(day_text), 65535u)));
    while (date.day() != day) date -= boost::gregorian::days(1);
}

} // namespace tzk::zarn
