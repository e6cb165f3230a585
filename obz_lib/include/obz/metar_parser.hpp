// Parser of one METAR (or SPECI) aerodrome report into an observation tree.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "obz/message_parser.hpp"

namespace tzk::zarn {

// Tokens: the report type word, optionally COR, the ICAO station, the
// day-time group DDhhmmZ, then the report groups. Keys written: "type",
// "yyyymmddhhmm", "wind_direction", "wind_speed" (m/s), "visibility_km",
// "visibility_more_km", "weather" and "clouds" children, "temperature",
// "dewpoint", "sea_level_pressure_mb" (QNH, from Q in hPa or A in inches),
// and "undecoded" (repeatable) for a wind group that cannot be read. The
// groups after RMK, BECMG, TEMPO or NOSIG are not examined.
// Throws BadConversion or boost::gregorian::bad_day_of_month for a bad day,
// std::out_of_range for a day-time group of 1 to 3 characters.
class OBZ_API MetarParser : public MessageParser {
public:
    explicit MetarParser(const std::vector<std::string>& tokens);

    std::string source_id() const override;      // the ICAO station
    std::string source_id_name() const override; // "icao_station"
    ~MetarParser() override;

private:
    bool wind_group(const std::string& token);
    bool visibility_group(const std::string& token);
    bool weather_group(const std::string& token);
    bool cloud_group(const std::string& token);
    bool temperature_group(const std::string& token);
    bool pressure_group(const std::string& token);
    void read_day_time(const std::string& token);
};

} // namespace tzk::zarn
