// Station and Bulletin from a bulletin tree, and their dumps.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/bulletin.hpp"
#include "obz/station.hpp"

#include <boost/property_tree/ptree.hpp>

#include "detail/tree_values.hpp"

namespace tzk::zarn::obz {

using boost::property_tree::ptree;
using namespace detail;

namespace {

// 100 times a coordinate in 6 significant digits, right-aligned in at least
// 5 characters filled with "0" (a sign stays behind the fill: -5.5 -> 0-550).
std::string position_text(double degrees) {
    // Six digits can leave a fraction in the text: 123.4567 gives "12345.7".
    std::string text = short_double_text(100 * degrees);
    if (text.size() < 5) text.insert(0, 5 - text.size(), '0');
    return text;
}

// Identity of a station, compared by merge. LOWW with code 11035 at 48.25, 16.5 gives
// "LOWW110350482501650"; an absent code is replaced by underscores.
std::string station_id(const Station& s) {
    std::string id = s.icao_station ? *s.icao_station : "____";
    id += s.wmo_code ? integer_text(*s.wmo_code) : "_____";
    id += position_text(s.latitude);
    id += position_text(s.longitude);
    return id;
}

void indent(std::ostream& os) {
    for (long i = 0, n = os.iword(indent_idx); i < n; ++i) os.put(' ');
}

// Dumps `body` two blanks deeper, then lowers the word again without taking
// it below 0.
template <class Body>
void deeper(std::ostream& os, Body body) {
    os.iword(indent_idx) += 2;
    body();
    for (int i = 0; i < 2; ++i) {
        if (os.iword(indent_idx) > 0) --os.iword(indent_idx);
    }
}

} // namespace

Station::Station(const ptree& site) {
    wmo_code = int32_of(site, "wmo_code");
    if (const std::string* text = text_of(site, "icao_station")) icao_station = *text;
    // An absent coordinate counts as 0 and enters the id as "00000".
    latitude = double_of(site, "latitude").value_or(0);
    longitude = double_of(site, "longitude").value_or(0);
    m_above_sea = int32_of(site, "m_above_sea").value_or(0);
    priority = static_cast<std::uint32_t>(int32_of(site, "priority").value_or(0));
    if (const std::string* text = text_of(site, "description")) description = *text;
    // Must follow the codes and coordinates above, because station_id reads them from the members.
    id = station_id(*this);
    for (const auto& [key, child] : site) {
        if (key == "observation") reports.emplace(child);
    }
}

// Takes over only the reports; height, priority and description stay those of this station. With
// different ids nothing changes and the result is false.
bool Station::merge(const Station& other) {
    if (id != other.id) return false;
    reports.insert(other.reports.begin(), other.reports.end());
    return true;
}

// Children other than "site" are skipped, and merge is not called here.
Bulletin::Bulletin(const ptree& tree) {
    for (const auto& [key, child] : tree) {
        if (key == "site") stations.emplace(child);
    }
}

std::ostream& operator<<(std::ostream& os, const Station& s) {
    if (s.wmo_code) {
        indent(os);
        os << "WMO code: " << *s.wmo_code << std::endl;
    }
    if (s.icao_station) {
        indent(os);
        os << "ICAO station: " << *s.icao_station << std::endl;
    }
    indent(os);
    os << "Latitude: " << s.latitude << ";";
    // Latitude and longitude share a line, so this indentation is the only gap between them: none
    // at depth 0, two blanks at depth 2.
    indent(os);
    os << "Longitude: " << s.longitude << std::endl;
    indent(os);
    os << "Height: " << s.m_above_sea << " meters ASL" << std::endl;
    indent(os);
    os << "Priority: " << s.priority << std::endl;
    for (const Report& r : s.reports) {
        indent(os);
        os << "Report:" << std::endl;
        // The report reads the raised word from the same stream, so its own lines move in without
        // a parameter.
        deeper(os, [&] { os << r; });
    }
    if (s.reports.empty()) {
        indent(os);
        os << "!!! NOT REPORTING !!!" << std::endl;
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, const Bulletin& b) {
    for (const Station& s : b.stations) {
        indent(os);
        os << "Station:" << std::endl;
        // From depth 0, station lines stand at 2 blanks and the lines of their reports at 4.
        deeper(os, [&] { os << s; });
    }
    return os;
}

} // namespace tzk::zarn::obz
