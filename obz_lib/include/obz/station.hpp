// A weather station of a bulletin with its observations ordered by time.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "obz_export.h"
#include "obz/report.hpp"

namespace tzk::zarn::obz {

// Orders reports by time; two reports of one time are the same report.
struct ReportComp {
    bool operator()(const Report& a, const Report& b) const { return a.time < b.time; }
};

// One "site" of a bulletin tree. Values that do not convert count as absent.
// Exceptions of the Report construction pass to the caller.
struct OBZ_API Station {
    explicit Station(const boost::property_tree::ptree& site);

    // Adds the reports of `other` at times not yet present and returns true
    // when both stations have the same id; returns false and changes nothing
    // otherwise.
    bool merge(const Station& other);

    std::set<Report, ReportComp> reports;
    // The identity key: ICAO or "____", WMO number or "_____", then 100 times
    // latitude and longitude each filled to 5 characters with "0":
    // ABCD, 2974, 60.3167, 24.9667 -> "ABCD29746031.672496.67".
    std::string id;
    std::optional<std::int32_t> wmo_code;
    std::optional<std::string> icao_station;
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive
    std::int32_t m_above_sea = 0;
    std::uint32_t priority = 0; // read as a signed number: -1 is 4294967295
    std::optional<std::string> description;
};

// Stations are ordered by their id, byte by byte.
struct StationComp {
    bool operator()(const Station& a, const Station& b) const { return a.id < b.id; }
};

// Writes the station and its reports as text lines, each indented by the
// stream's word at indent_idx; the word is as before afterwards.
OBZ_API std::ostream& operator<<(std::ostream& os, const Station& station);

} // namespace tzk::zarn::obz
