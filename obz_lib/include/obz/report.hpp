// Typed model of one weather-station observation, built from an observation
// tree, and its plain-text dump.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include "obz/dump_indent.hpp"
#include "obz_export.h"
#include "obz/report_codes.hpp"

namespace tzk::zarn::obz {

enum class ReportType : std::int32_t { unknown = 0, metar = 1, synop = 2 };

// Pressure tendency code figure (0 to 9) as reported.
enum class pressure_change : std::int32_t {};

struct Visibility {
    enum Kind : std::int32_t { exact = 0, less_than = 1, more_than = 2 };
    Kind kind = exact;
    double km = 0;
};

// One present-weather group from a "weather" subtree; codes missing from the
// tables leave the member absent (intensity moderate).
struct OBZ_API Weather {
    explicit Weather(const boost::property_tree::ptree& tree);

    WIntensity intensity = WIntensity::moderate;
    std::optional<WDescriptor> descriptor;
    std::optional<WPrecipitation> precipitation;
    std::optional<WObscuration> obscuration;
    std::optional<WPhenomena> phenomena;
};

// One cloud layer from a "clouds" subtree. coverage_okt 10 means no amount.
struct OBZ_API Clouds {
    explicit Clouds(const boost::property_tree::ptree& tree);

    std::int32_t coverage_okt = 10;
    std::optional<std::string> coverage;
    std::optional<double> height_m;
    std::optional<CloudType> type;
};

// One observation. A value that does not convert counts as absent. Throws
// the calendar library's errors for a 12-character "yyyymmddhhmm" that is no
// valid date and time, and std::runtime_error when the clock cannot be read.
struct OBZ_API Report {
    explicit Report(const boost::property_tree::ptree& tree);

    ReportType type = ReportType::unknown;
    boost::posix_time::ptime time; // UTC; now when the tree has no time
    std::string message;
    std::optional<double> wind_direction;     // degrees
    std::optional<double> wind_speed;         // m/s
    std::optional<double> temperature;        // degrees Celsius
    std::optional<double> dewpoint;           // degrees Celsius
    std::optional<double> station_pressure;   // hPa
    std::optional<double> sea_level_pressure; // hPa
    std::optional<double> pressure_3h_change; // hPa
    std::optional<pressure_change> pressure_tendency;
    std::optional<double> precipitation;             // mm
    std::optional<std::uint32_t> precipitation_time; // hours
    std::optional<Visibility> visibility;
    std::vector<Weather> weather;
    std::vector<Clouds> clouds;
};

// Writes the report as text lines, each indented by the stream's word at
// indent_idx and ended with a flush.
OBZ_API std::ostream& operator<<(std::ostream& os, const Report& report);

} // namespace tzk::zarn::obz
