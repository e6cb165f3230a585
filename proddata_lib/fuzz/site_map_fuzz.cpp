// Fuzz target of the site map: a site table (sites_map.conf) as INI text,
// read or refused with the INI reader's error, then matched against each
// of its own sections and against a site a CfRadial file could describe.
// match() never throws.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "site_map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    tzk::SiteMap map;
    try {
        boost::property_tree::ini_parser::read_ini(in, map);
    } catch (const boost::property_tree::ini_parser_error&) {
        return 0;
    }
    for (const auto& [name, section] : map) (void)map.match(section);
    boost::property_tree::ptree query;
    query.put("zarn_name", "ANJ");
    query.put("wmo_code", "2974");
    query.put("latitude", "60.3167");
    query.put("longitude", "24.9667");
    (void)map.match(query);
    return 0;
}
