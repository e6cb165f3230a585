// The site table of an installation (sites_map.conf): one section per radar
// or station site. match() finds the section that belongs to a partial
// description of a site, by name, code or position. Never throws.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "inix_parser.hpp"

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include <istream>
#include <ostream>

namespace tzk {

// The children of the tree are the site sections in file order. Keys read by
// match(), in a section and in a query alike: zarn_name, zarn_code,
// country_id, icao_station (equal text), wmo_code (equal integer), latitude
// and longitude (both differences below 0.01 degree, single precision).
class PRODDATA_API SiteMap : public boost::property_tree::ptree {
public:
    SiteMap() = default;
    explicit SiteMap(boost::property_tree::ptree tree) : boost::property_tree::ptree(std::move(tree)) {}

    // The last section of the map that matches `query` on any one key, or
    // none. The reference stays valid while the map is unchanged.
    boost::optional<const boost::property_tree::ptree&> match(const boost::property_tree::ptree& query) const;
};

} // namespace tzk

namespace boost::property_tree::ini_parser {

// Without these a SiteMap argument would deduce the library's own template
// (an exact match beats the derived-to-base conversion to ptree&).
inline void read_ini(std::istream& stream, tzk::SiteMap& map) {
    read_ini(stream, static_cast<ptree&>(map));
}
inline void write_ini(std::ostream& stream, const tzk::SiteMap& map, int flags = 0) {
    write_ini(stream, static_cast<const ptree&>(map), flags);
}

} // namespace boost::property_tree::ini_parser
