// Parser of one SYNOP report (section 1) of a land station, a ship or a
// mobile land station into an observation tree.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "obz/message_parser.hpp"

namespace tzk::zarn {

// Tokens: the section marker (AAXX), the day-hour group YYGGiw, the station
// number IIiii, then the report groups; for a ship (BBXX) or a mobile land
// station (OOXX) the marker, the call sign, the day-hour group and the
// position groups 99LaLaLa QcLoLoLoLo (OOXX: then MMMULaULo h0h0h0h0im).
// Keys written: "type", "yyyymmddhhmm", "latitude" and "longitude" (degrees,
// north and east positive; ships and mobile stations), a cloud-base and a
// visibility key, "cloud_cover_okt", "wind_direction" (text such as 050),
// "wind_speed" (m/s), "temperature", "dewpoint", "station_pressure_mb",
// "sea_level_pressure_mb", "pressure_tendency", "pressure_3h_change_mb",
// "precipitation_mm" and "precipitation_time_h". Throws BadConversion for a
// day or wind indicator that is no number, boost::gregorian::bad_day_of_month
// outside 1..31 and std::out_of_range for a day-hour group of 1 to 3
// characters or a ship's position group that is missing or unreadable (the
// text names the group).
class OBZ_API SynopParser : public MessageParser {
public:
    explicit SynopParser(const std::vector<std::string>& tokens);

    std::string source_id() const override;      // the WMO station number, or the call sign
    std::string source_id_name() const override; // "wmo_code"
    ~SynopParser() override;
};

} // namespace tzk::zarn
