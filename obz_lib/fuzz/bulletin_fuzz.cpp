// Fuzz target of the bulletin model: a bulletin tree as INFO text (the form
// bulletin products carry) made into a Bulletin and dumped, or refused with
// the documented errors of the INFO reader and of the reports.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/info_parser.hpp>

#include "obz/bulletin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_info(in, tree);
    } catch (const boost::property_tree::info_parser_error&) {
        return 0;
    }
    try {
        const tzk::zarn::obz::Bulletin bulletin(tree);
        std::ostringstream out;
        out << bulletin;
    } catch (const std::out_of_range&) {       // the calendar's bad year, month or day
    } catch (const boost::bad_lexical_cast&) { // an unreadable time
    }
    return 0;
}
