// Fuzz target of the INI property text reader: any text is read or refused
// with the property tree's errors, never a crash; what is read is written
// back.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "inix_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::ini_parser::read_ini(in, tree);
        std::ostringstream out;
        boost::property_tree::ini_parser::write_ini(out, tree);
    } catch (const std::exception&) {
        // A refusal.
    }
    return 0;
}
