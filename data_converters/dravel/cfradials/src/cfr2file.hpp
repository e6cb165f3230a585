// The converter's picture of one CfRadial file (major version 1: all
// variables in the root group, indexed by ray; 2 and later: one group per
// sweep). The constructor opens, checks, reads and closes the file; the
// object then holds plain values only. Refusals are logged as one error line
// and raised as netCDF::exceptions::NcException; errors of netCDF, of the
// time texts and of the sweep readers pass through unchanged.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "cfr2sweep.hpp"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class qorlog_stream;

namespace tzk {
class SiteMap;
}

namespace cfr2 {

class file {
public:
    // Where a ray's angle lies within the ray.
    enum class angle_ref : int { start = 0, middle = 1, end = 2 };

    std::string conventions;
    std::string convention_version;
    std::int32_t major_version = -1;
    std::int32_t minor_version = -1;
    std::string title;
    std::string institution;
    std::string references;
    std::string source;
    std::string history;
    std::string comment;
    std::string instrument_name;
    std::string scan_id_text;
    std::string scan_file_name; // blanks replaced by underscores
    std::string site_name = "Unknown";
    std::string scan_name = "Unknown";
    std::int32_t scan_id = -999;       // -999: not given
    std::int32_t volume_number = -999; // -999: not given
    bool is_lidar = false;
    angle_ref angle_reference = angle_ref::middle;
    boost::posix_time::ptime time_coverage_start; // not-a-date-time: unset
    boost::posix_time::ptime time_coverage_end;
    double latitude = std::numeric_limits<double>::quiet_NaN();     // degrees north
    double longitude = std::numeric_limits<double>::quiet_NaN();    // degrees east
    double altitude = std::numeric_limits<double>::quiet_NaN();     // m above sea
    double altitude_agl = std::numeric_limits<double>::quiet_NaN(); // m above ground
    std::int32_t sweep_count = -1;
    std::vector<sweep> sweeps; // file order

    // Reads the file at `path`, logging what it finds through `log`.
    file(const std::string& path, qorlog_stream& log);

    // Completes position, site name and description from the site table;
    // a position value that is not a normal number (zero included) is taken
    // from the matching section. Changes nothing when no section matches.
    void correct_site(const tzk::SiteMap& sites);
};

} // namespace cfr2
